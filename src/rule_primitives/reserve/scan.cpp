// The block scan of the "columns" analysis: the runs align-colons and align-equals will align,
// formed in the order the reordering rules will leave the statements, and every value a
// simulated row may be measured by.
#include <algorithm>
#include <optional>

#include "primitives/columns/range_index.h"
#include "rule_primitives/aligner/collectors.h"
#include "rule_primitives/aligner/members.h"
#include "rule_primitives/equal_targets/equal_targets.h"
#include "rule_primitives/reserve/nearly_sorted.h"
#include "rule_primitives/reserve/reservations.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "source/sorted_offsets.h"
#include "support/check.h"
#include "syntax/suites.h"
#include "syntax/visitor.h"

namespace velin::primitives::reserve {
namespace {

class ReservationScan : public syntax::SourceOrderVisitor<ReservationScan> {
 public:
  /// A scan for the analysis: runs, values and measurements.
  ReservationScan(const rules::Reservations& reservations, const ReservationMeasurer& measurer,
                  const PlannedMoves& moves, const RescanScope* rescan)
      : ReservationScan(reservations, measurer.context, &measurer, moves, rescan) {}

  /// A scan for the equals members alone (`scan_equals_members`): every block in source order,
  /// each block's members as one run, no value recorded or measured and no colon run formed.
  ReservationScan(const rules::Reservations& reservations, const source::SourceContext& ctx)
      : ReservationScan(reservations, ctx, nullptr, PlannedMoves{}, nullptr) {}

  BlockScan scan;

  void visit_body(const syntax::List<syntax::Stmt*>& body) {
    if (body.empty()) return;
    if (const std::vector<PlannedEntry>* planned = planned_order(body[0]->range.start)) {
      order_.clear();
      for (const PlannedEntry& entry : *planned) {
        VELIN_CHECK(entry.index < body.size(), "a planned statement lies within its block");
        order_.push_back({body[entry.index], entry.line_flag});
      }
      if (rescan_ != nullptr) scan.rescanned.push_back({suite_, block_range(body)});
      // Most blocks hold no assignment: no member, no run, nothing recorded.
      if (std::any_of(order_.begin(), order_.end(),
                      [](const Ordered& o) { return may_join_a_run(o.statement->kind); })) {
        form_block_runs(true);
      }
    } else if (rescan_ == nullptr || rescans_whole(body)) {
      scan_in_source_order(body, 0, body.size());
    } else {
      scan_dirty_stretches(body);
    }
    for (const syntax::Stmt* statement : body) {
      if (rescan_ == nullptr || edited_.any_overlapping(statement->range)) visit_stmt(*statement);
    }
  }

  void visit_stmt(const syntax::Stmt& statement) {
    if (!syntax::has_suites(statement.kind) && (skip_exprs_ || !may_hold_keyword_rows(statement))) return;
    const TextRange outer = suite_;
    suite_ = statement.range;
    if (statement.kind == syntax::StmtKind::kFunctionDef) {
      const auto& def = statement.as<syntax::StmtFunctionDef>();
      if (def.parameters != nullptr) {
        std::vector<aligner::Group> groups = equal_targets::group_equal_targets(
            ctx_, reservations_.rule, *def.parameters, reservations_.stranding);
        // The defaults are looked up only by the members of these groups.
        if (!groups.empty() && measurer_ != nullptr) record_defaults(*def.parameters);
        for (aligner::Group& group : groups)
          scan.equal_runs.push_back({std::move(group), suite_, false, true, false});
      }
    }
    // A compound statement without a keyword's "=" holds no keyword row at any depth: its own
    // expressions are passed over, only the bodies it holds are entered.
    const bool skipping = skip_exprs_;
    if (!skipping && syntax::has_suites(statement.kind))
      skip_exprs_ = !holds_bracketed_equal(statement.range);
    walk_stmt(statement);
    skip_exprs_ = skipping;
    suite_ = outer;
  }

  void visit_expr(const syntax::Expr& expr) {
    // Keyword rows stand in an argument list that spans lines: nothing inside a one-line
    // expression holds one, nor inside one without a keyword's "=" (asked first: the table's
    // cursor costs less than the line search).
    if (skip_exprs_ || !holds_bracketed_equal(expr.range) || !spans_lines(expr.range)) return;
    if (expr.kind == syntax::ExprKind::kCall && interpolated_depth_ == 0) {
      const syntax::Arguments& arguments = expr.as<syntax::ExprCall>().arguments;
      std::vector<aligner::Group> groups =
          equal_targets::group_rows(ctx_, reservations_.rule, arguments, reservations_.stranding);
      // The keyword values are looked up only by the members of these groups.
      if (!groups.empty() && measurer_ != nullptr) {
        for (const syntax::Keyword& keyword : arguments.keywords) {
          const source::ParenParent parent{keyword.range, false};
          scan.values.emplace_back(source::parenthesized_range(ctx_, *keyword.value, parent).start,
                                   ValueEntry{keyword.value, parent});
        }
      }
      for (aligner::Group& group : groups)
        scan.equal_runs.push_back({std::move(group), suite_, false, false, false});
    }
    aligner::walk_counting_interpolations(*this, expr, interpolated_depth_);
  }

 private:
  ReservationScan(const rules::Reservations& reservations, const source::SourceContext& ctx,
                  const ReservationMeasurer* measurer, const PlannedMoves& moves, const RescanScope* rescan)
      : reservations_(reservations),
        measurer_(measurer),
        ctx_(ctx),
        rescan_(rescan),
        suite_(0, static_cast<uint32_t>(ctx.text().size())),
        bracketed_equals_(source::token_summary(ctx).starts(source::TokenMark::kBracketedEqual)) {
    if (rescan_ != nullptr) {
      edited_ = columns::RangeIndex(rescan_->edited);
      for (const DirtyBlock& dirty : rescan_->dirty)
        dirty_.add(dirty.scope, dirty.span);
      dirty_.index();
      for (const DirtyBlock& carried : rescan_->carried)
        carried_.add(carried.scope, carried.span);
      carried_.index();
    }
    planned_.reserve(moves.size());
    for (const auto& [start, order] : moves)
      planned_.emplace_back(start, &order);
    std::sort(planned_.begin(), planned_.end());
  }

  /// A statement of the order: its line flag given by the plan, or, in source order, asked of
  /// the statement before it only when a run could continue (`previous`; null for the first).
  /// In source order only the statements that may join a run are listed: `cut` marks one that
  /// follows a statement left out, which closes every open run as a statement that is no member
  /// does.
  struct Ordered {
    const syntax::Stmt* statement;
    bool line_flag;
    const syntax::Stmt* previous = nullptr;
    bool cut = false;
  };

  /// The planned order of the block whose first statement starts at `start`; null when it has
  /// none. Blocks are entered in source order, so the search resumes where the last one ended.
  const std::vector<PlannedEntry>* planned_order(uint32_t start) {
    if (planned_.empty()) return nullptr;
    if (next_planned_ > 0 && planned_[next_planned_ - 1].first >= start) next_planned_ = 0;
    while (next_planned_ < planned_.size() && planned_[next_planned_].first < start) ++next_planned_;
    if (next_planned_ == planned_.size() || planned_[next_planned_].first != start) return nullptr;
    return planned_[next_planned_].second;
  }

  /// Whether a statement without suites may hold a call whose keyword arguments stand on rows
  /// of their own (the only thing its walk looks for): it spans lines and holds a keyword's "="
  /// and a "(". Every "(" is followed by a token inside the statement: the table's entry for it.
  bool may_hold_keyword_rows(const syntax::Stmt& statement) {
    switch (statement.kind) {
      case syntax::StmtKind::kPass:
      case syntax::StmtKind::kBreak:
      case syntax::StmtKind::kContinue:
      case syntax::StmtKind::kImport:
      case syntax::StmtKind::kImportFrom:
      case syntax::StmtKind::kGlobal:
      case syntax::StmtKind::kNonlocal:
      case syntax::StmtKind::kIpyEscapeCommand: return false;  // no expression at all
      default: break;
    }
    // Most statements hold no keyword's "=": asked first, it spares the line search.
    if (!holds_bracketed_equal(statement.range) || !spans_lines(statement.range)) return false;
    if (paren_starts_ == nullptr) paren_starts_ = &source::paren_starts(ctx_);
    return source::holds_offset(*paren_starts_, paren_, statement.range);
  }

  /// Whether an "=" inside brackets starts in `range`: every keyword argument holds one. Ranges
  /// come mostly in source order: the search steps on from the entry found last (`equal_`).
  bool holds_bracketed_equal(TextRange range) {
    return source::holds_offset(bracketed_equals_, equal_, range);
  }

  /// The index of the first line start after `offset`. Offsets come mostly in source order, a
  /// few lines apart: the search resumes at the line found last.
  size_t line_after(uint32_t offset) {
    const std::span<const uint32_t> starts = ctx_.line_index().line_starts();
    size_t from = 0;
    if (line_ > 0 && starts[line_ - 1] <= offset) {
      constexpr size_t kSteps = 8;
      const size_t stop = std::min(starts.size(), line_ + kSteps);
      while (line_ < stop && starts[line_] <= offset) ++line_;
      from = line_;
    }
    if (from == 0 || (line_ < starts.size() && starts[line_] <= offset)) {
      line_ = static_cast<size_t>(
          std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(from), starts.end(), offset) -
          starts.begin());
    }
    return line_;
  }

  /// Whether a statement's or expression's `range` holds a line break: a line starts inside
  /// it, past its first byte (it never ends on a "\r" whose "\n" follows it).
  bool spans_lines(TextRange range) {
    const std::span<const uint32_t> starts = ctx_.line_index().line_starts();
    const size_t next = line_after(range.start);
    return next < starts.size() && starts[next] <= range.end;
  }

  /// Whether the statement starts on the line after the previous one ends.
  bool follows_on_next_line(const Ordered& o) {
    if (o.previous == nullptr) return o.line_flag;
    const std::span<const uint32_t> starts = ctx_.line_index().line_starts();
    const size_t next = line_after(o.previous->range.end);
    const uint32_t start = o.statement->range.start;
    return next < starts.size() && starts[next] <= start &&
           (next + 1 == starts.size() || starts[next + 1] > start);
  }
  enum class After : uint8_t { kNone, kNo, kYes };

  /// From the start of the first statement's line to the end of the last statement.
  TextRange block_range(const syntax::List<syntax::Stmt*>& body) const {
    const std::string_view text = ctx_.text();
    uint32_t start = source::line_start(text, body[0]->range.start);
    if (start == 0 && source::starts_with_bom(text))
      start = static_cast<uint32_t>(source::kByteOrderMark.size());
    return TextRange(start, body[body.size() - 1]->range.end);
  }

  /// In a rebuild, whether a block taken in source order is scanned whole: a window of a
  /// reordered row of the previous analysis lies in it (recorded as rescanned), or an edited
  /// range covers its enclosing range.
  bool rescans_whole(const syntax::List<syntax::Stmt*>& body) {
    const TextRange range = block_range(body);
    if (const std::optional<columns::RangeIndex> dirty = dirty_.find(suite_);
        dirty.has_value() && dirty->any_inside(range)) {
      scan.rescanned.push_back({suite_, range});
      return true;
    }
    return edited_.any_containing(suite_);
  }

  /// In a rebuild, the statements of `body` inside a window the last batch dirtied, each
  /// maximal stretch of them scanned on its own.
  void scan_dirty_stretches(const syntax::List<syntax::Stmt*>& body) {
    const std::optional<columns::RangeIndex> carried = carried_.find(suite_);
    if (!carried.has_value()) return;
    auto in_window = [&](const syntax::Stmt& s) { return carried->any_overlapping(s.range); };
    for (size_t i = 0; i < body.size();) {
      if (!in_window(*body[i])) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < body.size() && in_window(*body[end])) ++end;
      scan_in_source_order(body, i, end);
      i = end;
    }
  }

  /// Statements [first, end) of `body` in source order: their runs and values.
  void scan_in_source_order(const syntax::List<syntax::Stmt*>& body, size_t first, size_t end) {
    // A statement that may join no run is no member of either kind: it only closes the open
    // runs, so it is left out, and the statement after it marked.
    order_.clear();
    bool after_left_out = false;  // the statement before was left out
    for (size_t i = first; i < end; ++i) {
      if (!may_join_a_run(body[i]->kind)) {
        after_left_out = true;
        continue;
      }
      order_.push_back({body[i], false, i > first ? body[i - 1] : nullptr, after_left_out});
      after_left_out = false;
    }
    // Most blocks hold no assignment: no member, no run, nothing recorded.
    if (order_.empty()) return;
    form_block_runs(false);
  }

  /// The runs of the statements of `order_`, which hold at least one that may join a run.
  void form_block_runs(bool reordered) {
    if (measurer_ == nullptr) {
      collect_block_members();
      return;
    }
    after_.assign(order_.size(), After::kNone);
    // Only an annotated assignment is a colon member: a block without one forms no colon run.
    const auto annotated = [](const Ordered& o) { return o.statement->kind == syntax::StmtKind::kAnnAssign; };
    if (measurer_->colons && std::any_of(order_.begin(), order_.end(), annotated)) {
      form_runs(scan.colon_runs, rules::RuleId::kAlignColons, reordered, true,
                [&](const syntax::Stmt& s) -> std::optional<aligner::AlignMember> {
                  if (s.kind != syntax::StmtKind::kAnnAssign) return std::nullopt;
                  return aligner::annotation_colon_member(ctx_, s, reservations_.stranding);
                });
    }
    // Only a member's value is ever looked up, by the end of its tail: where the value's
    // parenthesized range starts.
    form_runs(scan.equal_runs, reservations_.rule, reordered, false,
              [&](const syntax::Stmt& s) -> std::optional<aligner::AlignMember> {
                if (!may_join_a_run(s.kind)) return std::nullopt;
                std::optional<aligner::AlignMember> member =
                    equal_targets::equals_member(ctx_, s, reservations_.stranding);
                if (member && member->tail) {
                  if (const syntax::Expr* value = assigned_value(s)) {
                    scan.values.emplace_back(member->tail->end,
                                             ValueEntry{value, source::ParenParent::of(s)});
                  }
                }
                return member;
              });
  }

  /// Whether the k-th statement of the order closes a run after it: it spans lines and its value
  /// cannot be laid on one row. Asked at most once per statement of a block (both walks read it),
  /// and only when a member follows it.
  After after_of(size_t k) {
    if (after_[k] == After::kNone) {
      const syntax::Stmt& s = *order_[k].statement;
      bool closes = false;
      if (spans_lines(s.range)) {
        ValueMeasurement measured;
        closes = !value_spans_lines(*measurer_, s, measured);
        if (measured.taken) scan.measured.try_emplace(assigned_value(s), measured.at_zero);
      }
      after_[k] = closes ? After::kYes : After::kNo;
    }
    return after_[k];
  }

  /// The equals members of the statements of `order_`, as `form_runs` finds them, as one run:
  /// where its runs would close is not asked, so no value is measured.
  void collect_block_members() {
    aligner::Group members;
    for (const Ordered& o : order_) {
      if (!may_join_a_run(o.statement->kind)) continue;
      std::optional<aligner::AlignMember> member =
          equal_targets::equals_member(ctx_, *o.statement, reservations_.stranding);
      if (!member || aligner::line_suppressed(ctx_, o.statement->range.start, reservations_.rule)) continue;
      members.push_back(std::move(*member));
    }
    if (!members.empty()) scan.equal_runs.push_back({std::move(members), suite_, true, false, false});
  }

  template <class MemberOf>
  void form_runs(std::vector<TargetRun>& out, rules::RuleId rule, bool reordered, bool check_alignable,
                 MemberOf&& member_of) {
    // The open run's members, in a buffer reused across runs: each run is stored at its size.
    aligner::Group& open = open_;
    open.clear();
    // The statement whose `after_of` tells whether the open run closes before the next member,
    // asked only when such a member comes; none after a statement that is no member.
    std::optional<size_t> last;
    auto close = [&] {
      if (!open.empty()) {
        out.push_back({aligner::Group(open.begin(), open.end()), suite_, true, check_alignable, reordered});
      }
      open.clear();
    };
    for (size_t k = 0; k < order_.size(); ++k) {
      const Ordered& o = order_[k];
      if (o.cut) {
        close();
        last.reset();
      }
      std::optional<aligner::AlignMember> member = member_of(*o.statement);
      if (!member) {
        close();
        last.reset();
        continue;
      }
      if (aligner::line_suppressed(ctx_, o.statement->range.start, rule)) {
        if (last) last = k;
        continue;
      }
      // A member on a later line closes the run whatever the statement before it: that one's
      // value is measured only when the member follows it on the next line.
      if (!open.empty() && (!follows_on_next_line(o) || (last && after_of(*last) == After::kYes))) close();
      open.push_back(std::move(*member));
      last = k;
    }
    close();
  }

  void record_defaults(const syntax::Parameters& params) {
    auto record = [&](const syntax::List<syntax::ParameterWithDefault>& list) {
      for (const syntax::ParameterWithDefault& p : list) {
        if (p.default_value == nullptr) continue;
        const source::ParenParent parent{p.range, false};
        scan.values.emplace_back(source::parenthesized_range(ctx_, *p.default_value, parent).start,
                                 ValueEntry{p.default_value, parent});
      }
    };
    record(params.posonlyargs);
    record(params.args);
    record(params.kwonlyargs);
  }

  const rules::Reservations& reservations_;
  const ReservationMeasurer* measurer_;  // null when only the members are collected
  const source::SourceContext& ctx_;
  std::vector<std::pair<uint32_t, const std::vector<PlannedEntry>*>> planned_;  // the moves by start
  size_t next_planned_ = 0;  // `planned_order`: the first entry past the block found last
  const RescanScope* rescan_;
  // In a rebuild, `rescan_`'s lists indexed: the edited ranges, and the dirty and carried
  // windows by their block.
  columns::RangeIndex edited_;
  columns::ScopedRangeIndex dirty_;
  columns::ScopedRangeIndex carried_;
  TextRange suite_;
  std::span<const uint32_t> bracketed_equals_;  // where an "=" inside brackets starts, ascending
  std::vector<Ordered> order_;
  std::vector<After> after_;  // per statement of `order_`; kNone until asked
  aligner::Group open_;       // `form_runs`: the run being formed
  size_t interpolated_depth_ = 0;
  bool skip_exprs_ = false;  // inside a compound statement without a keyword's "="
  size_t line_ = 0;   // `line_after`: the line it found last
  size_t equal_ = 0;  // `holds_bracketed_equal`: the first entry at or after the range found last
  const std::vector<uint32_t>* paren_starts_ = nullptr;  // `may_hold_keyword_rows`, read on first use
  size_t paren_ = 0;  // `may_hold_keyword_rows`: the first "(" at or after the statement found last
};

}  // namespace

BlockScan scan_blocks(const rules::Reservations& reservations, const ReservationMeasurer& measurer,
                      const PlannedMoves& moves, const RescanScope* rescan) {
  ReservationScan scan(reservations, measurer, moves, rescan);
  scan.visit_body(measurer.context.module().body);
  // Recorded mostly in order (a statement's keyword values after the statements of its block):
  // sorted by key, the first recorded of a key kept.
  std::vector<std::pair<uint32_t, ValueEntry>>& values = scan.scan.values;
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  stable_sort_nearly_sorted(values.begin(), values.end(), by_key);
  values.erase(std::unique(values.begin(), values.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               values.end());
  return std::move(scan.scan);
}

BlockScan scan_equals_members(const rules::Reservations& reservations, const source::SourceContext& ctx) {
  ReservationScan scan(reservations, ctx);
  scan.visit_body(ctx.module().body);
  return std::move(scan.scan);
}

}  // namespace velin::primitives::reserve

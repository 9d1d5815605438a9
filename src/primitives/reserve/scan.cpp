// The block scan of the "columns" analysis: the runs align-colons and align-equals will align,
// formed in the order the reordering rules will leave the statements, and every value a
// simulated row may be measured by.
#include <optional>

#include "primitives/aligner/collectors.h"
#include "primitives/aligner/members.h"
#include "primitives/equal_targets/equal_targets.h"
#include "primitives/reserve/reservations.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "support/check.h"
#include "syntax/visitor.h"

namespace velin::primitives::reserve {
namespace {

// A lone carriage return counts as a line break too, not just a newline.
bool spans_lines(std::string_view text, TextRange range) {
  return range.slice(text).find_first_of("\r\n") != std::string_view::npos;
}

// Walks the tree in source order and fills `scan` with runs and value entries. It keeps references
// to the reservations, measurer, context and moves, so these must outlive the walk. `suite_` is
// the range of the innermost statement being visited, or the whole text at module level, and is
// stored with each run.
class ReservationScan : public syntax::SourceOrderVisitor<ReservationScan> {
 public:
  ReservationScan(const rules::Reservations& reservations, const ReservationMeasurer& measurer,
                  const PlannedMoves& moves)
      : reservations_(reservations),
        measurer_(measurer),
        ctx_(measurer.context),
        moves_(moves),
        suite_(0, static_cast<uint32_t>(measurer.context.text().size())) {}

  BlockScan scan;

  // Forms the runs of this block, records its assigned values, and only then descends. The descent
  // must come last: a nested body clears and refills the shared `order_`.
  void visit_body(const syntax::List<syntax::Stmt*>& body) {
    if (body.empty()) return;
    order_.clear();
    bool reordered = false;
    // The key is the start of the first statement in source order, even when the plan puts another
    // statement first. A block whose first statement starts at offset 40 is looked up under 40.
    if (auto it = moves_.find(body[0]->range.start); it != moves_.end()) {
      reordered = true;
      for (const PlannedEntry& entry : it->second) {
        VELIN_CHECK(entry.index < body.size(), "a planned statement lies within its block");
        order_.push_back({body[entry.index], entry.line_flag});
      }
    } else {
      for (size_t i = 0; i < body.size(); ++i) {
        // The first statement has no predecessor and gets false, which costs nothing because no
        // group is open yet.
        order_.push_back({body[i], i > 0 && source::on_following_line(ctx_, body[i - 1]->range.end, body[i]->range.start)});
      }
    }
    if (measurer_.colons) {
      form_runs(scan.colon_runs, rules::RuleId::kAlignColons, reordered, true, [&](const syntax::Stmt& s) {
        return aligner::annotation_colon_member(ctx_, s, reservations_.stranding);
      });
    }
    form_runs(scan.equal_runs, reservations_.rule, reordered, false, [&](const syntax::Stmt& s) {
      return equal_targets::equals_member(ctx_, s, reservations_.stranding);
    });
    // Values are recorded in source order whatever the plan says. The key is the start of the
    // parenthesized range, so for `x = (a)` it is the offset of the parenthesis; try_emplace keeps
    // the first entry for an offset.
    for (const syntax::Stmt* statement : body) {
      if (const syntax::Expr* value = assigned_value(*statement)) {
        const source::ParenParent parent = source::ParenParent::of(*statement);
        scan.values.try_emplace(source::parenthesized_range(ctx_, *value, parent).start, ValueEntry{value, parent});
      }
    }
    for (const syntax::Stmt* statement : body) visit_stmt(*statement);
  }

  // Narrows `suite_` to this statement for the walk below it and restores it afterwards, so a
  // nested block's runs carry the range of the compound statement around them. Parameter groups
  // are added before the walk and so precede the runs of the function's body.
  void visit_stmt(const syntax::Stmt& statement) {
    const TextRange outer = suite_;
    suite_ = statement.range;
    if (statement.kind == syntax::StmtKind::kFunctionDef) {
      const auto& def = statement.as<syntax::StmtFunctionDef>();
      if (def.parameters != nullptr) {
        for (aligner::Group& group :
             equal_targets::group_equal_targets(ctx_, reservations_.rule, *def.parameters, reservations_.stranding)) {
          // The last two flags mean the same as in form_runs: parameters ask for the alignable
          // check and are never marked as reordered.
          scan.equal_runs.push_back({std::move(group), suite_, false, true, false});
        }
        record_defaults(*def.parameters);
      }
    }
    walk_stmt(statement);
    suite_ = outer;
  }

  void visit_expr(const syntax::Expr& expr) {
    // A call met inside an interpolation adds no runs and no values, though the walk below still
    // goes on from it.
    if (expr.kind == syntax::ExprKind::kCall && interpolated_depth_ == 0) {
      const syntax::Arguments& arguments = expr.as<syntax::ExprCall>().arguments;
      for (aligner::Group& group :
           equal_targets::group_rows(ctx_, reservations_.rule, arguments, reservations_.stranding)) {
        scan.equal_runs.push_back({std::move(group), suite_, false, false, false});
      }
      for (const syntax::Keyword& keyword : arguments.keywords) {
        const source::ParenParent parent{keyword.range, false};
        scan.values.try_emplace(source::parenthesized_range(ctx_, *keyword.value, parent).start,
                                ValueEntry{keyword.value, parent});
      }
    }
    aligner::walk_counting_interpolations(*this, expr, interpolated_depth_);
  }

 private:
  struct Ordered {
    const syntax::Stmt* statement;
    bool line_flag;
  };
  // What the last member seen means for the next one: kNone when there is none to follow, kNo when
  // the next may join its group, kYes when the next must open a new group.
  enum class After : uint8_t { kNone, kNo, kYes };

  After after_of(const syntax::Stmt& s) const {
    // The conditional applies to the whole `&&`: a statement over several lines ends its group
    // unless value_spans_lines holds for it, and a one-line statement never does.
    return spans_lines(ctx_.text(), s.range) && !value_spans_lines(measurer_, s) ? After::kYes : After::kNo;
  }

  // Splits `order_` into groups of members on consecutive lines and appends them to `out`. A
  // non-member closes the open group. With members a, b and c, where only c has no line_flag, the
  // runs are {a, b} and {c}.
  template <class MemberOf>
  void form_runs(std::vector<TargetRun>& out, rules::RuleId rule, bool reordered, bool check_alignable,
                 MemberOf&& member_of) {
    aligner::Group open;
    After state = After::kNone;
    auto close = [&] {
      if (!open.empty()) out.push_back({std::move(open), suite_, true, check_alignable, reordered});
      // The group has been moved from, so it is cleared to a known empty state before reuse.
      open.clear();
    };
    for (const Ordered& o : order_) {
      std::optional<aligner::AlignMember> member = member_of(*o.statement);
      if (!member) {
        close();
        state = After::kNone;
        continue;
      }
      // A suppressed row is left out but does not close the group: a, suppressed b, c on
      // consecutive lines give {a, c}. It still updates the state, so one that spans lines can
      // force c into a new group.
      if (aligner::line_suppressed(ctx_, o.statement->range.start, rule)) {
        if (state != After::kNone) state = after_of(*o.statement);
        continue;
      }
      if (state == After::kYes || !o.line_flag) close();
      open.push_back(std::move(*member));
      state = after_of(*o.statement);
    }
    close();
  }

  // Three lists are enough, because Python allows no default on `*args` or `**kwargs`.
  void record_defaults(const syntax::Parameters& params) {
    auto record = [&](const syntax::List<syntax::ParameterWithDefault>& list) {
      for (const syntax::ParameterWithDefault& p : list) {
        if (p.default_value == nullptr) continue;
        const source::ParenParent parent{p.range, false};
        scan.values.try_emplace(source::parenthesized_range(ctx_, *p.default_value, parent).start,
                                ValueEntry{p.default_value, parent});
      }
    };
    record(params.posonlyargs);
    record(params.args);
    record(params.kwonlyargs);
  }

  const rules::Reservations& reservations_;
  const ReservationMeasurer& measurer_;
  const source::SourceContext& ctx_;
  const PlannedMoves& moves_;
  TextRange suite_;
  std::vector<Ordered> order_;
  size_t interpolated_depth_ = 0;
};

}  // namespace

BlockScan scan_blocks(const rules::Reservations& reservations, const ReservationMeasurer& measurer,
                      const PlannedMoves& moves) {
  ReservationScan scan(reservations, measurer, moves);
  scan.visit_body(measurer.context.module().body);
  // A member is not moved implicitly on return, so without std::move the whole scan would be
  // copied.
  return std::move(scan.scan);
}

}  // namespace velin::primitives::reserve

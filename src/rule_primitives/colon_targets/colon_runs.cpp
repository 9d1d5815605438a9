#include "rule_primitives/colon_targets/colon_runs.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/colon_targets/colon_targets.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "source/sorted_offsets.h"
#include "syntax/suites.h"
#include "syntax/visitor.h"

namespace velin::primitives::colon_targets {
namespace {

using aligner::AlignMember;

/// The starts of the "{" and "lambda" tokens inside `ranges` (sorted, disjoint), in order: where
/// a dict display or a lambda's parameter list may stand. Read off the model's token summary,
/// whose marks of both stand exactly at those tokens.
std::vector<uint32_t> group_marks(const source::SourceContext& ctx,
                                  std::span<const syntax::TextRange> ranges) {
  const source::TokenSummary& summary = source::token_summary(ctx);
  const std::span<const uint32_t> braces = summary.starts(source::TokenMark::kOpenBrace);
  const std::span<const uint32_t> lambdas = summary.starts(source::TokenMark::kLambda);
  std::vector<uint32_t> marks;
  auto brace = braces.begin();
  auto lambda = lambdas.begin();
  // The ranges ascend and most hold a few marks or none: each search gallops on from the last
  // answer, costing the log of the distance to the next one rather than of the whole table.
  auto before = [](uint32_t offset) { return [offset](uint32_t mark) { return mark < offset; }; };
  for (const syntax::TextRange& range : ranges) {
    brace = source::gallop_partition_point(brace, braces.end(), before(range.start));
    lambda = source::gallop_partition_point(lambda, lambdas.end(), before(range.start));
    const auto brace_end = source::gallop_partition_point(brace, braces.end(), before(range.end));
    const auto lambda_end = source::gallop_partition_point(lambda, lambdas.end(), before(range.end));
    std::merge(brace, brace_end, lambda, lambda_end, std::back_inserter(marks));
    brace = brace_end;
    lambda = lambda_end;
  }
  return marks;
}

/// Finds the marks of sorted `marks` within a statement or range. The walk asks in source order,
/// so each search goes on from where the last one stopped.
class MarkCursor {
 public:
  explicit MarkCursor(std::span<const uint32_t> marks) : marks_(marks) {}

  /// True for a statement without a suite that holds no mark: below it stand no dict display
  /// and no parameter list, the only groups a walk into it could find.
  bool holds_no_group(const syntax::Stmt& statement) {
    return !syntax::has_suites(statement.kind) && !any_within(statement.range);
  }

  /// True when a mark stands inside `range`.
  bool any_within(syntax::TextRange range) { return source::holds_offset(marks_, at_, range); }

 private:
  std::span<const uint32_t> marks_;
  size_t at_ = 0;  // the answer to the last search
};

/// True when the colon at `at` is written tight as "code: code": no whitespace before it, then
/// exactly one space, then a character that is no whitespace. A colon member written so has an
/// empty gap and a tail of one space (or, when a comment or a line continuation follows, a tail
/// holding a line break), so `strip_unaligned_run` writes no edit for it.
bool sits_tight(std::string_view text, size_t at) {
  auto code = [&](size_t i) { return i < text.size() && static_cast<unsigned char>(text[i]) > ' '; };
  return at > 0 && code(at - 1) && at + 1 < text.size() && text[at + 1] == ' ' && code(at + 2);
}

/// True when the padding analysis finds nothing in the key colons of `dict`: every colon of its
/// text sits tight (other colons, of slices or nested displays, can only make this false).
bool dict_colons_tight(std::string_view text, const syntax::ExprDict& dict) {
  for (size_t at = text.find(':', dict.range.start); at < dict.range.end; at = text.find(':', at + 1)) {
    if (!sits_tight(text, at)) return false;
  }
  return true;
}

/// True when the padding analysis finds nothing in the annotation colons of `params`: each
/// annotated parameter's name is followed directly by a colon that sits tight.
bool parameter_colons_tight(std::string_view text, const syntax::Parameters& params) {
  bool tight = true;
  aligner::for_each_parameter(params, [&](const syntax::Parameter& parameter,
                                          const syntax::ParameterWithDefault*) {
    const uint32_t end = parameter.name.range.end;
    if (parameter.annotation != nullptr && (end >= text.size() || text[end] != ':' || !sits_tight(text, end)))
      tight = false;
  });
  return tight;
}

/// True when the padding analysis finds nothing in the statement runs of `body`: the annotation
/// colon of every annotated assignment follows its target directly and sits tight.
bool annotation_colons_tight(std::string_view text, const syntax::List<syntax::Stmt*>& body) {
  for (const syntax::Stmt* statement : body) {
    if (statement->kind != syntax::StmtKind::kAnnAssign) continue;
    const uint32_t end = statement->as<syntax::StmtAnnAssign>().target->range.end;
    if (end >= text.size() || text[end] != ':' || !sits_tight(text, end)) return false;
  }
  return true;
}

/// True when align-colons could find a group of `params` to align: some two annotated
/// parameters that follow each other stand on different lines. Otherwise every stretch of
/// annotation colons lies on one line, and a group on one line is never aligned.
bool parameter_colons_may_align(std::string_view text, const syntax::Parameters& params) {
  bool may_align = false;
  const syntax::Parameter* previous = nullptr;  // the parameter before, when annotated
  aligner::for_each_parameter(
      params, [&](const syntax::Parameter& parameter, const syntax::ParameterWithDefault*) {
        if (parameter.annotation == nullptr) {
          previous = nullptr;
          return;
        }
        if (previous != nullptr && !may_align)
          may_align =
              source::holds_line_break(text, previous->name.range.start, parameter.annotation->range.end);
        previous = &parameter;
      });
  return may_align;
}

/// True when align-colons could find a statement run of `body` to align: two annotated
/// assignments follow each other. Any other statement closes the open run, so without such a
/// pair every run holds one row, which is never aligned.
bool annotation_runs_may_align(const syntax::List<syntax::Stmt*>& body) {
  bool previous = false;  // the statement before is an annotated assignment
  for (const syntax::Stmt* statement : body) {
    const bool annotated = statement->kind == syntax::StmtKind::kAnnAssign;
    if (annotated && previous) return true;
    previous = annotated;
  }
  return false;
}

/// The walk both collectors share: statement runs of every body, then the groups of every
/// entered statement, each handed to `sink(Group&)`.
template <class Sink>
class ColonVisitor : public syntax::SourceOrderVisitor<ColonVisitor<Sink>> {
 public:
  ColonVisitor(const source::SourceContext& ctx, const Stranding& stranding, rules::RuleId rule,
               std::span<const syntax::TextRange> ranges, bool case_colons, Sink& sink)
      : ctx_(ctx),
        stranding_(stranding),
        rule_(rule),
        ranges_(ranges),
        marks_(group_marks(ctx, ranges)),
        braces_(source::token_summary(ctx).starts(source::TokenMark::kOpenBrace)),
        lambdas_(source::token_summary(ctx).starts(source::TokenMark::kLambda)),
        case_colons_(case_colons),
        sink_(sink) {}

  void visit_body(const syntax::List<syntax::Stmt*>& body) {
    if (case_colons_) {
      visit_body_near_ranges(body);
      return;
    }
    cut_runs(body);
    for (const syntax::Stmt* statement : body) {
      if (overlaps_any(ranges_, statement->range)) this->visit_stmt(*statement);
    }
  }

  void visit_stmt(const syntax::Stmt& statement) {
    if (case_colons_ && statement.kind == syntax::StmtKind::kMatch) {
      Group clauses = case_colon_members(ctx_, statement.as<syntax::StmtMatch>().cases, stranding_);
      aligner::retain_unsuppressed(ctx_, clauses, rule_);
      if (!clauses.empty()) sink_(clauses);
    }
    if (mark_cursor_.holds_no_group(statement)) return;
    this->walk_stmt(statement);
  }

  void visit_expr(const syntax::Expr& expr) {
    // Groups stand only in dict displays and lambdas' parameter lists, each opened by a `{` or
    // `lambda` token inside the expression.
    if (!braces_.any_within(expr.range) && !lambdas_.any_within(expr.range)) return;
    // The padding collector skips a display whose key colons are all written tight: it would
    // measure them only to strip nothing.
    // align-colons skips a display on one line, whose groups each share a line and so are
    // never aligned.
    if (expr.kind == syntax::ExprKind::kDict &&
        (case_colons_ ? !dict_colons_tight(ctx_.text(), expr.as<syntax::ExprDict>())
                      : source::holds_line_break(ctx_.text(), expr.range.start, expr.range.end))) {
      for (Group& group : aligner::dict_colon_groups(ctx_, rule_, expr.as<syntax::ExprDict>(), stranding_)) {
        if (!group.empty()) sink_(group);
      }
    }
    this->walk_expr(expr);
  }

  void visit_parameters(const syntax::Parameters& params) {
    if (case_colons_ ? !parameter_colons_tight(ctx_.text(), params)
                     : parameter_colons_may_align(ctx_.text(), params)) {
      for (Group& group : aligner::parameter_colon_groups(ctx_, rule_, params, stranding_))
        sink_(group);
    }
    this->walk_parameters(params);
  }

  // Whitespace inside a replacement field can be part of the text a `=` field prints.
  void visit_fstring_element(const syntax::InterpolatedElement&) {}

 private:
  void cut_runs(const syntax::List<syntax::Stmt*>& body) {
    if (case_colons_ ? annotation_colons_tight(ctx_.text(), body) : !annotation_runs_may_align(body)) return;
    cut_statement_runs(
        ctx_, body, rule_,
        [&](const syntax::Stmt& statement) {
          return aligner::annotation_colon_member(ctx_, statement, stranding_);
        },
        [&](Group& run) { sink_(run); });
  }

  /// The padding collector's walk of `body`: the padding it keeps is the padding inside
  /// `ranges_`, which lies inside the statements that overlap them, so only the runs holding
  /// such a statement are cut, and only those statements are entered. A run's rows are
  /// annotated assignments, and any other statement closes the open run and leaves the cut as
  /// it starts; so each stretch of overlapping statements is cut from just after the last
  /// other statement before it to the first other statement after it, and every run that
  /// holds one of them is cut as over the whole body. The runs left uncut hold no padding
  /// inside `ranges_`.
  void visit_body_near_ranges(const syntax::List<syntax::Stmt*>& body) {
    if (body.empty()) return;
    const uint32_t body_start = body.front()->range.start;
    const uint32_t body_end = body.back()->range.end;
    // The first range ending after the body starts. The walk meets the bodies in source order,
    // so the search goes on from the answer for the body before; one that starts before that
    // body searches all the ranges again.
    if (range_cursor_ > 0 && ranges_[range_cursor_ - 1].end > body_start) range_cursor_ = 0;
    auto range = source::gallop_partition_point(
        ranges_.begin() + static_cast<std::ptrdiff_t>(range_cursor_), ranges_.end(),
        [&](const syntax::TextRange& r) { return r.end <= body_start; });
    range_cursor_ = static_cast<size_t>(range - ranges_.begin());
    if (range == ranges_.end() || range->start >= body_end) return;
    if (range->start <= body_start && body_end <= range->end) {
      // One range holds the whole body: every statement overlaps it.
      cut_runs(body);
      for (const syntax::Stmt* statement : body)
        this->visit_stmt(*statement);
      return;
    }
    // The stretches [first, past) of `body` that overlap a range, on a stack shared with the
    // bodies nested below.
    const size_t base = stretches_.size();
    uint32_t at = 0;
    for (; range != ranges_.end() && range->start < body_end && at < body.count; ++range) {
      at = static_cast<uint32_t>(source::gallop_partition_point(
                                     body.begin() + at, body.end(),
                                     [&](const syntax::Stmt* s) { return s->range.end <= range->start; }) -
                                 body.begin());
      const uint32_t first = at;
      while (at < body.count && body[at]->range.start < range->end)
        ++at;
      if (first == at) continue;
      if (stretches_.size() > base && stretches_.back().second == first) {
        stretches_.back().second = at;
      } else {
        stretches_.emplace_back(first, at);
      }
    }
    auto closes_runs = [](const syntax::Stmt* statement) {
      return statement->kind != syntax::StmtKind::kAnnAssign;
    };
    uint32_t cut = 0;  // the statements before `cut` are cut
    for (size_t k = base; k < stretches_.size(); ++k) {
      const auto [first, past] = stretches_[k];
      uint32_t from = std::max(cut, first);
      while (from > cut && !closes_runs(body[from - 1]))
        --from;
      uint32_t to = std::max(from, past);
      while (to < body.count && !closes_runs(body[to]))
        ++to;
      if (to < body.count) ++to;  // the statement that closes the last run
      if (from < to) cut_runs(syntax::List<syntax::Stmt*>{body.items + from, to - from});
      cut = std::max(cut, to);
    }
    const size_t top = stretches_.size();
    for (size_t k = base; k < top; ++k) {
      const auto [first, past] = stretches_[k];
      for (uint32_t i = first; i < past; ++i)
        this->visit_stmt(*body[i]);
    }
    stretches_.resize(base);
  }

  const source::SourceContext& ctx_;
  const Stranding& stranding_;
  rules::RuleId rule_;
  std::span<const syntax::TextRange> ranges_;
  std::vector<uint32_t> marks_;
  std::vector<std::pair<uint32_t, uint32_t>> stretches_;
  size_t range_cursor_ = 0;  // the first range ending after the last body searched for starts
  MarkCursor mark_cursor_{marks_};
  MarkCursor braces_;   // every `{` of the file
  MarkCursor lambdas_;  // every `lambda` of the file
  bool case_colons_;
  Sink& sink_;
};

template <class Sink>
void walk_colons(const source::SourceContext& ctx, const Stranding& stranding, rules::RuleId rule,
                 const syntax::List<syntax::Stmt*>& body, std::span<const syntax::TextRange> ranges,
                 bool case_colons, Sink sink) {
  ColonVisitor<Sink> visitor(ctx, stranding, rule, ranges, case_colons, sink);
  visitor.visit_body(body);
}

}  // namespace

bool overlaps_any(std::span<const syntax::TextRange> ranges, syntax::TextRange range) {
  // The first range ending after `range` starts is the only candidate: the ranges are sorted
  // and disjoint, so their ends ascend with their starts.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), range.start,
                             [](uint32_t at, const syntax::TextRange& r) { return at < r.end; });
  return it != ranges.end() && it->start < range.end && range.start < it->end;
}

void strip_unaligned_run(std::vector<edit::Edit>& edits, const source::SourceContext& ctx,
                         std::span<const AlignMember> run) {
  if (aligner::is_alignable_run(run)) return;
  std::string_view text = ctx.text();
  for (const AlignMember& member : run) {
    if (member.code_width != 0 && !member.gap.is_empty()) edits.push_back(edit::Edit::deletion(member.gap));
    if (member.tail) {
      std::string_view tail = member.tail->slice(text);
      if (tail != " " && !aligner::holds_line_break(tail))
        edits.push_back(edit::Edit::replacement(*member.tail, " "));
    }
  }
}

void collect_colon_members(AlignWalker& walker, const Stranding& stranding,
                           const syntax::List<syntax::Stmt*>& body,
                           std::span<const syntax::TextRange> ranges) {
  walk_colons(*walker.context, stranding, walker.rule, body, ranges, false,
              [&](Group& group) { aligner::flush_aligned_run(walker, group); });
}

void collect_padding_members(std::vector<edit::Edit>& edits, const source::SourceContext& ctx,
                             const Stranding& stranding, const syntax::List<syntax::Stmt*>& body,
                             std::span<const syntax::TextRange> ranges) {
  walk_colons(ctx, stranding, stranding.rule, body, ranges, true,
              [&](Group& group) { strip_unaligned_run(edits, ctx, group); });
}

}  // namespace velin::primitives::colon_targets

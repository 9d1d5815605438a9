/*
 * Decides whether a function definition's signature can stand on one row and, when it can, writes
 * that row's text. A cheap pass only adds up the widths of the source pieces, while the full
 * measurement builds the text from the parameter pieces, measures it from the column where the
 * parameters will start, and looks at collection displays when it overflows. Both passes begin
 * with the same early check and count the forecast edits inside the parameters as already applied.
 * The collector at the end walks a body's statements, runs the cheap pass first, and records the
 * signatures that the full one finds to have no one-row form.
 */
#include "layout/signatures.h"

#include <algorithm>

#include "layout/seater.h"
#include "primitives/walk/parented_walk.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/one_row/one_row.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"
#include "source/statement_queries.h"
#include "syntax/visitor_queries.h"

namespace velin::layout {
namespace {

namespace edit = primitives::edit;
namespace walk = primitives::walk;

bool is_display(const syntax::Expr& expr) {
  return expr.is<syntax::ExprDict>() || expr.is<syntax::ExprSet>() || expr.is<syntax::ExprList>() ||
         expr.is<syntax::ExprTuple>();
}

/// Records the outermost displays of an expression with the node each stands in.
class NestedCollectionCollector {
 public:
  // The seed is the parent reported for a display that is itself the walked expression, since the
  // walk has no real node above it.
  explicit NestedCollectionCollector(source::ParenParent seed) : seed_(seed) {}

  std::vector<NestedDisplay> found;

  bool visit_expr(const syntax::Expr& expr, std::span<const walk::NodeRef> ancestors) {
    if (!is_display(expr)) return true;
    found.push_back({&expr, parent_of(ancestors)});
    // Returning false stops the descent, so a list inside a recorded dict gets no entry of its
    // own.
    return false;
  }

 private:
  source::ParenParent parent_of(std::span<const walk::NodeRef> ancestors) const {
    // With at most one ancestor there is no enclosing node inside the walked expression, so the
    // caller's parent applies.
    if (ancestors.size() <= 1) return seed_;
    const walk::NodeRef& parent = ancestors.back();
    if (parent.is_expr()) return source::ParenParent::of(parent.expr());
    if (parent.is_arguments()) return source::ParenParent::of(parent.arguments());
    if (parent.is_stmt()) return source::ParenParent::of(parent.stmt());
    return seed_;
  }

  source::ParenParent seed_;
};

/// A parameter and the parts measured for it.
struct Measured {
  TextRange range;
  const syntax::Expr* annotation = nullptr;
  const syntax::Expr* default_value = nullptr;
};

/// Appends `p`'s one-row piece; false when it has none.
bool append_parameter(const SignatureMeasure& m, std::string& out, const syntax::ParameterWithDefault& p,
                      bool has_default) {
  std::optional<std::string> piece = primitives::one_row::parameter_one_row(m.one_row, m.ctx, has_default, p);
  if (!piece) return false;
  out += *piece;
  return true;
}

/// Reshaped-signature collection: statements only, a definition before its body.
class ReshapedSignatures : public syntax::SourceOrderVisitor<ReshapedSignatures> {
 public:
  explicit ReshapedSignatures(const SignatureMeasure& measure) : measure_(measure) {}
  std::vector<uint32_t> offsets;

  void visit_stmt(const syntax::Stmt& stmt) {
    if (stmt.is<syntax::StmtFunctionDef>()) {
      const auto& def = stmt.as<syntax::StmtFunctionDef>();
      // The null check comes first because both measuring functions dereference the parameters.
      // The width-only test spares most of the work when the source already fits; its false answer
      // settles nothing, so the full measurement decides, and a skipped signature is not recorded.
      if (def.parameters != nullptr && !one_row_as_written_fits(measure_, def) &&
          measure_signature(measure_, def).kind == SignatureForm::kNoOneRow) {
        offsets.push_back(def.parameters->range.start);
      }
    }
    // Descending after the push keeps the offsets in source order, an outer definition before
    // those nested in its body.
    walk_stmt(stmt);
  }
  // This and the empty visitors below cut the walk off at everything that is not a statement, as
  // no definition statement can sit inside an expression, decorator or parameter list.
  void visit_expr(const syntax::Expr&) {}
  void visit_decorator(const syntax::Decorator&) {}
  void visit_parameters(const syntax::Parameters&) {}
  void visit_arguments(const syntax::Arguments&) {}
  void visit_type_params(const syntax::TypeParams&) {}

 private:
  const SignatureMeasure& measure_;
};

}  // namespace

// Appends the annotation exactly as written, with any parentheses around it, so line breaks inside
// it reach `out`. The closing colon is added even when there is no annotation.
void render_return_annotation(const source::SourceContext& ctx, std::string& out,
                              const syntax::StmtFunctionDef& def) {
  if (def.returns != nullptr) {
    out += " -> ";
    out += source::parenthesized_range(ctx, *def.returns, source::ParenParent::of(def)).slice(ctx.text());
  }
  out.push_back(':');
}

std::vector<NestedDisplay> nested_collections(const syntax::Expr& expr, source::ParenParent parent) {
  NestedCollectionCollector collector(parent);
  walk::ParentedWalk<NestedCollectionCollector> walker(walk::NodeRef{}, collector);
  walker.visit_expr(expr);
  return std::move(collector.found);
}

namespace {

/// The form `params` has before any piece is written: skipped (not "(...)", or a comment between
/// the parentheses), none (over the cap there is no one-row form, whatever the pieces say), or
/// unknown yet.
std::optional<SignatureForm::Kind> form_before_pieces(const SignatureMeasure& m,
                                                      const syntax::Parameters& params) {
  const std::string_view text = m.ctx.text();
  const TextRange range = params.range;
  // The length test goes first so that both character reads stay inside the range and refer to two
  // different characters.
  if (range.end - range.start < 2 || text[range.start] != '(' || text[range.end - 1] != ')')
    return SignatureForm::kSkip;
  if (source::any_range_overlaps(m.ctx.comment_ranges(), range.start + 1, range.end - 1))
    return SignatureForm::kSkip;
  // The `/` and bare `*` markers are not counted: `(a, /, *, b, c, d)` counts 4 and passes a cap
  // of 4, while five named parameters do not.
  const size_t count = params.posonlyargs.size() + params.args.size() + (params.vararg != nullptr ? 1 : 0) +
                       params.kwonlyargs.size() + (params.kwarg != nullptr ? 1 : 0);
  if (m.max_params.has_value() && count > *m.max_params) return SignatureForm::kNoOneRow;
  return std::nullopt;
}

}  // namespace

// Requires `def.parameters` to be non-null. Pieces are appended in source order, and the first one
// that cannot be written on one row ends the measurement with a default form and no text.
SignatureForm measure_signature(const SignatureMeasure& m, const syntax::StmtFunctionDef& def) {
  const source::SourceContext& ctx = m.ctx;
  const std::string_view text = ctx.text();
  const syntax::Parameters& params = *def.parameters;
  const TextRange range = params.range;
  if (const std::optional<SignatureForm::Kind> early = form_before_pieces(m, params)) return {*early, {}};

  std::vector<Measured> measured;
  std::string out = "(";
  bool first = true;
  auto separate = [&] {
    if (!first) out += ", ";
    first = false;
  };
  auto with_default = [&](const syntax::ParameterWithDefault& p) {
    separate();
    measured.push_back({p.range, p.parameter.annotation, p.default_value});
    return append_parameter(m, out, p, true);
  };
  auto plain = [&](const syntax::Parameter& p) {
    separate();
    measured.push_back({p.range, p.annotation, nullptr});
    // A `*args` or `**kwargs` parameter cannot have a default, so it is wrapped with a null one to
    // go through the same helper.
    return append_parameter(m, out, syntax::ParameterWithDefault{p.range, p, nullptr}, false);
  };
  for (const syntax::ParameterWithDefault& p : params.posonlyargs) {
    if (!with_default(p)) return {};
  }
  if (!params.posonlyargs.empty()) {
    separate();
    out.push_back('/');
  }
  for (const syntax::ParameterWithDefault& p : params.args) {
    if (!with_default(p)) return {};
  }
  // A bare `*` is written only when keyword-only parameters follow and no `*args` already
  // separates them.
  if (params.vararg != nullptr) {
    if (!plain(*params.vararg)) return {};
  } else if (!params.kwonlyargs.empty()) {
    separate();
    out.push_back('*');
  }
  for (const syntax::ParameterWithDefault& p : params.kwonlyargs) {
    if (!with_default(p)) return {};
  }
  if (params.kwarg != nullptr && !plain(*params.kwarg)) return {};
  out.push_back(')');
  // Marks the end of the closing parenthesis: parameter matches must lie before it, and return
  // annotation offsets are counted from it.
  const size_t annotation_start = out.size();
  render_return_annotation(ctx, out, def);

  int64_t removed = 0;
  for (const Measured& p : measured)
    removed += edit::width_removed_by_edits(ctx, m.forecast.edits(), p.range.start, p.range.end);
  // Only the text up to the first line break is measured, because an annotation copied as written
  // may span rows. Without a break, the whole text is taken.
  const std::string_view first_row =
      std::string_view(out).substr(0, std::string_view(out).find_first_of("\r\n"));
  const uint64_t width = edit::width_less_removed(source::display_width(first_row), removed);
  const uint64_t column = primitives::future_layout::FutureLayout(ctx).written_column(range.start);
  if (column + width <= m.code_line_length) return {SignatureForm::kOneRow, std::move(out)};
  if (!m.one_row.expands_literals) return {};

  // The row overflows: it keeps its one-row form only when the overflow comes from a display in
  // the return annotation that reflow-collections will explode.
  struct Located {
    NestedDisplay display;
    size_t offset;      // in `out`
    uint32_t owner_end; // the end of the parameter (or annotation) holding it
    bool in_return = false;
  };
  std::vector<Located> located;
  // The search starts after the opening parenthesis and moves past each match, so a later
  // parameter is not matched to an earlier one's text. A parameter whose piece differs from its
  // source is not found and adds no displays.
  size_t search_from = 1;
  for (const Measured& p : measured) {
    const std::string_view source_text = p.range.slice(text);
    const size_t at = out.find(source_text, search_from);
    if (at == std::string::npos || at >= annotation_start) continue;
    search_from = at + source_text.size();
    const source::ParenParent parent{p.range, false};
    for (const syntax::Expr* part : {p.annotation, p.default_value}) {
      if (part == nullptr) continue;
      for (const NestedDisplay& d : nested_collections(*part, parent)) {
        // The match is verbatim, so a display's distance from the start of its parameter is the
        // same in `out` as in the source.
        located.push_back({d, at + (d.display->range.start - p.range.start), p.range.end, false});
      }
    }
  }
  if (def.returns != nullptr) {
    const TextRange annotation = source::parenthesized_range(ctx, *def.returns, source::ParenParent::of(def));
    const size_t at = annotation_start + 4;  // after " -> "
    for (const NestedDisplay& d : nested_collections(*def.returns, source::ParenParent::of(def))) {
      located.push_back({d, at + (d.display->range.start - annotation.start), annotation.end, true});
    }
  }
  // Parameter displays come before those of the return annotation, and the first one that does not
  // fit decides the result. An overflowing default value therefore rules out the one-row form
  // before the annotation is considered.
  for (const Located& l : located) {
    if (l.offset > out.size()) return {};
    int64_t removed_before = 0;
    for (const Measured& p : measured) {
      // Only parameters that end before the display shift it; edits in the parameter holding it
      // are left out of its prefix.
      if (p.range.end <= l.display.display->range.start) {
        removed_before += edit::width_removed_by_edits(ctx, m.forecast.edits(), p.range.start, p.range.end);
      }
    }
    const uint64_t prefix = edit::width_less_removed(
        column + source::display_width(std::string_view(out).substr(0, l.offset)), removed_before);
    const size_t display_end = l.offset + l.display.display->range.length();
    const uint64_t suffix =
        display_end <= out.size() ? source::display_width(std::string_view(out).substr(display_end)) : 0;
    if (primitives::one_row::fits_on_one_row(m.one_row, ctx, *l.display.display, l.display.parent, prefix,
                                             suffix, false)) {
      continue;
    }
    // The prefix must leave a column for the opening bracket: with a limit of 88, a prefix of 87
    // passes and 88 does not. The display must also be or contain a collection of several items.
    if (l.in_return && prefix < m.code_line_length &&
        syntax::any_over_expr(*l.display.display,
                              [](const syntax::Expr& e) { return source::is_multi_item_collection(e); })) {
      return {SignatureForm::kOneRow, std::move(out)};
    }
    return {};
  }
  // Reached when there is no display, or when each one fits, so exploding a display does not
  // explain the overflow.
  return {};
}

// True means the source pieces, joined on one row, fit the limit. False can also mean a skipped
// form, too many parameters or a line break in a piece. For `(a, b=1) -> int:` the sum is 1 + 1 +
// 2 + 3 + 1 + 7 + 1 = 16, added to the column of the parenthesis. Separators and markers must stay
// in step with `measure_signature`.
bool one_row_as_written_fits(const SignatureMeasure& m, const syntax::StmtFunctionDef& def) {
  // The widths add up piece by piece, as display widths are summed per character.
  const source::SourceContext& ctx = m.ctx;
  const std::string_view text = ctx.text();
  const syntax::Parameters& params = *def.parameters;
  const TextRange range = params.range;
  if (form_before_pieces(m, params).has_value()) return false;

  uint64_t width = 1;  // "("
  int64_t removed = 0;
  bool first = true;
  bool broken = false;
  auto separate = [&] {
    if (!first) width += 2;  // ", "
    first = false;
  };
  // No comment touches a parameter (none lies between the parentheses), so a parameter on one
  // row is its own one-row piece.
  auto piece = [&](TextRange r) {
    separate();
    const std::string_view written = r.slice(text);
    if (source::holds_line_break(written)) broken = true;
    width += source::display_width(written);
    removed += edit::width_removed_by_edits(ctx, m.forecast.edits(), r.start, r.end);
  };
  for (const syntax::ParameterWithDefault& p : params.posonlyargs) piece(p.range);
  if (!params.posonlyargs.empty()) {
    separate();
    width += 1;  // "/"
  }
  for (const syntax::ParameterWithDefault& p : params.args) piece(p.range);
  if (params.vararg != nullptr) {
    piece(params.vararg->range);
  } else if (!params.kwonlyargs.empty()) {
    separate();
    width += 1;  // "*"
  }
  for (const syntax::ParameterWithDefault& p : params.kwonlyargs) piece(p.range);
  if (params.kwarg != nullptr) piece(params.kwarg->range);
  // The lambda cannot return from the function, so a line break found in a parameter is only
  // flagged there and acted on here.
  if (broken) return false;
  width += 1;  // ")"
  if (def.returns != nullptr) {
    const std::string_view annotation =
        source::parenthesized_range(ctx, *def.returns, source::ParenParent::of(def)).slice(text);
    if (source::holds_line_break(annotation)) return false;
    width += 4 + source::display_width(annotation);  // " -> " and the annotation
  }
  width += 1;  // ":"
  return primitives::future_layout::FutureLayout(ctx).written_column(range.start) +
             edit::width_less_removed(width, removed) <=
         m.code_line_length;
}

// Each offset is the start of a parameter list, not of its definition.
std::vector<uint32_t> collect_reshaped_signatures(const SignatureMeasure& measure,
                                                  const syntax::List<syntax::Stmt*>& body) {
  ReshapedSignatures visitor(measure);
  visitor.visit_body(body);
  return std::move(visitor.offsets);
}

}  // namespace velin::layout

#include "rules/reflow_signatures/reflow_signatures.h"

#include <memory>
#include <optional>
#include <string>

#include "layout/seating.h"
#include "layout/signatures.h"
#include "primitives/splice/splice.h"
#include "primitives/travel/travel.h"
#include "primitives/walk/function_defs.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/pending/pending_edits.h"
#include "source/bracket_queries.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::rules::reflow_signatures {
namespace {

namespace edit = primitives::edit;
namespace travel = primitives::travel;
using layout::first_row;
using layout::last_row;
using syntax::TextRange;

/// What one `rewrite` call reads: the seating context `seat_moved_span` receives, the file.
struct RunState {
  const layout::SeatingContext& seating;
  const source::SourceContext& ctx;
};

/// The end of the ":" that closes the header of `def`: the first ":" token after the parameter
/// list (and the return annotation), before the first body statement.
uint32_t header_colon_end(const source::SourceContext& ctx, const syntax::StmtFunctionDef& def) {
  VELIN_CHECK(!def.body.empty(), "function def has a non-empty body");
  uint32_t from = def.parameters->range.end;
  if (def.returns != nullptr) {
    from = std::max(from, source::parenthesized_range(ctx, *def.returns, source::ParenParent::of(def)).end);
  }
  // Mostly the ":" follows at once: no token search then.
  const std::string_view text = ctx.text();
  if (from < text.size() && text[from] == ':') return from + 1;
  const uint32_t body_start = def.body[0]->range.start;
  std::span<const syntax::Token> tokens = ctx.tokens();
  auto it = std::lower_bound(tokens.begin(), tokens.end(), from,
                             [](const syntax::Token& t, uint32_t value) { return t.range.start < value; });
  for (; it != tokens.end() && it->range.start < body_start; ++it) {
    if (it->kind == syntax::TokenKind::kColon) return it->range.end;
  }
  VELIN_CHECK(false, "function def carries a `:` between `)` and the body");
  return from;
}

/// One parameter's row at indentation `r`: its annotation and default re-seated for their new
/// column by reflow-calls' planner, the rest of its text moved with it.
std::string render_signature(const RunState& state, bool has_default,
                             const syntax::ParameterWithDefault& parameter, uint64_t r, bool comma_follows) {
  const source::SourceContext& ctx = state.ctx;
  const std::string_view text = ctx.text();
  const TextRange range = parameter.range;
  auto whole = [&] {
    return std::move(
               travel::travel_span(ctx, range.start, range.end, travel::TravelTarget{r, r, range.start}))
        .into_string();
  };
  struct Part {
    const syntax::Expr* expr;
    source::ParenParent parent;
  };
  Part parts[2];
  size_t count = 0;
  if (parameter.parameter.annotation != nullptr) {
    parts[count++] = {parameter.parameter.annotation, source::ParenParent{parameter.parameter.range, false}};
  }
  if (has_default && parameter.default_value != nullptr) {
    parts[count++] = {parameter.default_value, source::ParenParent{range, false}};
  }
  if (count == 0) return whole();

  std::string out;
  uint32_t cursor = range.start;
  bool rerendered = false;
  for (size_t i = 0; i < count; ++i) {
    const TextRange part = source::parenthesized_range(ctx, *parts[i].expr, parts[i].parent);
    if (part.start < cursor || part.end > range.end) return whole();
    const std::string_view copied = text.substr(cursor, part.start - cursor);
    if (source::holds_line_break(copied)) return whole();
    out += copied;
    const uint64_t column = source::display_width(last_row(out)) + (source::holds_line_break(out) ? 0 : r);
    const std::string_view rest = text.substr(part.end, range.end - part.end);
    const uint64_t suffix =
        source::display_width(first_row(rest)) + (comma_follows && !source::holds_line_break(rest) ? 1 : 0);
    const travel::TravelTarget target{column, r, part.start};
    std::optional<std::string> seated =
        layout::seat_moved_span(state.seating, *parts[i].expr, part.start, part.end, target, suffix);
    if (seated) {
      out += *seated;
      rerendered = true;
    } else {
      out += travel::travel_span(ctx, part.start, part.end, target).text();
    }
    cursor = part.end;
  }
  if (!rerendered) return whole();
  out += text.substr(cursor, range.end - cursor);
  return out;
}

/// The signature with one parameter per row, "/" and "*" on rows of their own.
std::string exploded_signature(const RunState& state, const syntax::StmtFunctionDef& def, uint64_t ind) {
  const source::SourceContext& ctx = state.ctx;
  const syntax::Parameters& params = *def.parameters;
  struct Row {
    const syntax::ParameterWithDefault* parameter = nullptr;  // null for a marker
    bool has_default = false;
    char marker = 0;
  };
  std::vector<Row> rows;
  std::vector<syntax::ParameterWithDefault> plain;  // the variadic parameters, without default
  plain.reserve(2);
  for (const syntax::ParameterWithDefault& p : params.posonlyargs) rows.push_back({&p, true, 0});
  if (!params.posonlyargs.empty()) rows.push_back({nullptr, false, '/'});
  for (const syntax::ParameterWithDefault& p : params.args) rows.push_back({&p, true, 0});
  if (params.vararg != nullptr) {
    plain.push_back(syntax::ParameterWithDefault{params.vararg->range, *params.vararg, nullptr});
    rows.push_back({&plain.back(), false, 0});
  } else if (!params.kwonlyargs.empty()) {
    rows.push_back({nullptr, false, '*'});
  }
  for (const syntax::ParameterWithDefault& p : params.kwonlyargs) rows.push_back({&p, true, 0});
  if (params.kwarg != nullptr) {
    plain.push_back(syntax::ParameterWithDefault{params.kwarg->range, *params.kwarg, nullptr});
    rows.push_back({&plain.back(), false, 0});
  }

  const std::string_view ending = source::line_break_text(ctx.line_ending());
  std::string out = "(";
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool last = i + 1 == rows.size();
    out += ending;
    out.append(ind + 4, ' ');
    if (rows[i].parameter == nullptr) {
      out.push_back(rows[i].marker);
    } else {
      out += render_signature(state, rows[i].has_default, *rows[i].parameter, ind + 4, !last);
    }
    if (!last) out.push_back(',');
  }
  out += ending;
  out.append(ind, ' ');
  out.push_back(')');
  layout::render_return_annotation(ctx, out, def);
  return out;
}

}  // namespace

std::vector<diagnostics::Fix> ReflowSignatures::rewrite(const source::SourceContext& ctx) const {
  const ReflowSignaturesSettings& s = settings();
  std::vector<const syntax::StmtFunctionDef*> defs;
  primitives::walk::collect_function_defs(defs, ctx.module().body);
  std::vector<diagnostics::Fix> fixes;
  if (defs.empty()) return fixes;

  OneRowSettings one_row = s.terms.one_row;
  const primitives::pending::PendingEdits pending =
      primitives::pending::pending_edits(ctx, s.fstrings, s.stranding);
  if (!pending.fstrings->edits.empty()) {
    one_row.rewrites.list = std::make_shared<const std::vector<edit::Edit>>(pending.fstrings->edits);
  }
  const layout::SignatureMeasure measure{s.terms.max_params, one_row, pending.forecast, ctx,
                                         s.terms.code_line_length};
  const std::string_view text = ctx.text();
  // A signature written on one row that keeps its one-row form is left as it is; that test
  // reads neither the function references nor the "columns" analysis, which only the other
  // signatures need.
  struct Open {
    const syntax::StmtFunctionDef* def;
    TextRange span;
  };
  std::vector<Open> open;
  for (const syntax::StmtFunctionDef* def : defs) {
    if (def->parameters == nullptr) continue;
    const TextRange span(def->parameters->range.start, header_colon_end(ctx, *def));
    if (!source::holds_line_break(span.slice(text)) && layout::one_row_as_written_fits(measure, *def))
      continue;
    open.push_back({def, span});
  }
  if (open.empty()) return fixes;

  one_row.rejoin.targets = primitives::call_keywords::rejoin_targets(ctx);
  // The "columns" analysis is asked for when an exploded signature first measures a row.
  const layout::SeatingContext seating{
      one_row, pending.forecast, layout::SeatingColumns(ctx, s.reservations), ctx, {}, nullptr, s.reorders};
  const RunState state{seating, ctx};

  for (const Open& entry : open) {
    const syntax::StmtFunctionDef* def = entry.def;
    const TextRange span = entry.span;
    layout::SignatureForm form = layout::measure_signature(measure, *def);
    if (form.kind == layout::SignatureForm::kSkip) continue;
    std::string replacement;
    if (form.kind == layout::SignatureForm::kOneRow) {
      if (!source::holds_line_break(span.slice(text))) continue;
      replacement = std::move(form.text);
    } else {
      const uint32_t line = source::line_start(text, def->name.range.start);
      const uint64_t ind = travel::indent_chars(text.substr(line, def->name.range.start - line));
      replacement = exploded_signature(state, *def, ind);
    }
    // A signature already laid out as it would be is no edit; the re-parse below, of the whole
    // top-level statement around it, is paid only for one that changes.
    if (replacement == span.slice(text)) continue;
    // Kept only when the definition still parses, and reads the same, with the new text.
    if (!primitives::splice::rewrite_preserves_ast(ctx, span, replacement)) continue;
    std::optional<edit::Edit> change = edit::replacement_edit(text, span.start, span.end, replacement);
    if (change) fixes.push_back(diagnostics::Fix{{std::move(*change)}});
  }
  return fixes;
}

}  // namespace velin::rules::reflow_signatures

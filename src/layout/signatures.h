// Signature measuring: whether a function signature has a one-row form that fits the budget,
// and which signatures reflow-signatures will therefore put one parameter per row. reflow-calls
// leaves the parameters of those signatures to reflow-signatures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rule_base/settings.h"
#include "source/bracket_queries.h"
#include "source/edit/forecast.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::layout {

using rules::Count;
using rules::OneRowSettings;
using syntax::TextRange;

/// What one measurement reads: the budget and parameter cap, the one-row settings (with the
/// function references and the pending f-string rewrites filled in), the `Forecast`, the file.
struct SignatureMeasure {
  std::optional<Count> max_params;
  const OneRowSettings& one_row;
  const primitives::edit::Forecast& forecast;
  const source::SourceContext& ctx;
  Count code_line_length = 0;
};

/// A signature's measurement: a comment between its parentheses (skip), no one-row form, or
/// the one-row text from "(" through ":".
struct SignatureForm {
  enum Kind { kSkip, kNoOneRow, kOneRow };
  Kind kind = kNoOneRow;
  std::string text;
};

SignatureForm measure_signature(const SignatureMeasure& measure, const syntax::StmtFunctionDef& def);

/// True when `measure_signature` gives `def` its one-row form, known without writing it: every
/// parameter and the return annotation stand on one row as written, so that the one-row text is
/// their source joined by ", ", and that text fits. False says nothing: the signature may still
/// have a one-row form, which only `measure_signature` can tell.
bool one_row_as_written_fits(const SignatureMeasure& measure, const syntax::StmtFunctionDef& def);

/// Appends " -> " and the return annotation as written (when there is one), then ":".
void render_return_annotation(const source::SourceContext& ctx, std::string& out,
                              const syntax::StmtFunctionDef& def);

/// One outermost dict, set, list or tuple display and the node it stands in.
struct NestedDisplay {
  const syntax::Expr* display = nullptr;
  source::ParenParent parent;
};

/// The outermost displays of `expr` in source order (f-string fields entered, no descent into a
/// recorded display); `parent` is the node `expr` stands in.
std::vector<NestedDisplay> nested_collections(const syntax::Expr& expr, source::ParenParent parent);

/// The "(" offsets of the signatures in `body` (and the bodies nested in it) that have no
/// one-row form, ascending: a definition before those of its body.
std::vector<uint32_t> collect_reshaped_signatures(const SignatureMeasure& measure,
                                                  const syntax::List<syntax::Stmt*>& body);

}  // namespace velin::layout

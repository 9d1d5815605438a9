// Snippet splicing: re-parse one statement (or the whole module) with a candidate replacement
// spliced in, and the check that the replacement leaves the syntax tree unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "source/source_context.h"
#include "syntax/ast.h"
#include "syntax/parser.h"
#include "syntax/text_range.h"

namespace velin::primitives::splice {

using syntax::TextRange;

/// A parsed snippet: its text and the tree parsed from it (offsets into `text`).
struct SplicedSnippet {
  std::string text;
  syntax::ParsedModule parsed;
};

/// Parses, in module mode (also for notebooks), the text of `span` with `replaced` (inside the
/// span) taken by `replacement`: the source from span.start to replaced.start, the replacement,
/// then the source from replaced.end to span.end. The snippet keeps the source's indentation.
/// Returns the parser's first error when it does not parse.
[[nodiscard]] syntax::ParseResult<SplicedSnippet> parse_spliced_snippet(std::string_view text, TextRange span,
                                                                        TextRange replaced,
                                                                        std::string_view replacement);

/// True when replacing `replaced` in `text` (whose tree is `module`) by `replacement` leaves the
/// syntax tree unchanged in its comparable form (layout, positions and redundant parentheses
/// ignored). Re-parses only the innermost statement covering the range (an indented one with its
/// indentation, as the body of a one-line block, so that its own body and clauses keep their
/// relative indentation), or the whole text when none covers it; false when the snippet does not
/// parse or yields a different statement count.
///
///   x = (a)  -> x = a        true         (a + b) * c  -> a + b * c    false
[[nodiscard]] bool rewrite_preserves_ast(std::string_view text, const syntax::Module& module,
                                         TextRange replaced, std::string_view replacement);

// The same over a source model.
[[nodiscard]] inline syntax::ParseResult<SplicedSnippet> parse_spliced_snippet(
    const source::SourceContext& ctx, TextRange span, TextRange replaced, std::string_view replacement) {
  return parse_spliced_snippet(ctx.text(), span, replaced, replacement);
}
[[nodiscard]] inline bool rewrite_preserves_ast(const source::SourceContext& ctx, TextRange replaced,
                                                std::string_view replacement) {
  return rewrite_preserves_ast(ctx.text(), ctx.module(), replaced, replacement);
}

}  // namespace velin::primitives::splice

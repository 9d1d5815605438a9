// The search behind prefer-fstring and the "fstrings" analysis: `%` interpolations and
// `str.format()` calls on a string literal, turned into the f-strings that mean the same. Every
// form this file does not accept declines, and a declined expression stays as written.
//
// A `%` directive calls other methods of its operand than a format spec does, so `%s` becomes
// `!s` unless the operand is a literal, and a numeric directive is converted only for a number
// literal of its type; `str.format()` and the f-string both call `format(value, spec)`.
//
//   "%s and %r" % (a, b)        ->   f"{a!s} and {b!r}"
//   "%s" % 3                    ->   f"{3}"
//   "%.2f" % (x,)               ->   unchanged (`%f` calls `float(x)`; `{x:.2f}` x's `__format__`)
//   "{0.real}".format(a + b)    ->   f"{(a + b).real}"
//   "%d" % n                    ->   unchanged (`%d` truncates floats; `{n:d}` raises)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/walk/parented_walk.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::fstring {

/// One accepted conversion: the range the f-string replaces (the expression widened to the
/// parentheses around it) and the narrowed edit that performs it.
struct FstringConversion {
  syntax::TextRange replaced;
  edit::Edit edit;
};

/// The body of the literal that carries a format (source text between the quotes, escapes as
/// written) and the string flags of the f-string to write: raw when the literal is, the
/// literal's quotes. None for an implicit concatenation and for a `u` prefix.
struct FormatLiteral {
  std::string_view body;
  uint16_t flags = 0;
  bool raw = false;
};
std::optional<FormatLiteral> format_literal_body(const source::SourceContext& source,
                                                 const syntax::ExprStringLiteral& literal);

/// The text of `expr` fit for an f-string field, or none: starred expressions, and texts holding
/// a line break, a quote, a backslash, a brace or a ":" at bracket depth 0 (not before "="),
/// decline. Assignment expressions and bare generators are parenthesized always; when `bare` is
/// false (an accessor follows) so are low-precedence forms and integer literals.
std::optional<std::string> render_field_expression(const source::SourceContext& source,
                                                   const syntax::Expr& expr, bool bare);

/// The whole f-string literal: "f" (or "rf" when raw), the quote of `flags`, `body`, the quote.
std::string fstring_text(uint16_t flags, bool raw, std::string_view body);

/// The conversion of `expr`, or none: a `%` on a string literal when `percent` is on, a
/// `.format()` call on one when `str_format` is on. `parent` is the node holding `expr`.
std::optional<FstringConversion> convert_to_fstring(bool percent, bool str_format,
                                                    const source::SourceContext& source,
                                                    const syntax::Expr& expr, const walk::NodeRef& parent);

/// Every conversion of the module in pre-order (an expression's conversion before those inside
/// it); f- and t-strings are never entered.
std::vector<FstringConversion> collect_fstring_conversions(const syntax::Module& module, bool percent,
                                                           bool str_format,
                                                           const source::SourceContext& source);

/// `collect_fstring_conversions` sorted by the start of each edit.
std::vector<FstringConversion> sorted_fstring_conversions(bool percent, bool str_format,
                                                          const source::SourceContext& source);

}  // namespace velin::primitives::fstring

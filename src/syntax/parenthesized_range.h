// The parenthesis scan: the parentheses that wrap an expression, found over the token list.
#pragma once

#include <optional>
#include <span>

#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::syntax {

/// The range from the outermost "(" to just after its ")" of the parenthesis pairs that wrap
/// `expr` directly (an opening parenthesis before its start and a closing one after its end,
/// only trivia between), or none when no pair wraps it. Closing parentheses ending after
/// `bound` are not taken: callers pass the end of the parent node, or, when the parent is a
/// call's argument list, the offset of that list's own ")" so that the call's parentheses never
/// count as the argument's. `tokens` are in source order, trivia included.
std::optional<TextRange> parenthesized_range(std::span<const Token> tokens, TextRange expr, uint32_t bound);

}  // namespace velin::syntax

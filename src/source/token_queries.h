// Queries over a text's token list that need no syntax tree: logical line extents, the
// interpolated-string ranges, and where a token scan over a span begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::source {

using syntax::TextRange;
using syntax::Token;

/// [offset, start of the first Newline token at or after it], or to the end of the text when
/// none follows. `offset` must not fall strictly inside a token.
TextRange logical_line_end(std::string_view text, std::span<const Token> tokens, uint32_t offset);

/// [end of the last Newline token before `offset`, offset], or [0, offset] on the first logical
/// line. `offset` must not fall strictly inside a token.
TextRange logical_line_start(std::span<const Token> tokens, uint32_t offset);

/// One range per f-string or t-string literal, nested ones included, from its start token to the
/// end of its end token, sorted by start (an outer literal before the ones nested in it).
std::vector<TextRange> build_interpolated_ranges(std::span<const Token> tokens);

/// How deep `offset` sits inside interpolated literals: the number of `interpolated` ranges r
/// with r.start <= offset < r.end.
uint64_t interpolation_depth_at(std::span<const TextRange> interpolated, uint32_t offset);

/// The index of the token a scan starting at `start` begins with: the token starting exactly
/// at `start`, else the one before (containing `start` or the last one before it), the first
/// token when none starts before `start`, the last token when all do. `tokens.size()` (an
/// empty cursor) for an empty list.
size_t token_scan_first(std::span<const Token> tokens, uint32_t start);

}  // namespace velin::source

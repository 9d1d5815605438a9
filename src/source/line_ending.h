// The line break a file uses, which rules write into every replacement text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "syntax/token.h"

namespace velin::source {

enum class LineEnding : uint8_t {
  kLf = 0,    // "\n"
  kCr = 1,    // "\r"
  kCrLf = 2,  // "\r\n"
};

/// The line break text of `ending`.
constexpr std::string_view line_break_text(LineEnding ending) {
  switch (ending) {
    case LineEnding::kLf: return "\n";
    case LineEnding::kCr: return "\r";
    case LineEnding::kCrLf: return "\r\n";
  }
  return "\n";
}

/// The line ending of `text`, decided by the first newline token (logical or not) that holds a
/// line break, so that a break inside a string literal decides nothing; without one, by the
/// first break anywhere in the text; `Lf` when the text has no break. `tokens` are the
/// tokenizer's tokens of `text`, in source order.
LineEnding detect_line_ending(std::string_view text, std::span<const syntax::Token> tokens);

}  // namespace velin::source

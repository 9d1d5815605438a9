// Lexical errors of Python source: values with a byte range, never exceptions.
#pragma once

#include <cstdint>
#include <string_view>

#include "syntax/text_range.h"

namespace velin::syntax {

// X-macro of every lexical error: VELIN_LEX_ERROR(Kind, "message").
#define VELIN_LEX_ERRORS(X)                                                                    \
  X(TextTooLarge, "source text is 4 GiB or larger")                                            \
  X(InvalidUtf8, "invalid UTF-8 in source text")                                               \
  X(NullByte, "source code cannot contain null bytes")                                         \
  X(InvalidCharacter, "invalid character in source text")                                      \
  X(UnterminatedString, "unterminated string literal")                                         \
  X(UnterminatedTripleString, "unterminated triple-quoted string literal")                     \
  X(UnterminatedFString, "unterminated f-string literal")                                      \
  X(UnterminatedTString, "unterminated t-string literal")                                      \
  X(SingleCloseBrace, "f-string: single '}' is not allowed")                                   \
  X(UnclosedReplacementField, "f-string: expecting '}'")                                       \
  X(InvalidNumber, "invalid number literal")                                                   \
  X(LineContinuation, "unexpected character after line continuation character")               \
  X(EofAfterContinuation, "unexpected end of file after line continuation character")         \
  X(Dedent, "unindent does not match any outer indentation level")                            \
  X(TabsSpaces, "inconsistent use of tabs and spaces in indentation")                          \
  X(TooDeeplyNested, "too many nested parentheses")                                            \
  X(UnmatchedBracket, "unmatched closing bracket")                                             \
  X(MismatchedBracket, "closing bracket does not match opening bracket")                       \
  X(UnclosedBracket, "bracket was never closed")

enum class LexErrorKind : uint8_t {
#define VELIN_LEX_ERROR_ENUM(kind, message) k##kind,
  VELIN_LEX_ERRORS(VELIN_LEX_ERROR_ENUM)
#undef VELIN_LEX_ERROR_ENUM
};

/// One lexical error: what went wrong and the bytes it concerns (may be empty, e.g. at EOF).
struct LexError {
  LexErrorKind kind = LexErrorKind::kInvalidCharacter;
  TextRange range;

  constexpr bool operator==(const LexError&) const = default;
};

/// The error's message, fixed text without position ("unterminated string literal").
std::string_view lex_error_message(LexErrorKind kind);
/// The enum name ("UnterminatedString"), for tools and tests.
std::string_view lex_error_name(LexErrorKind kind);

}  // namespace velin::syntax

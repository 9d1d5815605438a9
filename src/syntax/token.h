// Tokens of Python source: 12-byte records {range, flags, kind}, in source order, never
// overlapping; zero-width tokens (Dedent, the final Newline) are allowed.
#pragma once

#include <cstdint>
#include <string_view>

#include "syntax/text_range.h"

namespace velin::syntax {

// X-macro of every token kind: VELIN_TOKEN(Kind, "spelling or description").
// Operators and hard keywords carry their exact spelling.
#define VELIN_TOKEN_KINDS(X)                 \
  X(Name, "name")                            \
  X(Int, "int")                              \
  X(Float, "float")                          \
  X(Complex, "complex")                      \
  X(String, "string")                        \
  X(FStringStart, "f-string start")          \
  X(FStringMiddle, "f-string middle")        \
  X(FStringEnd, "f-string end")              \
  X(TStringStart, "t-string start")          \
  X(TStringMiddle, "t-string middle")        \
  X(TStringEnd, "t-string end")              \
  X(IpyEscapeCommand, "IPython escape")      \
  X(Comment, "comment")                      \
  X(Newline, "newline")                      \
  X(NonLogicalNewline, "non-logical newline") \
  X(Indent, "indent")                        \
  X(Dedent, "dedent")                        \
  X(EndOfFile, "end of file") /* never stored: a sentinel past the last token */ \
  X(Unknown, "unknown")                      \
  /* delimiters */                           \
  X(Lpar, "(")                               \
  X(Rpar, ")")                               \
  X(Lsqb, "[")                               \
  X(Rsqb, "]")                               \
  X(Lbrace, "{")                             \
  X(Rbrace, "}")                             \
  X(Colon, ":")                              \
  X(Comma, ",")                              \
  X(Semi, ";")                               \
  X(Dot, ".")                                \
  X(Ellipsis, "...")                         \
  X(Equal, "=")                              \
  X(Rarrow, "->")                            \
  X(At, "@")                                 \
  X(ColonEqual, ":=")                        \
  X(Exclamation, "!")                        \
  X(Question, "?")                           \
  /* arithmetic and bitwise operators */     \
  X(Plus, "+")                               \
  X(Minus, "-")                              \
  X(Star, "*")                               \
  X(DoubleStar, "**")                        \
  X(Slash, "/")                              \
  X(DoubleSlash, "//")                       \
  X(Percent, "%")                            \
  X(Vbar, "|")                               \
  X(Amper, "&")                              \
  X(CircumFlex, "^")                         \
  X(Tilde, "~")                              \
  X(LeftShift, "<<")                         \
  X(RightShift, ">>")                        \
  /* comparison operators */                 \
  X(EqEqual, "==")                           \
  X(NotEqual, "!=")                          \
  X(Less, "<")                               \
  X(LessEqual, "<=")                         \
  X(Greater, ">")                            \
  X(GreaterEqual, ">=")                      \
  /* augmented assignment operators */       \
  X(PlusEqual, "+=")                         \
  X(MinusEqual, "-=")                        \
  X(StarEqual, "*=")                         \
  X(AtEqual, "@=")                           \
  X(SlashEqual, "/=")                        \
  X(PercentEqual, "%=")                      \
  X(AmperEqual, "&=")                        \
  X(VbarEqual, "|=")                         \
  X(CircumflexEqual, "^=")                   \
  X(LeftShiftEqual, "<<=")                   \
  X(RightShiftEqual, ">>=")                  \
  X(DoubleStarEqual, "**=")                  \
  X(DoubleSlashEqual, "//=")                 \
  /* hard keywords */                        \
  X(False, "False")                          \
  X(None, "None")                            \
  X(True, "True")                            \
  X(And, "and")                              \
  X(As, "as")                                \
  X(Assert, "assert")                        \
  X(Async, "async")                          \
  X(Await, "await")                          \
  X(Break, "break")                          \
  X(Class, "class")                          \
  X(Continue, "continue")                    \
  X(Def, "def")                              \
  X(Del, "del")                              \
  X(Elif, "elif")                            \
  X(Else, "else")                            \
  X(Except, "except")                        \
  X(Finally, "finally")                      \
  X(For, "for")                              \
  X(From, "from")                            \
  X(Global, "global")                        \
  X(If, "if")                                \
  X(Import, "import")                        \
  X(In, "in")                                \
  X(Is, "is")                                \
  X(Lambda, "lambda")                        \
  X(Nonlocal, "nonlocal")                    \
  X(Not, "not")                              \
  X(Or, "or")                                \
  X(Pass, "pass")                            \
  X(Raise, "raise")                          \
  X(Return, "return")                        \
  X(Try, "try")                              \
  X(While, "while")                          \
  X(With, "with")                            \
  X(Yield, "yield")

enum class TokenKind : uint8_t {
#define VELIN_TOKEN_ENUM(kind, text) k##kind,
  VELIN_TOKEN_KINDS(VELIN_TOKEN_ENUM)
#undef VELIN_TOKEN_ENUM
};

/// The kind's exact spelling for operators and keywords, else a short description.
std::string_view token_kind_text(TokenKind kind);
/// The kind's name as written in the enum ("Name", "Lpar", "FStringMiddle").
std::string_view token_kind_name(TokenKind kind);

constexpr bool is_keyword(TokenKind k) { return k >= TokenKind::kFalse && k <= TokenKind::kYield; }
/// Comments and non-logical newlines: every scan for a significant token skips them.
constexpr bool is_trivia(TokenKind k) {
  return k == TokenKind::kComment || k == TokenKind::kNonLogicalNewline;
}
constexpr bool is_fstring_part(TokenKind k) {
  return k >= TokenKind::kFStringStart && k <= TokenKind::kFStringEnd;
}
constexpr bool is_tstring_part(TokenKind k) {
  return k >= TokenKind::kTStringStart && k <= TokenKind::kTStringEnd;
}
/// String, f-string and t-string tokens: the kinds that carry string flags.
constexpr bool is_string_like(TokenKind k) { return k >= TokenKind::kString && k <= TokenKind::kTStringEnd; }

/// Token flag bits, in this fixed order.
namespace token_flags {
inline constexpr uint16_t kDoubleQuotes = 1u << 0;
inline constexpr uint16_t kTripleQuoted = 1u << 1;
inline constexpr uint16_t kUnicodePrefix = 1u << 2;  // u
inline constexpr uint16_t kBytesPrefix = 1u << 3;    // b
inline constexpr uint16_t kFString = 1u << 4;        // f
inline constexpr uint16_t kTString = 1u << 5;        // t
inline constexpr uint16_t kRawLower = 1u << 6;       // r
inline constexpr uint16_t kRawUpper = 1u << 7;       // R
inline constexpr uint16_t kUnclosed = 1u << 8;       // string with no closing quote
inline constexpr uint16_t kNonAsciiName = 1u << 9;   // Name holding a byte >= 0x80
inline constexpr uint16_t kQuoteBits = kDoubleQuotes | kTripleQuoted;
inline constexpr uint16_t kRawBits = kRawLower | kRawUpper;
}  // namespace token_flags

struct Token {
  TextRange range;
  uint16_t flags = 0;
  TokenKind kind = TokenKind::kUnknown;

  constexpr bool operator==(const Token&) const = default;
};
static_assert(sizeof(Token) == 12, "tokens are 12-byte records");

}  // namespace velin::syntax

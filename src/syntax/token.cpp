#include "syntax/token.h"

#include "syntax/lex_error.h"

namespace velin::syntax {
namespace {

constexpr std::string_view kKindTexts[] = {
#define VELIN_TOKEN_TEXT(kind, text) text,
    VELIN_TOKEN_KINDS(VELIN_TOKEN_TEXT)
#undef VELIN_TOKEN_TEXT
};

constexpr std::string_view kKindNames[] = {
#define VELIN_TOKEN_NAME(kind, text) #kind,
    VELIN_TOKEN_KINDS(VELIN_TOKEN_NAME)
#undef VELIN_TOKEN_NAME
};

constexpr std::string_view kErrorMessages[] = {
#define VELIN_LEX_ERROR_MESSAGE(kind, message) message,
    VELIN_LEX_ERRORS(VELIN_LEX_ERROR_MESSAGE)
#undef VELIN_LEX_ERROR_MESSAGE
};

constexpr std::string_view kErrorNames[] = {
#define VELIN_LEX_ERROR_NAME(kind, message) #kind,
    VELIN_LEX_ERRORS(VELIN_LEX_ERROR_NAME)
#undef VELIN_LEX_ERROR_NAME
};

template <size_t N>
std::string_view lookup(const std::string_view (&table)[N], size_t index) {
  return index < N ? table[index] : std::string_view("?");
}

}  // namespace

std::string_view token_kind_text(TokenKind kind) { return lookup(kKindTexts, static_cast<size_t>(kind)); }
std::string_view token_kind_name(TokenKind kind) { return lookup(kKindNames, static_cast<size_t>(kind)); }
std::string_view lex_error_message(LexErrorKind kind) {
  return lookup(kErrorMessages, static_cast<size_t>(kind));
}
std::string_view lex_error_name(LexErrorKind kind) { return lookup(kErrorNames, static_cast<size_t>(kind)); }

}  // namespace velin::syntax

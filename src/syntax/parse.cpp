// The text-level entry points: lex, then parse.
#include <limits>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parser.h"

namespace velin::syntax {
namespace {

bool too_large(std::string_view text) { return text.size() > std::numeric_limits<uint32_t>::max(); }

ParseError too_large_error() { return ParseError{"source text is 4 GiB or larger", TextRange()}; }

std::optional<ParseError> lex_error_of(const Lexed& lexed) {
  if (const LexError* error = lexed.first_error()) {
    return ParseError{std::string(lex_error_message(error->kind)), error->range};
  }
  return std::nullopt;
}

LexMode lex_mode(ParseMode mode) {
  return mode == ParseMode::kIpython ? LexMode::kIPython : LexMode::kModule;
}

ParseResult<ParsedModule> parse_lexed(std::string_view text, Lexed lexed, TextRange extent, ParseMode mode) {
  ParsedModule out;
  out.tokens = std::move(lexed.tokens);
  // The lexer reserves for the densest text; a large text keeps only what its tokens take (most
  // take under half), before its tree is built beside them. A whole text's tokens keep an eighth
  // more: the incremental reparse merges a batch's tokens over them in place when they have room
  // (as it leaves room in the buffers it makes), so that the first batch does not hold the
  // tokens twice.
  const size_t count = out.tokens.size();
  if (out.tokens.capacity() - count > count / 4 + 4096) {
    const bool whole = extent.start == 0 && extent.end == text.size();
    if (whole) {
      std::vector<Token> roomy;
      roomy.reserve(count + count / 8);
      roomy.assign(out.tokens.begin(), out.tokens.end());
      out.tokens = std::move(roomy);
    } else {
      out.tokens.shrink_to_fit();
    }
  }
  TokenInput input{text, out.tokens, extent, lex_error_of(lexed)};
  // About what most parses use (the standard library averages 4.2 bytes of tree per byte of
  // text); the few that need more grow in small steps.
  out.arena.reserve_hint(extent.length() * 9 / 2 + 1024);
  ParseResult<Module*> module = parse_module_tokens(input, mode, out.arena);
  if (!module) return module.error();
  out.module = module.value();
  return out;
}

}  // namespace

ParseResult<ParsedModule> parse_module(std::string_view text, ParseMode mode) {
  if (too_large(text)) return too_large_error();
  if (mode == ParseMode::kExpression) mode = ParseMode::kModule;
  auto length = static_cast<uint32_t>(text.size());
  return parse_lexed(text, lex_module(text, lex_mode(mode)), TextRange(0, length), mode);
}

ParseResult<ParsedModule> parse_window(std::string_view text, uint32_t start, uint32_t end, ParseMode mode) {
  if (too_large(text)) return too_large_error();
  if (mode == ParseMode::kExpression) mode = ParseMode::kModule;
  auto length = static_cast<uint32_t>(text.size());
  if (end > length) end = length;
  if (start > end) start = end;
  return parse_lexed(text, lex_window(text, start, end, lex_mode(mode)), TextRange(start, end), mode);
}

ParseResult<ParsedExpression> parse_expression(std::string_view text) {
  if (too_large(text)) return too_large_error();
  ParsedExpression out;
  Lexed lexed = lex_module(text, LexMode::kModule);
  out.tokens = std::move(lexed.tokens);
  TokenInput input{text, out.tokens, TextRange(0, static_cast<uint32_t>(text.size())), lex_error_of(lexed)};
  ParseResult<Expr*> expr = parse_expression_tokens(input, out.arena);
  if (!expr) return expr.error();
  out.expression = expr.value();
  return out;
}

}  // namespace velin::syntax

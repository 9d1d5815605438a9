// The Python parser: module, IPython and expression modes, and window parses, producing a syntax
// tree in a per-parse arena with exact byte ranges. It accepts the newest Python grammar; version
// limits are semantic checks made elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/arena.h"
#include "syntax/ast.h"
#include "syntax/parse_error.h"
#include "syntax/token.h"

namespace velin::syntax {

enum class ParseMode : uint8_t {
  kModule,      // .py and .pyi files
  kIpython,     // notebook cells: escape commands and magics, top-level await
  kExpression,  // one expression, as eval() reads it: `a, b` is a Tuple
};

/// A parsed module: the tree lives in `arena`; `tokens` are the lexer's tokens in whole-text offsets.
struct ParsedModule {
  Arena arena;
  Module* module = nullptr;
  std::vector<Token> tokens;
};

struct ParsedExpression {
  Arena arena;
  Expr* expression = nullptr;
  std::vector<Token> tokens;
};

/// Deepest syntax tree a parse accepts, in nodes from a top-level statement down (statements,
/// expressions and patterns): a longer chain of operators, attributes, calls or subscripts
/// (`a + a + …`, `a.b.b…`, `f()()…`, `2 ** 2 ** …`) is a parse error, as the interpreter refuses
/// one (CPython 3.11 compiles such chains up to about 2,990 nodes deep). Every walk over a tree
/// that parsed may therefore recurse node by node, as long as its recursive step keeps a small
/// frame (the work on one node goes into a function of its own): at this depth the whole default
/// pipeline, in a sanitized build, fits in a thread's usual 8 MiB; the program gives every thread
/// it starts twice that (`kThreadStackBytes` in cli/entry.cpp).
inline constexpr uint32_t kMaxTreeDepth = 3000;

/// Parses the whole text in module or IPython mode. Texts of 2^32 bytes or more are refused.
ParseResult<ParsedModule> parse_module(std::string_view text, ParseMode mode = ParseMode::kModule);

/// Parses the whole text as one expression.
ParseResult<ParsedExpression> parse_expression(std::string_view text);

/// Parses text[start, end) as a module (or IPython cell), with offsets of the whole text. `start`
/// begins a logical line; the indentation of its line seeds the indentation stack. The module's
/// range is [start, end].
ParseResult<ParsedModule> parse_window(std::string_view text, uint32_t start, uint32_t end,
                                       ParseMode mode = ParseMode::kModule);

/// Lexed input for the token-level entry points.
struct TokenInput {
  std::string_view text;          // the whole text; token ranges index into it
  std::span<const Token> tokens;  // in source order, trivia included
  TextRange extent;               // the region that was lexed
  std::optional<ParseError> lex_error;  // the lexer's first error, if any
};

/// Parses lexed tokens in module or IPython mode, allocating the tree in `arena`.
ParseResult<Module*> parse_module_tokens(const TokenInput& input, ParseMode mode, Arena& arena);
/// Parses lexed tokens as one expression.
ParseResult<Expr*> parse_expression_tokens(const TokenInput& input, Arena& arena);

/// The bytes the calling thread keeps between parses for its next one (the name table and the
/// list stacks): small whatever the size of the texts it parsed.
size_t retained_parser_storage_bytes();

/// Deepest nesting that a parse accepts, counted in levels: one per bracket (a replacement field
/// of an f-string included), one per indented block, and one per operator or keyword that nests
/// an expression without a bracket (`not`, a unary sign, `await`, `lambda`, the `else` of a
/// conditional expression). Deeper input is a parse error ("too many nested expressions or
/// blocks"), never a stack overflow, here or in the walks over the tree. The tokenizer stops
/// brackets at 200 deep, as CPython does, and CPython stops blocks at 100: whatever CPython
/// accepts in brackets and blocks fits, with room for operators between them.
inline constexpr uint32_t kMaxParseDepth = 500;

}  // namespace velin::syntax

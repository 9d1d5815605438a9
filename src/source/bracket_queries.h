// Bracket and token queries over the syntax tree: the parentheses that wrap an expression, the
// comment-free collection and argument tests, the lines that begin inside a string literal, and
// the docstrings that fall inside a set of ranges.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "source/line_index.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"
#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::source {

/// True for a token an expression can end with: a "(" after one opens a call's arguments, a
/// definition's parameters or a class's bases, a "[" after one a subscript.
bool ends_value(syntax::TokenKind kind);

/// The start of every significant token that directly follows an opening parenthesis, trivia
/// between the two skipped; ascending. An expression can only be parenthesized when its start
/// is in this list.
std::vector<uint32_t> build_paren_starts(std::span<const syntax::Token> tokens);
/// `build_paren_starts` of `pieces` read one after the other as one token list, without copying
/// them into one.
std::vector<uint32_t> build_paren_starts(std::span<const std::span<const syntax::Token>> pieces);

/// The offset of every "(" that may open a parenthesized expression, ascending: one after
/// anything but a name, a literal or a closing bracket (after those a "(" opens a call's
/// arguments, a definition's parameters or a class's bases), and one after a name spelled
/// `match` or `case` (a statement's parenthesized subject or pattern) or not plain ASCII; trivia
/// between the two skipped. `tokens` are the tokens of `text`.
std::vector<uint32_t> build_grouping_opens(std::string_view text, std::span<const syntax::Token> tokens);

/// The node an expression's parentheses are looked for in: the scan looks no further than its
/// end, and a call's argument list never lends its own closing parenthesis.
struct ParenParent {
  TextRange range;
  bool is_arguments = false;

  static ParenParent of(const syntax::Stmt& s) { return {s.range, false}; }
  static ParenParent of(const syntax::Expr& e) { return {e.range, false}; }
  static ParenParent of(const syntax::Arguments& a) { return {a.range, true}; }
};

/// The range of `expr` together with the parentheses that belong to it (the outermost matching
/// pair), or its own range when none wraps it.
///
///   x = ((a + b))   -> "((a + b))"       f((a)) with the arguments as parent -> "(a)"
TextRange parenthesized_range(std::span<const syntax::Token> tokens, std::span<const uint32_t> paren_starts,
                              TextRange expr, ParenParent parent);

/// `parenthesized_range` when the expression's own text spans lines, else its own range.
TextRange multiline_parenthesized_range(std::string_view text, std::span<const syntax::Token> tokens,
                                        std::span<const uint32_t> paren_starts, TextRange expr,
                                        ParenParent parent);

/// True when a comma follows the last of `elements` (not empty) on its own line, after Unicode
/// white space only; a comment, a closing bracket or a line break first gives false.
bool comma_follows_element(std::string_view text, std::span<syntax::Expr* const> elements);

/// True when `expr` is a multi-item collection and no comment touches or lies in its range.
bool multi_item_collection_without_comments(std::span<const TextRange> comments, const syntax::Expr& expr);

/// True when the call's argument list holds an argument and no comment touches or lies between
/// its parentheses.
bool arguments_without_comments(std::span<const TextRange> comments, const syntax::Arguments& arguments);

/// One flag per line from `a`'s line to `b`'s line: true when the line begins inside a string
/// literal (a string, f-string or t-string middle that spans lines continues on it).
std::vector<bool> string_continuation_lines(std::string_view text, const LineIndex& index,
                                            std::span<const syntax::Token> tokens, uint32_t a, uint32_t b);

/// The string literal expression that opens a body as its docstring: the value of `statement`
/// when it is an expression statement holding a string literal, implicit concatenation
/// included; else null.
const syntax::ExprStringLiteral* docstring_expression(const syntax::Stmt& statement);

/// The string literal of a docstring: the value of `statement` when it is an expression
/// statement holding one plain string literal (not implicitly concatenated); else null.
const syntax::ExprStringLiteral* docstring_literal(const syntax::Stmt& statement);

/// True for a statement list holding two or more functions of one PLY table: grammar rules
/// `p_…` or token rules `t_…`. ply.yacc and ply.lex gather them from a module or a class and
/// list them by `co_firstlineno` (the first grammar rule is the start symbol, token functions
/// are tried in the order they are defined), and read each one's docstring as its grammar
/// productions or its token's regular expression.
bool builds_ply_tables(Statements statements);

/// True for a `p_…` or `t_…` function among statements that build PLY tables: its docstring is
/// grammar, not documentation, and the docstring collectors below pass it over.
bool is_ply_rule(const syntax::Stmt& statement, bool in_ply_table);

/// Appends, in walk order, the docstring literal of every function and class among
/// `statements` and inside their bodies and the suites of compound statements that overlaps
/// some range of `ranges` (sorted by start; they may overlap). A PLY rule's docstring is grammar
/// and is not collected.
void collect_docstrings_in_ranges(std::span<const TextRange> ranges,
                                  std::vector<const syntax::ExprStringLiteral*>& out, Statements statements);

/// Appends the range of every function and class docstring among `statements` and inside their
/// bodies and the suites of compound statements, in walk order (a definition's docstring before
/// those nested in its body). An implicitly concatenated docstring counts, with the range of the
/// whole expression. The module docstring is not included: test the module's first statement
/// with `docstring_expression`.
void collect_docstring_ranges(Statements statements, std::vector<TextRange>& out);

/// The range of the module docstring, then of every function and class docstring of `module`.
std::vector<TextRange> docstring_ranges(const syntax::Module& module);

/// Appends every function and class definition among `statements` and inside their bodies and
/// the suites of compound statements whose body opens with a docstring (one plain string
/// literal, not implicitly concatenated), with that literal, in walk order (a definition before
/// those nested in its body). The module docstring is not included, nor a PLY rule's docstring
/// (`is_ply_rule`): ply reads it as grammar or as a regular expression.
void collect_docstrings(Statements statements, std::vector<DefinitionDocstring>& out);

/// The module docstring when it overlaps `ranges`, then `collect_docstrings_in_ranges` over the
/// module's statements.
void docstrings_in_ranges(const syntax::Module& module, std::span<const TextRange> ranges,
                          std::vector<const syntax::ExprStringLiteral*>& out);

}  // namespace velin::source

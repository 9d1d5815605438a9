// A normalized, line-per-node rendering of the syntax tree in the shape of CPython's `ast`
// module, for differential tests against `ast.parse` and for developer tools.
//
// One line per node, preorder: "<field>:<Class> <start> <end> [name=value ...]" where start/end
// are absolute byte offsets ("- -" for nodes CPython gives no position), and scalars follow
// CPython's field order. The tree is reshaped as CPython builds it: elif clauses become nested
// If nodes, adjacent f-string literal parts are joined, a self-documenting "=" becomes literal
// text plus the "r" conversion, parameters become `arguments`/`arg` with separate default lists.
// Normalizations where CPython's positions differ by design (documented in compare_ast.py):
// a decorated definition starts at its "@" (CPython: at `def`/`class`); a Parameter's range
// includes its stars (CPython's arg starts at the name); a generator expression that is a
// call's sole argument spans the call's parentheses (as in CPython); literal parts and format
// specs inside f-strings are printed without positions.
#pragma once

#include <string>
#include <string_view>

#include "syntax/ast.h"

namespace velin::syntax {

/// Appends the dump of every statement of `module` to `out`.
void dump_module_oracle_form(const Module& module, std::string& out);
/// Appends the dump of one expression (field name "body", as CPython's Expression node).
void dump_expression_oracle_form(const Expr& expr, std::string& out);

}  // namespace velin::syntax

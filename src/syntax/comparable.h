// The comparable form of the syntax tree: structural equality and hashing over statements,
// expressions and patterns that ignore layout. Two trees compare equal when they differ only in
//   - byte ranges (positions, spacing, line breaks, backslash continuations, comments),
//   - redundant parentheses (`x = (a)` vs `x = a`, `(a, b)` vs `a, b`),
//   - string quoting, prefix letter case and `u` prefixes, and where an implicit concatenation
//     splits its parts (`"ab"` vs `"a" "b"`; f-string literal text is merged the same way),
//   - the spelling of numbers (`0x1f` vs `31`, `1_000` vs `1000`, `1e3` vs `1000.0`),
//   - `elif` vs an `else` holding only an `if` (both are a nested `if` to the interpreter),
// and in nothing else: kinds, names, operators, contexts, literal values and children all count,
// so `(a + b) * c` and `a + b * c` differ.
#pragma once

#include <cstddef>
#include <string>

#include "syntax/ast.h"

namespace velin::syntax {

/// The hashable comparable form of one node: a canonical encoding of its structure. Equal forms
/// mean equal trees in the sense above; equal forms have equal hashes.
class ComparableForm {
 public:
  explicit ComparableForm(const Expr& expr);
  explicit ComparableForm(const Stmt& stmt);
  explicit ComparableForm(const Pattern& pattern);
  /// The statements of a suite, in order.
  explicit ComparableForm(const List<Stmt*>& body);

  bool operator==(const ComparableForm&) const = default;
  size_t hash() const;
  /// The encoding itself (binary; for tests and debugging only).
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

struct ComparableFormHash {
  size_t operator()(const ComparableForm& form) const { return form.hash(); }
};

/// Structural equality in the comparable form.
bool comparable_equal(const Expr& a, const Expr& b);
bool comparable_equal(const Stmt& a, const Stmt& b);
bool comparable_equal(const Pattern& a, const Pattern& b);

/// The hash of the comparable form: comparable_equal(a, b) implies equal hashes.
size_t comparable_hash(const Expr& expr);
size_t comparable_hash(const Stmt& stmt);
size_t comparable_hash(const Pattern& pattern);

}  // namespace velin::syntax

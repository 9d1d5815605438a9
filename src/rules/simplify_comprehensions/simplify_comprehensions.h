// simplify-comprehensions: a call of `dict`, `list`, `set` or `tuple` whose argument already has,
// or can directly take, a display form becomes that display, and a comprehension that only
// copies its iterable becomes a constructor call. A file that binds one of the four names
// anywhere keeps every form of that constructor as written.
//
//   list([1, 2])            ->   [1, 2]
//   dict(a=1)               ->   {"a": 1}
//   list(f(x) for x in y)   ->   [f(x) for x in y]
//   [x for x in items]      ->   list(items)
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "rule_base/rule.h"
#include "syntax/ast.h"

namespace velin::rules::simplify_comprehensions {

/// The four builtin collection constructors, in the order shadowing is tested.
enum class ConstructorKind : uint8_t { kDict = 0, kList = 1, kSet = 2, kTuple = 3 };

/// The kind's builtin name and the delimiters of its display.
struct ConstructorSpelling {
  std::string_view name;
  std::string_view opening;
  std::string_view closing;
};
const ConstructorSpelling& spelling(ConstructorKind kind);

/// The kind named by `callee` when it is a plain name (`builtins.list` is none).
std::optional<ConstructorKind> constructor_kind(const syntax::Expr& callee);

/// The node becomes a dict display or dict comprehension built from `pairs`, the two-element
/// tuple displays of `container` (a list or tuple display, a list comprehension or a generator).
struct Pairs {
  const syntax::Expr* container = nullptr;
  std::vector<const syntax::ExprTuple*> pairs;
};
/// The node becomes `kind(inner)`.
struct Rewrap {
  const syntax::Expr* inner = nullptr;
  ConstructorKind kind = ConstructorKind::kList;
};
/// The node becomes a fixed text: "{}", "[]", "()" or "set()".
struct Text {
  std::string_view text;
};
/// `dict(name=value, …)` becomes a display with string keys.
struct Keywords {};
/// The call's name and parentheses become the kind's delimiters around the argument's content.
struct Delimit {
  const syntax::Expr* argument = nullptr;
  ConstructorKind kind = ConstructorKind::kList;
};
using ConstructorPlan = std::variant<Pairs, Rewrap, Text, Keywords, Delimit>;

class SimplifyComprehensions final
    : public RuleBase<SimplifyComprehensions, RuleId::kSimplifyComprehensions> {
 public:
  using RuleBase::RuleBase;

  /// One fix per rewritten call or comprehension, outer before inner; an inner rewrite that
  /// would touch the text of an outer one is left for the outer one.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::simplify_comprehensions

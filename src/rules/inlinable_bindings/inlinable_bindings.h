// inlinable-bindings: a function local assigned once and read once, whose value could stand at
// the read with nothing recomputed, nothing moved under a loop, handler or deferred body, and
// the edited line still within the budget. A report only: whether the name helps the reader is
// the reader's call.
//
//   total = a + b       <- "`total` is read once and inlining its value costs nothing.
//   return total            Consider inlining `a + b`"
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "primitives/binding/binding_table.h"
#include "rule_base/rule.h"
#include "syntax/visitor.h"

namespace velin::rules::inlinable_bindings {

using syntax::TextRange;

/// What examining the functions of one source reads and fills.
struct ScanContext {
  std::vector<diagnostics::Diagnostic>& findings;
  const InlinableBindingsSettings& settings;
  const primitives::binding::BindingTable& table;
  const source::SourceContext& source;
};

/// Examines every function of `body` at any depth, each before the functions nested in it, and
/// appends the findings of each.
void find_inlinable_bindings(ScanContext& scan, syntax::List<syntax::Stmt*> body);

/// True when a `global` or `nonlocal` statement stands anywhere in `body`, nested definitions
/// included.
bool declares_global_or_nonlocal(syntax::List<syntax::Stmt*> body);

/// True when one of `sites` (ascending) lies in `range`. A guard lies inside the node that
/// gives it, so a node holding none of the sites a guard is tested against gives no guard that
/// tells them apart, nor does any node inside it.
bool holds_site(std::span<const primitives::binding::Site> sites, TextRange range);

/// The ranges of code in `body` (at any depth) that runs at another time or another number of
/// times than its surroundings: the suites of `for` and `with`, the test and suites of `while`,
/// the handler types and suites of `try`, and the body of a nested `def`; only those of the
/// statements that hold one of `sites`.
void collect_statement_guards(syntax::List<syntax::Stmt*> body,
                              std::span<const primitives::binding::Site> sites,
                              std::vector<TextRange>& guards);

/// The guard ranges of expressions: a comprehension gives all of itself but its first iterable
/// (which runs once, where it stands), a lambda its body; only those of the statements and
/// expressions that hold one of `sites`.
class GuardCollector : public syntax::SourceOrderVisitor<GuardCollector> {
 public:
  GuardCollector(std::vector<TextRange>& guards, std::span<const primitives::binding::Site> sites)
      : guards_(guards), sites_(sites) {}

  void visit_stmt(const syntax::Stmt& stmt) {
    if (holds_site(sites_, stmt.range)) walk_stmt(stmt);
  }
  void visit_expr(const syntax::Expr& expr);

 private:
  void add(uint32_t start, uint32_t end);
  template <class Comp>
  void add_comprehension(const Comp& comprehension);

  std::vector<TextRange>& guards_;
  std::span<const primitives::binding::Site> sites_;
};

class InlinableBindings final : public RuleBase<InlinableBindings, RuleId::kInlinableBindings> {
 public:
  using RuleBase::RuleBase;

  /// One finding per inlinable binding, function by function, on its assigned target.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::inlinable_bindings

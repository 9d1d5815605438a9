// signature-annotations: a parameter without a type annotation, and a function that returns a
// value without a return annotation, are reported. When a parameter's default and every
// argument passed for it at call sites in the module are literals of one builtin type, the
// finding suggests that type and carries a display-only fix inserting it.
//
//   def f(x=1): ...   <- "Parameter `x` has no type annotation. Consider `x: int`"
//                        (fix: `def f(x: int=1): ...`)
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "primitives/binding/binding_table.h"
#include "rule_base/rule.h"
#include "syntax/visitor.h"

namespace velin::rules::signature_annotations {

/// Per module-level function, per parameter name, the argument expressions passed for it at
/// call sites, in the order a source-order walk meets the calls.
using ArgumentsByName = std::unordered_map<std::string_view, std::vector<const syntax::Expr*>>;
using CallSiteArguments = std::unordered_map<const syntax::StmtFunctionDef*, ArgumentsByName>;

/// What the literals given for one parameter say about its type.
struct TypeEvidence {
  std::set<std::string_view> types;  // of "str", "bytes", "int", "float", "complex", "bool"
  bool none_seen = false;
  bool unrecognised = false;

  /// Adds `expr` (one unary `+`/`-` looked through; `not`, `~` and anything but a literal
  /// unrecognised).
  void add(const syntax::Expr& expr);
  /// The one type seen, with " | None" when `None` was seen too; none when anything was
  /// unrecognised or the types are not exactly one.
  std::optional<std::string> suggestion() const;
};

/// Gathers `CallSiteArguments` from every call of a plain name that names a module-level
/// function, paired with that function's parameters (calls that cannot be paired add nothing).
class CallArgumentCollector : public syntax::SourceOrderVisitor<CallArgumentCollector> {
 public:
  explicit CallArgumentCollector(const source::SourceContext& source);

  /// Walks only a statement that holds one of the reads `note_call` pairs: a call of a plain
  /// name lies in the statement that holds the name, and most statements hold none.
  void visit_stmt(const syntax::Stmt& stmt);
  void visit_expr(const syntax::Expr& expr);

  CallSiteArguments arguments;

 private:
  /// The arguments of a call to a function of the file; kept out of `visit_expr`'s frame, which
  /// a long chain stacks once per link.
  [[gnu::noinline]] void note_call(const syntax::ExprCall& call);

  std::unordered_map<primitives::binding::Site, const syntax::StmtFunctionDef*> functions_;
  std::vector<primitives::binding::Site> sites_;  // the keys of `functions_`, ascending
};

class SignatureAnnotations final : public RuleBase<SignatureAnnotations, RuleId::kSignatureAnnotations> {
 public:
  using RuleBase::RuleBase;

  /// Function by function in pre-order: its unannotated parameters in order, then its return.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::signature_annotations

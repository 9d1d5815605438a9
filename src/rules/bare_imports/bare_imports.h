// bare-imports: a plain `import m` through which the module reads only a few attributes reads
// better as `from m import …` naming them. A lint: the finding suggests, nothing is rewritten.
//
//   import json                   <- "Bare import `json` reaches 2 of its attributes. …"
//   json.loads(s), json.dumps(v)
//   register(json)                <- the module object itself is used: no finding
#pragma once

#include <vector>

#include "primitives/binding/binding_table.h"
#include "rule_base/rule.h"
#include "syntax/ast.h"

namespace velin::rules::bare_imports {

/// Appends to `findings` one finding per alias of every `import` statement of `statements` and
/// of every nested suite (expressions are not searched) whose bound name, looked up in the module
/// scope of `table`, is never read bare and reaches between 1 and `max_attributes` distinct
/// attributes. Aliased imports are skipped under `exempt_aliased`, and modules whose first dotted
/// segment is in `allow` always. Findings come in walk order, aliases left to right.
void bare_import_findings(const BareImportsSettings& settings, const primitives::binding::BindingTable& table,
                          syntax::List<syntax::Stmt*> statements,
                          std::vector<diagnostics::Diagnostic>& findings);

class BareImports final : public RuleBase<BareImports, RuleId::kBareImports> {
 public:
  using RuleBase::RuleBase;

  /// The findings of `bare_import_findings` over the module, through the file's binding table.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::bare_imports

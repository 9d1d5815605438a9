/*
 * Finds plain imports whose module serves for only a few attributes. The lint entry point fetches
 * the file's binding table and walks the module body. Each `import` statement is checked alias by
 * alias against that table, and the walk then recurses into the statement's suites, passing on the
 * same table and findings vector.
 */
#include "rules/bare_imports/bare_imports.h"

#include <fmt/format.h>

#include "source/source_context.h"

namespace velin::rules::bare_imports {
namespace {

using namespace syntax;

/// The number of distinct attributes read through the module-scope binding of `bound`, or none
/// when the name is read bare (the module object itself is used).
std::optional<size_t> attributes_reached(const primitives::binding::BindingTable& table,
                                         std::string_view bound) {
  // A name without a module-scope binding counts as 0, while a bare read gives none; the caller
  // reports neither.
  const primitives::binding::Binding* binding = table.module_binding(bound);
  if (binding == nullptr) return 0;
  if (binding->bare_reference) return std::nullopt;
  return binding->attributes.size();
}

void check_import(const BareImportsSettings& settings, const primitives::binding::BindingTable& table,
                  const StmtImport& statement, std::vector<diagnostics::Diagnostic>& findings) {
  for (const Alias& alias : statement.names) {
    if (alias.asname.present() && settings.exempt_aliased) continue;
    std::string_view path = alias.name.view();
    // `os.path` gives `os`. Without a dot, `find` returns npos and the whole path is kept.
    std::string_view first = path.substr(0, path.find('.'));
    if (settings.allow.contains(std::string(first))) continue;
    // `import numpy as np` binds `np`, but `import os.path` binds only `os`, so the first segment
    // is looked up when there is no alias.
    std::optional<size_t> reached =
        attributes_reached(table, alias.asname.present() ? alias.asname.view() : first);
    // With a maximum of 3, counts of 1 to 3 are reported; 0 and 4 are not.
    if (!reached || *reached == 0 || *reached > settings.max_attributes) continue;
    findings.push_back(diagnostics::Diagnostic{
        .message =
            fmt::format("Bare import `{}` reaches {} of its attributes. Rewrite as `from {} import ...` "
                        "naming only the symbols this module uses",
                        path, *reached, path),
        .rule = RuleId::kBareImports,
        .range = alias.name.range,
        .severity = diagnostics::Severity::kLint});
  }
}

}  // namespace

void bare_import_findings(const BareImportsSettings& settings, const primitives::binding::BindingTable& table,
                          List<Stmt*> statements, std::vector<diagnostics::Diagnostic>& findings) {
  for (const Stmt* statement : statements) {
    if (statement->is<StmtImport>()) check_import(settings, table, statement->as<StmtImport>(), findings);
    // The statement's own findings go in before those of its suites, which gives the walk order.
    for_each_suite(*statement,
                   [&](List<Stmt*> body) { bare_import_findings(settings, table, body, findings); });
  }
}

std::vector<diagnostics::Diagnostic> BareImports::lint(const source::SourceContext& source) const {
  std::vector<diagnostics::Diagnostic> findings;
  bare_import_findings(settings(), primitives::binding::carried_bindings(source), source.module().body,
                       findings);
  return findings;
}

}  // namespace velin::rules::bare_imports

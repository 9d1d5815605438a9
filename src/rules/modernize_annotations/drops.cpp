/*
 * Works out which typing import aliases have no reader left once annotations are rewritten.
 * import_drops goes through the typing import statements and asks droppable_aliases for each,
 * which compares the number of rewritten uses of a local name with the references the binding
 * table holds for it. Names that pass are checked last against KeptNames, which gathers the reads
 * the table comparison does not settle, such as those in `__all__` or doctests. One KeptNames
 * serves all statements, so its scan of the module runs at most once.
 */
#include "rules/modernize_annotations/drops.h"

#include <utility>

#include "primitives/imports/uses/reexports.h"
#include "primitives/imports/uses/type_names.h"

namespace velin::rules::modernize_annotations {

bool KeptNames::keeps(std::string_view local) {
  if (!built_) build();
  return keep_all_ || names_.contains(std::string(local));
}

void KeptNames::build() {
  // Set before the work, so that the early return for an unreadable `__all__` also counts as built
  // and the module is not scanned again.
  built_ = true;
  const syntax::Module& module = source_.module();
  const primitives::imports::DunderAll all = primitives::imports::dunder_all_of(module.body);
  if (all.state == primitives::imports::DunderAllState::kOpaque) {
    keep_all_ = true;
    return;
  }
  // The four sources are pooled into one set; a name found in any of them is enough to keep its
  // import, and duplicates between them do no harm.
  names_ = all.names;
  primitives::imports::NameSet forward = primitives::imports::collect_type_expression_string_names(module);
  names_.merge(forward);
  primitives::imports::NameSet doctests = primitives::imports::collect_doctest_names(module);
  names_.merge(doctests);
  // A type comment (`# type: (Optional[int]) -> None`) is not rewritten, and still reads the name.
  primitives::imports::NameSet comments =
      primitives::imports::collect_type_comment_names(source_.text(), source_.comment_ranges());
  names_.merge(comments);
}

std::vector<size_t> droppable_aliases(const TypingStatement& statement,
                                      const primitives::binding::BindingTable& table,
                                      const RewrittenCounts& rewritten, KeptNames& kept) {
  const syntax::List<syntax::Alias>& aliases = statement.from_import
                                                   ? statement.statement->as<syntax::StmtImportFrom>().names
                                                   : statement.statement->as<syntax::StmtImport>().names;
  std::vector<size_t> dropped;
  for (size_t k = 0; k < aliases.count; ++k) {
    const syntax::Alias& alias = aliases.items[k];
    std::string_view local;
    if (statement.from_import) {
      // The counts are keyed by the name the module binds: `from typing import List as L` is
      // looked up as `L`, not `List`.
      local = alias.asname.present() ? alias.asname.view() : alias.name.view();
    } else if (alias.asname.present()) {
      local = alias.asname.view();
    } else {
      local = alias.name.view();
      if (local.find('.') != std::string_view::npos) continue;  // `import typing.io` binds `typing`
    }
    auto count = rewritten.find(local);
    // A name without a rewritten use is skipped even if it has no references at all; imports that
    // were unused from the start are not dropped here.
    if (count == rewritten.end() || count->second == 0) continue;
    const primitives::binding::Binding* binding = table.module_binding(local);
    // The counts must match exactly. With three references and two of them rewritten, one read
    // remains and the import has to stay.
    if (binding == nullptr || binding->references.size() != count->second) continue;
    // Asked last because the first call scans the whole module; without a candidate that scan
    // never happens.
    if (kept.keeps(local)) continue;
    dropped.push_back(k);
  }
  return dropped;
}

std::vector<primitives::imports::ImportDrop> import_drops(const TypingImports& imports,
                                                          const primitives::binding::BindingTable& table,
                                                          const source::SourceContext& source,
                                                          const RewrittenCounts& rewritten) {
  std::vector<primitives::imports::ImportDrop> drops;
  // With nothing rewritten no alias can qualify, so the statements need not be looked at.
  if (rewritten.empty()) return drops;
  KeptNames kept(source);
  for (const TypingStatement& statement : imports.statements) {
    std::vector<size_t> dropped = droppable_aliases(statement, table, rewritten, kept);
    if (dropped.empty()) continue;
    const syntax::List<syntax::Alias>& aliases = statement.from_import
                                                     ? statement.statement->as<syntax::StmtImportFrom>().names
                                                     : statement.statement->as<syntax::StmtImport>().names;
    // `dropped` holds indices into the alias list passed beside it, so the two must be read
    // together.
    drops.push_back(primitives::imports::ImportDrop{.statement_index = statement.index,
                                                    .statement_range = statement.statement->range,
                                                    .aliases = {aliases.items, aliases.count},
                                                    .dropped = std::move(dropped)});
  }
  return drops;
}

}  // namespace velin::rules::modernize_annotations

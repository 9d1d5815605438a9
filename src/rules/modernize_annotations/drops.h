// The typing imports the rewrites `format` applies leave without a use, as import drops. They are
// offered, never applied: a module-level import is an attribute other modules may read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "primitives/binding/binding_table.h"
#include "rule_primitives/import_pruning/pruning.h"
#include "rules/modernize_annotations/typing_imports.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::rules::modernize_annotations {

/// Local name -> the uses of it the kept rewrites remove.
using RewrittenCounts = std::unordered_map<std::string_view, uint32_t>;

/// Names an alias must be kept for although no rewritten use counts them, as the import pruning
/// keeps them: names listed in `__all__` (every name while `__all__` cannot be read), names read
/// by forward references in type expressions, names doctests read and names type comments read.
/// Built on first use.
class KeptNames {
 public:
  explicit KeptNames(const source::SourceContext& source) : source_(source) {}
  bool keeps(std::string_view local);

 private:
  void build();

  const source::SourceContext& source_;
  bool built_ = false;
  bool keep_all_ = false;
  std::unordered_set<std::string> names_;
};

/// The indices of the aliases of `statement` whose local name every read of which was rewritten:
/// the rewritten count is positive and equals the references of the name's module binding. An
/// `import` of a dotted name without `as` is never dropped.
std::vector<size_t> droppable_aliases(const TypingStatement& statement,
                                      const primitives::binding::BindingTable& table,
                                      const RewrittenCounts& rewritten, KeptNames& kept);

/// One drop per typing import statement with a droppable alias, in source order.
std::vector<primitives::imports::ImportDrop> import_drops(const TypingImports& imports,
                                                          const primitives::binding::BindingTable& table,
                                                          const source::SourceContext& source,
                                                          const RewrittenCounts& rewritten);

}  // namespace velin::rules::modernize_annotations

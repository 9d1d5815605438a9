/*
 * Forwards to the docstring parser unchanged; empty input gives an empty result, as does a file
 * for which reads_docstrings holds.
 */
#include "rule_primitives/colon_targets/docstring_entries.h"

namespace velin::primitives::colon_targets {

std::vector<EntryMembers> docstring_entry_members(
    const source::SourceContext& ctx, std::span<const syntax::ExprStringLiteral* const> docstrings,
    const aligner::Stranding& stranding) {
  return docstring::all_docstring_entries(ctx, docstrings, stranding);
}

}  // namespace velin::primitives::colon_targets

#include "rules/alphabetize_siblings/alphabetize_siblings.h"

#include <algorithm>
#include <utility>

#include "primitives/edit/edit.h"
#include "primitives/siblings/siblings.h"
#include "source/source_context.h"
#include "suppression/suppressions.h"

namespace velin::rules::alphabetize_siblings {

std::vector<diagnostics::Fix> cell_fixes(const source::SourceContext& source, std::vector<diagnostics::Edit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a < b; });
  const suppression::Suppressions& suppressions = source.suppressions();
  if (!suppressions.vetoes_nothing()) {
    std::erase_if(edits, [&](const diagnostics::Edit& e) {
      return suppression::is_suppressed(suppressions, e.range.start, e.range.end, RuleId::kAlphabetizeSiblings);
    });
  }
  std::vector<diagnostics::Fix> fixes;
  primitives::edit::CellEditGroups groups{edits, source.cell_boundaries()};
  while (auto group = primitives::edit::next_cell_edit_group(groups)) fixes.push_back(diagnostics::Fix{std::move(*group)});
  return fixes;
}

std::vector<diagnostics::Fix> AlphabetizeSiblings::rewrite(const source::SourceContext& source) const {
  if (source.module().body.size() == 0) return {};
  const AlphabetizeSiblingsSettings& s = settings();
  primitives::siblings::SiblingReorderer reorderer{{}, source, s.code_width, s.sort_dict_keys, s.sort_dunder_lists};
  primitives::siblings::reorder_blocks(reorderer, source.module().body);
  if (reorderer.edits.empty()) return {};
  return cell_fixes(source, std::move(reorderer.edits));
}

}  // namespace velin::rules::alphabetize_siblings

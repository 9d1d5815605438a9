#include "primitives/padding/stranded.h"

#include <algorithm>

namespace velin::primitives::padding {

std::vector<edit::Edit> stranded_outside_windows(std::span<const edit::Edit> old, const source::WindowCarry& in) {
  std::vector<edit::Edit> edits;
  edits.reserve(old.size());
  for (const edit::Edit& e : old) {
    if (auto carried = source::reparse::carry_edit_through_deltas(e, in.deltas, in.new_windows)) {
      edits.push_back(std::move(*carried));
    }
  }
  return edits;
}

void add_stranded_found(std::vector<edit::Edit>& carried, std::vector<edit::Edit> found) {
  for (edit::Edit& e : found) carried.push_back(std::move(e));
  std::stable_sort(carried.begin(), carried.end(),
                   [](const edit::Edit& a, const edit::Edit& b) { return a.range.start < b.range.start; });
}

}  // namespace velin::primitives::padding

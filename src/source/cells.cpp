#include "source/cells.h"

#include <algorithm>

#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"

namespace velin::source {

void check_cell_boundaries(std::span<const uint32_t> boundaries, uint32_t text_size) {
  if (boundaries.empty()) return;
  VELIN_CHECK(boundaries.front() == 0 && boundaries.back() == text_size,
              "invariant: cell boundaries run from 0 to the text's length");
  for (size_t i = 1; i < boundaries.size(); ++i) {
    VELIN_CHECK(boundaries[i] != 0, "cell ranges should include the synthetic separator newline");
    VELIN_CHECK(boundaries[i - 1] < boundaries[i], "invariant: cell boundaries ascend");
  }
}

std::optional<size_t> cell_holding(std::span<const uint32_t> boundaries, uint32_t offset) {
  auto after = std::upper_bound(boundaries.begin(), boundaries.end(), offset);
  if (after == boundaries.begin() || after == boundaries.end()) return std::nullopt;
  return static_cast<size_t>(after - boundaries.begin()) - 1;
}

syntax::TextRange cell_full_lines_range(std::string_view text, std::span<const uint32_t> boundaries,
                                        uint32_t a, uint32_t b) {
  syntax::TextRange lines = full_lines_range(text, a, b);
  uint32_t cut = to_u32(text.size());
  for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
    VELIN_CHECK(boundaries[i + 1] != 0, "cell ranges should include the synthetic separator newline");
    if (boundaries[i] <= a && a <= boundaries[i + 1] - 1) {
      cut = boundaries[i + 1] - 1;
      break;
    }
  }
  return syntax::TextRange(lines.start, std::max(lines.start, std::min(lines.end, cut)));
}

}  // namespace velin::source

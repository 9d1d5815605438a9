// Notebook cell boundaries: the offsets that cut a notebook's concatenated code-cell source
// into its cells, as the notebook reader gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/text_range.h"

namespace velin::source {

/// One more offset than there are code cells: 0 first, the text's length last. Code cell i
/// covers [b(i), b(i+1)); its last byte is the separator newline the reader appends. Empty
/// for Python files and stubs.
using CellBoundaries = std::vector<uint32_t>;

/// Aborts unless `boundaries` is empty or ascending from 0 to `text_size` with every cell
/// holding at least its separator newline.
void check_cell_boundaries(std::span<const uint32_t> boundaries, uint32_t text_size);

/// The index i of the cell with b(i) <= offset < b(i+1), if any.
std::optional<size_t> cell_holding(std::span<const uint32_t> boundaries, uint32_t offset);

/// The full lines of [a, b], cut at the end of the content (before the separator newline) of
/// the cell whose content holds `a` inclusively; cut only at the text's end in a plain file.
syntax::TextRange cell_full_lines_range(std::string_view text, std::span<const uint32_t> boundaries,
                                        uint32_t a, uint32_t b);

}  // namespace velin::source

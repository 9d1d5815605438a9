// The Jupyter notebook reader and writer. A notebook's code cells become one concatenated source,
// every cell followed by a separator line feed; a rewritten source goes back into the cells, and
// the document is written out again in Jupyter's own on-disk layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/expected.h"

namespace velin::notebook {

/// One code cell taken into the concatenated source.
struct CodeCell {
  /// Its position in the document's `cells` array (0-based).
  size_t position = 0;
  /// Its 1-based number among all cells, markdown and raw cells counted.
  uint64_t number = 1;
  /// The 1-based line of the concatenated source where the cell starts.
  uint64_t first_row = 1;
};

struct Notebook {
  nlohmann::ordered_json document;
  /// The code cells' sources, each followed by one separator line feed.
  std::string source;
  /// The start offset of every code cell, then the source's length.
  std::vector<uint32_t> boundaries;
  std::vector<CodeCell> code_cells;
  /// `metadata.language_info` present, and its `name` when that is a string.
  bool has_language_info = false;
  std::optional<std::string> language_info_name;
  /// `metadata.kernelspec` present, and its `language` when that is a string.
  bool has_kernelspec = false;
  std::optional<std::string> kernelspec_language;
};

/// Why a notebook could not be read. `too_large` marks a concatenated source past the 32-bit
/// offsets: a limit of the run rather than a fault of the file.
struct ReadError {
  std::string reason;
  bool too_large = false;
};

/// Reads a notebook from its JSON text, or gives a reason that can be displayed. Code cells whose
/// first line is a cell magic (`%%bash`, …) hold no Python: they stay out of the concatenated
/// source and untouched in the document, keeping their number. A concatenated source of 4 GiB or
/// more is refused, as offsets are 32-bit.
Expected<Notebook, ReadError> read_notebook(std::string_view json);

/// Whether the notebook's metadata declares Python (or declares no language at all).
bool is_python(const Notebook& notebook);

/// The texts [b0, b1), [b1, b2), … of `text`. Aborts on a decreasing offset or one past the text.
std::vector<std::string> split_cell_sources(std::span<const uint32_t> boundaries, std::string_view text);

/// Puts a rewritten concatenated source back into the code cells: `new_boundaries` cut it like
/// `notebook.boundaries` cut the old one (same count). Each cell loses its separator line feed,
/// and a changed `source` keeps the form it was read in (a list of lines or one string). The
/// notebook's source and boundaries become the new ones. Aborts on a count mismatch.
void update_cells(Notebook& notebook, std::string_view new_source, std::span<const uint32_t> new_boundaries);

/// The document as Jupyter writes it: one-space indentation, keys in the order read, UTF-8 left
/// unescaped, a final line feed.
std::string write_notebook(const Notebook& notebook);

}  // namespace velin::notebook

// Differential fuzz target for the incremental reparse: one or two edits applied to a text that
// parses, the reparse's outcome compared with a fresh parse of the new text (a refusal the text
// does not deserve, an accepted text a fresh parse refuses, or any model difference aborts).
//
// Input layout: byte 0 holds flags (bit 0 stub, bit 1 notebook, bit 2 semantic check when the
// old text passes it, bit 3 a second edit, bits 4-6 the target minor version above 3.7); each edit is then 4 bytes (start,
// 16-bit little-endian; bytes removed; bytes inserted, up to 15) followed by the inserted bytes;
// the rest is the old text. A notebook's cells end after each blank line, and every cell must
// parse alone, as in a notebook the loader accepted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "source/reparse/reparse.h"
#include "source/reparse/reparse_testing.h"
#include "source/reparse/splice.h"

namespace {

using namespace velin;
using namespace velin::source;
using velin::primitives::edit::Edit;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view bytes(size_t n) {
    n = std::min(n, size_ - at_);
    std::string_view out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  std::string_view rest() { return bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct EditSpec {
  uint32_t start;
  uint8_t removed;
  std::string text;
};

EditSpec read_edit(Reader& in) {
  EditSpec spec;
  spec.start = in.byte();
  spec.start |= static_cast<uint32_t>(in.byte()) << 8;
  spec.removed = in.byte();
  spec.text = std::string(in.bytes(in.byte() % 16));
  return spec;
}

/// The edit at `spec`, placed at or after `from` inside a text of `length` bytes.
Edit place(const EditSpec& spec, uint32_t from, uint32_t length) {
  const uint32_t start = from + spec.start % (length - from + 1);
  const uint32_t end = std::min(length, start + spec.removed % 24);
  return Edit::replacement({start, end}, spec.text);
}

/// Cells ending after each blank line ("\n\n"), the last one at the end; none when the text
/// does not end with a line feed or a cell does not parse alone.
std::optional<CellBoundaries> notebook_cells(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  CellBoundaries cells{0};
  for (size_t at = text.find("\n\n"); at != std::string_view::npos && at + 2 < text.size();
       at = text.find("\n\n", at + 2)) {
    cells.push_back(static_cast<uint32_t>(at + 2));
  }
  cells.push_back(static_cast<uint32_t>(text.size()));
  for (size_t j = 0; j + 1 < cells.size(); ++j) {
    std::string_view cell = text.substr(cells[j], cells[j + 1] - 1 - cells[j]);
    if (!syntax::parse_module(cell, syntax::ParseMode::kIpython)) return std::nullopt;
  }
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t flags = in.byte();
  const SourceKind kind = (flags & 2) != 0 ? SourceKind::kNotebook : (flags & 1) != 0 ? SourceKind::kStub
                                                                                      : SourceKind::kPython;
  const auto minor = static_cast<uint8_t>(8 + ((flags >> 4) & 7));
  std::vector<EditSpec> specs{read_edit(in)};
  if ((flags & 8) != 0) specs.push_back(read_edit(in));
  std::string old_text(in.rest());
  if (old_text.size() > 4096) return 0;

  CellBoundaries cells;
  if (kind == SourceKind::kNotebook) {
    std::optional<CellBoundaries> found = notebook_cells(old_text);
    if (!found) return 0;
    cells = std::move(*found);
  }
  auto old = parse_source(old_text, "<fuzz>", kind, cells);
  if (!old) return 0;
  // As in the pipeline, the semantic checks are asked for only of a text that passes them.
  const uint32_t check_word = reparse::CheckWord::make(
      (flags & 4) != 0 && !reparse::testing::semantic_error_of(*old, reparse::CheckWord::make(true, 3, minor)), 3,
      minor);

  const auto length = static_cast<uint32_t>(old_text.size());
  std::vector<Edit> edits;
  uint32_t from = 0;
  for (const EditSpec& spec : specs) {
    edits.push_back(place(spec, from, length));
    from = edits.back().range.end;
  }
  reparse::testing::AppliedBatch batch = reparse::testing::apply_edits(old_text, edits);
  const CellBoundaries new_cells =
      cells.empty() ? CellBoundaries{} : reparse::map_cell_boundaries(cells, batch.deltas, static_cast<uint32_t>(batch.text.size()));
  auto got = reparse::reparse_after_edits(std::move(*old), batch.text, "fuzz", batch.deltas, check_word);
  reparse::testing::Comparison comparison =
      reparse::testing::compare_with_fresh_parse(got, batch.text, kind, check_word, new_cells);
  if (!comparison.agrees()) {
    std::fprintf(stderr, "reparse differs from a fresh parse: %s\n", comparison.detail.c_str());
    std::abort();
  }
  return 0;
}

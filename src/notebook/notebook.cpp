/*
 * Turns notebook JSON into one source text plus the offsets that cut it back into cells, and puts
 * a rewritten text back. `read_notebook` keeps the parsed document and fills `source`,
 * `boundaries` and `code_cells` in step: entry i of `code_cells` owns the text between boundaries
 * i and i+1. `update_cells` relies on that pairing to find the JSON cell for each new text, then
 * refreshes rows, source and boundaries together. `write_notebook` serializes only the document,
 * so a rewrite has to go through `update_cells` before it shows in the output.
 */
#include "notebook/notebook.h"

#include <limits>
#include <utility>

#include "support/check.h"

namespace velin::notebook {
namespace {

using Json = nlohmann::ordered_json;

// A cell's `source` as one text: a list of strings joined, or the string itself.
Expected<std::string, std::string> cell_text(const Json& source, uint64_t number) {
  if (source.is_string()) return source.get<std::string>();
  if (source.is_array()) {
    std::string text;
    bool all_strings = true;
    for (const Json& line : source) {
      all_strings = all_strings && line.is_string();
      // `get_ref` throws on a value of another type, so the flag is tested first. Once false it
      // stays false, and the partly joined text is dropped for the error below. An empty list
      // passes and gives an empty text.
      if (all_strings) text += line.get_ref<const std::string&>();
    }
    if (all_strings) return text;
  }
  return Unexpected{"the `source` of cell " + std::to_string(number) +
                    " is neither a string nor a list of strings"};
}

// Looks at the first two characters only, so a "%%" after a blank line or a space does not count.
bool starts_with_cell_magic(std::string_view text) { return text.starts_with("%%"); }

// Counts line feeds, not lines: "a\nb" gives 1. A caller whose text lacks the separator line feed
// has to add one.
uint64_t count_lines(std::string_view text) {
  uint64_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The lines of `text`, each keeping its line feed; the last one without when the text does not end
// in one. Jupyter's own list form.
Json lines_of(std::string_view text) {
  Json lines = Json::array();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The end moves past the line feed so that it stays with its line: "a\nb" becomes ["a\n",
    // "b"], and an empty text an empty list.
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(std::string(text.substr(start, end - start)));
    start = end;
  }
  return lines;
}

}  // namespace

Expected<Notebook, ReadError> read_notebook(std::string_view json) {
  Notebook notebook;
  // With exceptions off, a syntax error yields a discarded value, which the next test turns into a
  // reason.
  notebook.document = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (notebook.document.is_discarded())
    return Unexpected{ReadError{std::string("the file is not valid JSON")}};
  if (!notebook.document.is_object())
    return Unexpected{ReadError{std::string("the JSON text is not an object")}};
  auto cells = notebook.document.find("cells");
  if (cells == notebook.document.end() || !cells->is_array()) {
    return Unexpected{ReadError{std::string("the notebook has no `cells` array")}};
  }
  uint64_t row = 1;
  for (size_t position = 0; position < cells->size(); ++position) {
    const Json& cell = (*cells)[position];
    uint64_t number = position + 1;
    if (!cell.is_object() || !cell.contains("cell_type") || !cell["cell_type"].is_string()) {
      return Unexpected{ReadError{"cell " + std::to_string(number) + " has no `cell_type`"}};
    }
    auto source = cell.find("source");
    if (source == cell.end()) {
      if (cell["cell_type"] == "code")
        return Unexpected{ReadError{"code cell " + std::to_string(number) + " has no `source`"}};
      continue;
    }
    // The text is extracted before the cell type is looked at, so a malformed `source` in a
    // markdown or raw cell also refuses the notebook.
    auto text = cell_text(*source, number);
    if (!text) return Unexpected{ReadError{std::move(text).error()}};
    if (cell["cell_type"] != "code" || starts_with_cell_magic(text.value())) continue;
    // The added 1 is the separator. Testing before the append keeps every offset, the closing one
    // included, within what the 32-bit casts can hold.
    if (notebook.source.size() + text.value().size() + 1 > std::numeric_limits<uint32_t>::max()) {
      return Unexpected{ReadError{"the code cells add up to 4 GiB or more", /*too_large=*/true}};
    }
    notebook.code_cells.push_back(CodeCell{.position = position, .number = number, .first_row = row});
    notebook.boundaries.push_back(static_cast<uint32_t>(notebook.source.size()));
    notebook.source += text.value();
    notebook.source += '\n';
    // A cell "a\nb" holds one line feed and gets a separator, so the next cell starts two rows
    // further down; an empty cell still takes one row.
    row += count_lines(text.value()) + 1;
  }
  // The closing offset gives n cells n+1 boundaries; without code cells the list is just {0}.
  notebook.boundaries.push_back(static_cast<uint32_t>(notebook.source.size()));
  auto metadata = notebook.document.find("metadata");
  if (metadata != notebook.document.end() && metadata->is_object()) {
    if (auto info = metadata->find("language_info"); info != metadata->end()) {
      // Set even when the value is not an object: presence alone makes `is_python` decide by this
      // entry.
      notebook.has_language_info = true;
      if (info->is_object()) notebook.language_info_name = string_member(*info, "name");
    }
    if (auto spec = metadata->find("kernelspec"); spec != metadata->end()) {
      notebook.has_kernelspec = true;
      if (spec->is_object()) notebook.kernelspec_language = string_member(*spec, "language");
    }
  }
  return notebook;
}

bool is_python(const Notebook& notebook) {
  // An absent name compares unequal, so a `language_info` without a string name means not Python,
  // whatever the kernelspec says. The comparison is case-sensitive.
  if (notebook.has_language_info) return notebook.language_info_name == "python";
  return !notebook.has_kernelspec || notebook.kernelspec_language == "python";
}

std::vector<std::string> split_cell_sources(std::span<const uint32_t> boundaries, std::string_view text) {
  std::vector<std::string> texts;
  for (size_t i = 1; i < boundaries.size(); ++i) {
    // A decreasing pair would wrap the unsigned length below to a huge number, and the text would
    // silently run past its cell.
    VELIN_CHECK(boundaries[i - 1] <= boundaries[i] && boundaries[i] <= text.size(),
                "cell offsets ascend within the text");
    texts.emplace_back(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
  }
  return texts;
}

void update_cells(Notebook& notebook, std::string_view new_source, std::span<const uint32_t> new_boundaries) {
  VELIN_CHECK(new_boundaries.size() == notebook.boundaries.size(), "a rewrite keeps every notebook cell");
  // The old texts must be cut before `source` and `boundaries` are replaced at the end.
  std::vector<std::string> old_texts = split_cell_sources(notebook.boundaries, notebook.source);
  std::vector<std::string> new_texts = split_cell_sources(new_boundaries, new_source);
  Json& cells = notebook.document["cells"];
  for (size_t i = 0; i < notebook.code_cells.size(); ++i) {
    // An unchanged cell's JSON is not touched at all, so how its list was split into strings
    // survives.
    if (new_texts[i] == old_texts[i]) continue;
    VELIN_CHECK(new_texts[i].ends_with('\n'), "every cell ends in its separator line feed");
    std::string_view text(new_texts[i].data(), new_texts[i].size() - 1);
    Json& source = cells[notebook.code_cells[i].position]["source"];
    source = source.is_string() ? Json(std::string(text)) : lines_of(text);
  }
  uint64_t row = 1;
  for (size_t i = 0; i < notebook.code_cells.size(); ++i) {
    notebook.code_cells[i].first_row = row;
    // These texts still include their separator, so no 1 is added here, unlike in `read_notebook`.
    row += count_lines(new_texts[i]);
  }
  notebook.source = std::string(new_source);
  notebook.boundaries.assign(new_boundaries.begin(), new_boundaries.end());
}

std::string write_notebook(const Notebook& notebook) {
  // The strict handler throws on invalid UTF-8 instead of replacing or dropping bytes.
  std::string text = notebook.document.dump(1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
  text += '\n';
  return text;
}

}  // namespace velin::notebook

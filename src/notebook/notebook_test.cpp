/*
 * Tests reading, language detection, rewriting and writing of notebooks, mostly on one sample
 * whose layout is exactly what the writer emits. That lets the writer tests compare whole
 * documents byte for byte: first unchanged, then after `update_cells` with a few expected edits
 * made directly in the JSON text. Smaller inline documents cover malformed input, metadata
 * combinations and an empty cell list. The last tests call `split_cell_sources` on its own,
 * including the abort on a decreasing offset.
 */
#include "notebook/notebook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velin::notebook {
namespace {

// Made as Jupyter writes notebooks: markdown, raw and code cells, outputs, attachments, execution
// counts, `source` as a list and as a string, non-ASCII text, an empty code cell, a cell magic and
// IPython line magics.
constexpr std::string_view kNotebook = R"nb({
 "cells": [
  {
   "cell_type": "markdown",
   "metadata": {},
   "source": [
    "# Título ☃\n",
    "text"
   ]
  },
  {
   "cell_type": "code",
   "execution_count": 3,
   "metadata": {
    "tags": []
   },
   "outputs": [
    {
     "name": "stdout",
     "output_type": "stream",
     "text": [
      "héllo\n",
      "\u001b[31mred\n"
     ]
    }
   ],
   "source": [
    "%matplotlib inline\n",
    "x = 1\n",
    "!ls"
   ]
  },
  {
   "attachments": {
    "a.png": {
     "image/png": "iVBORw0KGgo="
    }
   },
   "cell_type": "raw",
   "metadata": {},
   "source": "raw text"
  },
  {
   "cell_type": "code",
   "execution_count": null,
   "metadata": {},
   "outputs": [],
   "source": []
  },
  {
   "cell_type": "code",
   "execution_count": null,
   "metadata": {},
   "outputs": [],
   "source": "%%bash\necho hi"
  },
  {
   "cell_type": "code",
   "execution_count": 4,
   "metadata": {},
   "outputs": [
    {
     "data": {
      "text/plain": [
       "0.5"
      ]
     },
     "execution_count": 4,
     "metadata": {},
     "output_type": "execute_result"
    }
   ],
   "source": "y = 'ü'\nprint(y)"
  }
 ],
 "metadata": {
  "kernelspec": {
   "display_name": "Python 3",
   "language": "python",
   "name": "python3"
  },
  "language_info": {
   "name": "python",
   "version": "3.12.1"
  }
 },
 "nbformat": 4,
 "nbformat_minor": 5
}
)nb";

Notebook read(std::string_view json) {
  auto notebook = read_notebook(json);
  // The conditional asks for the error only when there is one; on success the message is empty.
  EXPECT_TRUE(notebook.ok()) << (notebook.ok() ? "" : notebook.error().reason);
  return std::move(notebook).value();
}

TEST(NotebookReader, ConcatenatesPythonCodeCellsWithSeparators) {
  Notebook notebook = read(kNotebook);
  EXPECT_EQ(notebook.source, "%matplotlib inline\nx = 1\n!ls\n\ny = 'ü'\nprint(y)\n");
  // The first cell is 18 + 1 + 5 + 1 + 3 = 28 bytes and its separator makes 29. The empty cell
  // adds nothing but a separator, hence 30. Offsets count bytes, and "ü" takes two, so the end is
  // taken from the source's size.
  EXPECT_EQ(notebook.boundaries, (std::vector<uint32_t>{0, 29, 30, static_cast<uint32_t>(notebook.source.size())}));
  ASSERT_EQ(notebook.code_cells.size(), 3U);
  // The `%%bash` cell (5) is left out and keeps its number; the markdown and raw cells count.
  EXPECT_EQ(notebook.code_cells[0].number, 2U);
  EXPECT_EQ(notebook.code_cells[1].number, 4U);
  EXPECT_EQ(notebook.code_cells[2].number, 6U);
  // The first cell holds two line feeds and gets a separator, so it covers rows 1 to 3 and the
  // empty cell starts at 4. That one takes a single row, which puts the last cell at 5.
  EXPECT_EQ(notebook.code_cells[0].first_row, 1U);
  EXPECT_EQ(notebook.code_cells[1].first_row, 4U);
  EXPECT_EQ(notebook.code_cells[2].first_row, 5U);
  EXPECT_EQ(notebook.language_info_name, "python");
  EXPECT_EQ(notebook.kernelspec_language, "python");
}

TEST(NotebookReader, EmptyNotebookHasOneBoundary) {
  Notebook notebook = read(R"({"cells":[],"metadata":{},"nbformat":4,"nbformat_minor":5})");
  EXPECT_EQ(notebook.source, "");
  // With no code cells only the closing offset remains, so there are always one more boundaries
  // than cells.
  EXPECT_EQ(notebook.boundaries, (std::vector<uint32_t>{0}));
}

TEST(NotebookReader, MalformedNotebooksGiveReasons) {
  struct Case {
    std::string_view json;
    std::string_view reason;
  };
  // The rows follow the order of the checks in `read_notebook`. The markdown cell with a number in
  // its list shows that sources are validated for cells that never enter the concatenated text; a
  // missing `source` is an error for code cells alone.
  const Case cases[] = {
      {"{", "the file is not valid JSON"},
      {"", "the file is not valid JSON"},
      {"[1]", "the JSON text is not an object"},
      {R"({"metadata":{}})", "the notebook has no `cells` array"},
      {R"({"cells":{}})", "the notebook has no `cells` array"},
      {R"({"cells":[{"source":"x"}]})", "cell 1 has no `cell_type`"},
      {R"({"cells":[{"cell_type":"markdown","source":""},3]})", "cell 2 has no `cell_type`"},
      {R"({"cells":[{"cell_type":"code","source":7}]})",
       "the `source` of cell 1 is neither a string nor a list of strings"},
      {R"({"cells":[{"cell_type":"markdown","source":["a",1]}]})",
       "the `source` of cell 1 is neither a string nor a list of strings"},
      {R"({"cells":[{"cell_type":"code"}]})", "code cell 1 has no `source`"},
  };
  for (const Case& c : cases) {
    auto notebook = read_notebook(c.json);
    // A fatal assertion, because the next line reads `error()`, which exists only on failure.
    ASSERT_FALSE(notebook.ok()) << c.json;
    EXPECT_EQ(notebook.error().reason, c.reason) << c.json;
  }
}

TEST(NotebookReader, PythonDecision) {
  struct Case {
    std::string_view metadata;
    bool python;
  };
  // `language_info` wins over `kernelspec` when both are present, and an empty one still counts as
  // a declaration, without a matching name. A kernelspec is judged by its `language`; its `name`
  // "python3" does not help.
  const Case cases[] = {
      {"{}", true},
      {R"({"language_info":{"name":"python"}})", true},
      {R"({"language_info":{"name":"Python"}})", false},
      {R"({"language_info":{"name":"R"},"kernelspec":{"language":"python"}})", false},
      {R"({"language_info":{}})", false},
      {R"({"kernelspec":{"language":"python"}})", true},
      {R"({"kernelspec":{"name":"python3"}})", false},
      {R"({"kernelspec":{"language":"julia"}})", false},
  };
  for (const Case& c : cases) {
    Notebook notebook = read(R"({"cells":[],"metadata":)" + std::string(c.metadata) + "}");
    EXPECT_EQ(is_python(notebook), c.python) << c.metadata;
  }
}

TEST(NotebookWriter, UnchangedNotebookRoundTripsByteForByte) {
  EXPECT_EQ(write_notebook(read(kNotebook)), kNotebook);
  constexpr std::string_view kEmpty = "{\n \"cells\": [],\n \"metadata\": {},\n \"nbformat\": 4,\n \"nbformat_minor\": 5\n}\n";
  EXPECT_EQ(write_notebook(read(kEmpty)), kEmpty);
}

TEST(NotebookWriter, RewriteChangesOnlyTheChangedSourcesInTheirForm) {
  Notebook notebook = read(kNotebook);
  // "x = 2" is as long as "x = 1", so the offsets 29 and 30 still hold. The last cell now ends in
  // two line feeds: one is the separator and is removed, the other becomes part of its `source`.
  std::string new_source = "%matplotlib inline\nx = 2\n!ls\n\ny = 'ü'\nprint(y)\n\n";
  std::vector<uint32_t> new_boundaries{0, 29, 30, static_cast<uint32_t>(new_source.size())};
  update_cells(notebook, new_source, new_boundaries);
  std::string expected(kNotebook);
  // Both replaced pieces are 9 characters of JSON text, where the line feed is a backslash and an
  // "n". The first cell stays a list and the last one a string.
  expected.replace(expected.find("\"x = 1\\n\""), 9, "\"x = 2\\n\"");
  expected.replace(expected.find("print(y)\""), 9, "print(y)\\n\"");
  EXPECT_EQ(write_notebook(notebook), expected);
  EXPECT_EQ(notebook.source, new_source);
  // The document re-reads into the same cells.
  Notebook again = read(write_notebook(notebook));
  EXPECT_EQ(again.source, new_source);
  EXPECT_EQ(again.boundaries, new_boundaries);
}

TEST(NotebookWriter, RewrittenEmptyListCellBecomesLines) {
  // An empty list is not a string, so the new text goes in as a list of lines. "a\nb\n" loses its
  // separator first, which leaves "b" without a line feed.
  Notebook notebook = read(R"({"cells":[{"cell_type":"code","source":[]}]})");
  std::string new_source = "a\nb\n";
  std::vector<uint32_t> boundaries{0, 4};
  update_cells(notebook, new_source, boundaries);
  EXPECT_EQ(notebook.document["cells"][0]["source"], nlohmann::ordered_json::parse(R"(["a\n","b"])"));
}

TEST(SplitCellSources, CutsAtEveryOffset) {
  // Two equal neighbours cut out an empty text, so n offsets give n-1 texts even when some are
  // empty; a single offset gives none.
  std::vector<uint32_t> boundaries{0, 2, 2, 5};
  EXPECT_EQ(split_cell_sources(boundaries, "a\nbc\n"), (std::vector<std::string>{"a\n", "", "bc\n"}));
  EXPECT_TRUE(split_cell_sources(std::vector<uint32_t>{0}, "").empty());
}

TEST(SplitCellSourcesDeathTest, DecreasingOffsetIsFatal) {
  // The first pair, 0 to 3, lies within the four characters and passes; the abort comes from the
  // second, where 3 is followed by 2.
  std::vector<uint32_t> boundaries{0, 3, 2};
  EXPECT_DEATH(split_cell_sources(boundaries, "abcd"), "cell offsets ascend");
}

}  // namespace
}  // namespace velin::notebook

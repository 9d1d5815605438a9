#include "rules/space_statements/space_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "source/source_context.h"

namespace velin::rules::space_statements {
namespace {

/// A parsed source; with cells, a notebook whose last boundary is the text's end.
source::SourceContext parsed(std::string text, source::CellBoundaries cells = {}) {
  const auto kind = cells.empty() ? source::SourceKind::kPython : source::SourceKind::kNotebook;
  if (!cells.empty()) cells.push_back(static_cast<uint32_t>(text.size()));
  auto ctx = source::parse_source(std::move(text), "case.py", kind, std::move(cells));
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

/// The text after applying every fix of one run.
std::string spaced(const source::SourceContext& ctx, SpaceStatementsSettings settings = {}) {
  std::vector<diagnostics::Edit> edits;
  for (diagnostics::Fix& fix : SpaceStatements(std::move(settings)).rewrite(ctx)) {
    EXPECT_EQ(fix.edits.size(), 1u);
    for (diagnostics::Edit& e : fix.edits) edits.push_back(std::move(e));
  }
  std::string out(ctx.text());
  std::sort(edits.begin(), edits.end());
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    out.replace(it->range.start, it->range.end - it->range.start, it->content_text());
  }
  return out;
}

TEST(SpaceStatements, NotebookCellsAreNeverCrossed) {
  struct Case {
    const char* name;
    std::string text;
    source::CellBoundaries cells;  // without the text's end
    std::string expected;
  };
  const Case cases[] = {
      // Cell 0 "import os\n" + separator; cell 1 "def f():\n    pass\n" + separator.
      {"statements in two cells", "import os\n\ndef f():\n    pass\n\n", {0, 11},
       "import os\n\ndef f():\n    pass\n\n"},
      {"a gap inside one cell is spaced", "import os\ndef f():\n    pass\n\n", {0},
       "import os\n\n\ndef f():\n    pass\n\n"},
      // Cell 0 "# header\n" + separator; cell 1 "import os\n" + separator.
      {"a header comment in an earlier cell", "# header\n\nimport os\n\n", {0, 10}, "# header\n\nimport os\n\n"},
      // Cell 0 "x = 1\n" + separator; cell 1 "\n\ny = 2\n" + separator: the blank lines at the
      // start of a later cell are no gap of this cell.
      {"blank lines opening a later cell", "x = 1\n\n\n\ny = 2\n\n", {0, 7}, "x = 1\n\n\n\ny = 2\n\n"},
      // The blank lines at the start of the first statement's cell go.
      {"blank lines opening the first cell", "\n\nx = 1\n\n", {0}, "x = 1\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parsed(c.text, c.cells);
    EXPECT_EQ(spaced(ctx), c.expected);
  }
}

TEST(SpaceStatements, GapsKeepTheFilesLineEnding) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"crlf", "import os\r\nx = 1\r\ndef f():\r\n    pass\r\n", "import os\r\n\r\nx = 1\r\n\r\n\r\ndef f():\r\n    pass\r\n"},
      {"cr", "import os\rx = 1\r", "import os\r\rx = 1\r"},
      {"mixed run counted once per break", "import os\r\n\nx = 1\n", "import os\r\n\nx = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spaced(parsed(c.text)), c.expected);
  }
}

TEST(SpaceStatements, ImportGroupsFollowTheSettings) {
  const std::string text = "import os\nimport pkg\n";
  EXPECT_EQ(spaced(parsed(text), {.first_party = {"pkg"}, .group_imports = true}), "import os\n\nimport pkg\n");
  EXPECT_EQ(spaced(parsed(text), {.first_party = {"pkg"}, .group_imports = false}), text);
  EXPECT_EQ(spaced(parsed(text), {.first_party = {}, .group_imports = true}), text);
}

TEST(SpaceStatements, SetBlankLinesLeavesBackslashLinesAlone) {
  struct Case {
    const char* name;
    std::string text;
    const char* at;  // the line start the gap ends at
    uint32_t count;
    bool edits;
  };
  const Case cases[] = {
      {"plain gap", "x = 1\n\ny = 2\n", "y = 2", 3, true},
      {"count already met", "x = 1\n\ny = 2\n", "y = 2", 2, false},
      {"line continued by a backslash", "x = 1 + \\\n2\n", "2\n", 2, false},
      {"run opening after a backslash", "x = 1 \\\n\ny = 2\n", "y = 2", 1, false},
      {"form feed in the run", "x = 1\n\f\ny = 2\n", "y = 2", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parsed(c.text);
    SpaceStatementsSettings settings;
    SpacingState state{ctx, settings, {}};
    set_blank_lines(state, static_cast<uint32_t>(c.text.find(c.at)), c.count);
    EXPECT_EQ(!state.edits.empty(), c.edits);
  }
}

}  // namespace
}  // namespace velin::rules::space_statements

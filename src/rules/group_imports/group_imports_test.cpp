#include "rules/group_imports/group_imports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/source_context.h"

namespace velin::rules::group_imports {
namespace {

source::SourceContext parsed(std::string text, source::CellBoundaries cells = {}) {
  auto ctx = source::parse_source(std::move(text), "case.py", source::SourceKind::kPython, std::move(cells));
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

std::vector<diagnostics::Fix> rewrite(const source::SourceContext& ctx, std::vector<std::string> first_party = {}) {
  return GroupImports(GroupImportsSettings{.first_party = std::move(first_party)}).rewrite(ctx);
}

TEST(GroupImports, NotebookCellsNeverExchangeImports) {
  // Cell 1: "from a import b\n" + separator; cell 2: "import c\nimport d\n" + separator.
  const std::string text = "from a import b\n\nimport c\nfrom e import f\nimport d\n\n";
  source::SourceContext ctx = parsed(text, {0, 17, static_cast<uint32_t>(text.size())});
  std::vector<diagnostics::Fix> fixes = rewrite(ctx);
  ASSERT_EQ(fixes.size(), 1u);
  ASSERT_EQ(fixes[0].edits.size(), 1u);
  EXPECT_GE(fixes[0].edits[0].range.start, 17u);

  source::SourceContext plain = parsed("from a import b\nimport c\n");
  EXPECT_EQ(rewrite(plain).size(), 1u);
  EXPECT_TRUE(rewrite(plain, {"c"}).empty());  // first-party `c` is local: already in order
}

// Each run of imports gets one edit of its own, narrowed to what changes. (Imports after other code
// keep their place, so the second run here is a function's.)
TEST(GroupImports, OneNarrowedEditPerRun) {
  source::SourceContext ctx = parsed(
      "from a import b\n"
      "import c\n"
      "def g():\n"
      "    from d import e\n"
      "    import f\n");
  std::vector<diagnostics::Fix> fixes = rewrite(ctx);
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_LT(fixes[0].edits[0].range.end, fixes[1].edits[0].range.start);
}

}  // namespace
}  // namespace velin::rules::group_imports

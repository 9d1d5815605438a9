// The "rewraps" analysis: which docstrings get an element, the lines and budgets it records, the
// removable padding of entry heads, and the keyed facet.
#include "rule_primitives/rewrap/walk.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::rewrap {
namespace {

using source::reparse::testing::parse_or_die;

// Only the two widths differ from the defaults, so the `stranding` settings that
// `build_docstring_rewraps` reads stay as constructed.
rules::WrapDocstringsSettings settings_of(size_t description, size_t section) {
  rules::WrapDocstringsSettings s;
  s.description_width = description;
  s.section_width = section;
  return s;
}

// The edit's range counts bytes from the start of the file, not of the docstring, so `text` must
// be the very source the rewrap was built from. A rewrap without an edit leaves it unchanged.
std::string applied(std::string text, const DocstringRewrap& rewrap) {
  if (!rewrap.edit) return text;
  const edit::Edit& e = *rewrap.edit;
  text.replace(e.range.start, e.range.length(), e.content_text());
  return text;
}

TEST(BuildDocstringRewraps, RecordsEveryLineAndItsBudget) {
  const std::string text =
      "def f(abc):\n"
      "    \"\"\"\n"
      "    Do the\n"
      "    thing.\n"
      "\n"
      "    Args:\n"
      "        abc (int): a b c\n"
      "    \"\"\"\n";
  const source::SourceContext ctx = parse_or_die(text);
  const RewrapsAnalysis analysis = build_docstring_rewraps(settings_of(76, 60), ctx);
  ASSERT_EQ(analysis.rewraps.size(), 1u);
  const DocstringRewrap& r = analysis.rewraps[0];
  // Starts are offsets into the original source: the first two lines take 12 and 8 bytes, so the
  // content begins at 20, and "    Do the\n" adds 11 to give 31. Both source lines of the
  // paragraph keep an element although they merge into one. The entry at 53 gets the description
  // budget of 76, not the section budget of 60, while the blank line, the header and the closing
  // line have none.
  const std::vector<RewrapLine> expected = {{20, 76}, {31, 76}, {42, std::nullopt}, {43, std::nullopt},
                                            {53, 76}, {78, std::nullopt}};
  EXPECT_EQ(r.lines, expected);
  EXPECT_EQ(applied(text, r),
            "def f(abc):\n"
            "    \"\"\"\n"
            "    Do the thing.\n"
            "\n"
            "    Args:\n"
            "        abc (int): a b c\n"
            "    \"\"\"\n");
}

TEST(BuildDocstringRewraps, OnlyFramedDocstringsQualify) {
  struct Case {
    const char* name;
    std::string text;
    size_t elements;
  };
  // An element needs a body that opens with the file's line ending and holds a second one. With a
  // single line ending, nothing is left to split content from the closing line. The last case
  // counts 3 although each docstring holds one short line: an element is recorded even when there
  // is nothing to change.
  const Case cases[] = {
      {"text after the opening quotes", "def f():\n    \"\"\"Do\n    it.\n    \"\"\"\n", 0},
      {"a single line ending", "def f():\n    \"\"\"\n    \"\"\"\n", 0},
      {"one line", "def f():\n    \"\"\"Do it.\"\"\"\n", 0},
      {"a lone carriage return inside a line-feed file", "def f():\n    \"\"\"\n    a\rb\n    \"\"\"\n", 0},
      {"implicitly concatenated", "def f():\n    \"\"\"\n    a\n    \"\"\" \"x\"\n", 0},
      {"module, class and nested function", "\"\"\"\nm\n\"\"\"\nclass C:\n    \"\"\"\n    c\n    \"\"\"\n"
       "    def g(self):\n        \"\"\"\n        g\n        \"\"\"\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parse_or_die(c.text);
    EXPECT_EQ(build_docstring_rewraps(settings_of(76, 76), ctx).rewraps.size(), c.elements);
  }
}

TEST(RewrapDocstring, RemovablePaddingNarrowsTheHangingIndentation) {
  // The entry head "abc (int)   : " (14 characters) at indentation 8 loses 3 columns to
  // strip-stranded-padding: its first line is budgeted as a 19-column prefix and the
  // description's later lines hang at 19 spaces.
  const std::string text =
      "def f(abc):\n"
      "    \"\"\"\n"
      "    Args:\n"
      "        abc (int)   : aaaa bbbb cccc dd\n"
      "    \"\"\"\n";
  const source::SourceContext ctx = parse_or_die(text);
  // The match starts at the first of the three spaces before the colon, so the deletion covers
  // just the padding and leaves the colon.
  const uint32_t padding = static_cast<uint32_t>(text.find("   :"));
  const std::vector<edit::Edit> stranded = {edit::Edit::deletion(syntax::TextRange(padding, padding + 3))};
  const uint32_t body = static_cast<uint32_t>(text.find("\"\"\"") + 3);
  const uint32_t end = static_cast<uint32_t>(text.rfind("\"\"\""));
  // The body lies between the quotes, but its start and end remain file offsets, because the walk
  // compares them with the padding edit's range.
  const docstring::DocstringBody b{std::string_view(text).substr(body, end - body), body, end, false};
  // Calling `rewrap_docstring` directly lets the test choose the padding edits, which
  // `build_docstring_rewraps` would otherwise derive from the settings.
  const std::optional<DocstringRewrap> r = rewrap_docstring(b, settings_of(30, 30), ctx, stranded);
  ASSERT_TRUE(r.has_value());
  // The padding is still in the output: the edit only affects the budget. 30 - 19 leaves 11
  // columns, enough for "aaaa bbbb" (9) but not for "cccc" as well (14).
  EXPECT_EQ(applied(text, *r),
            "def f(abc):\n"
            "    \"\"\"\n"
            "    Args:\n"
            "        abc (int)   : aaaa bbbb\n"
            "                   cccc dd\n"
            "    \"\"\"\n");
  // Without the padding edit the prefix is 22 columns and the hanging indentation 22 spaces.
  const std::optional<DocstringRewrap> plain = rewrap_docstring(b, settings_of(30, 30), ctx, {});
  ASSERT_TRUE(plain.has_value());
  // 30 - 22 leaves 8 columns, so "aaaa bbbb" (9) must break, while "cccc dd" (7) still fits.
  EXPECT_EQ(applied(text, *plain),
            "def f(abc):\n"
            "    \"\"\"\n"
            "    Args:\n"
            "        abc (int)   : aaaa\n"
            "                      bbbb\n"
            "                      cccc dd\n"
            "    \"\"\"\n");
}

TEST(CarriedRewraps, SharedForEqualSettingsOnly) {
  const source::SourceContext ctx = parse_or_die("def f():\n    \"\"\"\n    a\n    b\n    \"\"\"\n");
  const auto first = carried_rewraps(ctx, settings_of(76, 76));
  const auto again = carried_rewraps(ctx, settings_of(76, 76));
  // The indentation of 4 columns already exceeds the width of 3, leaving no budget, yet a line
  // still takes one word.
  const auto other = carried_rewraps(ctx, settings_of(3, 76));
  EXPECT_TRUE(first.from_slot);
  EXPECT_TRUE(again.from_slot);
  // The same address shows that the second call reused the analysis, not merely built an equal
  // one.
  EXPECT_EQ(first.analysis.get(), again.analysis.get());
  EXPECT_FALSE(other.from_slot);
  ASSERT_EQ(first->rewraps.size(), 1u);
  ASSERT_EQ(other->rewraps.size(), 1u);
  EXPECT_TRUE(first->rewraps[0].edit.has_value());  // "a b" on one line
  EXPECT_FALSE(other->rewraps[0].edit.has_value());  // a width of 3 keeps one word a line
}

}  // namespace
}  // namespace velin::primitives::rewrap

#include "primitives/edit/edit_widths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velin::primitives::edit {
namespace {

source::SourceContext parsed_context(std::string text) {
  auto ctx = source::parse_source(std::move(text), "<source>", source::SourceKind::kPython, {});
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

TEST(EditWidths, WidthRemovedByEdits) {
  //                        0123456789012345
  const std::string text = "x = foo(a,  b)\n";
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    uint32_t a, b;
    int64_t expected;
  };
  const Case cases[] = {
      {"no edits", {}, 0, 14, 0},
      {"deletion inside", {Edit::deletion(TextRange(10, 11))}, 0, 14, 1},
      {"replacement narrows", {Edit::replacement(TextRange(4, 7), "f")}, 0, 14, 2},
      {"insertion widens", {Edit::insertion(8, "  ")}, 0, 14, -2},
      {"insertion at a is left out", {Edit::insertion(4, "zz")}, 4, 14, 0},
      {"insertion at b is left out", {Edit::insertion(14, "zz")}, 4, 14, 0},
      {"edit reaching past b is left out", {Edit::deletion(TextRange(12, 15))}, 0, 14, 0},
      {"edit before a is left out", {Edit::deletion(TextRange(0, 2))}, 2, 14, 0},
      {"wide replacement", {Edit::replacement(TextRange(8, 9), "\xE4\xB8\xAD")}, 0, 14, -1},
      {"overlapping second edit is skipped",
       {Edit::deletion(TextRange(4, 8)), Edit::deletion(TextRange(6, 9))}, 0, 14, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(width_removed_by_edits(text, c.edits, c.a, c.b), c.expected);
  }
}

TEST(EditWidths, SpanWidthAfterEdits) {
  const std::string text = "abcdef\n";
  std::vector<Edit> shrink = {Edit::deletion(TextRange(1, 5))};
  EXPECT_EQ(source_span_width_after_edits(text, shrink, 0, 6), 2u);
  std::vector<Edit> grow = {Edit::replacement(TextRange(1, 2), "xyz")};
  EXPECT_EQ(source_span_width_after_edits(text, grow, 0, 6), 8u);
  std::vector<Edit> all = {Edit::deletion(TextRange(0, 6))};
  EXPECT_EQ(source_span_width_after_edits(text, all, 0, 6), 0u);
}

TEST(EditWidths, EditedLinesFit) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t start, end;
    std::vector<Edit> edits;
    size_t budget;
    bool expected;
  };
  const Case cases[] = {
      {"empty text", "", 0, 0, {}, 0, true},
      {"fits", "abc\ndef\n", 0, 5, {}, 3, true},
      {"second line too wide", "abc\ndefg\n", 0, 5, {}, 3, false},
      {"edit makes it fit", "abc\ndefg\n", 0, 5, {Edit::deletion(TextRange(4, 5))}, 3, true},
      {"edit makes it too wide", "abc\nd\n", 0, 4, {Edit::insertion(1, "xx")}, 3, false},
      {"edit splits a line", "abcdef\n", 0, 3, {Edit::insertion(3, "\r\n")}, 3, true},
      {"lines outside the range do not count", "abcdef\nab\n", 7, 8, {}, 2, true},
      {"crlf", "ab\r\ncd\r\n", 0, 5, {}, 2, true},
      {"wide characters", "\xE4\xB8\xAD\xE6\x96\x87\n", 0, 1, {}, 3, false},
      {"tab counts one", "\tab\n", 0, 1, {}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edited_lines_fit(c.text, c.start, c.end, c.edits, c.budget), c.expected);
  }
}

TEST(EditWidths, OverTheModel) {
  source::SourceContext ctx = parsed_context("x = foo(a,  b)\n");
  std::vector<Edit> edits = {Edit::deletion(TextRange(10, 11))};
  EXPECT_EQ(width_removed_by_edits(ctx, edits, 0, 14), 1);
  EXPECT_EQ(source_span_width_after_edits(ctx, edits, 0, 14), 13u);
  EXPECT_TRUE(edited_lines_fit(ctx, 0, 14, edits, 13));
  EXPECT_FALSE(edited_lines_fit(ctx, 0, 14, {}, 13));
}

}  // namespace
}  // namespace velin::primitives::edit

#include "primitives/slots/slots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace velin::primitives::slots {
namespace {

using edit::Edit;

source::SourceContext context_of(std::string text) {
  auto parsed = source::parse_source(std::move(text), "t.py", source::SourceKind::kPython, {});
  if (!parsed) {
    ADD_FAILURE() << "fixture does not parse: " << parsed.error().message;
    std::abort();
  }
  return std::move(parsed).value();
}

uint32_t at(const source::SourceContext& context, std::string_view needle) {
  return static_cast<uint32_t>(context.text().find(needle));
}

ColumnSlot slot(int64_t shift, uint32_t start, uint32_t end) { return ColumnSlot{shift, 0, TextRange(start, end)}; }

TEST(ShiftedColumn, CharactersMarksAndSlots) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view needle;  // the offset is the needle's first byte
    std::vector<ColumnSlot> slots;
    uint64_t expected;
  };
  const Case cases[] = {
      {"plain", "x = 1\n", "1", {}, 4},
      {"byte-order mark discounted once", "\xEF\xBB\xBFx = 1\n", "1", {}, 4},
      {"first character after the mark", "\xEF\xBB\xBFx = 1\n", "x", {}, 0},
      {"mark only on line 1", "\xEF\xBB\xBFx = 1\ny = 2\n", "2", {}, 4},
      {"wide character counts one", "s = '\xE5\xAD\x97' + t\n", "t\n", {}, 10},
      {"second line", "x = 1\nlonger = 2\n", "2", {}, 9},
      {"slot shifts at its start", "x = 1\n", "1", {slot(3, 4, 5)}, 7},
      {"no shift at its end", "x = 12\n", "2", {slot(3, 4, 5)}, 5},
      {"no slot before", "x = 1\n", "x", {slot(3, 4, 5)}, 0},
      {"last slot starting before wins", "x = 1, 2\n", "2", {slot(1, 0, 2), slot(5, 6, 8)}, 12},
      {"negative shift floors at zero", "x = 1\n", "1", {slot(-10, 0, 6)}, 0},
      {"overflow saturates", "x = 1\n", "1", {slot(std::numeric_limits<int64_t>::max(), 0, 6)},
       static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext context = context_of(c.text);
    EXPECT_EQ(shifted_column(c.slots, context, at(context, c.needle)), c.expected);
  }
}

TEST(ShiftedColumn, AfterEdits) {
  const source::SourceContext context = context_of("x = call(a, b)\n");
  const uint32_t b = at(context, "b)");
  const std::vector<ColumnSlot> slots = {slot(2, b, b + 1)};
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    uint64_t expected;
  };
  const Case cases[] = {
      {"no edits: the shift applies", {}, 22},
      {"an edit without a line break", {Edit::replacement(TextRange(4, 8), "f")}, 22},
      {"an inserted line break before the offset", {Edit::insertion(b, "\n    ")}, 20},
      {"an inserted carriage return", {Edit::insertion(at(context, "a"), "\r")}, 20},
      {"a line break after the offset does not count", {Edit::insertion(b + 1, "\n")}, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shifted_column_after_edits(slots, context, c.edits, b, 20), c.expected);
  }
  // Without a slot, only the caller's column; a negative shift saturates at 0.
  EXPECT_EQ(shifted_column_after_edits({}, context, {}, b, 20), 20u);
  const std::vector<ColumnSlot> pull = {slot(-30, b, b + 1)};
  EXPECT_EQ(shifted_column_after_edits(pull, context, {}, b, 20), 0u);
}

TEST(ShiftedColumn, AfterEditsOnTheMarkedFirstLine) {
  const source::SourceContext context = context_of("\xEF\xBB\xBFx = (1)\n");
  const uint32_t one = at(context, "1");
  const std::vector<ColumnSlot> slots = {slot(1, one, one + 1)};
  // The line's text starts after the mark: a line break inserted there lies before the offset.
  EXPECT_EQ(shifted_column_after_edits(slots, context, std::vector<Edit>{Edit::insertion(3, "\n")}, one, 5), 5u);
  EXPECT_EQ(shifted_column_after_edits(slots, context, {}, one, 5), 6u);
}

TEST(CoveringStatementRange, FallsBackToTheWholeText) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view needle;  // the range is the needle
    std::string_view expected;  // the covering statement's text; "" for the whole text
  };
  const Case cases[] = {
      {"empty module", "", "", ""},
      {"between two statements", "x = 1\n\ny = 2\n", "\n\n", ""},
      {"inside a simple statement", "x = 1\ny = 2\n", "2", "y = 2"},
      {"inside a nested body", "def f():\n    z = 3\n", "3", "z = 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext context = context_of(c.text);
    const uint32_t start = at(context, c.needle);
    const TextRange got = covering_statement_range(context, TextRange(start, start + static_cast<uint32_t>(c.needle.size())));
    if (c.expected.empty()) {
      EXPECT_EQ(got, TextRange(0, static_cast<uint32_t>(c.text.size())));
    } else {
      EXPECT_EQ(got, TextRange(at(context, c.expected), at(context, c.expected) + static_cast<uint32_t>(c.expected.size())));
    }
  }
}

TEST(RangeTexts, ViewsInOrder) {
  const source::SourceContext context = context_of("alpha = beta\n");
  const std::vector<TextRange> ranges = {TextRange(8, 12), TextRange(0, 5), TextRange(6, 6)};
  const std::vector<std::string_view> expected = {"beta", "alpha", ""};
  EXPECT_EQ(range_texts(context, ranges), expected);
}

}  // namespace
}  // namespace velin::primitives::slots

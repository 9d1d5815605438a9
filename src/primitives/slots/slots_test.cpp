/*
 * Checks the covering-statement lookup and the range views on small Python sources, each parsed
 * into a context that outlives its results.
 */
#include "primitives/slots/slots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velin::primitives::slots {
namespace {

source::SourceContext context_of(std::string text) {
  auto parsed = source::parse_source(std::move(text), "t.py", source::SourceKind::kPython, {});
  if (!parsed) {
    ADD_FAILURE() << "fixture does not parse: " << parsed.error().message;
    // Recording the failure does not leave the function, and without a context there is nothing to
    // return.
    std::abort();
  }
  return std::move(parsed).value();
}

uint32_t at(const source::SourceContext& context, std::string_view needle) {
  // The first match counts, so a needle must not occur earlier than the place a case means; an
  // empty needle gives 0.
  return static_cast<uint32_t>(context.text().find(needle));
}

TEST(CoveringStatementRange, FallsBackToTheWholeText) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view needle;  // the range is the needle
    std::string_view expected;  // the covering statement's text; "" for the whole text
  };
  // The blank range between the two statements is 5..7, which neither covers, so the whole text,
  // 0..13, is expected; in the nested body the assignment wins over the enclosing `def`.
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
  // The ranges are out of source order and end with an empty one: the result must follow the list
  // and keep the empty view.
  const std::vector<TextRange> ranges = {TextRange(8, 12), TextRange(0, 5), TextRange(6, 6)};
  const std::vector<std::string_view> expected = {"beta", "alpha", ""};
  EXPECT_EQ(range_texts(context, ranges), expected);
}

}  // namespace
}  // namespace velin::primitives::slots

/*
 * Runs whole-list reordering on small assignments and compares the resulting source, then checks
 * rendering and gap detection on hand-made blocks. `reordered` parses a source, passes the members
 * found by `elements` to `reorder_string_list` and splices the answer back in. An unchanged
 * rendering returns the source as given, so the cases that must be left alone list the same text
 * twice.
 */
#include "primitives/orderer/separated.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/source_context.h"
#include "source/testing/parsed_context.h"

namespace velin::primitives::orderer {
namespace {

using namespace syntax;

using source::testing::parsed_context;

/// The elements of the first list or tuple display assigned by the module's first statement.
std::span<Expr* const> elements(const source::SourceContext& context) {
  const Expr& value = *context.module().body[0]->as<StmtAssign>().value;
  const auto& elts = value.is<ExprList>() ? value.as<ExprList>().elts : value.as<ExprTuple>().elts;
  // The span points into the syntax tree of `context`, so the context must outlive it; `reordered`
  // keeps it in a local variable for that reason.
  return {elts.items, elts.size()};
}

/// The text after the list's reordering (the source itself when unchanged).
std::string reordered(const std::string& source, std::span<const edit::Edit> pending = {}) {
  source::SourceContext context = parsed_context(source);
  SpanRendering rendering = reorder_string_list(context, elements(context), pending);
  if (rendering.unchanged()) return source;
  std::string out = source;
  // The range counts offsets in the original source, which `out` still matches because this is the
  // only replacement.
  out.replace(rendering.range.start, rendering.range.length(), rendering.text.text());
  return out;
}

TEST(OrdererSeparated, ReorderStringList) {
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
  };
  // Reordered cases rewrite the joints between members, so the blank line between 'b' and 'a'
  // disappears. In the tuple case the unquoted `name` has no string value and holds slot 1 while
  // 'c' and 'a' swap around it.
  const Case cases[] = {
      {"trailing comma", "__all__ = [\n    \"b\",\n    \"a\",\n]\n", "__all__ = [\n    \"a\",\n    \"b\",\n]\n"},
      {"no trailing comma", "__all__ = [\n    \"b\",\n    \"a\"\n]\n", "__all__ = [\n    \"a\",\n    \"b\"\n]\n"},
      {"a trailing comment keeps its blanks", "x = [\n    'b',  # bee\n    'a',\n]\n",
       "x = [\n    'a',\n    'b',  # bee\n]\n"},
      {"a comment above travels", "x = [\n    'b',\n    # about a\n    'a',\n]\n",
       "x = [\n    # about a\n    'a',\n    'b',\n]\n"},
      {"a blank line between members goes", "x = [\n    'b',\n\n    'a',\n]\n", "x = [\n    'a',\n    'b',\n]\n"},
      {"a comment before the comma", "x = [\n    'b'  # bee\n    ,\n    'a',\n]\n",
       "x = [\n    'b'  # bee\n    ,\n    'a',\n]\n"},
      {"a name keeps its slot", "x = (\n    'c',\n    name,\n    'a',\n)\n", "x = (\n    'a',\n    name,\n    'c',\n)\n"},
      {"already in order", "x = [\n    'a',\n    'b',\n]\n", "x = [\n    'a',\n    'b',\n]\n"},
      {"quoting does not decide", "x = [\n    \"b\",\n    'a',\n]\n", "x = [\n    'a',\n    \"b\",\n]\n"},
      // Left alone.
      {"a comment set off by a blank line", "x = [\n    'b',\n\n    # gap\n\n    'a',\n]\n",
       "x = [\n    'b',\n\n    # gap\n\n    'a',\n]\n"},
      {"the first member after the bracket", "x = ['b',\n     'a']\n", "x = ['b',\n     'a']\n"},
      {"two members on one line", "x = [\n    'c', 'b',\n    'a',\n]\n", "x = [\n    'c', 'b',\n    'a',\n]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reordered(c.source), c.expected);
  }
}

TEST(OrdererSeparated, PendingEditsAndCrLf) {
  const std::string source = "x = [\r\n    'a',\r\n    'b',\r\n]\r\n";
  // Offset `at` is the opening quote, so the edit replaces just the letter b and leaves both
  // quotes.
  const auto at = static_cast<uint32_t>(source.find("'b'"));
  const edit::Edit pending = edit::Edit::replacement(TextRange(at + 1, at + 2), "0");
  // The order is already a, b, so it is the edit that forces rendering. '0' stays second although
  // it sorts before 'a', because the parsed value is still 'b'. The joints must use the source's
  // CRLF.
  EXPECT_EQ(reordered(source, std::span(&pending, 1)), "x = [\r\n    'a',\r\n    '0',\r\n]\r\n");
}

TEST(OrdererSeparated, RenderSeparatedList) {
  // Blocks "AA,", "B  # c" (no comma, a trailing comment) with the members ending at 2 and 5.
  const std::string text = "AA,\nB  # c";
  const std::vector<uint32_t> ends = {2, 5};
  // Block end minus member end gives the tail: 3 - 2 is the comma of AA, and 10 - 5 is the five
  // characters `  # c`.
  const std::vector<Block> blocks = {{0, 3}, {4, 10}};
  const std::vector<edit::SpanText> texts = {edit::SpanText::view("AA,"), edit::SpanText::view("B  # c")};
  const std::vector<size_t> blank = {0};
  // B gains a comma before its blanks because it no longer comes last.
  EXPECT_EQ(render_separated_list("\n", ends, blocks, texts, BlockOrder{1, 0}, {}, true), "B,  # c\nAA,");
  // Slot 0 is listed as blank, so a second line ending follows it. Without a trailing comma AA
  // loses the one it had in the source.
  EXPECT_EQ(render_separated_list("\n", ends, blocks, texts, BlockOrder{1, 0}, blank, false), "B,  # c\n\nAA");
  EXPECT_TRUE(gaps_hold_only_blanks(text, blocks));
  // The gap runs from offset 2 to 5 and holds the `#` between two line breaks, a comment that
  // rendering would drop.
  EXPECT_FALSE(gaps_hold_only_blanks("A,\n#\nB", std::vector<Block>{{0, 2}, {5, 6}}));
}

}  // namespace
}  // namespace velin::primitives::orderer

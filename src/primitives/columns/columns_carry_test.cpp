// The carry of the "columns" analysis across an incremental reparse, into the seed slot.
#include "primitives/columns/columns_carry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::columns {
namespace {

using edit::Edit;
using source::SourceContext;
namespace testing = source::reparse::testing;

std::vector<RemeasureSpan> remap(source::Statements top_level, TextRange scope, std::span<const TextRange> windows,
                                 std::span<const ReservedRow>) {
  std::vector<RemeasureSpan> out;
  for (const syntax::Stmt* s : top_level) {
    for (TextRange w : windows) {
      if (s->range.overlaps(w)) out.push_back({scope, s->range});
    }
  }
  return out;
}

struct FakeColumns : ColumnsFacet<FakeColumns, int, &remap> {};

TEST(Carry, ColumnsSeedMapsEntriesOrGivesUp) {
  const std::string text = "a = 1\nb = 2\nc = 3\n";
  struct Case {
    const char* name;
    ReservedRow row;
    bool carried;
  };
  const Case cases[] = {
      {"fresh row after the edit moves", {{12, 17}, {0, 18}, true, false}, true},
      {"row whose range starts inside the edit", {{7, 9}, {12, 17}, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = testing::parse_or_die(text);
    FakeColumns analysis;
    analysis.buffer = 1;
    analysis.rows.push_back(c.row);
    analysis.slots.push_back({2, 0, c.row.range});
    source::put_facet<FakeColumns>(old, 1, std::move(analysis));
    auto got = testing::reparse_with_edits(std::move(old), std::vector<Edit>{Edit::replacement({6, 9}, "bb = ")});
    ASSERT_TRUE(got);
    source::FacetView<ColumnsSeed<int>> seed = source::peek_facet<ColumnsSeed<int>>(*got);
    EXPECT_FALSE(source::peek_facet<FakeColumns>(*got));
    ASSERT_EQ(seed.analysis != nullptr, c.carried);
    if (seed) {
      const CarriedColumns& form = *seed.analysis;
      EXPECT_EQ(*seed.key(), 1);
      EXPECT_EQ(form.analysis.buffer, 1u);
      ASSERT_EQ(form.analysis.rows.size(), 1u);
      EXPECT_EQ(form.analysis.rows[0].range, TextRange(14, 19));
      EXPECT_EQ(form.analysis.rows[0].suite, TextRange(0, 20));
      EXPECT_TRUE(form.analysis.rows[0].fresh);
      EXPECT_EQ(form.analysis.slots[0].range, TextRange(14, 19));
      EXPECT_EQ(form.windows, (std::vector<TextRange>{TextRange(6, 14)}));
    }
  }
}

}  // namespace
}  // namespace velin::primitives::columns

namespace velin::primitives::columns {
namespace {

/// The windows `remap_reservations_after_edit` gives `text` for one edited range, as the texts
/// of (enclosing range, window).
std::vector<std::pair<std::string, std::string>> remapped(const std::string& text, std::vector<TextRange> edited,
                                                          std::vector<ReservedRow> rows) {
  SourceContext ctx = testing::parse_or_die(text);
  std::vector<std::pair<std::string, std::string>> out;
  const TextRange whole(0, static_cast<uint32_t>(text.size()));
  for (const RemeasureSpan& s :
       remap_reservations_after_edit(source::statements_of(ctx.module().body), whole, edited, rows)) {
    out.emplace_back(s.scope == whole ? "<module>" : text.substr(s.scope.start, s.scope.length()),
                     text.substr(s.span.start, s.span.length()));
  }
  return out;
}

TEST(RemapReservations, DirtyBlocks) {
  using Blocks = std::vector<std::pair<std::string, std::string>>;
  const std::string five = "a = 1\nbb = 2\nc = 3\nd = 4\ne = 5\nf(x)\ng(y)\n";
  const TextRange whole(0, static_cast<uint32_t>(five.size()));
  const ReservedRow run{{0, 27}, whole, true, false};  // statements 1-5
  EXPECT_EQ(remapped(five, {{7, 8}}, {run}), (Blocks{{"<module>", "a = 1\nbb = 2\nc = 3\nd = 4\ne = 5"}}))
      << "the carried run straddles both edges";
  EXPECT_EQ(remapped(five, {{7, 8}}, {}), (Blocks{{"<module>", "a = 1\nbb = 2\nc = 3"}})) << "no carried rows";
  EXPECT_EQ(remapped(five, {{0, 1}}, {}), (Blocks{{"<module>", "a = 1\nbb = 2"}})) << "the block's first statement";
  EXPECT_EQ(remapped(five, {{6, 6}, {12, 12}}, {}), (Blocks{{"<module>", "a = 1\nbb = 2\nc = 3\nd = 4"}}))
      << "insertions at a statement's edges lie between statements: both sides are touched";
  EXPECT_EQ(remapped(five, {{13, 13}}, {run}), (Blocks{{"<module>", "a = 1\nbb = 2\nc = 3\nd = 4\ne = 5"}}))
      << "a blank line between two rows of a carried run";
  EXPECT_EQ(remapped(five, {{30, 31}}, {}), (Blocks{{"<module>", "d = 4\ne = 5\nf(x)\ng(y)"}}))
      << "the break between two statements";
  EXPECT_EQ(remapped(five, {{6, 7}, {8, 9}}, {}), (Blocks{{"<module>", "a = 1\nbb = 2\nc = 3"}}))
      << "two edits in one statement";

  const std::string nested = "x = 1\ndef f():\n    a = 1\n    b = 2\n    c = 3\ny = 2\n";
  const auto b = static_cast<uint32_t>(nested.find("b = 2"));
  EXPECT_EQ(remapped(nested, {{b, b + 1}}, {}),
            (Blocks{{"<module>", nested.substr(0, nested.size() - 1)},
                    {"def f():\n    a = 1\n    b = 2\n    c = 3", "a = 1\n    b = 2\n    c = 3"}}))
      << "an edit in a function body";
  // Comments and blank lines lexed anew between statements of a body touch both neighbours,
  // though no statement of the body overlaps them.
  const auto a_break = static_cast<uint32_t>(nested.find("\n    b"));
  EXPECT_EQ(remapped(nested, {{a_break + 1, b}}, {}),
            (Blocks{{"<module>", nested.substr(0, nested.size() - 1)},
                    {"def f():\n    a = 1\n    b = 2\n    c = 3", "a = 1\n    b = 2\n    c = 3"}}))
      << "a blank line between two statements of a body";
  const auto header_break = static_cast<uint32_t>(nested.find(":\n") + 1);
  EXPECT_EQ(remapped(nested, {{header_break, header_break + 1}}, {}),
            (Blocks{{"<module>", nested.substr(0, nested.size() - 1)},
                    {"def f():\n    a = 1\n    b = 2\n    c = 3", "a = 1\n    b = 2"}}))
      << "the break that ends a header";
  const auto def_at = static_cast<uint32_t>(nested.find("def"));
  EXPECT_EQ(remapped(nested, {{def_at, def_at}}, {}),
            (Blocks{{"<module>", nested.substr(0, nested.size() - 1)}}))
      << "a blank line before a compound statement leaves its body as it was";

  const std::string clauses = "if x:\n    a = 1\n    b = 2\nelse:\n    c = 3\n    d = 4\n";
  const auto else_at = static_cast<uint32_t>(clauses.find("else"));
  EXPECT_EQ(remapped(clauses, {{else_at, else_at}}, {}),
            (Blocks{{"<module>", clauses.substr(0, clauses.size() - 1)},
                    {clauses.substr(0, clauses.size() - 1), "c = 3\n    d = 4"}}))
      << "before a clause: the clause's first statement, not the last of the suite before it";
}

}  // namespace
}  // namespace velin::primitives::columns

// The carry of the "columns" analysis across an incremental reparse, into the seed slot.
#include "primitives/columns/columns_carry.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Passes itself as `Derived`, so `carry_before_splice` receives this very type, and takes a plain
// `int` as settings, which makes the key in the test below a bare number.
struct FakeColumns : ColumnsFacet<FakeColumns, int, &remap> {};

// Stores an analysis by hand, reparses with one edit and looks at the seed slot. The edit puts
// five bytes in place of [6, 9), so text after it moves by 2 and the length goes from 18 to 20.
TEST(Carry, ColumnsSeedMapsEntriesOrGivesUp) {
  const std::string text = "a = 1\nb = 2\nc = 3\n";
  struct Case {
    const char* name;
    ReservedRow row;
    bool carried;
  };
  // In the first case "c = 3" at [12, 17) lies past the edit and can be shifted. In the second the
  // suite lies past it too, but the range [7, 9) has no counterpart in the new text, and that one
  // range must sink the whole carry.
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
    // The slot reuses the row's range, so in the first case it has to move exactly as the row
    // does; its row index 0 names the single row.
    analysis.slots.push_back({2, 0, c.row.range});
    source::put_facet<FakeColumns>(old, 1, std::move(analysis));
    auto got = testing::reparse_with_edits(std::move(old), std::vector<Edit>{Edit::replacement({6, 9}, "bb = ")});
    ASSERT_TRUE(got);
    source::FacetView<ColumnsSeed<int>> seed = source::peek_facet<ColumnsSeed<int>>(*got);
    // The old analysis must be gone from its own slot in both cases: a successful carry shows up
    // only as the seed, a failed one leaves neither.
    EXPECT_FALSE(source::peek_facet<FakeColumns>(*got));
    ASSERT_EQ(seed.analysis != nullptr, c.carried);
    if (seed) {
      const CarriedColumns& form = *seed.analysis;
      // The settings key stored with the analysis travels with the seed, since the later build
      // compares settings before it starts from it.
      EXPECT_EQ(*seed.key(), 1);
      EXPECT_EQ(form.analysis.buffer, 1u);
      ASSERT_EQ(form.analysis.rows.size(), 1u);
      // 12 + 2 = 14 and 17 + 2 = 19. The suite starts before the edit and ends after it, so only
      // its end moves, from 18 to 20.
      EXPECT_EQ(form.analysis.rows[0].range, TextRange(14, 19));
      EXPECT_EQ(form.analysis.rows[0].suite, TextRange(0, 20));
      EXPECT_TRUE(form.analysis.rows[0].fresh);
      EXPECT_EQ(form.analysis.slots[0].range, TextRange(14, 19));
      // The window covers the whole edited line with its line break: [6, 12) in the old text, two
      // bytes longer in the new one.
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
  // Ranges become text so that a failure can be read directly. The sample texts end in a line
  // break, which no statement's range includes, so even a lone top-level statement differs from
  // `whole` and isn't labelled as the module.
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
  // The run ends at 27, the "=" of "e = 5", which starts at 25. It therefore reaches into the
  // fifth statement but not to "f(x)" at 31, and widening has to stop there.
  const ReservedRow run{{0, 27}, whole, true, false};  // statements 1-5
  EXPECT_EQ(remapped(five, {{7, 8}}, {run}), (Blocks{{"<module>", "a = 1\nbb = 2\nc = 3\nd = 4\ne = 5"}}))
      << "the carried run straddles both edges";
  EXPECT_EQ(remapped(five, {{7, 8}}, {}), (Blocks{{"<module>", "a = 1\nbb = 2\nc = 3"}})) << "no carried rows";
  EXPECT_EQ(remapped(five, {{0, 1}}, {}), (Blocks{{"<module>", "a = 1\nbb = 2"}})) << "the block's first statement";
  // The insertion at 6 touches a and bb, the one at 12 touches bb and c. The three form one run,
  // and one more statement after it gives d as the window's end.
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
  // Blocks come outermost first: the edit makes `def` touched in the module, with x and y around
  // it, and then the body is scanned with the function's range as its scope.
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
  // The break lies before the body's first statement, so only `a` is touched there, and the window
  // stops at its next neighbour, `b`.
  EXPECT_EQ(remapped(nested, {{header_break, header_break + 1}}, {}),
            (Blocks{{"<module>", nested.substr(0, nested.size() - 1)},
                    {"def f():\n    a = 1\n    b = 2\n    c = 3", "a = 1\n    b = 2"}}))
      << "the break that ends a header";
  const auto def_at = static_cast<uint32_t>(nested.find("def"));
  // An empty range at the start of `def` doesn't overlap it. The statement is touched only through
  // the gap before it, and such statements aren't descended into.
  EXPECT_EQ(remapped(nested, {{def_at, def_at}}, {}),
            (Blocks{{"<module>", nested.substr(0, nested.size() - 1)}}))
      << "a blank line before a compound statement leaves its body as it was";

  const std::string clauses = "if x:\n    a = 1\n    b = 2\nelse:\n    c = 3\n    d = 4\n";
  const auto else_at = static_cast<uint32_t>(clauses.find("else"));
  // The insertion at 26 comes after `b`, which ends at 25, so it falls in the gap that opens the
  // else suite. The first suite has no statement after that point and yields no window.
  EXPECT_EQ(remapped(clauses, {{else_at, else_at}}, {}),
            (Blocks{{"<module>", clauses.substr(0, clauses.size() - 1)},
                    {clauses.substr(0, clauses.size() - 1), "c = 3\n    d = 4"}}))
      << "before a clause: the clause's first statement, not the last of the suite before it";
}

}  // namespace
}  // namespace velin::primitives::columns

namespace velin::primitives::columns {
namespace {

/// The dirty blocks as a walk that asks every statement of every block finds them: the rule
/// `remap_reservations_after_edit` states, kept plain so that its answers can be checked.
class PlainRemap {
 public:
  // Both spans are borrowed, so the caller's vectors must outlive the walk.
  PlainRemap(std::span<const TextRange> edited, std::span<const ReservedRow> rows)
      : edited_(edited), rows_(rows) {}

  // Appends the windows of one block to `out`, each before those of the blocks nested in its
  // statements; the comparison with the real function depends on that order. `gap_start` is where
  // the space before the block's first statement begins, as no earlier sibling marks it.
  void block(source::Statements statements, TextRange scope, uint32_t gap_start) {
    const size_t n = statements.size();
    // Asking one range is enough because `edited_` is sorted without overlaps: if the first
    // candidate ends past the statement's start, any later one does too.
    auto in_gap_before = [&](size_t t) {
      const uint32_t begin = t > 0 ? statements[t - 1]->range.end : gap_start;
      // The first edited range starting at or after `begin` is the one asked.
      for (const TextRange& r : edited_) {
        if (r.start >= begin) return r.end <= statements[t]->range.start;
      }
      return false;
    };
    // A gap counts for the statements on both sides of it. Text after a block's last statement
    // belongs to no gap, so an edit there touches nothing in that block.
    auto is_touched = [&](size_t t) {
      return touched(*statements[t]) || in_gap_before(t) || (t + 1 < n && in_gap_before(t + 1));
    };
    // For neighbours in order, `end` is where the first stops and `begin` where the second starts,
    // so a row must reach into both. With a at [0, 5) and bb at [6, 12), the row [0, 13) does: 0 <
    // 5 and 6 < 13. The suite test keeps rows of other blocks from widening this one.
    auto straddles = [&](const syntax::Stmt& a, const syntax::Stmt& b) {
      const uint32_t begin = std::max(a.range.start, b.range.start);
      const uint32_t end = std::min(a.range.end, b.range.end);
      for (const ReservedRow& row : rows_) {
        if (row.fresh && row.suite == scope && row.range.start < end && begin < row.range.end) return true;
      }
      return false;
    };
    for (size_t i = 0; i < n;) {
      if (!is_touched(i)) {
        ++i;
        continue;
      }
      size_t c = i + 1;
      while (c < n && is_touched(c))
        ++c;
      size_t j = i > 0 ? i - 1 : 0;
      if (!rows_.empty() && i > 1) {
        while (j > 0 && straddles(*statements[j - 1], *statements[j]))
          --j;
      }
      // `c` is one past the run, already the statement after it, and is clamped when the run
      // reaches the block's end.
      size_t k = std::min(c, n - 1);
      if (!rows_.empty()) {
        while (k + 1 < n && straddles(*statements[k], *statements[k + 1]))
          ++k;
      }
      out.push_back({scope, TextRange(statements[j]->range.start, statements[k]->range.end)});
      // Only the touched run is descended into, not the neighbours or the statements added by
      // widening.
      for (size_t t = i; t < c; ++t) {
        const syntax::Stmt& statement = *statements[t];
        if (!touched(statement)) continue;
        if (statement.kind == syntax::StmtKind::kFunctionDef) {
          block(source::statements_of(statement.as<syntax::StmtFunctionDef>().body), statement.range,
                statement.range.start);
        } else if (statement.kind == syntax::StmtKind::kClassDef) {
          block(source::statements_of(statement.as<syntax::StmtClassDef>().body), statement.range,
                statement.range.start);
        } else {
          // The first suite's gap opens at the statement's start, so an edit in its header touches
          // the first statement inside. Later suites measure from the last statement seen, and an
          // empty suite leaves that mark in place.
          uint32_t suite_gap = statement.range.start;
          for (const source::Suite& suite : source::statement_suites(statement)) {
            block(suite.statements, statement.range, suite_gap);
            if (!suite.statements.empty()) suite_gap = suite.statements.back()->range.end;
          }
        }
      }
      i = c;
    }
  }

  std::vector<RemeasureSpan> out;

 private:
  // Both comparisons are strict, so an empty range touches a statement only from strictly inside
  // it; at either edge it is left to the gap test.
  bool touched(const syntax::Stmt& s) const {
    return std::any_of(edited_.begin(), edited_.end(),
                       [&](const TextRange& r) { return r.start < s.range.end && s.range.start < r.end; });
  }

  std::span<const TextRange> edited_;
  std::span<const ReservedRow> rows_;
};

// Runs the real function and the plain walk over the same edits and requires equal lists, order
// included.
TEST(RemapReservations, EveryEditedRangeAgreesWithThePlainWalk) {
  // Blocks long enough that most statements lie far from an edit, nested bodies and clauses,
  // blank lines and comments between statements, and statements sharing a line.
  const std::string text =
      "a = 1\nbb = 2\n\nc = 3; d = 4\n# note\ndef f():\n    x = 1\n    yy = 2\n\n    z = 3\n"
      "class K:\n    p = 1\n    q = 2\nif a:\n    m = 1\nelse:\n    n = 2\n    o = 3\ne = 5\nf(x)\ng = 6\n";
  SourceContext ctx = testing::parse_or_die(text);
  const source::Statements top = source::statements_of(ctx.module().body);
  const auto size = static_cast<uint32_t>(text.size());
  const TextRange whole(0, size);
  // Without rows no window is widened. In the second set the first row joins a and bb, the second
  // joins c and d, which share a line, and the third isn't `fresh` and must have no effect.
  const std::vector<ReservedRow> row_sets[] = {
      {},
      {{{0, 13}, whole, true, false}, {{15, 27}, whole, true, false}, {{0, 5}, whole, false, false}},
  };
  for (const std::vector<ReservedRow>& rows : row_sets) {
    // Every single edited range, empty or not, and every pair of two short ones.
    std::vector<std::vector<TextRange>> cases;
    for (uint32_t start = 0; start <= size; ++start) {
      for (uint32_t end = start; end <= size; ++end)
        cases.push_back({{start, end}});
    }
    // The two ranges are one byte long with at least one byte between them, which keeps them
    // sorted and apart as the function requires. Stepping `b` by 3 thins out the pairs.
    for (uint32_t a = 0; a + 2 <= size; ++a) {
      for (uint32_t b = a + 2; b + 1 <= size; b += 3)
        cases.push_back({{a, a + 1}, {b, b + 1}});
    }
    for (const std::vector<TextRange>& edited : cases) {
      PlainRemap plain(edited, rows);
      plain.block(top, whole, 0);
      ASSERT_EQ(remap_reservations_after_edit(top, whole, edited, rows), plain.out)
          << "edited " << edited[0].start << ".." << edited[0].end << " of " << edited.size();
    }
  }
}

}  // namespace
}  // namespace velin::primitives::columns

// The look-ahead analyses as keyed facets: "columns", "fstrings" and "stranded", with their build
// trace lines. The trace switch is read once per process, so this binary sets it before anything
// traces.
#include "rule_primitives/reserve/reservations.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reserve/moves.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::reserve {
namespace {

using source::SourceContext;
namespace testing = source::reparse::testing;

class TracedFacets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("VELIN_CARRY_TRACE", "", 1); }
};

/// The trace lines that name `facet`.
std::string lines_of(const std::string& trace, const std::string& facet) {
  std::string out;
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    std::string line = trace.substr(start, end - start + 1);
    if (line.find("\t" + facet + "\t") != std::string::npos || line.ends_with("\t" + facet + "\n")) out += line;
    start = end + 1;
  }
  return out;
}

bool is_empty(const ColumnsAnalysis& analysis) {
  return !analysis.buffer && analysis.rows.empty() && analysis.slots.empty() && analysis.gap_shifts.empty();
}

TEST_F(TracedFacets, ColumnsBuildOncePerModelForEqualReservations) {
  SourceContext model = testing::parse_or_die("a = 1\nbb = 2\n");
  const rules::Reservations aligned{.settings = rules::AlignSettings{.buffer = 1}};
  const rules::Reservations other{.settings = rules::AlignSettings{.buffer = 2}};

  ::testing::internal::CaptureStderr();
  source::FacetRef<ReservedColumns> first = carried_columns(model, aligned);
  source::FacetRef<ReservedColumns> again = carried_columns(model, rules::Reservations(aligned));
  EXPECT_EQ(lines_of(::testing::internal::GetCapturedStderr(), "columns"), "build\tcolumns\n");
  EXPECT_TRUE(first.from_slot);
  EXPECT_EQ(first.analysis, again.analysis);
  EXPECT_EQ(first->buffer, std::optional<uint64_t>(1));
  ASSERT_EQ(first->slots.size(), 2u);
  EXPECT_EQ(first->slots[0].shift, 1);  // `a` is padded to the width of `bb`

  // Another record builds again and does not take the slot.
  ::testing::internal::CaptureStderr();
  source::FacetRef<ReservedColumns> second = carried_columns(model, other);
  source::FacetRef<ReservedColumns> third = carried_columns(model, aligned);
  EXPECT_EQ(lines_of(::testing::internal::GetCapturedStderr(), "columns"), "build\tcolumns\n");
  EXPECT_FALSE(second.from_slot);
  EXPECT_EQ(second->buffer, std::optional<uint64_t>(2));
  EXPECT_TRUE(is_empty(*carried_columns(model, rules::Reservations{})));
  EXPECT_EQ(third.analysis, first.analysis);
  EXPECT_EQ(*source::peek_facet<ReservedColumns>(model).key(), aligned);
}

TEST_F(TracedFacets, PendingEditsAreBuiltOnceEach) {
  SourceContext model = testing::parse_or_die("x = '%s' % (a,)\ny  = 2\n");
  const rules::PreferFstringSettings fstrings{.code_line_length = 88, .percent = true, .str_format = true};
  const rules::Stranding on{.enabled = true};

  ::testing::internal::CaptureStderr();
  pending::PendingEdits edits = pending::pending_edits(model, fstrings, on);
  pending::PendingEdits again = pending::pending_edits(model, fstrings, on);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines_of(trace, "fstrings"), "build\tfstrings\n");
  EXPECT_EQ(lines_of(trace, "stranded"), "build\tstranded\n");
  EXPECT_EQ(edits.fstrings->edits, (std::vector<edit::Edit>{edit::Edit::replacement({4, 15}, "f'{a!s}'")}));
  EXPECT_TRUE(edits.stranded->edits.empty());
  EXPECT_EQ(edits.fstrings.analysis, again.fstrings.analysis);
  EXPECT_EQ(edits.stranded.analysis, again.stranded.analysis);
  EXPECT_FALSE(edits.forecast.borrows());
  EXPECT_EQ(std::vector<edit::Edit>(edits.forecast.edits().begin(), edits.forecast.edits().end()),
            edits.fstrings->edits);

  // Without conversions the forecast is the stranded list itself.
  SourceContext plain = testing::parse_or_die("y = 2\n");
  pending::PendingEdits none = pending::pending_edits(plain, fstrings, on);
  EXPECT_TRUE(none.fstrings->edits.empty());
  EXPECT_TRUE(none.forecast.borrows());
  EXPECT_EQ(none.forecast.edits().data(), none.stranded->edits.data());

  // Stranding off answers the empty list, built for that record.
  source::FacetRef<pending::StrandedAnalysis> off = pending::carried_stranded(model, rules::Stranding{});
  EXPECT_FALSE(off.from_slot);
  EXPECT_TRUE(off->edits.empty());
}

TEST_F(TracedFacets, TheStrandedAnalysisIsCarriedAcrossAReparse) {
  SourceContext model = testing::parse_or_die("a = 1\nb = 2\nc = 3\n");
  const rules::Stranding on{.enabled = true};
  (void)pending::carried_stranded(model, on);
  auto next = testing::reparse_with_edits(std::move(model), std::vector<edit::Edit>{edit::Edit::replacement({6, 7}, "bb")});
  ASSERT_TRUE(next);
  source::FacetView<pending::StrandedAnalysis> carried = source::peek_facet<pending::StrandedAnalysis>(*next);
  ASSERT_TRUE(carried);
  EXPECT_EQ(*carried.key(), on);
  EXPECT_TRUE(carried.analysis->edits.empty());
}

TEST_F(TracedFacets, TheColumnsAnalysisIsCarriedIntoItsSeedAndRebuiltFromIt) {
  const std::string text = "a = 1\nbb = 2\nccc = 3\n\ndef f():\n    x = 1\n    yy = 2\n";
  SourceContext model = testing::parse_or_die(text);
  const rules::Reservations aligned{.settings = rules::AlignSettings{.buffer = 1}};
  (void)carried_columns(model, aligned);
  ::testing::internal::CaptureStderr();
  auto next = testing::reparse_with_edits(std::move(model), std::vector<edit::Edit>{edit::Edit::replacement({6, 8}, "b")},
                                          "align-equals");
  ASSERT_TRUE(next);
  const source::FacetView<ReservedColumnsSeed> seed = source::peek_facet<ReservedColumnsSeed>(*next);
  ASSERT_TRUE(seed);
  EXPECT_EQ(*seed.key(), aligned);
  EXPECT_FALSE(seed.analysis->remeasure.empty());
  source::FacetRef<ReservedColumns> rebuilt = carried_columns(*next, aligned);
  EXPECT_EQ(lines_of(::testing::internal::GetCapturedStderr(), "columns"),
            "carry\talign-equals\tcolumns\tcarried\nbuild\tcolumns\n");
  // The function's run is kept and comes first; the module's run is found again.
  const ColumnsAnalysis built = build_reservations(aligned, *next);
  ASSERT_EQ(rebuilt->rows.size(), 2u);
  ASSERT_EQ(built.rows.size(), 2u);
  EXPECT_EQ(rebuilt->rows[0], built.rows[1]);
  EXPECT_EQ(rebuilt->rows[1], built.rows[0]);
  EXPECT_EQ(rebuilt->buffer, built.buffer);
  ASSERT_EQ(rebuilt->slots.size(), 5u);
  ASSERT_EQ(built.slots.size(), 5u);
  for (size_t i = 0; i < built.slots.size(); ++i) {
    EXPECT_EQ(rebuilt->slots[i].range, built.slots[i].range);
    EXPECT_EQ(rebuilt->slots[i].shift, built.slots[i].shift);
    EXPECT_EQ(rebuilt->rows[rebuilt->slots[i].row], built.rows[built.slots[i].row]);
  }
  EXPECT_EQ(rebuilt->gap_shifts.size(), built.gap_shifts.size());
}

// The ends two texts share, found by comparing them or read from the windows of a reparse, and
// where a range of the second text stands in the first.
TEST(SharedEnds, OfTwoTexts) {
  struct Case {
    const char* name;
    std::string previous;
    std::string current;
    uint32_t prefix;
    uint32_t suffix;
  };
  const std::string run(3000, 'x');  // longer than a compared chunk
  const Case cases[] = {
      {"equal", "abc", "abc", 3, 0},
      {"insertion", "abcdef", "abcXdef", 3, 3},
      {"deletion", "abcXdef", "abcdef", 3, 3},
      {"replaced first byte", "Xbc", "Ybc", 0, 2},
      {"appended", "abc", "abcd", 3, 0},
      {"no byte counted twice", "aaaa", "aaaaaa", 4, 0},
      {"long runs", run + "a" + run, run + "b" + run, 3000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedEnds ends = shared_ends(c.previous, c.current);
    EXPECT_EQ(ends.prefix, c.prefix);
    EXPECT_EQ(ends.suffix, c.suffix);
  }
  const SharedEnds ends = shared_ends("abcdef", "abcXYdef");
  EXPECT_EQ(ends.previous_start(0, 3), 0u);
  EXPECT_EQ(ends.previous_start(5, 8), 3u);
  EXPECT_EQ(ends.previous_start(2, 4), std::nullopt);  // reaches into the edit
  // A reparse of [3, 3) into [3, 5): the ends outside the window.
  const syntax::TextRange old_windows[] = {syntax::TextRange(3, 3)};
  const syntax::TextRange windows[] = {syntax::TextRange(3, 5)};
  const SharedEnds windowed = KeptText("abcdef", old_windows, windows, 8).ends("abcXYdef");
  EXPECT_EQ(windowed.prefix, 3u);
  EXPECT_EQ(windowed.suffix, 3u);
  // Windows of another reparse: the text is kept whole, its ends compared.
  const syntax::TextRange elsewhere[] = {syntax::TextRange(2, 3)};
  const SharedEnds compared = KeptText("abcdef", elsewhere, windows, 8).ends("abcXYdef");
  EXPECT_EQ(compared.prefix, 3u);
  EXPECT_EQ(compared.suffix, 3u);
  // Read against another text than the one it was edited into, it agrees nowhere.
  const SharedEnds other = KeptText("abcdef", old_windows, windows, 8).ends("abcXYdefg");
  EXPECT_EQ(other.prefix, 0u);
  EXPECT_EQ(other.suffix, 0u);
}

}  // namespace
}  // namespace velin::primitives::reserve

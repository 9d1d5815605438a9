// Token flags of moved tokens, Dedent re-creation, and the carry of the per-file analyses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/reparse/carry.h"
#include "source/reparse/reparse_testing.h"
#include "source/reparse/splice.h"

namespace velin::source::reparse {
namespace {

namespace f = syntax::token_flags;
using syntax::TokenKind;

TEST(TokenFlags, MovedTokensKeepTheirLexicalBits) {
  struct Case {
    const char* name;
    TokenKind kind;
    uint16_t flags;
    std::string text;
    uint16_t expected;
  };
  const Case cases[] = {
      {"string keeps quotes and prefix", TokenKind::kString, f::kDoubleQuotes | f::kTripleQuoted | f::kBytesPrefix,
       "b\"\"\"x\"\"\"", f::kDoubleQuotes | f::kTripleQuoted | f::kBytesPrefix},
      {"raw bytes keeps both", TokenKind::kString, f::kBytesPrefix | f::kRawLower, "rb'x'", f::kBytesPrefix | f::kRawLower},
      {"lower raw wins over upper", TokenKind::kString, f::kRawLower | f::kRawUpper, "r'x'", f::kRawLower},
      {"f-string start", TokenKind::kFStringStart, f::kFString | f::kRawUpper, "Rf'", f::kFString | f::kRawUpper},
      {"unicode dropped on a raw string", TokenKind::kString, f::kUnicodePrefix | f::kRawLower, "r'x'", f::kRawLower},
      {"unclosed bit cleared", TokenKind::kString, f::kUnclosed, "'x", 0},
      {"ASCII name", TokenKind::kName, 0, "name", 0},
      {"non-ASCII name", TokenKind::kName, f::kNonAsciiName, "ñame", f::kNonAsciiName},
      {"number has no flags", TokenKind::kInt, f::kDoubleQuotes, "12", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Token token{TextRange(0, static_cast<uint32_t>(c.text.size())), c.flags, c.kind};
    Token moved = token_flags(token, c.text, TextRange(3, 3 + static_cast<uint32_t>(c.text.size())));
    EXPECT_EQ(moved.flags, c.expected);
    EXPECT_EQ(moved.range.start, 3u);
  }
}

TEST(TokenFlagEntries, AppendsZeroWidthDedentsOnlyForAPositiveCount) {
  std::vector<Token> tokens;
  token_flag_entries(tokens, -2, 5);
  EXPECT_TRUE(tokens.empty());
  token_flag_entries(tokens, 2, 5);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1], (Token{TextRange(5, 5), 0, TokenKind::kDedent}));
}

// --- carry of the analyses ---

struct FakeColumns {
  ColumnsLists lists;
};

StrandedEdits stranded_in_windows(const void* settings, const SourceContext& model, std::span<const TextRange> ranges) {
  EXPECT_EQ(*static_cast<const int*>(settings), 42);
  StrandedEdits out;
  for (TextRange range : ranges) {
    size_t at = model.text().find("  ", range.start);
    if (at != std::string::npos && at < range.end) {
      out.push_back(Edit::deletion(TextRange(static_cast<uint32_t>(at), static_cast<uint32_t>(at + 1))));
    }
  }
  return out;
}

const ColumnsLists* lists_of(const void* analysis) { return &static_cast<const FakeColumns*>(analysis)->lists; }

std::vector<RemeasureSpan> remap(Statements top_level, TextRange scope, std::span<const TextRange> windows,
                                 std::span<const ReservationEntry>) {
  std::vector<RemeasureSpan> out;
  for (const syntax::Stmt* s : top_level) {
    for (TextRange w : windows) {
      if (s->range.overlaps(w)) out.push_back({scope, s->range});
    }
  }
  return out;
}

TEST(Carry, StrandedEditsAreCarriedOutsideWindowsAndFoundAgainInside) {
  install_carry_hooks(CarryHooks{.build_stranded = &stranded_in_windows, .columns_lists = &lists_of,
                                 .remap_reservations_after_edit = &remap});
  const std::string text = "a = [1,  2]\nb = 2\nc = [3,  4]\n";
  SourceContext old = testing::parse_or_die(text);
  StrandedEdits pending{Edit::deletion({7, 8}), Edit::deletion({13, 14}), Edit::deletion({25, 26})};
  old.slots().stranded.set(CarriedAnalysis{std::make_shared<int>(42), std::make_shared<const StrandedEdits>(pending)});
  // Edit `b = 2` (a window of its own, up to `c`): the padding inside `a` and `c` is carried and
  // moves with the edit; the one inside the window is dropped and not found again.
  std::vector<Edit> edits{Edit::replacement({16, 17}, "22")};
  auto got = testing::reparse_with_edits(std::move(old), edits);
  ASSERT_TRUE(got);
  const CarriedAnalysis* slot = got->slots().stranded.get();
  ASSERT_NE(slot, nullptr);
  const auto& carried = *static_cast<const StrandedEdits*>(slot->analysis.get());
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].range, TextRange(7, 8));
  EXPECT_EQ(carried[1].range, TextRange(26, 27));
}

TEST(Carry, ColumnsSeedMapsEntriesOrGivesUp) {
  install_carry_hooks(CarryHooks{.build_stranded = &stranded_in_windows, .columns_lists = &lists_of,
                                 .remap_reservations_after_edit = &remap});
  const std::string text = "a = 1\nb = 2\nc = 3\n";
  struct Case {
    const char* name;
    ReservationEntry entry;
    bool carried;
  };
  const Case cases[] = {
      {"entry after the edit moves", {{12, 17}, {0, 18}, 1, 0}, true},
      {"entry whose first range starts inside the edit", {{7, 9}, {12, 17}, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = testing::parse_or_die(text);
    auto analysis = std::make_shared<FakeColumns>();
    analysis->lists.entries.push_back(c.entry);
    analysis->lists.slots.push_back({2, 0, c.entry.first});
    old.slots().columns.set(CarriedAnalysis{std::make_shared<int>(1), analysis});
    auto got = testing::reparse_with_edits(std::move(old), std::vector<Edit>{Edit::replacement({6, 9}, "bb = ")});
    ASSERT_TRUE(got);
    const CarriedAnalysis* seed = got->slots().columns_seed.get();
    EXPECT_EQ(got->slots().columns.get(), nullptr);
    ASSERT_EQ(seed != nullptr, c.carried);
    if (seed != nullptr) {
      const auto& form = *static_cast<const CarriedColumns*>(seed->analysis.get());
      ASSERT_EQ(form.lists.entries.size(), 1u);
      EXPECT_EQ(form.lists.entries[0].first, TextRange(14, 19));
      EXPECT_EQ(form.lists.entries[0].second, TextRange(0, 20));
      EXPECT_EQ(form.lists.slots[0].range, TextRange(14, 19));
      EXPECT_EQ(form.windows, (std::vector<TextRange>{TextRange(6, 14)}));
    }
  }
}

TEST(Carry, OutcomeNames) {
  EXPECT_EQ(carry_outcome_name(CarryOutcome::kAbsent), "absent");
  EXPECT_EQ(carry_outcome_name(CarryOutcome::kCarried), "carried");
  EXPECT_EQ(carry_outcome_name(CarryOutcome::kDeclined), "declined");
  EXPECT_EQ(carry_outcome_name(CarryOutcome::kDropped), "dropped");
}

}  // namespace
}  // namespace velin::source::reparse

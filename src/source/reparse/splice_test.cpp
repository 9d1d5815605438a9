// Token flags of moved tokens, Dedent re-creation, and the carry outcome names.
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

// Runs each row through `token_flags` once, so a row states which input bits survive a move and
// which are dropped.
TEST(TokenFlags, MovedTokensKeepTheirLexicalBits) {
  struct Case {
    const char* name;
    TokenKind kind;
    uint16_t flags;
    std::string text;
    uint16_t expected;
  };
  // Input and expected flags differ where a bit must go: `kRawLower | kRawUpper` comes back as
  // `kRawLower` alone, and an int given `kDoubleQuotes` comes back with 0.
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
    // A failed EXPECT does not stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(c.name);
    // The row's text doubles as the old source, so the token has to span it from offset 0, counted
    // in bytes.
    Token token{TextRange(0, static_cast<uint32_t>(c.text.size())), c.flags, c.kind};
    // Moves by 3 at the same length: "12" goes from [0, 2) to [3, 5).
    Token moved = token_flags(token, c.text, TextRange(3, 3 + static_cast<uint32_t>(c.text.size())));
    EXPECT_EQ(moved.flags, c.expected);
    EXPECT_EQ(moved.range.start, 3u);
  }
}

TEST(TokenFlagEntries, AppendsZeroWidthDedentsOnlyForAPositiveCount) {
  std::vector<Token> tokens;
  // The count is signed, and a negative one must leave the vector untouched.
  token_flag_entries(tokens, -2, 5);
  EXPECT_TRUE(tokens.empty());
  token_flag_entries(tokens, 2, 5);
  // An ASSERT, because `tokens[1]` below would read out of bounds on a shorter vector.
  ASSERT_EQ(tokens.size(), 2u);
  // The second Dedent also sits at 5, since zero-width tokens do not advance the offset.
  EXPECT_EQ(tokens[1], (Token{TextRange(5, 5), 0, TokenKind::kDedent}));
}

// --- carry of the analyses (each analysis carries itself; see primitives/padding and
// primitives/columns) ---

TEST(Carry, OutcomeNames) {
  // Pins the exact spelling of the names, so rewording one fails here.
  EXPECT_EQ(carry_outcome_name(CarryOutcome::kAbsent), "absent");
  EXPECT_EQ(carry_outcome_name(CarryOutcome::kCarried), "carried");
  EXPECT_EQ(carry_outcome_name(CarryOutcome::kDeclined), "declined");
  EXPECT_EQ(carry_outcome_name(CarryOutcome::kDropped), "dropped");
}

}  // namespace
}  // namespace velin::source::reparse

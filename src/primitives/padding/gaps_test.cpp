// The bracket gap test and the inner padding width.
#include "primitives/padding/gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::padding {
namespace {

using source::reparse::testing::parse_or_die;

/// The gaps of the whole text, each shown as its start and length.
std::vector<std::pair<uint32_t, uint32_t>> gaps_of(const std::string& text, uint32_t a, uint32_t b) {
  source::SourceContext model = parse_or_die(text);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (syntax::TextRange gap : bracket_gaps(model, Stranding{.enabled = true}, a, b)) {
    out.emplace_back(gap.start, gap.length());
  }
  return out;
}

TEST(BracketGaps, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<uint32_t, uint32_t>> expected;  // (start, length)
  };
  const Case cases[] = {
      {"both inner gaps of a call", "foo( a, b )\n", {{4, 1}, {9, 1}}},
      {"an empty pair with a space", "x = ( )\n", {{5, 1}}},
      {"subscripts and displays", "x[ 1 ] + { 2 }\n", {{2, 1}, {4, 1}, {10, 1}, {12, 1}}},
      {"a tab counts as padding", "f(\tx)\n", {{2, 1}}},
      {"gaps between arguments are not padding", "f(a ,  b)\n", {}},
      {"before a trailing comment after the opener",
       "foo(  # note\n"
       "    a,\n"
       ")\n",
       {}},
      {"trailing blanks before a line break inside brackets",
       "foo(a,  \n"
       "    b)\n",
       {}},
      {"trailing blanks before a carriage return inside brackets", "foo(a,  \r    b)\r", {}},
      {"a closing bracket on a line of its own keeps its indentation",
       "foo(\n"
       "    a\n"
       "    )\n",
       {}},
      {"inside an f-string replacement field",
       "x = f\"{ y }\"\n",
       {}},
      {"nested brackets inside a replacement field",
       "x = f\"{ g( y ) }\"\n",
       {}},
      {"around an f-string inside brackets", "x = ( f\"{y}\" )\n", {{5, 1}, {12, 1}}},
      {"after the f-string closes", "x = (f\"{ y }\", [ 1])\n", {{16, 1}}},
      {"a suppressed line", "x = foo( a )  # velin: skip\ny = foo( b )\n", {{36, 1}, {38, 1}}},
      {"a skip for another rule keeps the gap", "x = foo( a )  # velin: skip[align-equals]\n", {{8, 1}, {10, 1}}},
      {"a skip for the rule", "x = foo( a )  # velin: skip[strip-stranded-padding]\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gaps_of(c.text, 0, static_cast<uint32_t>(c.text.size())), c.expected);
  }
}

TEST(BracketGaps, SpanBounds) {
  const std::string text = "foo( a, bar( b ) )\n";
  // [4, 5) is the first gap; a span that starts inside the call but after it misses it.
  EXPECT_EQ(gaps_of(text, 5, 18), (std::vector<std::pair<uint32_t, uint32_t>>{{12, 1}, {14, 1}, {16, 1}}));
  // The scan stops before the first token at or after the span's end, so a gap counts only
  // when the token after it starts inside the span.
  EXPECT_EQ(gaps_of(text, 0, 13), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}}));
  EXPECT_EQ(gaps_of(text, 0, 14), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}, {12, 1}}));
  EXPECT_EQ(gaps_of(text, 3, 3), (std::vector<std::pair<uint32_t, uint32_t>>{}));
}

TEST(BracketGaps, SpanStartingInsideAReplacementField) {
  // The scan starts at the depth of the literal that holds the span's start.
  const std::string text = "x = f\"{ g( y ) }\"\n";
  EXPECT_EQ(gaps_of(text, 9, 14), (std::vector<std::pair<uint32_t, uint32_t>>{}));
}

TEST(InnerPaddingWidth, FollowsStranding) {
  source::SourceContext model = parse_or_die("foo( a, b )  # x\nbar(\t\tc )\n");
  EXPECT_EQ((Stranding{.enabled = true}).inner_padding_width(model, 0, 11), 2u);
  EXPECT_EQ((Stranding{.enabled = false}).inner_padding_width(model, 0, 11), 0u);
  EXPECT_EQ((Stranding{.enabled = true}).inner_padding_width(model, 0, 3), 0u);
  EXPECT_EQ((Stranding{.enabled = true}).inner_padding_width(model, 17, 27), 3u);
}

TEST(InnerPaddingWidth, SumsTheGapsOfEverySpan) {
  // The width skips the token scan for a span whose text shows no blank beside a bracket; over
  // every span of these texts it must still be the summed width of the gaps the scan finds.
  const std::string texts[] = {
      "foo( a, [ b ] )  # ( x )\n",
      "x = {\t'a': f\"{ ( y ) }\" }\nz = \"( \" + g(  )\n",
      "f(a, \\\n  b )\nh( c, d)[ 1]\n",
      "class C( B ):\n    def m( self ): return (1,2 )\n",
  };
  for (const std::string& text : texts) {
    source::SourceContext model = parse_or_die(text);
    const Stranding on{.enabled = true};
    const auto size = static_cast<uint32_t>(text.size());
    for (uint32_t a = 0; a <= size; ++a) {
      for (uint32_t b = a; b <= size; ++b) {
        size_t expected = 0;
        for (syntax::TextRange gap : bracket_gaps(model, on, a, b))
          expected += gap.length();
        ASSERT_EQ(on.inner_padding_width(model, a, b), expected) << text << " [" << a << ", " << b << ")";
      }
    }
  }
}

}  // namespace
}  // namespace velin::primitives::padding

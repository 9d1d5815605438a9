#include "rules/normalize_literals/normalize_literals.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "source/source_context.h"
#include "syntax/literals.h"
#include "syntax/token.h"

namespace velin::rules::normalize_literals {
namespace {

constexpr NormalizeLiteralsSettings kAllOn{true, true, true};

std::vector<diagnostics::Fix> rewrite_text(std::string text, NormalizeLiteralsSettings settings = kAllOn) {
  auto parsed = source::parse_source(std::move(text), "case.py", source::SourceKind::kPython, {});
  EXPECT_TRUE(parsed.ok());
  if (!parsed.ok()) return {};
  return NormalizeLiterals(settings).rewrite(*parsed);
}

std::vector<std::string> contents(const diagnostics::Fix& fix) {
  std::vector<std::string> out;
  for (const auto& edit : fix.edits) out.push_back(edit.content.value_or(""));
  return out;
}

// An interpolated literal is one fix: opener, runs, closer, in that order.
TEST(NormalizeLiterals, InterpolatedLiteralIsOneFix) {
  auto fixes = rewrite_text("f'{x}'\n");
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(contents(fixes[0]), (std::vector<std::string>{"\"", "\""}));
  EXPECT_EQ(fixes[0].edits[0].range, (syntax::TextRange{1, 2}));
  EXPECT_EQ(fixes[0].edits[1].range, (syntax::TextRange{5, 6}));

  fixes = rewrite_text("F'it\\'s {x}!'\n");
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(contents(fixes[0]), (std::vector<std::string>{"f\"", "", "\""}));
}

// Debug fields print their own source text: neither their numbers nor their literals change,
// at any depth; the enclosing literal still may.
TEST(NormalizeLiterals, DebugFieldsStayAsWritten) {
  struct Case {
    std::string text;
    size_t fixes;
  };
  const std::vector<Case> cases = {
      {"f'{0XFF=}'\n", 1},                 // the outer quotes only
      {"f'{u'x'=}'\n", 1},
      {"f\"{0XFF=}\"\n", 0},               //
      {"f\"{ 0XFF = !r:>5}\"\n", 0},       // spaces around the `=`
      {"f\"{x:{0XF=}}\"\n", 0},            // a field inside a format spec
      {"f\"{F'{0XF}'=}\"\n", 0},           // a nested f-string inside the field
      {"f\"{f(a=0XF)}\"\n", 1},            // a keyword `=` is no debug marker
      {"f\"{x:=^5}\"\n", 0},               // nor is a spec that starts with `=`
      {"f\"{0XF!=1}\"\n", 1},              // nor `!=`
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rewrite_text(c.text).size(), c.fixes);
  }
}

TEST(NormalizeLiterals, NotebookCells) {
  std::string text = "a = u'x'\nb = 0XF\n";
  source::CellBoundaries cells = {0, 9, static_cast<uint32_t>(text.size())};
  auto parsed = source::parse_source(std::move(text), "case.ipynb", source::SourceKind::kNotebook, std::move(cells));
  ASSERT_TRUE(parsed.ok());
  auto fixes = NormalizeLiterals(kAllOn).rewrite(*parsed);
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(contents(fixes[0]), (std::vector<std::string>{"\"x\""}));
  EXPECT_EQ(contents(fixes[1]), (std::vector<std::string>{"x"}));
}

TEST(NormalizeLiterals, NumberSpelling) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0XFF", "0xFF"}, {"0xff", "0xFF"}, {"0B101", "0b101"}, {"0O17", "0o17"},   {"1E10", "1e10"},
      {"1_000J", "1_000j"}, {"0XABCdef", "0xABCDEF"}, {"0", "0"}, {"42", "42"}, {"0x_ab", "0x_AB"},
      {"1.5E-3J", "1.5e-3j"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_number(in), out) << in;
}

// The text the literal's own quotes are written with.
std::string_view own_quote(syntax::StringFlags flags) {
  if (flags.triple) return flags.double_quotes ? "\"\"\"" : "'''";
  return flags.double_quotes ? "\"" : "'";
}

// `quote_choice` answers for `requote_parts` without building anything; where it answers, the
// full rebuild must agree with it.
void expect_choice_agrees(std::string_view body, syntax::StringFlags flags) {
  SCOPED_TRACE(::testing::Message() << "body [" << body << "] raw " << flags.raw << " double "
                                    << flags.double_quotes << " triple " << flags.triple);
  const std::string_view parts[] = {body};
  const std::optional<Requoted> full = requote_parts(parts, flags, true);
  switch (quote_choice(body, flags)) {
    case QuoteChoice::kStays:
      if (full) {
        EXPECT_EQ(full->parts.front(), body);
        EXPECT_EQ(full->quote, own_quote(flags));
      }
      break;
    case QuoteChoice::kSwaps:
      ASSERT_TRUE(full.has_value());
      EXPECT_FALSE(flags.double_quotes);
      EXPECT_EQ(full->parts.front(), body);
      EXPECT_EQ(full->quote, flags.triple ? "\"\"\"" : "\"");
      break;
    case QuoteChoice::kRebuild: break;
  }
}

// Every body of up to five pieces from quotes, backslashes, a letter and a non-ASCII letter,
// under every combination of raw, double and triple quotes.
TEST(NormalizeLiterals, QuoteChoiceAgreesWithRebuildOnEveryShortBody) {
  const std::vector<std::string> pieces = {"a", "'", "\"", "\\", "\xC3\xA9"};
  std::vector<std::string> bodies = {""};
  for (size_t from = 0, length = 1; length <= 5; ++length) {
    const size_t to = bodies.size();
    for (size_t i = from; i < to; ++i) {
      for (const std::string& piece : pieces)
        bodies.push_back(bodies[i] + piece);
    }
    from = to;
  }
  size_t settled = 0;
  for (const std::string& body : bodies) {
    for (int bits = 0; bits < 8; ++bits) {
      syntax::StringFlags flags;
      flags.raw = (bits & 1) != 0;
      flags.double_quotes = (bits & 2) != 0;
      flags.triple = (bits & 4) != 0;
      expect_choice_agrees(body, flags);
      if (quote_choice(body, flags) != QuoteChoice::kRebuild) ++settled;
    }
  }
  EXPECT_GT(settled, bodies.size() * 4);  // the scan settles most of them
}

// The same over the string tokens of real literals: prefixes, escapes, byte and raw strings,
// triple quotes, non-ASCII text and strings inside f-string fields.
TEST(NormalizeLiterals, QuoteChoiceAgreesWithRebuildOnLiterals) {
  const std::string text =
      "a = ['x', \"x\", 'it\\'s', \"it's\", 'say \"hi\"', \"say \\\"hi\\\"\", 'a\\nb', \"a\\nb\",\n"
      "     u'x', U\"x\", b'x\\'', B\"x\\\"\", br'x\"', Rb\"x'\", r'a\\'b', R\"a\\\"b\", r'\\\\',\n"
      "     '''x''', \"\"\"x\"\"\", '''a \"q\"''', '''ends\"''', '''a\"\"\"b''', \"\"\"it's\"\"\",\n"
      "     'caf\xC3\xA9', \"\xC3\xA9t\xC3\xA9\", '\\\\', \"\\\\\", '\\\\\\'', \"\\\\\\\"\", '', \"\",\n"
      "     f'{x!r} {\"y\"} {'z'}', f\"{'a'}\", rf'\\d{x}', 'a' 'b' \"c\", '\"', \"'\", '\\\"']\n";
  auto parsed = source::parse_source(text, "case.py", source::SourceKind::kPython, {});
  ASSERT_TRUE(parsed.ok());
  size_t strings = 0;
  for (const syntax::Token& token : parsed->tokens()) {
    if (token.kind != syntax::TokenKind::kString) continue;
    ++strings;
    expect_choice_agrees(syntax::string_body_range(token).slice(parsed->text()),
                         syntax::string_flags(token.flags));
  }
  EXPECT_GE(strings, 35u);  // the table was read as literals, not as one bad token
}

// What the rule writes for plain literals, whichever way the quote choice is reached.
TEST(NormalizeLiterals, StringSpelling) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"'x'", "\"x\""},                  // swapped by the scan
      {"\"x\"", "\"x\""},                // settled by the scan
      {"'it\\'s'", "\"it's\""},          // rebuilt
      {"\"it's\"", "\"it's\""},          //
      {"'say \"hi\"'", "'say \"hi\"'"},  // more double quotes inside: stays
      {"\"a\\n\"", "\"a\\n\""},          //
      {"'a\\n'", "\"a\\n\""},            //
      {"U'\xC3\xA9'", "\"\xC3\xA9\""},   // prefix and quotes
      {"U\"x\"", "\"x\""},               // prefix only
      {"Br'x'", "rb\"x\""},              //
      {"r'a\\'b'", "r\"a\\'b\""},        // a raw escape is kept as written
      {"r'a\"b'", "r'a\"b'"},            //
      {"'''x'''", "\"\"\"x\"\"\""},      //
      {"'''ends\"'''", "'''ends\"'''"},  //
      {"\"\\\"'\"", "\"\\\"'\""},        // one of each: double quotes stay
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    const std::string text = "x = " + in + "\n";
    auto parsed = source::parse_source(text, "case.py", source::SourceKind::kPython, {});
    ASSERT_TRUE(parsed.ok());
    auto fixes = NormalizeLiterals(kAllOn).rewrite(*parsed);
    std::string result = text;
    for (auto it = fixes.rbegin(); it != fixes.rend(); ++it) {
      for (auto edit = it->edits.rbegin(); edit != it->edits.rend(); ++edit) {
        result.replace(edit->range.start, edit->range.end - edit->range.start, edit->content.value_or(""));
      }
    }
    EXPECT_EQ(result, "x = " + out + "\n");
  }
}

// The number check reads the base once; it must say exactly when the spelling would change.
TEST(NormalizeLiterals, NumberIsNormalAgreesWithSpelling) {
  const std::vector<std::string> numbers = {
      "0",   "7",   "0x",   "0X",    "0xff", "0xFF", "0XFF", "0x_aB",    "0b1",      "0B1",
      "0o7", "0O7", "1e5",  "1E5",   "1.5j", "1.5J", "0e0",  "0E0",      "00",       "0j",
      "0J",  "1_0", "0xAj", "1e-3J", "0b_1", "0.5",  ".5E1", "0xABCDEF", "0xabcdef",
  };
  for (const std::string& n : numbers)
    EXPECT_EQ(number_is_normal(n), normalize_number(n) == n) << n;
}

}  // namespace
}  // namespace velin::rules::normalize_literals

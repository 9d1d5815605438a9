// Literal helpers, format-string readers, builtin names and Python versions. The golden files in
// testdata/ hold CPython's answers for generated inputs (oracle/gen_literal_golden.py).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "syntax/builtins.h"
#include "syntax/format_spec.h"
#include "syntax/lexer.h"
#include "syntax/literals.h"
#include "syntax/python_version.h"

namespace velin::syntax {
namespace {

// Checks the literal, format-string, percent-format, builtin and version helpers against expected
// answers from two sources: JSON lines in golden files, and tables written in the tests. A golden
// case holds either "error" or the expected result, so the golden loops handle the error first and
// go on to the next case. Golden paths are relative, so the tests must run from the directory that
// contains testdata/. Small renderers turn bytes and parsed items into text, which lets one string
// comparison cover a whole result. ASSERT_ checks stand before indexing or dereferencing, because
// EXPECT_ failures let the test run on.
std::vector<nlohmann::json> read_golden(const std::string& name) {
  std::ifstream in("testdata/" + name);
  // Fatal ASSERT_ macros need a void function, so a file that does not open is only recorded here;
  // the read loop then ends at once.
  EXPECT_TRUE(in) << "missing testdata/" << name;
  std::vector<nlohmann::json> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  // Without this check an empty file would let the callers' loops pass without testing anything.
  EXPECT_FALSE(out.empty());
  return out;
}

// Two lowercase digits per byte, so a newline becomes "0a"; decoded values may hold NUL or bytes
// that are not UTF-8, which the golden JSON could not carry plainly.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // The cast matters where char is signed: '\xff' would be -1 and index before the table, while
    // as uint8_t it is 255 and gives 15, then 15.
    out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
    out.push_back(digits[static_cast<uint8_t>(c) & 15]);
  }
  return out;
}

TEST(FormatString, MatchesCPythonOnGeneratedInputs) {
  for (const auto& c : read_golden("format_strings.golden")) {
    const std::string input = c["in"];
    SCOPED_TRACE(input);
    const FormatParse parse = parse_format_string(input);
    if (c.contains("error")) {
      EXPECT_EQ(parse.error, c["error"].get<std::string>());
      continue;
    }
    ASSERT_TRUE(parse.ok()) << parse.error;
    const auto& items = c["items"];
    // Fatal, because the loop indexes parse.items by the golden count.
    ASSERT_EQ(parse.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const FormatItem& got = parse.items[i];
      const auto& want = items[i];
      EXPECT_EQ(got.literal, want["literal"].get<std::string>());
      EXPECT_EQ(got.has_field, want.contains("name"));
      // An item without "name" is literal text with no replacement field after it, so there is
      // nothing more to compare.
      if (!want.contains("name")) continue;
      EXPECT_EQ(got.field_name, want["name"].get<std::string>());
      EXPECT_EQ(got.conversion, want["conversion"].get<std::string>());
      EXPECT_EQ(got.format_spec, want["spec"].get<std::string>());
      // Splits the parsed name rather than the golden one, so both steps are tested as a chain.
      const FormatFieldName split = split_field_name(got.field_name);
      const auto& want_split = want["split"];
      if (want_split.contains("error")) {
        EXPECT_EQ(split.error, want_split["error"].get<std::string>());
        // Goes on to the next item of the same string, not to the next golden case.
        continue;
      }
      ASSERT_TRUE(split.ok()) << split.error;
      const auto& first = want_split["first"];
      // The JSON type selects the kind: a number is a positional index, an empty string automatic
      // numbering, other text a keyword, as in {0}, {} and {x}.
      if (first.is_number()) {
        EXPECT_EQ(split.kind, FormatFieldName::Kind::kIndex);
        EXPECT_EQ(split.index, first.get<uint64_t>());
      } else if (first.get<std::string>().empty()) {
        EXPECT_EQ(split.kind, FormatFieldName::Kind::kAuto);
      } else {
        EXPECT_EQ(split.kind, FormatFieldName::Kind::kKeyword);
        EXPECT_EQ(split.keyword, first.get<std::string>());
      }
      const auto& rest = want_split["rest"];
      ASSERT_EQ(split.accessors.size(), rest.size());
      for (size_t k = 0; k < rest.size(); ++k) {
        const FormatAccessor& a = split.accessors[k];
        // Each entry is a pair: whether the access is an attribute, then its key. For a subscript,
        // a numeric key is an index, as in [3], and a string is a key, as in [x].
        const bool is_attr = rest[k][0];
        const auto& key = rest[k][1];
        if (is_attr) {
          EXPECT_EQ(a.kind, FormatAccessor::Kind::kAttribute);
          EXPECT_EQ(a.text, key.get<std::string>());
        } else if (key.is_number()) {
          EXPECT_EQ(a.kind, FormatAccessor::Kind::kIndex);
          EXPECT_EQ(a.index, key.get<uint64_t>());
        } else {
          EXPECT_EQ(a.kind, FormatAccessor::Kind::kKey);
          EXPECT_EQ(a.text, key.get<std::string>());
        }
      }
    }
  }
}

TEST(StringLiterals, DecodeMatchesCPythonOnGeneratedInputs) {
  for (const auto& c : read_golden("str_literals.golden")) {
    const std::string prefix = c["prefix"];
    const std::string body = c["in"];
    SCOPED_TRACE(prefix + "'''" + body + "'''");
    // The golden prefix is searched for lowercase letters only, so an uppercase R or B in it would
    // select the plain str path.
    const bool raw = prefix.find('r') != std::string::npos;
    const bool bytes = prefix.find('b') != std::string::npos;
    const DecodedLiteral got = bytes ? decode_bytes_literal(body, raw) : decode_str_literal(body, raw);
    if (c.contains("error")) {
      // Only the refusal is compared here, not the error's words.
      EXPECT_FALSE(got.ok());
      continue;
    }
    EXPECT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(hex(got.value), c["value"].get<std::string>());
  }
}

TEST(StringLiterals, NextSpecialByteFindsTheFirstInEveryPosition) {
  // Each byte at each offset of bodies longer than one 16-byte block, searched from several
  // starting points: the first byte that does not stand for itself, one at a time.
  struct Case {
    char byte;
    LiteralShape shape;
    bool special;
  };
  const std::vector<Case> cases = {
      {'\\', {}, true},
      {'\\', {.raw = true}, true},
      {'\r', {}, true},
      {'\r', {.bytes = true}, true},
      {'{', {}, false},
      {'}', {}, false},
      {'{', {.interpolated = true}, true},
      {'}', {.interpolated = true}, true},
      {'\n', {}, false},
      {'"', {}, false},
      {'\x80', {}, false},
      {'\xff', {}, false},
      {'\x80', {.bytes = true}, true},
      {'\xff', {.bytes = true}, true},
      {'\x7f', {.bytes = true}, false},
  };
  for (const Case& c : cases) {
    // Sizes sit on and beside multiples of 16, so the special byte falls in full blocks, at their
    // edges and in short tails.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 50u}) {
      for (size_t at = 0; at <= size; ++at) {  // at == size: no such byte
        std::string body(size, 'a');
        if (at < size) body[at] = c.byte;
        for (size_t from : {size_t{0}, size_t{1}, size_t{7}, size_t{16}, size_t{20}}) {
          if (from > size) continue;
          SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<uint8_t>(c.byte)) << ", size " << size
                                          << ", at " << at << ", from " << from);
          // A byte before `from` must not be found: with size 33 and the byte at 20, searching
          // from 16 or 20 gives 20, but with the byte at 7, searching from 16 gives 33.
          const size_t expected = c.special && at < size && at >= from ? at : size;
          EXPECT_EQ(next_special_byte(body, from, c.shape), expected);
        }
      }
    }
  }
  // The first of two, in one block and across blocks.
  const std::string two = std::string(20, 'a') + "\\" + std::string(3, 'a') + "\r";
  // The backslash is at 20 and the carriage return at 24, after three fillers; starting at 21
  // steps just past the first.
  EXPECT_EQ(next_special_byte(two, 0, {}), 20u);
  EXPECT_EQ(next_special_byte(two, 21, {}), 24u);
  // The brace at 3 is ordinary in a body that is not interpolated, so the search runs on to the
  // backslash at 3 + 1 + 30 = 34.
  EXPECT_EQ(next_special_byte(std::string(3, 'a') + "}" + std::string(30, 'a') + "\\", 0, {}), 34u);
}

TEST(NumberLiterals, ValuesMatchCPythonOnGeneratedInputs) {
  for (const auto& c : read_golden("numbers.golden")) {
    const std::string input = c["in"];
    SCOPED_TRACE(input);
    // The spelling picks the reader. An "e" counts as an exponent only outside hex, where it is a
    // digit: "1e5" is a float, "0x1e" an integer. `rfind(p, 0) != 0` means "does not start with
    // p".
    const bool is_float = input.find_first_of(".jJ") != std::string::npos ||
                          (input.find_first_of("eE") != std::string::npos && input.rfind("0x", 0) != 0 &&
                           input.rfind("0X", 0) != 0);
    if (c.contains("error")) {
      EXPECT_FALSE(is_float ? float_literal_value(input).has_value() : int_literal_decimal(input).has_value());
      continue;
    }
    if (c.contains("int")) {
      const auto got = int_literal_decimal(input);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c["int"].get<std::string>());
      continue;
    }
    const auto got = float_literal_value(input);
    ASSERT_TRUE(got.has_value());
    // float.hex() text of the expected value, compared through the parsed double.
    const double want = std::strtod(c["float"].get<std::string>().c_str(), nullptr);
    // Exact equality is intended: hex float text names a double without decimal rounding, so a
    // result off by one unit in the last place fails.
    EXPECT_EQ(*got, want);
  }
}

TEST(NumberLiterals, U64Values) {
  EXPECT_EQ(int_literal_value("18446744073709551615"), UINT64_MAX);
  // One above the largest 64-bit value must give no value rather than wrap to 0.
  EXPECT_FALSE(int_literal_value("18446744073709551616").has_value());
  EXPECT_EQ(int_literal_value("0x_FF"), 255u);
  EXPECT_EQ(int_literal_value("0b1_0"), 2u);
}

TEST(StringLiterals, FlagsAndBodyOfTokens) {
  struct Case {
    const char* name;
    std::string text;
    std::string body;
    uint32_t prefix;
  };
  const std::vector<Case> cases = {
      {"plain", "'abc'", "abc", 0},
      {"raw bytes", "Rb'a\\'b'", "a\\'b", 2},
      {"unicode triple", "u\"\"\"x\"\"\"", "x", 1},
      {"raw", "r'x'", "x", 1},
      {"unclosed", "'abc", "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `at(0)` throws if the lexer yields no token, which fails the test instead of reading past
    // the end.
    const Token t = lex_fragment(c.text).tokens.at(0);
    EXPECT_EQ(string_body_range(t).slice(c.text), c.body);
    EXPECT_EQ(prefix_length(string_flags(t.flags)), c.prefix);
  }
  // Compares the whole struct through its defaulted equality. The parentheses around the expected
  // value keep the commas in its braces from splitting the macro's arguments.
  EXPECT_EQ(string_flags(token_flags::kFString | token_flags::kRawUpper | token_flags::kDoubleQuotes),
            (StringFlags{.prefix = StringPrefixKind::kFString, .raw = true, .double_quotes = true, .triple = false}));
}

TEST(Identifiers, IdentifierAndKeywordTests) {
  EXPECT_TRUE(is_identifier("_x1"));
  EXPECT_TRUE(is_identifier("café"));
  EXPECT_TRUE(is_identifier("class"));
  // A digit may continue an identifier but not start one.
  EXPECT_FALSE(is_identifier("1x"));
  EXPECT_FALSE(is_identifier(""));
  EXPECT_FALSE(is_identifier("a-b"));
  EXPECT_FALSE(is_identifier("€"));
  EXPECT_TRUE(is_hard_keyword("nonlocal"));
  EXPECT_TRUE(is_hard_keyword("None"));
  EXPECT_FALSE(is_hard_keyword("match"));
  EXPECT_TRUE(is_soft_keyword("match"));
  EXPECT_TRUE(is_soft_keyword("_"));
  EXPECT_FALSE(is_soft_keyword("print"));
}

// Renders items in order, separated by spaces, and prints optional spec parts only when present,
// so an unexpected flag, width or precision changes the text. A refused format gives "error" and
// an empty one gives "".
std::string render_percent(std::string_view format) {
  const auto items = parse_percent_format(format);
  if (!items) return "error";
  std::string out;
  for (const PercentItem& item : *items) {
    if (!out.empty()) out += " ";
    if (!item.is_spec) {
      out += "lit'" + std::string(item.text) + "'";
      continue;
    }
    const PercentSpec& s = item.spec;
    out += "spec'" + std::string(item.text) + "'";
    // Tests presence, not emptiness, so a present but empty key would still print "key=".
    if (s.key) out += " key=" + std::string(*s.key);
    if (s.flags) out += " flags=" + std::to_string(s.flags);
    auto amount = [](const PercentAmount& a) -> std::string {
      switch (a.kind) {
        case PercentAmount::Kind::kNone: return "";
        case PercentAmount::Kind::kNumber: return std::to_string(a.value);
        case PercentAmount::Kind::kStar: return "*";
        case PercentAmount::Kind::kBareDot: return ".";
      }
      // Not reached for the listed kinds, which all return inside the switch.
      return "";
    };
    if (s.width.kind != PercentAmount::Kind::kNone) out += " w=" + amount(s.width);
    if (s.precision.kind != PercentAmount::Kind::kNone) out += " p=" + amount(s.precision);
    out += " type=";
    out.push_back(s.type);
  }
  return out;
}

TEST(PercentFormat, Grammar) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // "%%" becomes a literal of its own between its neighbours, a key runs to its matching
  // parenthesis, and the "l" in "%ld" is accepted without showing among the parts. A width too
  // large to hold is an error, not a truncated number.
  const Case cases[] = {
      {"%s and %r", "spec'%s' type=s lit' and ' spec'%r' type=r"},
      {"100%% of %s", "lit'100' lit'%' lit' of ' spec'%s' type=s"},
      {"%(name)s!", "spec'%(name)s' key=name type=s lit'!'"},
      {"%(a(b))d", "spec'%(a(b))d' key=a(b) type=d"},
      {"%-8.3e", "spec'%-8.3e' flags=4 w=8 p=3 type=e"},
      {"%+05.f", "spec'%+05.f' flags=18 w=5 p=. type=f"},
      {"%#x", "spec'%#x' flags=1 type=x"},
      {"%*.*f", "spec'%*.*f' w=* p=* type=f"},
      {"%ld", "spec'%ld' type=d"},
      {"plain", "lit'plain'"},
      {"", ""},
      {"50%", "error"},
      {"%q", "error"},
      {"%(key", "error"},
      {"%99999999999d", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(render_percent(c.input), c.expected);
  }
}

TEST(PercentFormat, SpecSuffix) {
  struct Case {
    const char* spec;
    const char* expected;  // "none" when declined
  };
  // "-" turns into "<" and drops the zero flag, so "%-05d" gives ":<5d"; a bare dot becomes ".0".
  // A "*" takes its amount from the arguments, so no fixed suffix exists and the result is none.
  const Case cases[] = {
      {"%5.2f", ":5.2f"}, {"%-8.3e", ":<8.3e"}, {"%+05.f", ":+05.0f"}, {"%#x", ":#x"},
      {"% d", ": d"},     {"%-05d", ":<5d"},    {"%*f", "none"},       {"%.*f", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const auto items = parse_percent_format(c.spec);
    ASSERT_TRUE(items.has_value());
    // Each input must be exactly one item, which also makes `front()` valid below.
    ASSERT_EQ(items->size(), 1u);
    const auto suffix = percent_spec_suffix(items->front().spec);
    EXPECT_EQ(suffix ? *suffix : std::string("none"), c.expected);
  }
}

TEST(PercentFormat, EscapeFStringLiteral) {
  EXPECT_EQ(escape_fstring_literal("plain", false), "plain");
  EXPECT_EQ(escape_fstring_literal("{", false), "{{");
  EXPECT_EQ(escape_fstring_literal("a}b{", true), "a}}b{{");
  // With false, the braces of a \N{...} escape stay single while the later brace is doubled; with
  // true, as in the last check, they are doubled too. A backslash directly before a brace does not
  // protect it.
  EXPECT_EQ(escape_fstring_literal("\\N{BULLET} {", false), "\\N{BULLET} {{");
  EXPECT_EQ(escape_fstring_literal("\\{", false), "\\{{");
  EXPECT_EQ(escape_fstring_literal("\\N{BULLET}{", true), "\\N{{BULLET}}{{");
}

TEST(Builtins, ByMinorVersion) {
  EXPECT_TRUE(is_python_builtin("print", 7));
  EXPECT_TRUE(is_python_builtin("len", 15));
  EXPECT_FALSE(is_python_builtin("aiter", 9));
  EXPECT_TRUE(is_python_builtin("aiter", 10));
  EXPECT_FALSE(is_python_builtin("ExceptionGroup", 10));
  EXPECT_TRUE(is_python_builtin("ExceptionGroup", 11));
  EXPECT_TRUE(is_python_builtin("PythonFinalizationError", 14));
  // The third argument adds the notebook names to the set; it does not make unknown names pass.
  EXPECT_FALSE(is_python_builtin("display", 12));
  EXPECT_TRUE(is_python_builtin("display", 12, true));
  EXPECT_TRUE(is_python_builtin("__IPYTHON__", 12, true));
  EXPECT_FALSE(is_python_builtin("not_a_builtin", 12, true));
}

TEST(PythonVersion, ParseAndDisplay) {
  struct Case {
    const char* input;
    const char* expected;  // the version's text, or the message
  };
  // The text is split at its first dot, so "3.12.1" reports the minor part "12.1". A leading "+"
  // is accepted and lost in the output, but a lone "+" is not a number. The minor part must fit
  // eight bits: 256 is refused.
  const Case cases[] = {
      {"3.10", "3.10"},
      {"+3.+9", "3.9"},
      {"3", "Invalid python version `3`: expected `major.minor`"},
      {"3.12.1", "Invalid minor version `12.1`: invalid digit found in string"},
      {"3.256", "Invalid minor version `256`: number too large to fit in target type"},
      {"3.", "Invalid minor version ``: cannot parse integer from empty string"},
      {".7", "Invalid major version ``: cannot parse integer from empty string"},
      {"x.7", "Invalid major version `x`: invalid digit found in string"},
      {"3.+", "Invalid minor version `+`: invalid digit found in string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const PythonVersionParse parse = parse_python_version(c.input);
    EXPECT_EQ(parse.version ? parse.version->to_string() : parse.error, c.expected);
  }
  const auto known = known_python_versions();
  ASSERT_EQ(known.size(), 9u);
  EXPECT_EQ(known.front(), kOldestKnownPython);
  EXPECT_EQ(known.back(), kNewestKnownPython);
  // Versions order by number; as text, "3.10" would sort before "3.9".
  EXPECT_LT((PythonVersion{3, 9}), (PythonVersion{3, 10}));
}

}  // namespace
}  // namespace velin::syntax

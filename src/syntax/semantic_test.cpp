// Semantic checks against the golden table testdata/semantic_cases.golden, written by
// oracle/semantic_cases.py from the interpreters 3.7-3.13 (see that script to regenerate it).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/semantic.h"

namespace velin::syntax {
namespace {

struct GoldenCase {
  std::string name;
  std::string source;
  std::string accepted;  // one mark per minor version 7..14
  std::string message;
};

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<GoldenCase> read_golden() {
  std::ifstream in("testdata/semantic_cases.golden", std::ios::binary);
  EXPECT_TRUE(in) << "testdata/semantic_cases.golden is missing";
  std::vector<GoldenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    if (fields.size() == 3) fields.emplace_back();
    EXPECT_EQ(fields.size(), 4u) << line;
    if (fields.size() != 4) continue;
    cases.push_back({fields[0], unescape(fields[1]), fields[2], fields[3]});
  }
  return cases;
}

std::optional<SemanticError> check(const ParsedModule& parsed, std::string_view source, uint8_t minor, bool ipython = false) {
  return check_semantic_syntax(SemanticInput{parsed.module->body, source, parsed.tokens},
                               SemanticOptions{.major = 3, .minor = minor, .ipython = ipython});
}

TEST(SemanticChecks, MatchTheInterpreters) {
  const std::vector<GoldenCase> cases = read_golden();
  ASSERT_GT(cases.size(), 100u);
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name + ":\n" + c.source);
    auto parsed = parse_module(c.source);
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(c.accepted.size(), 8u);
    for (uint8_t minor = 7; minor <= 14; ++minor) {
      const auto error = check(parsed.value(), c.source, minor);
      const bool accepted = c.accepted[minor - 7] == '+';
      EXPECT_EQ(!error.has_value(), accepted) << "target 3." << int(minor) << ": "
                                              << (error ? error->message : std::string("no error"));
      if (minor == 13 && error && !c.message.empty()) {
        EXPECT_EQ(error->message, c.message);
      }
    }
  }
}

TEST(SemanticChecks, VersionMessagesNameBothVersions) {
  const std::string source = "(x := 1)\n";
  auto parsed = parse_module(source);
  ASSERT_TRUE(parsed);
  const auto error = check(parsed.value(), source, 7);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "Cannot use named assignment expression (`:=`) on Python 3.7 (syntax was added in Python 3.8)");
  EXPECT_EQ(error->range, TextRange(1, 7));
}

TEST(SemanticChecks, TopLevelAwaitInNotebooks) {
  struct Case {
    const char* name;
    const char* source;
    bool accepted;
  };
  const Case cases[] = {
      {"await", "await x\n", true},
      {"async for", "async for x in y:\n    pass\n", true},
      {"async with", "async with x:\n    pass\n", true},
      {"async comprehension", "[await x for x in y]\n", true},
      {"await in class body", "class A:\n    await x\n", false},
      {"await in sync function", "def f():\n    await x\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_module(c.source, ParseMode::kIpython);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(!check(parsed.value(), c.source, 12, true).has_value(), c.accepted);
    EXPECT_FALSE(!check(parsed.value(), c.source, 12, false).has_value());
  }
}

TEST(SemanticChecks, FirstErrorInSourceOrder) {
  const std::string source = "def f():\n    pass\nbreak\nreturn\n";
  auto parsed = parse_module(source);
  ASSERT_TRUE(parsed);
  const auto error = check(parsed.value(), source, 13);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "'break' outside loop");
  EXPECT_EQ(error->range, TextRange(18, 23));
}

}  // namespace
}  // namespace velin::syntax

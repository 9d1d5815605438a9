#include <gtest/gtest.h>

#include "config/glob.h"
#include "config/value_types.h"

namespace velin::config {
namespace {

struct ErrorCase {
  const char* pattern;
  GlobDialect dialect;
  const char* display;
};

TEST(Glob, ParseErrors) {
  const ErrorCase cases[] = {
      {"[b-a]", GlobDialect::kName, "error parsing glob '[b-a]': invalid range; 'b' > 'a'"},
      {"{a,{b}}", GlobDialect::kName,
       "error parsing glob '{a,{b}}': nested alternate groups are not allowed"},
      {"[a", GlobDialect::kName, "error parsing glob '[a': unclosed character class; missing ']'"},
      {"[", GlobDialect::kPath, "error parsing glob '[': unclosed character class; missing ']'"},
      {"a}", GlobDialect::kName,
       "error parsing glob 'a}': unopened alternate group; missing '{' (maybe escape '}' with "
       "'[}]'?)"},
      {"{a,b", GlobDialect::kName,
       "error parsing glob '{a,b': unclosed alternate group; missing '}' (maybe escape '{' with "
       "'[{]'?)"},
      {"a\\", GlobDialect::kName, "error parsing glob 'a\\': dangling '\\'"},
      {"a**", GlobDialect::kName,
       "error parsing glob 'a**': invalid use of **; must be one path component"},
      {"**a", GlobDialect::kPath,
       "error parsing glob '**a': invalid use of **; must be one path component"},
      {"a/**b/c", GlobDialect::kPath,
       "error parsing glob 'a/**b/c': invalid use of **; must be one path component"},
      {"[é-a]", GlobDialect::kName, "error parsing glob '[é-a]': invalid range; 'é' > 'a'"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto glob = Glob::compile(c.pattern, c.dialect);
    ASSERT_FALSE(glob.ok());
    EXPECT_EQ(glob.error().display(), c.display);
  }
}

struct MatchCase {
  const char* pattern;
  GlobDialect dialect;
  const char* text;
  bool matches;
};

TEST(Glob, Matching) {
  constexpr auto N = GlobDialect::kName;
  constexpr auto P = GlobDialect::kPath;
  const MatchCase cases[] = {
      {"_*", N, "_", true},
      {"_*", N, "_x_y", true},
      {"_*", N, "x_", false},
      {"", N, "", true},
      {"", N, "a", false},
      {"?", N, "é", true},
      {"?", N, "ab", false},
      {"[A-Z]*", N, "Xy", true},
      {"[A-Z]*", N, "xy", false},
      {"[!A-Z]*", N, "xy", true},
      {"[]]", N, "]", true},
      {"[a-]", N, "-", true},
      {"{FOO,BAR}_*", N, "BAR_1", true},
      {"{FOO,BAR}_*", N, "BAZ_1", false},
      {"x{,y}", N, "x", false},  // empty alternatives are dropped
      {"x{,y}", N, "xy", true},
      {"\\*", N, "*", true},
      {"\\*", N, "a", false},
      {"ABC", N, "abc", false},
      {"*.py", P, "a.py", true},
      {"*.py", P, "deep/er/a.py", true},
      {"*.py", P, "a.pyi", false},
      {"tests/*", P, "tests/sub/x.py", true},
      {"Tests/*", P, "tests/x.py", false},
      {"tests\\*.py", P, "tests/x.py", true},
      {"tests\\*.py", P, "tests\\x.py", false},
      {"main.py", P, "main.py", true},
      {"main.py", P, "sub/main.py", false},
      {"**", P, "any/thing", true},
      {"**/a.py", P, "a.py", true},
      {"**/a.py", P, "x/y/a.py", true},
      {"**/a.py", P, "xa.py", false},
      {"src/**", P, "src/x/y.py", true},
      {"src/**", P, "srcx/y.py", false},
      {"src/**/t.py", P, "src/t.py", true},
      {"src/**/t.py", P, "src/a/b/t.py", true},
      {"src/**/t.py", P, "srct.py", false},
      {"{src,lib}/*.py", P, "lib/a.py", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.text);
    auto glob = Glob::compile(c.pattern, c.dialect);
    ASSERT_TRUE(glob.ok()) << glob.error().display();
    EXPECT_EQ(glob->matches(c.text), c.matches);
  }
}

TEST(Glob, EmptySetMatchesNothing) {
  GlobSet set;
  EXPECT_FALSE(set.matches(""));
  EXPECT_FALSE(set.matches("a.py"));
}

TEST(AllowPattern, CopiesShareTheMatcherAndCompareByText) {
  auto a = AllowPattern::parse("X*");
  ASSERT_TRUE(a.ok());
  AllowPattern b = *a;
  EXPECT_EQ(b, *a);
  EXPECT_TRUE(b.matches("XY"));
  EXPECT_EQ(b.debug(), "AllowPattern(\"X*\")");
  auto quoted = AllowPattern::parse("a\"b");
  ASSERT_TRUE(quoted.ok());
  EXPECT_EQ(quoted->debug(), "AllowPattern(\"a\\\"b\")");
}

}  // namespace
}  // namespace velin::config

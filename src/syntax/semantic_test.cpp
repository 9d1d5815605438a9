// Semantic checks against the golden table testdata/semantic_cases.golden, written by
// oracle/semantic_cases.py from the interpreters 3.7-3.13 (see that script to regenerate it).
#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/semantic.h"

namespace velin::syntax {
namespace {

// Runs the semantic checks on small Python modules and compares the outcome with expected values:
// whether the module is accepted, the first error's message and its place. The expectations come
// from a tab-separated table on disk or from case arrays inside the tests. One path parses a
// source, hands the result to check and looks at the optional error it returns. The other builds
// an edited source and lets expect_edited_check_agrees compare the edited check with the whole
// one. The tests share no mutable state; those that need the table read it afresh through a
// relative path, so the working directory must hold testdata.
struct GoldenCase {
  // Used only to label failures through SCOPED_TRACE.
  std::string name;
  // Python source after unescape, so it holds real newlines and tabs although a table line cannot.
  std::string source;
  // The mark for 3.N sits at index N - 7, and '+' means accepted while any other character means
  // rejected. For example, "-+++++++" is rejected by 3.7 and accepted from 3.8 to 3.14.
  std::string accepted;  // one mark per minor version 7..14
  // Kept exactly as the table has it, without unescaping. It is compared only for target 3.13, and
  // an empty one means that the wording is not checked.
  std::string message;
};

// Turns \n and \t into the characters they stand for. A backslash before any other character
// yields that character alone, so a doubled backslash gives a single one.
std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound keeps text[++i] inside the text; a lone backslash at the very end falls to the
    // else branch and is copied as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      // Advancing i here consumes the escaped character, so it cannot start another escape.
      // Backslash, backslash, n becomes a backslash followed by the letter n, not a newline.
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<GoldenCase> read_golden() {
  // Binary mode keeps the bytes as stored on every platform, with no line-ending translation.
  std::ifstream in("testdata/semantic_cases.golden", std::ios::binary);
  // gtest's ASSERT macros need a function returning void, so this one uses EXPECT and goes on.
  // With a missing file the loop below reads nothing and the caller gets an empty vector.
  EXPECT_TRUE(in) << "testdata/semantic_cases.golden is missing";
  std::vector<GoldenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' carry no case.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    // Splitting with getline yields no field after a final tab, so "a\tb\tc\t" and "a\tb\tc" both
    // give three fields. The empty message is added back here, which makes the two forms mean the
    // same.
    if (fields.size() == 3) fields.emplace_back();
    EXPECT_EQ(fields.size(), 4u) << line;
    // The EXPECT above only reports a malformed line; this skip keeps the indexing of fields[0] to
    // fields[3] in range.
    if (fields.size() != 4) continue;
    // Only the source column is unescaped; the other three are stored raw.
    cases.push_back({fields[0], unescape(fields[1]), fields[2], fields[3]});
  }
  return cases;
}

// Runs the whole check for target 3.minor and returns its first error, or nothing when the module
// passes. `source` must be the very text `parsed` was made from, because statement ranges are byte
// offsets into it.
std::optional<SemanticError> check(const ParsedModule& parsed, std::string_view source, uint8_t minor, bool ipython = false) {
  return check_semantic_syntax(SemanticInput{parsed.module->body, source, parsed.tokens},
                               SemanticOptions{.major = 3, .minor = minor, .ipython = ipython});
}

TEST(SemanticChecks, MatchTheInterpreters) {
  const std::vector<GoldenCase> cases = read_golden();
  // Without this floor, a missing or badly truncated table would leave the loop with little or
  // nothing to do and the test would pass.
  ASSERT_GT(cases.size(), 100u);
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name + ":\n" + c.source);
    // Parsing takes no target version, so one parse serves all eight targets and only the check
    // below depends on the minor version.
    auto parsed = parse_module(c.source);
    ASSERT_TRUE(parsed) << parsed.error().message;
    // Must hold before the loop, which indexes the marks from 0 (minor 7) to 7 (minor 14).
    ASSERT_EQ(c.accepted.size(), 8u);
    for (uint8_t minor = 7; minor <= 14; ++minor) {
      const auto error = check(parsed.value(), c.source, minor);
      const bool accepted = c.accepted[minor - 7] == '+';
      // EXPECT rather than ASSERT, so one run reports every target version that disagrees.
      EXPECT_EQ(!error.has_value(), accepted) << "target 3." << int(minor) << ": "
                                              << (error ? error->message : std::string("no error"));
      // Wording can differ between versions, so a single target is held to the table's message.
      // The test on `error` also guards the dereference when the module was accepted.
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
  // The range covers the expression without its parentheses: offset 0 is '(', `x` starts at 1 and
  // the digit ends at 7.
  EXPECT_EQ(error->range, TextRange(1, 7));
}

TEST(SemanticChecks, TopLevelAwaitInNotebooks) {
  struct Case {
    const char* name;
    const char* source;
    // The expected result with the ipython option on; with it off every row must fail.
    bool accepted;
  };
  // The option is expected to allow await only in top-level code: the rows with a class body or a
  // plain function around the await stay rejected even when it is on.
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
    // The same notebook-mode parse is used for both checks below, so any difference between them
    // comes from the ipython option alone.
    auto parsed = parse_module(c.source, ParseMode::kIpython);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(!check(parsed.value(), c.source, 12, true).has_value(), c.accepted);
    // A double negative: there must be an error once the option is off.
    EXPECT_FALSE(!check(parsed.value(), c.source, 12, false).has_value());
  }
}

TEST(SemanticChecks, FirstErrorInSourceOrder) {
  // Both `break` and `return` are errors here, and the one that comes first in the source must be
  // reported. The function takes 9 + 9 bytes, so `break` spans 18 to 23.
  const std::string source = "def f():\n    pass\nbreak\nreturn\n";
  auto parsed = parse_module(source);
  ASSERT_TRUE(parsed);
  const auto error = check(parsed.value(), source, 13);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "'break' outside loop");
  EXPECT_EQ(error->range, TextRange(18, 23));
}

/// Every statement of `suite`, nested ones included, in source order.
void collect_statements(const List<Stmt*>& suite, std::vector<const Stmt*>& out) {
  for (const Stmt* s : suite) {
    // Pushing a statement before descending into its suites is what gives source order. The
    // pointers refer to nodes of the parsed tree, so the parse result must outlive `out`.
    out.push_back(s);
    for_each_suite(*s, [&](const List<Stmt*>& inner) { collect_statements(inner, out); });
  }
}

/// The check of an edited module against the whole check: `after` made from `before` by putting
/// `inserted` in place of `before`'s [start, end). Compared only where `before` passes, as the
/// edited check may assume; returns whether `after` fails.
bool expect_edited_check_agrees(const std::string& before, size_t start, size_t end, const std::string& inserted,
                                uint8_t minor) {
  // The result is false both when `after` passes and when the comparison was skipped, so a caller
  // can count true results as failing modules but cannot read false as a pass.
  auto old_parse = parse_module(before);
  // An engaged optional from check means that `before` has an error, which breaks the precondition
  // of the edited check, so the pair is left out.
  if (!old_parse || check(old_parse.value(), before, minor)) return false;
  const std::string after = before.substr(0, start) + inserted + before.substr(end);
  auto parsed = parse_module(after);
  // A replacement can produce text that does not parse; there is then no tree to check.
  if (!parsed) return false;
  const SemanticInput input{parsed.value().module->body, after, parsed.value().tokens};
  const SemanticOptions options{.major = 3, .minor = minor};
  // The window is given in offsets of `after`, not of `before`. Replacing "pass" at 18 with
  // "yield" gives 18 to 23, although the old text ended at 22.
  const TextRange changed(static_cast<uint32_t>(start), static_cast<uint32_t>(start + inserted.size()));
  const std::optional<SemanticError> whole = check_semantic_syntax(input, options);
  // The optionals are compared as a whole, so the two checks must agree on whether there is an
  // error as well as on the error itself. The span points at the local `changed`, which lives past
  // the call.
  EXPECT_EQ(check_semantic_syntax_after_edits(input, std::span<const TextRange>(&changed, 1), options), whole)
      << "target 3." << int(minor) << ", " << before.substr(start, end - start) << " -> " << inserted
      << "\nbefore:\n" << before << "\nafter:\n" << after;
  // Reports what the whole check found. A disagreement between the two checks shows up only as the
  // failed expectation above.
  return whole.has_value();
}

// Each golden case, with each of its statements in turn put in place of `pass` and the other way
// round: the edited check must give the whole check's answer. These are the edits that reach
// across statements: a declaration after a use, a nonlocal name losing its binding, a `yield`
// making an async function a generator, a `from __future__` import falling behind a statement.
TEST(SemanticChecks, EditedModulesGetTheWholeAnswer) {
  // Counts the edits whose resulting module fails the whole check, over all cases, statements and
  // target versions.
  size_t failing = 0;
  for (const GoldenCase& c : read_golden()) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_module(c.source);
    ASSERT_TRUE(parsed);
    std::vector<const Stmt*> statements;
    collect_statements(parsed.value().module->body, statements);
    for (const Stmt* s : statements) {
      const std::string text(s->range.slice(c.source));
      // For a compound statement the range takes in its nested suites, so the whole block becomes
      // a single "pass".
      const std::string with_pass = c.source.substr(0, s->range.start) + "pass" + c.source.substr(s->range.end);
      for (uint8_t minor : {8, 10, 13}) {
        // Puts the statement back over the four bytes of "pass", so the edited module is the
        // golden source again. This direction tests edits that bring an error in.
        failing += expect_edited_check_agrees(with_pass, s->range.start, s->range.start + 4, text, minor) ? 1 : 0;
        // The reverse edit starts from the golden source, so it is compared only for versions that
        // accept that source. It tests what removing a statement does, such as taking away a
        // binding.
        failing += expect_edited_check_agrees(c.source, s->range.start, s->range.end, "pass", minor) ? 1 : 0;
      }
    }
  }
  // Skipped pairs return false without a word, so this floor shows that enough pairs were really
  // compared and ended in an error.
  EXPECT_GT(failing, 200u) << "the edits should make many modules fail";
}

TEST(SemanticChecks, EditedModulesReachingAcrossStatements) {
  struct Case {
    const char* name;
    std::string before;
    std::string replaced;  // its first occurrence in `before`
    std::string inserted;
    const char* message;   // the whole check's first error; empty: none
  };
  // Each `before` has to pass on its own for 3.13, because expect_edited_check_agrees compares
  // nothing otherwise.
  const Case cases[] = {
      {"future import behind a new statement", "import os\nfrom __future__ import annotations\n", "import os",
       "x = 1", "from __future__ imports must occur at the beginning of the file"},
      {"future import behind what was its docstring", "'doc'\nfrom __future__ import annotations\n", "'doc'",
       "f()", "from __future__ imports must occur at the beginning of the file"},
      {"module-level global after a new use", "print(x)\nif y:\n    global x\n", "print(x)", "print(z)", ""},
      {"module-level global after an edited use", "print(z)\nif y:\n    global x\n", "print(z)", "print(x)",
       "name 'x' is used prior to global declaration"},
      {"nonlocal losing its binding", "def f():\n    x = 1\n    def g():\n        nonlocal x\n", "x = 1",
       "y = 1", "no binding for nonlocal 'x' found"},
      {"global after a use in the same function", "def f():\n    a = 1\n    global x\n", "a = 1", "print(x)",
       "name 'x' is used prior to global declaration"},
      {"yield making an async generator", "async def f():\n    pass\n    return 1\n", "pass", "yield",
       "'return' with value in async generator"},
      {"yield inside a nested function does not",
       "async def f():\n    def g():\n        pass\n    return 1\n", "pass", "yield", ""},
      {"def turned async with yield from", "def f():\n    yield from g()\n", "def f", "async def f",
       "'yield from' inside async function"},
      {"return in a class body", "def f():\n    class A:\n        pass\n", "pass", "return 1",
       "'return' outside function"},
      {"break out of a loop that became an if", "for x in y:\n    if x:\n        break\n",
       "for x in y:", "if y:", "'break' outside loop"},
      {"nonlocal at module level inside an if", "if x:\n    pass\n", "pass", "nonlocal x",
       "nonlocal declaration not allowed at module level"},
      {"method edited beside a nonlocal bound outside its class",
       "def f():\n    x = 1\n    class A:\n        def g(self):\n            pass\n            nonlocal x\n",
       "pass", "print(y)", ""},
      {"method edited into a use before its nonlocal",
       "def f():\n    x = 1\n    class A:\n        def g(self):\n            pass\n            nonlocal x\n",
       "pass", "print(x)", "name 'x' is used prior to nonlocal declaration"},
      {"inner function assigning before its nonlocal",
       "def f():\n    def g():\n        pass\n        nonlocal x\n    x = 1\n", "pass", "x = 2",
       "name 'x' is assigned to before nonlocal declaration"},
      {"method declaring global after a use", "class C:\n    def m(self):\n        print(x)\n        pass\n",
       "pass", "global x", "name 'x' is used prior to global declaration"},
      {"method edited beside a sibling's global",
       "class C:\n    def a(self):\n        global x\n        x = 1\n    def b(self):\n        pass\n",
       "pass", "print(x)", ""},
      {"nonlocal under a generic function", "def f[T]():\n    def g():\n        pass\n", "pass", "nonlocal z",
       ""},
      {"nonlocal in a nested function losing its binding to a global",
       "def f():\n    x = 1\n    def g():\n        def h():\n            nonlocal x\n", "x = 1", "global x",
       "no binding for nonlocal 'x' found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first occurrence is edited, so `replaced` must appear first at the intended place.
    // In the row where a nonlocal loses its binding, "x = 1" is found at 13, after the 9 bytes of
    // "def f():\n" and 4 spaces.
    const size_t at = c.before.find(c.replaced);
    ASSERT_NE(at, std::string::npos);
    const std::string after = c.before.substr(0, at) + c.inserted + c.before.substr(at + c.replaced.size());
    auto parsed = parse_module(after);
    ASSERT_TRUE(parsed) << parsed.error().message;
    const std::optional<SemanticError> whole = check(parsed.value(), after, 13);
    // A module without an error is compared as an empty string, matching the empty message in the
    // table.
    EXPECT_EQ(whole ? whole->message : std::string(), c.message);
    // The returned flag is not needed, since the line above has already pinned the whole check's
    // result for the edited text.
    expect_edited_check_agrees(c.before, at, at + c.replaced.size(), c.inserted, 13);
  }
}

// The first error of each module, its words and its place, from the whole check; then the
// edited check against it, with each statement edited in and out (the edit's window holds the
// statement) and with an edit after the module's last statement (a window that holds none of
// the module's own statements).
TEST(SemanticChecks, ErrorsWithTheirPlaces) {
  struct Case {
    const char* name;
    std::string source;
    const char* message;  // empty: none
    // Byte offsets into `source`, end exclusive; looked at only when an error is found, so passing
    // rows leave it as {}.
    TextRange range;
  };
  // For global and nonlocal errors the place is the whole declaration, not the name. In the first
  // row the lines before it take 3 + 9 + 9 = 21 bytes and "global x" takes 8, giving 21 to 29. For
  // `nonlocal x, y` the range is also the full statement, 67 to 80, though only `y` is unbound.
  const Case cases[] = {
      {"decorator used before a module-level global",
       "@x\ndef f():\n    pass\nglobal x\n",
       "name 'x' is used prior to global declaration",
       {21, 29}},
      {"default used before a module-level global",
       "def f(a=x):\n    pass\nglobal x\n",
       "name 'x' is used prior to global declaration",
       {21, 29}},
      {"function name bound before a module-level global",
       "def x():\n    pass\nglobal x\n",
       "name 'x' is assigned to before global declaration",
       {18, 26}},
      {"base used before a module-level global",
       "class C(x):\n    pass\nglobal x\n",
       "name 'x' is used prior to global declaration",
       {21, 29}},
      {"function body's name beside a module-level global", "def f():\n    x = 1\nglobal x\n", "", {}},
      {"nonlocal bound only in a sibling function",
       "def f():\n    def g():\n        x = 1\n    def h():\n        nonlocal x\n",
       "no binding for nonlocal 'x' found",
       {57, 67}},
      {"nonlocal through a class to the function around it",
       "def f():\n    x = 1\n    class C:\n        def g(self):\n            nonlocal x\n",
       "",
       {}},
      {"global in an inner function after a use in the outer one",
       "def f():\n    print(x)\n    def g():\n        global x\n",
       "",
       {}},
      {"global in the outer function after a use in an inner one",
       "def f():\n    def g():\n        print(x)\n    global x\n",
       "",
       {}},
      {"second nonlocal name bound only in a sibling",
       "def f():\n    x = 1\n    def g():\n        y = 2\n    def h():\n        nonlocal x, y\n",
       "no binding for nonlocal 'y' found",
       {67, 80}},
      {"nonlocal with no function around it",
       "def f():\n    nonlocal x\n",
       "no binding for nonlocal 'x' found",
       {13, 23}},
      {"nonlocal at module level",
       "nonlocal x\n",
       "nonlocal declaration not allowed at module level",
       {0, 10}},
      {"parameter declared global",
       "def f(x):\n    global x\n",
       "name 'x' is parameter and global",
       {14, 22}},
      {"walrus rebinding an outer comprehension's variable",
       "[[x := 1 for y in z] for x in w]\n",
       "assignment expression cannot rebind comprehension iteration variable 'x'",
       {2, 8}},
      {"walrus rebinding the inner comprehension's variable",
       "[[y := 1 for y in z] for x in w]\n",
       "assignment expression cannot rebind comprehension iteration variable 'y'",
       {2, 8}},
      {"walrus binding a name no comprehension iterates", "[[w := 1 for y in z] for x in w]\n", "", {}},
      {"walrus in a comprehension iterable",
       "[x for x in [y := 1 for y in z]]\n",
       "assignment expression cannot be used in a comprehension iterable expression",
       {13, 19}},
      {"walrus in a comprehension in a class body",
       "class C:\n    [y := 1 for x in z]\n",
       "assignment expression within a comprehension cannot be used in a class body",
       {14, 20}},
      {"attribute __debug__ assigned", "x.__debug__ = 1\n", "cannot assign to __debug__", {2, 11}},
      {"attribute __debug__ deleted", "del x.__debug__\n", "", {}},
      {"__debug__ assigned", "__debug__ = 1\n", "cannot assign to __debug__", {0, 9}},
      {"__debug__ deleted", "del __debug__\n", "cannot delete __debug__", {4, 13}},
      {"__debug__ read, a name of its length assigned",
       "print(__debug__, __debug_x)\n__debug_x = 1\n",
       "",
       {}},
      {"__debug__ as a keyword", "f(__debug__=1)\n", "cannot assign to __debug__", {2, 13}},
      {"keyword repeated after a star", "f(a=1, *b, a=2)\n", "keyword argument repeated: a", {11, 14}},
      {"keyword repeated after a double star",
       "f(*a, **b, c=1, c=2)\n",
       "keyword argument repeated: c",
       {16, 19}},
      {"star and plain arguments", "f(*a, b)\n", "", {}},
      {"star as a value", "x = *a\n", "can't use starred expression here", {4, 6}},
      {"stars in a call and in its list argument", "f(x, [*a], *b)\n", "", {}},
      {"stars in a tuple", "x = *a, *b\n", "", {}},
      {"two star targets", "*a, *b = c\n", "multiple starred expressions in assignment", {0, 6}},
      {"star target alone", "*a = c\n", "starred assignment target must be in a list or tuple", {0, 2}},
      {"duplicate parameter",
       "def f(a, b, *, a):\n    pass\n",
       "duplicate argument 'a' in function definition",
       {15, 16}},
      {"duplicate lambda parameter",
       "lambda a, a: 1\n",
       "duplicate argument 'a' in function definition",
       {10, 11}},
      {"__debug__ as a parameter", "def f(__debug__):\n    pass\n", "cannot assign to __debug__", {6, 15}},
      {"await at module level", "await x\n", "'await' outside function", {0, 7}},
      {"yield at module level", "yield x\n", "'yield' outside function", {0, 7}},
      {"yield in a class body", "class C:\n    yield 1\n", "'yield' outside function", {13, 20}},
      {"await in a class body", "class C:\n    await x\n", "'await' outside function", {13, 20}},
      {"return at module level", "return 1\n", "'return' outside function", {0, 8}},
      {"return with value in an async generator",
       "async def f():\n    yield 1\n    return 2\n",
       "'return' with value in async generator",
       {31, 39}},
      {"break outside a loop", "break\n", "'break' outside loop", {0, 5}},
      {"continue in an if outside a loop",
       "if x:\n    continue\n",
       "'continue' not properly in loop",
       {10, 18}},
      {"break in a function inside a loop",
       "for x in y:\n    def f():\n        break\n",
       "'break' outside loop",
       {33, 38}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_module(c.source);
    ASSERT_TRUE(parsed) << parsed.error().message;
    const std::optional<SemanticError> whole = check(parsed.value(), c.source, 13);
    EXPECT_EQ(whole ? whole->message : std::string(), c.message);
    // When an error was expected but none came, the message comparison has already failed, and
    // this test avoids reading an empty optional.
    if (whole) {
      EXPECT_EQ(whole->range, c.range);
    }
    std::vector<const Stmt*> statements;
    collect_statements(parsed.value().module->body, statements);
    for (const Stmt* s : statements) {
      const std::string text(s->range.slice(c.source));
      const std::string with_pass =
          c.source.substr(0, s->range.start) + "pass" + c.source.substr(s->range.end);
      // Restores the case's own source from a version with "pass" in the statement's place, so an
      // error listed in the table has to be found by the edited check too.
      expect_edited_check_agrees(with_pass, s->range.start, s->range.start + 4, text, 13);
      expect_edited_check_agrees(c.source, s->range.start, s->range.end, "pass", 13);
    }
    // The sources end in a newline, so the added "pass" is a statement of its own at module level,
    // starting at offset c.source.size().
    const std::string with_tail = c.source + "pass\n";
    // The end offset leaves out the final newline, so only the word "pass" is replaced. As with
    // other edits, the comparison happens only if the module with its tail passes.
    expect_edited_check_agrees(with_tail, c.source.size(), c.source.size() + 4, "x = 0", 13);
  }
}

}  // namespace
}  // namespace velin::syntax

// The incremental reparse: each batch gives the model a fresh parse of the new text gives, and
// takes the windowed path only where it may.
#include "source/reparse/reparse.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/context_queries.h"
#include "source/reparse/carry.h"
#include "source/reparse/reparse_testing.h"

namespace velin::source::reparse {
namespace {

using testing::model_difference;
using testing::parse_or_die;

std::string lines(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* part : parts) out += part;
  return out;
}

/// Replace the first `find` after `after` (or insert `text` right after it when `insert`).
struct EditStep {
  std::string find;
  std::string text;
  bool insert = false;
  std::string after = {};
};

std::vector<Edit> make_edits(std::string_view source, const std::vector<EditStep>& steps) {
  std::vector<Edit> edits;
  for (const EditStep& step : steps) {
    size_t from = step.after.empty() ? 0 : source.find(step.after);
    size_t at = source.find(step.find, from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << step.find;
    auto start = static_cast<uint32_t>(at);
    auto end = static_cast<uint32_t>(at + step.find.size());
    edits.push_back(step.insert ? Edit::insertion(end, step.text) : Edit::replacement({start, end}, step.text));
  }
  std::sort(edits.begin(), edits.end());
  return edits;
}

/// Fills the old model's "stranded" slot so that the new model shows which path was taken: the
/// windowed path carries it, the whole-text path does not.
void mark_stranded(const SourceContext& model) { put_facet<testing::CarriedMarker>(model, 0, {}); }

enum class Path { kWindowed, kWhole };

struct Case {
  const char* name;
  std::string input;
  std::vector<EditStep> edits;
  Path path;
};

TEST(ReparseAfterEdits, MatchesAFreshParse) {
  const std::string nested = lines({
      "import os\n",
      "\n",
      "class A:\n",
      "    def f(self, x):\n",
      "        y = x + 1\n",
      "        return y\n",
      "\n",
      "    # trailing\n",
      "\n",
      "def g():\n",
      "    pass\n",
  });
  const Case cases[] = {
      {"edit inside a method body", nested, {{"x + 1", "x * 22"}}, Path::kWindowed},
      {"gap between top-level statements", nested, {{"\n\nclass", "\n# note\n\nclass"}}, Path::kWindowed},
      {"edits in neighbouring statements merge",
       "a = 1\nb = 2\nc = 3\n",
       {{"1", "10"}, {"2", "20"}},
       Path::kWindowed},
      {"one statement becomes two", nested, {{"y = x + 1", "y = x\n        z = 1"}}, Path::kWindowed},
      {"a nested block is added", nested, {{"return y", "if y:\n            return y"}}, Path::kWindowed},
      {"a nested block is removed",
       lines({"def f():\n", "    if a:\n", "        b()\n", "    c()\n"}),
       {{"if a:\n        b()", "b()"}},
       Path::kWindowed},
      {"edit at the end of a text without a final break",
       "def f():\n    return 1",
       {{"1", " + 2", true}},
       Path::kWindowed},
      {"a comment line after a last line without a break",
       "def f():\n    return 1",
       {{"1", "\n# tail", true}},
       Path::kWindowed},
      {"final line break appended", "x = 1", {{"1", "\n", true}}, Path::kWhole},
      {"final line break removed", "x = 1\n", {{"\n", ""}}, Path::kWhole},
      {"CRLF middle edit",
       "if a:\r\n    b = 1\r\n    c = 2\r\n",
       {{"b = 1", "b = [1,\r\n  2]"}},
       Path::kWindowed},
      {"a comment before the first statement",
       "# head\nx = 1\n",
       {{"# head", "# header line"}},
       Path::kWindowed},
      {"text of only comments", "# a\n# b\n", {{"# b", "# bb"}}, Path::kWindowed},
      {"a statement inserted at the end",
       "x = 1\n",
       {{"x = 1\n", "def h():\n    return 2\n", true}},
       Path::kWindowed},
      {"string prefixes survive a move",
       "a = 1\nb = rb'x' + f\"{a}\" + u'z' + ñame\n",
       {{"1", "1234"}},
       Path::kWindowed},
      {"dedents re-created after comments",
       lines({"def f():\n", "    x = 1\n", "# c\n", "\n", "y = 2\n"}),
       {{"x = 1", "x = 1\n    if x:\n        pass"}},
       Path::kWindowed},
      {"empty batch", nested, {}, Path::kWindowed},
      {"a block followed by a semicolon becomes simple",
       lines({"class C:\n", "    def f(self):\n", "        g(1);\n", "\n", "    def h(self):\n",
              "        pass\n"}),
       {{"def f(self):\n        g(1)", "pass"}},
       Path::kWindowed},
      {"a simple statement before a semicolon becomes a block",
       "def f():\n    a = 1; b = 2\n",
       {{"a = 1", "if a:\n        a = 1"}},
       Path::kWindowed},
      {"decorator edit", "@dec\ndef f():\n    pass\n", {{"dec", "decorate(1)"}}, Path::kWindowed},
      {"elif clause edit",
       "if a:\n    b\nelif c:\n    d\nelse:\n    e\n",
       {{"elif c", "elif cc"}},
       Path::kWindowed},
      // Edits between or across sibling statements re-parse just that run of siblings.
      {"blank line between siblings", nested, {{"        return y", "\n        return y"}}, Path::kWindowed},
      {"statements of a body swapped",
       nested,
       {{"y = x + 1\n        return y", "return y\n        y = x + 1"}},
       Path::kWindowed},
      {"a run of siblings becomes one statement",
       nested,
       {{"y = x + 1\n        return y", "return x + 1"}},
       Path::kWindowed},
      {"comment between siblings",
       lines({"def f():\n", "    a = 1\n", "    b = 2\n"}),
       {{"1\n", "1\n    # c\n"}},
       Path::kWindowed},
      {"a same-line body gains a line", "if a: b\nc = 1\n", {{"b", "b\nd"}}, Path::kWindowed},
      {"a semicolon sibling gains a line", "def f():\n    a; b\n", {{"b", "b\n    c"}}, Path::kWindowed},
      // An edit inside a statement an earlier edit's window took whole needs no window of its
      // own, unless its trivia window reaches past that window.
      {"edits inside one statement taken whole",
       "x = {\n    'a': 1,\n    'b': 2,\n}\ny = 3\n",
       {{"1", "10"}, {"'b'", "'bb'"}, {"2", " + 2", true}},
       Path::kWindowed},
      {"an insertion at the end of a nested statement taken whole, before comments",
       "def f():\n    x = [1,\n         2]\n    # c\n\n    y = 3\n",
       {{"1", "10"}, {"2]", "\n    # d", true}},
       Path::kWindowed},
      // A file whose comments name no directive keeps the empty map unless an edit writes one.
      {"a comment edited into a directive",
       "a = 1  # note: x\nb = 2\n",
       {{"# note: x", "# fmt: skip"}},
       Path::kWindowed},
      {"an off directive written between statements",
       "a = 1\nb = 2\nc = 3\n",
       {{"b = 2\n", "# velin: off\nb = 2\n"}},
       Path::kWindowed},
      {"a directive edited away",
       "a = 1  # velin: skip\nb = 2\n",
       {{"velin: skip", "skip"}},
       Path::kWindowed},
      {"a directive kept outside the edit",
       "# yapf: disable\na = 1\nb = 2\n",
       {{"b = 2", "b = 3"}},
       Path::kWindowed},
      {"comments after the last statements of two blocks, the text ending in one",
       "class A:\n    def f(self):\n        x = 2\n\n# gap\n\nif a:\n    b()",
       {{"x = 2", "  # note", true}, {"b()", "# tail", true}},
       Path::kWindowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = parse_or_die(c.input);
    mark_stranded(old);
    std::vector<Edit> edits = make_edits(c.input, c.edits);
    testing::AppliedBatch batch = testing::apply_edits(c.input, edits);
    auto got = reparse_after_edits(std::move(old), batch.text, "test-rule", batch.deltas, 0);
    ASSERT_TRUE(got) << got.error().message();
    SourceContext fresh = parse_or_die(batch.text);
    EXPECT_EQ(model_difference(*got, fresh), "");
    EXPECT_EQ(peek_facet<testing::CarriedMarker>(*got).analysis != nullptr, c.path == Path::kWindowed);
  }
}

// A windowed reparse moves the old model's f-string table into the new text (the windows' own
// literals found again on their tokens) instead of leaving it to be built over the whole file.
TEST(ReparseAfterEdits, CarriesTheFStringTable) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<EditStep> edits;
  };
  const std::string module = "a = f\"{x}\"\ndef g():\n    b = 1\n    return f\"{b!r:{w}}\" + f'{f\"{c}\"}'\nz = f\"{y}\"\n";
  const Case cases[] = {
      {"an edit before the literals moves them", module, {{"b = 1", "b = 10"}}},
      {"a literal edited in its window", module, {{"{b!r:{w}}", "{bb!r:{ww}}"}}},
      {"a literal added", module, {{"b = 1", "b = f\"{1}\" + f\"{2}\""}}},
      {"a nested literal removed", module, {{"f'{f\"{c}\"}'", "c"}}},
      {"edits in two windows", module, {{"a = f\"{x}\"", "a = f\"{xx}\""}, {"z = f", "zz = f"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = parse_or_die(c.input);
    mark_stranded(old);
    ASSERT_FALSE(old.interpolated_ranges().empty());
    testing::AppliedBatch batch = testing::apply_edits(c.input, make_edits(c.input, c.edits));
    auto got = reparse_after_edits(std::move(old), batch.text, "test-rule", batch.deltas, 0);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_NE(peek_facet<testing::CarriedMarker>(*got).analysis, nullptr) << "took the whole-text path";
    const std::vector<TextRange>* carried = got->lazy_tables().interpolated_ranges.get();
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(*carried, parse_or_die(batch.text).interpolated_ranges());
  }
}

// A window whose edits change only blanks, line breaks and comments between its tokens keeps
// its old statements, slid, where the parser would read nothing new; an edit the parser would
// read (a field's text before `=` in an f-string, a token's own text) or one at the edge of a
// nested window has the window parsed. Either way the model is the fresh parse's.
TEST(ReparseAfterEdits, LayoutEditsKeepTheOldStatements) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<EditStep> edits;
    bool kept;  // the edited statement (the first of the first function's body) is the old one
  };
  const std::string call = "def f():\n    y = g(a,b)  # c\n    return y\n";
  const std::string last = "def f():\n    y = g(a,b)  # c\n";
  const Case cases[] = {
      {"blanks between tokens", call, {{"(a,", " ", true}}, true},
      {"blanks removed between tokens", "def f():\n    y = g(a,  b)\n", {{",  ", ","}}, true},
      {"a line break inside brackets", call, {{"(a,", "\n          ", true}}, true},
      {"a comment inside brackets", call, {{"(a,", "  # first\n          ", true}}, true},
      {"a trailing comment moved", call, {{"  # c", "    # c"}}, true},
      {"edits in two statements", call, {{"(a,", " ", true}, {"return", " ", true}}, true},
      // At the end of a body's last statement an insertion would move the end of the statement
      // around it: the window widens to the top-level statement, whose tree then stays.
      {"blanks at the end of a body's last statement", last, {{"(a,b)", " ", true}}, true},
      {"blanks at the end of a statement before its sibling", call, {{"(a,b)", " ", true}}, true},
      // Blanks for blanks between two tokens of a line move the old tokens without a lexer;
      // the last blank between two names, the blanks after a comment and a field's blanks do not.
      {"blanks narrowed between tokens", "def f():\n    y = g(a,\t\tb)\n", {{"\t\t", " "}}, true},
      {"the last blank between two names removed", "def f():\n    y = not\tx\n", {{"\t", ""}}, false},
      {"blanks removed before a comment", "def f():\n    y = g(a,b)\t# c\n", {{"\t", ""}}, true},
      {"blanks narrowed in two gaps of a line",
       "def f():\n    y = g(a,\t\tb,\t\tc)\n    return y\n",
       {{"\t\t", " "}, {"\t\t", " ", false, "b,"}},
       true},
      {"blanks narrowed in two statements",
       "def f():\n    y = g(a,\t\tb)\n    z = h(c,\t\td)\n",
       {{"\t\t", " "}, {"\t\t", " ", false, "c,"}},
       true},
      {"blanks added after a comment", call, {{"# c", "  ", true}}, true},
      {"blanks added in a field", "def f():\n    y = f\"{a}{b}\"\n", {{"{b", " ", true}}, false},
      {"a field's text before `=`", "def f():\n    y = f\"{a=}\"\n", {{"{a", " ", true}}, false},
      {"blanks in a field", "def f():\n    y = f\"{a}{ b }\"\n", {{"{ b", "{b"}}, false},
      {"a name's own text", call, {{"g(", "h("}}, false},
      {"a name's text kept in length", call, {{"a,b", "c,b"}}, false},
      // A string whose quotes swap kind and nothing else decodes as before: its statement stays,
      // its part taking the new token's flags, also where the string ends the body or fills it.
      {"a quote swapped", "def f():\n    y = 'a'\n", {{"'a'", "\"a\""}}, true},
      {"a quote swapped before a sibling", "def f():\n    y = 'a'\n    return y\n", {{"'a'", "\"a\""}}, true},
      {"a docstring's triple quotes swapped",
       "def f():\n    '''doc'''\n    return 1\n",
       {{"'''doc'''", "\"\"\"doc\"\"\""}},
       true},
      {"quotes swapped around an escaped quote",
       "def f():\n    y = 'a\\'b'\n",
       {{"'a\\'b'", "\"a\\'b\""}},
       true},
      {"quotes swapped around an escaped new quote",
       "def f():\n    y = 'a\\\"b'\n",
       {{"'a\\\"b'", "\"a\\\"b\""}},
       true},
      {"quotes swapped by an edit each",
       "def f():\n    y = g('a', 'bc')\n",
       {{"'a'", "\"a\""}, {"'b", "\"b"}, {"c'", "c\""}},
       true},
      {"a bytes literal's quotes swapped", "def f():\n    y = b'a'\n", {{"b'a'", "b\"a\""}}, true},
      {"both strings of a concatenation swapped",
       "def f():\n    y = ('a' 'b')\n",
       {{"'a'", "\"a\""}, {"'b'", "\"b\""}},
       true},
      {"a quote swapped before narrowed blanks",
       "def f():\n    y = g('a',\t\tb)\n    return y\n",
       {{"'a'", "\"a\""}, {"\t\t", " "}},
       true},
      {"a quote swapped after narrowed blanks",
       "def f():\n    y = g(b,\t\t'a', c)\n",
       {{"\t\t", " "}, {"'a'", "\"a\""}},
       true},
      {"one string of a concatenation swapped", "def f():\n    y = ('a' \"b\")\n", {{"'a'", "\"a\""}}, true},
      {"strings in a nested statement swapped",
       "def f():\n    if x:\n        y = {'k': 'v'}\n",
       {{"'k'", "\"k\""}, {"'v'", "\"v\""}},
       true},
      {"a string after a block swapped",
       "def f():\n    if x:\n        if y:\n            pass\n        'a'\n",
       {{"'a'", "\"a\""}},
       true},
      {"quotes swapped with a body that changes", "def f():\n    y = 'a\"'\n", {{"'a\"'", "\"a'\""}}, false},
      {"quotes swapped with a prefix changed", "def f():\n    y = u'a'\n", {{"u'a'", "r\"a\""}}, false},
      {"an f-string's quotes swapped", "def f():\n    y = f'{a}'\n", {{"f'{a}'", "f\"{a}\""}}, false},
      {"a quote swapped and a name changed",
       "def f():\n    y = g('a')\n",
       {{"'a'", "\"a\""}, {"g(", "h("}},
       false},
      {"a token added at a statement's end", call, {{"(a,b)", ", 1", true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = parse_or_die(c.input);
    mark_stranded(old);
    const syntax::Stmt* before = old.module().body[0]->as<syntax::StmtFunctionDef>().body[0];
    testing::AppliedBatch batch = testing::apply_edits(c.input, make_edits(c.input, c.edits));
    auto got = reparse_after_edits(std::move(old), batch.text, "test-rule", batch.deltas, 0);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_NE(peek_facet<testing::CarriedMarker>(*got).analysis, nullptr) << "took the whole-text path";
    EXPECT_EQ(model_difference(*got, parse_or_die(batch.text)), "");
    const syntax::Stmt* after = got->module().body[0]->as<syntax::StmtFunctionDef>().body[0];
    EXPECT_EQ(after == before, c.kept);
  }
}

// The old model's parenthesis starts and token summary, when built, are moved into the new text
// with each window's own found on its tokens; both equal the tables built over the new tokens.
// Either may be built without the other, and the windows' comments are found in the same pass
// over their tokens: the comment ranges, too, equal a fresh parse's.
TEST(ReparseAfterEdits, CarriesTheTokenTables) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<EditStep> edits;
  };
  const std::string module = lines({
      "a = (1) if x == 2 else dict(k=3)\n",
      "def g(p=(4)):\n",
      "    return [super() for q in (r, s) if q in t]\n",
      "z = lambda: (locals())\n",
      "y = u.f(1).g(2)\n",
  });
  const std::string commented = lines({
      "# head\n",
      "a = (1) if x == 2 else dict(k=3)  # one\n",
      "def g(p=(4)):  # two\n",
      "    return [super() for q in (r, s) if q in t]\n",
      "z = lambda: (locals())  # three\n",
      "# tail\n",
  });
  const Case cases[] = {
      {"an edit before the marks moves them", module, {{"a = (1)", "aa = (1)"}}},
      {"a chain stacked in a window", module, {{"u.f(1).g(2)", "(\n    u.f(1)\n    # then\n    .g(2)\n)"}}},
      {"a chain's called link removed", module, {{"u.f(1).g(2)", "u.f.g(2)"}}},
      {"marks added in a window", module, {{"return [", "return (list(u)) + ["}}},
      {"marks removed in a window", module, {{"if x == 2 else dict(k=3)", ""}}},
      {"layout edits in two windows",
       module,
       {{"(r, s)", "(r,\n                                s)"}, {"(locals())", "( locals() )"}}},
      {"a statement inserted", module, {{"z = ", "w = {v: (1)}\n", true, "\n"}}},
      {"comments added in two windows",
       module,
       {{"a = (1)", "a = ( # one\n    1)"}, {"y = u.f(1)", "# before\ny = u.f( # two\n    1)"}}},
      {"comments kept around a window and one dropped in it",
       commented,
       {{"dict(k=3)", "dict(k=4)"}, {"(locals())  # three", "(locals())"}}},
      {"a call opened last in a window, before its comment", commented, {{"(r, s)", "(  # four\nr, s)"}}},
  };
  for (const Case& c : cases) {
    for (const bool with_parens : {true, false}) {
      for (const bool with_summary : {true, false}) {
        if (!with_parens && !with_summary) continue;
        SCOPED_TRACE(std::string(c.name) + (with_parens ? ", parenthesis starts" : "") +
                     (with_summary ? ", token summary" : ""));
        SourceContext old = parse_or_die(c.input);
        mark_stranded(old);
        if (with_parens) {
          ASSERT_FALSE(paren_starts(old).empty());
        }
        if (with_summary) {
          ASSERT_TRUE(token_summary(old).any(TokenMark::kBracketedEqual));
        }
        testing::AppliedBatch batch = testing::apply_edits(c.input, make_edits(c.input, c.edits));
        auto got = reparse_after_edits(std::move(old), batch.text, "test-rule", batch.deltas, 0);
        ASSERT_TRUE(got) << got.error().message();
        ASSERT_NE(peek_facet<testing::CarriedMarker>(*got).analysis, nullptr) << "took the whole-text path";
        const std::vector<uint32_t>* parens = got->lazy_tables().paren_starts.get();
        const TokenSummary* summary = got->lazy_tables().token_summary.get();
        ASSERT_EQ(parens != nullptr, with_parens);
        ASSERT_EQ(summary != nullptr, with_summary);
        if (parens != nullptr) {
          EXPECT_EQ(*parens, build_paren_starts(got->tokens()));
        }
        if (summary != nullptr) {
          EXPECT_TRUE(*summary == TokenSummary::build(got->text(), got->tokens()));
        }
        EXPECT_EQ(model_difference(*got, parse_or_die(batch.text)), "");
      }
    }
  }
}

// Batches applied one after another to the same model: the tokens are merged over the old
// model's buffer when it has room and into a new one when a batch adds more than it holds, and
// the comment ranges are moved rather than found again; each model must equal a fresh parse.
TEST(ReparseAfterEdits, SuccessiveBatchesMergeOverTheOldTokens) {
  std::string many_terms;
  for (int i = 0; i < 40; ++i)
    many_terms += " + t" + std::to_string(i);
  const std::string start = "# head\nx = 1  # one\ndef f():\n    y = 2\n    # inner\n    return y\nz = 3\n";
  const std::vector<EditStep> batches[] = {
      {{"1", many_terms, true}},                                    // more tokens than the buffer holds
      {{"y = 2", "y = (2)"}, {"z = 3", "z = 3  # three"}},          // a few more, and a comment added
      {{"# one", ""}, {"# inner", "# inner, longer"}},              // a comment dropped, one edited
      {{"y = (2)", "if y:\n        y = 2"}},                        // a block, with its Dedent
      {{" + t0 + t1 + t2", ""}, {"# head", "# header\n# second"}},  // fewer tokens, comments around
      {{"return y", "return yy"}, {"z = 3", "z = 33"}},
      {{"# second", "# second line"}, {"z = 33", "z = 3"}},  // the comments between them move as one run
  };
  SourceContext model = parse_or_die(start);
  std::string text = start;
  for (size_t b = 0; b < std::size(batches); ++b) {
    SCOPED_TRACE("batch " + std::to_string(b));
    mark_stranded(model);
    testing::AppliedBatch batch = testing::apply_edits(text, make_edits(text, batches[b]));
    auto got = reparse_after_edits(std::move(model), batch.text, "test-rule", batch.deltas, 0);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_NE(peek_facet<testing::CarriedMarker>(*got).analysis, nullptr) << "took the whole-text path";
    SourceContext fresh = parse_or_die(batch.text);
    ASSERT_EQ(model_difference(*got, fresh), "");  // tokens and comment ranges among the rest
    model = std::move(got).value();
    text = batch.text;
  }
}

// A batch merged over the old tokens' buffer takes the tokens after its last edit and window
// from where they lie to where they belong in one move: up when the batch adds tokens, down when
// it removes more than it adds, and, when a Dedent is still owed there, after moving them up
// first as the tokens before them are. Each case first adds enough tokens for the buffer to
// have room, then runs its batch over a long tail of statements (or, for one, a short one). When
// the edits, taken in order, never add more tokens than those before them removed, the merge
// writes over the old tokens from the front with nothing moved up first.
TEST(ReparseAfterEdits, MergesTheTokensAfterTheEditsInPlace) {
  std::string tail;
  for (int i = 0; i < 30; ++i)
    tail += "v" + std::to_string(i) + " = [" + std::to_string(i) + ", w]\n";
  std::string many_terms;
  for (int i = 0; i < 40; ++i)
    many_terms += " + t" + std::to_string(i);
  const std::string head = "x = 1\ndef f():\n    y = 2\n    return y\n";
  struct MergeCase {
    const char* name;
    std::string input;
    std::vector<EditStep> edits;
  };
  const MergeCase cases[] = {
      {"tokens added: the tail moves up", head + tail, {{"y = 2", "y = (2, 3)"}}},
      {"tokens added and more removed: the tail moves down",
       head + tail,
       {{"y = 2", "y = (2)"}, {"v0 = [0, w]", "v0 = 0"}, {"v1 = [1, w]", "v1 = 1"}}},
      {"a block added: its Dedent is owed at the tail", head + tail, {{"y = 2", "if y:\n        y = 2"}}},
      {"more tokens added than the tail holds", head + "z = 3\n", {{"y = 2", "y = (2, 3, 4, 5, 6, 7)"}}},
      {"tokens removed before any are added: nothing moves first",
       head + tail,
       {{"return y", "return"}, {"v0 = [0, w]", "v0 = 0"}, {"v1 = [1, w]", "v1 = [1, w, 2, 3]"}}},
      {"as many tokens as before", head + tail, {{"y = 2", "y = 3"}, {"v2 = [2, w]", "v2 = [w, 2]"}}},
      {"tokens removed at the start, added at the end",
       head + tail,
       {{"x = ", ""}, {"v29 = [29, w]", "v29 = [29, w, (1)]"}}},
      {"tokens added at the start, removed at the end",
       head + tail,
       {{"x = 1", "x = (1, 2)"}, {"v29 = [29, w]", "v29 = 29"}}},
      {"a block removed: its Dedent is dropped", head + tail, {{"def f():\n    y = 2\n    return y\n", ""}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext model = parse_or_die(c.input);
    std::string text = c.input;
    for (const std::vector<EditStep>& edits : {std::vector<EditStep>{{"1", many_terms, true}}, c.edits}) {
      mark_stranded(model);
      testing::AppliedBatch batch = testing::apply_edits(text, make_edits(text, edits));
      auto got = reparse_after_edits(std::move(model), batch.text, "test-rule", batch.deltas, 0);
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_NE(peek_facet<testing::CarriedMarker>(*got).analysis, nullptr) << "took the whole-text path";
      ASSERT_EQ(model_difference(*got, parse_or_die(batch.text)), "");
      model = std::move(got).value();
      text = batch.text;
    }
  }
}

void check_compacted_splice(SourceContext::Rebuild rebuild) {
  const std::string start =
      "class C:\n    def f(self):\n        return 'a'\n\nx = [1, 2]  # two\ny = f'{x!r}'\n";
  const std::vector<EditStep> batches[] = {
      {{"'a'", "'a' + 'b'"}, {"[1, 2]", "[1, 2, 3]"}},
      {{"def f(self):", "@property\n    def f(self):"}, {"y = ", "y: str = "}},
  };
  SourceContext model = parse_or_die(start);
  std::string text = start;
  for (const std::vector<EditStep>& edits : batches) {
    mark_stranded(model);
    testing::AppliedBatch batch = testing::apply_edits(text, make_edits(text, edits));
    auto got = reparse_after_edits(std::move(model), batch.text, "test-rule", batch.deltas, 0);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_NE(peek_facet<testing::CarriedMarker>(*got).analysis, nullptr) << "took the whole-text path";
    model = std::move(got).value();
    text = batch.text;
  }
  model.compact_tree(rebuild);
  EXPECT_EQ(model_difference(model, parse_or_die(text)), "");
  EXPECT_NE(peek_facet<testing::CarriedMarker>(model).analysis, nullptr);
}

// A spliced tree holds statements of several parses; compacting it, by a copy or by parsing the
// model's own tokens again into one arena, must give the tree a fresh parse of the text gives
// and keep what was carried into the model.
TEST(ReparseAfterEdits, ACompactedSplicedModelIsAFreshParse) {
  for (SourceContext::Rebuild rebuild : {SourceContext::Rebuild::kCopy, SourceContext::Rebuild::kParse}) {
    SCOPED_TRACE(rebuild == SourceContext::Rebuild::kCopy ? "copied" : "parsed");
    check_compacted_splice(rebuild);
  }
}

TEST(ReparseAfterEdits, RefusedBatches) {
  struct Refusal {
    const char* name;
    std::string input;
    std::vector<EditStep> edits;
    uint32_t check_word;
    std::string message;
  };
  const Refusal cases[] = {
      {"nested statement left unparseable", "def f():\n    x = 1\n", {{"x = 1", "x = (1"}}, 0,
       "rule `test-rule` produced output that did not parse"},
      {"semantic error with the check asked for", "def f():\n    x = 1\n", {{"def f():\n    x = 1", "x = 1\nreturn 2"}},
       CheckWord::make(true, 3, 11), "rule `test-rule` produced output that did not compile: 'return' outside function"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = testing::reparse_with_edits(parse_or_die(c.input), make_edits(c.input, c.edits), "test-rule",
                                           c.check_word);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// Edits among comments and blank lines take only those lines, from the last logical line's break
// (or the line after it) to the next other token; an edit that meets code takes none.
TEST(ReparseAfterEdits, TriviaWindows) {
  const std::string source = lines({
      "class A:\n",          // 0
      "\n",                  // 9
      "    x = 1  # one\n",  // 10
      "\n",                  // 27
      "    # two\n",         // 28
      "    y = 2\n",         // 38
      "z = 3\n",             // 48
  });
  const SourceContext model = parse_or_die(source);
  struct WindowCase {
    const char* name;
    TextRange edit;
    std::optional<TextRange> window;
  };
  const WindowCase cases[] = {
      {"blank line after a header, up to the Indent", {9, 10}, TextRange(9, 10)},
      {"the break that ends a header", {8, 9}, TextRange(8, 10)},
      {"blank line between siblings, up to the next statement", {27, 28}, TextRange(27, 42)},
      {"inside a comment line", {32, 35}, TextRange(27, 42)},
      {"insertion at a statement's start", {42, 42}, TextRange(27, 42)},
      {"the break after a trailing comment", {26, 27}, TextRange(26, 42)},
      {"inside a trailing comment", {22, 24}, std::nullopt},
      {"reaching into a statement", {27, 43}, std::nullopt},
      {"inside a statement", {14, 15}, std::nullopt},
      {"before the first statement", {0, 0}, std::nullopt},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trivia_window(model.tokens(), c.edit), c.window);
  }
  // Met in source order, the edits find the same windows through the search that goes on from
  // the last edit's tokens.
  std::vector<WindowCase> in_order(std::begin(cases), std::end(cases));
  std::stable_sort(in_order.begin(), in_order.end(),
                   [](const WindowCase& a, const WindowCase& b) { return a.edit.start < b.edit.start; });
  size_t from = 0;
  for (const WindowCase& c : in_order) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trivia_window_from(model.tokens(), c.edit, from), c.window);
  }

  // Each batch agrees with a fresh parse and takes the windowed path, whether the window stays
  // comments and blank lines or the edits put code there (it then takes the statements' windows).
  struct BatchCase {
    const char* name;
    std::vector<Edit> edits;
  };
  const BatchCase batches[] = {
      {"blank lines added and removed", {Edit::deletion({9, 10}), Edit::insertion(28, "\n\n")}},
      {"a header's break doubled", {Edit::replacement({8, 9}, "\n\n")}},
      {"comment rewritten", {Edit::replacement({32, 35}, "three")}},
      {"statement put among the comments", {Edit::insertion(28, "    w = 0\n")}},
      {"statement put after a block", {Edit::insertion(48, "v = 0\n")}},
      {"a trailing comment put at a line's break", {Edit::insertion(26, "  # more")}},
      {"blanks put before a statement", {Edit::insertion(48, " ")}},
      {"a backslash put at the end of a trailing comment", {Edit::replacement({26, 27}, "\\\n")}},
      {"a blank line made a continuation", {Edit::replacement({27, 28}, "\\\n")}},
      {"a blank line and an edit of the next statement",
       {Edit::insertion(38, "\n"), Edit::replacement({42, 43}, "yy")}},
      {"carriage returns put in the gap", {Edit::replacement({27, 28}, "\r\n\r\n")}},
  };
  for (const BatchCase& c : batches) {
    SCOPED_TRACE(c.name);
    SourceContext old = parse_or_die(source);
    mark_stranded(old);
    testing::AppliedBatch batch = testing::apply_edits(source, c.edits);
    auto got = reparse_after_edits(std::move(old), batch.text, "test-rule", batch.deltas,
                                   CheckWord::make(true, 3, 12));
    EXPECT_EQ(
        testing::compare_with_fresh_parse(got, batch.text, SourceKind::kPython, CheckWord::make(true, 3, 12))
            .detail,
        "");
    if (got) {
      EXPECT_NE(peek_facet<testing::CarriedMarker>(*got).analysis, nullptr) << "took the whole-text path";
    }
  }
}

// Edits at raw offsets whose outcome once differed from a fresh parse: each batch must be
// refused exactly when the new text does not parse, and otherwise give the fresh model.
TEST(ReparseAfterEdits, AgreesWithAFreshParseAtEveryEdge) {
  struct RawCase {
    const char* name;
    std::string input;
    std::vector<Edit> edits;
    bool refused;
  };
  const std::string suite_end = "def f():\n    x = 1\n    # note\n    return x\n\ny = 2\n";
  const auto return_at = static_cast<uint32_t>(suite_end.find("return"));
  const RawCase cases[] = {
      {"blank inserted before a top-level statement", "x = 1\ny = 2\n", {Edit::insertion(6, " ")}, true},
      {"statement replaced by an indented one", "x = 1\ny = 2\n", {Edit::replacement({6, 11}, " z = 3")}, true},
      {"dedent to no outer level", "if a:\n    pass\nx = 1\n", {Edit::insertion(15, "  ")}, true},
      {"indented last line", "\nn", {Edit::insertion(1, " ")}, true},
      {"comment swallows the semicolon siblings", "x = 1; y = 2\n", {Edit::insertion(5, "#")}, false},
      {"last semicolon statement deleted without a final break", "x;y", {Edit::deletion({2, 3})}, false},
      {"line break after a semicolon", "x;y\n", {Edit::replacement({2, 3}, "\nz")}, false},
      {"whitespace-only line before a top-level statement", "a\nb\n", {Edit::insertion(2, "\t\n")}, false},
      {"line feed after a lone carriage return", "\ra", {Edit::insertion(1, "\n")}, false},
      {"last statement of a suite becomes a comment", suite_end,
       {Edit::replacement({return_at, return_at + 1}, "#")}, false},
      {"nested statement becomes a comment", "def f():\n    a; b\n", {Edit::insertion(16, "#")}, false},
      {"semicolon sibling becomes a comment", "x = 1; y = 2\nz = 3\n", {Edit::insertion(7, "#")}, false},
      {"a widened window touching the next one",
       "class C:\n    def f(self):\n        g()\n\n\nif a:\n    b()\n",
       {Edit::insertion(37, "  # note"), Edit::insertion(40, "# gap\n\n")}, false},
      {"two edits on one logical line", "a; b; c\n", {Edit::insertion(0, "#"), Edit::insertion(6, "\n")}, false},
      // A nested statement that gains a line: the new line closes the suite when indented less,
      // and does not parse when indented more or with other blanks.
      {"new line dedented to the top level", "def f():\n    a = 1\n", {Edit::insertion(18, "\nb")}, false},
      {"new line dedented out of the inner suite", "class C:\n    def f(self):\n        a\n",
       {Edit::insertion(35, "\n    b")}, false},
      {"new line indented more", "def f():\n    a = 1\n", {Edit::insertion(18, "\n        b")}, true},
      {"new line indented with a tab", "def f():\n    a = 1\n", {Edit::insertion(18, "\n\tb")}, true},
      {"a line continued into the next statement", "x = 1\ny\n", {Edit::insertion(5, " + \\")}, false},
      {"a line continued into a statement it cannot join", "x = 1\ny\n", {Edit::insertion(5, " \\")}, true},
      {"a continuation without a final break", "UUUUUU\n0", {Edit::replacement({1, 6}, "\\")}, true},
      {"a continuation into a line led by a form feed", "x = 11\n\fdef f(a):u",
       {Edit::replacement({4, 6}, "\"\"\\")}, true},
      {"a nested line continued into its next sibling", "def f():\n    a = 1\n    b\n",
       {Edit::insertion(18, " \\")}, true},
      {"first line indented after a byte order mark", "\xEF\xBB\xBF" "b\n", {Edit::replacement({3, 5}, " E\na\n")},
       true},
      {"a same-line body becomes a block", "if x: a = 1\nb = 2\n", {Edit::replacement({6, 7}, "if y:\n    a")},
       true},
      {"a semicolon sibling becomes a block", "def f():\n    a; b\n", {Edit::replacement({16, 17}, "if b:\n        c")},
       true},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AppliedBatch batch = testing::apply_edits(c.input, c.edits);
    auto got = reparse_after_edits(parse_or_die(c.input), batch.text, "test-rule", batch.deltas, 0);
    EXPECT_EQ(!got, c.refused) << (got ? std::string("accepted") : got.error().message());
    EXPECT_EQ(testing::compare_with_fresh_parse(got, batch.text, SourceKind::kPython).detail, "");
  }
}

TEST(ReparseAfterEdits, SemanticErrorsPassWithoutTheCheckBit) {
  std::string input = "def f():\n    x = 1\n";
  auto got = testing::reparse_with_edits(parse_or_die(input), make_edits(input, {{"def f():\n    x = 1", "return 2"}}),
                                         "test-rule", CheckWord::make(false, 3, 11));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text(), "return 2\n");
}

// Notebook: two code cells, each ending in its separator newline.
struct NotebookCase {
  const char* name;
  std::vector<EditStep> edits;
  std::string message;  // empty: accepted
};

TEST(ReparseAfterEdits, NotebooksTakeTheWholePathAndCheckTheirCells) {
  const std::string text = "y = 1\n\nz = 3\n\n";
  const CellBoundaries cells{0, 7, 14};
  const NotebookCase cases[] = {
      {"one-character edit", {{"z = 3", "z = 4"}}, ""},
      {"a cell left unparseable alone", {{"y = 1", "y = [1,"}, {"z = 3", "2]"}},
       "rule `test-rule` left notebook cell 3 unparseable"},
      {"a cell emptied", {{"z = 3\n\n", ""}}, "rule `test-rule` left notebook cell 7 unparseable"},
      {"a separator removed", {{"1\n\nz", "1\nz"}}, "rule `test-rule` left notebook cell 3 unparseable"},
  };
  for (const NotebookCase& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = parse_or_die(text, SourceKind::kNotebook, cells);
    old.set_cell_numbers({3, 7});
    mark_stranded(old);
    std::vector<Edit> edits = make_edits(text, c.edits);
    testing::AppliedBatch batch = testing::apply_edits(text, edits);
    auto got = reparse_after_edits(std::move(old), batch.text, "test-rule", batch.deltas, 0);
    if (c.message.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(peek_facet<testing::CarriedMarker>(*got).analysis, nullptr);
      EXPECT_EQ(got->cell_numbers().size(), 2u);
      EXPECT_EQ(got->cell_boundaries().size(), 3u);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.message);
    }
  }
}

TEST(ReparseAfterEdits, ABoundaryPushedInsideAStatementMovesBackToItsStart) {
  const std::string text = "a = 0\nx = 1\ny = 2\n\n";
  const CellBoundaries cells{0, 12, 19};
  // Opening a bracket in cell 1 and closing it in cell 2 puts the boundary inside a statement;
  // it moves back to the statement's start, and both cells still parse alone.
  std::vector<Edit> edits = make_edits(text, {{"x = 1", "x = (1,"}, {"y = 2", "2)"}});
  auto got = testing::reparse_with_edits(parse_or_die(text, SourceKind::kNotebook, cells), edits);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->cell_boundaries(), (CellBoundaries{0, 6, 18}));
}

}  // namespace
}  // namespace velin::source::reparse

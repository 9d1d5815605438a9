/*
 * Checks the bracket, comma, comment and docstring queries against small Python sources that are
 * parsed for real. A fixture holds the source, its tree and tokens, and the comment ranges and
 * parenthesis starts derived from the tokens; a test hands these to the query under test. Expected
 * offsets come from searching the source for a snippet, so a fixture can be reworded without
 * recounting. The docstring tests also compare the queries with each other and with a plain
 * overlap filter over the whole module's docstrings.
 */
#include "source/bracket_queries.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "syntax/parser.h"

namespace velin::source {
namespace {

using namespace syntax;

// `text` must stay declared before `parsed`: members are initialised in declaration order, and
// `parse(text)` reads the member, not the constructor's parameter, which has been moved from by
// then.
struct Parsed {
  std::string text;
  ParsedModule parsed;
  std::vector<TextRange> comments;
  std::vector<uint32_t> paren_starts;

  explicit Parsed(std::string source) : text(std::move(source)), parsed(parse(text)) {
    for (const Token& t : parsed.tokens) {
      if (t.kind == TokenKind::kComment) comments.push_back(t.range);
    }
    // Built once from the full token list, since `parenthesized_range` looks the start of an
    // expression up in this list before it scans any token.
    paren_starts = build_paren_starts(parsed.tokens);
  }
  // Static, so it can run in the initialiser list while the other members do not exist yet. A
  // source that does not parse leaves no module to return: the failure is recorded first, to show
  // the parser's message, and then the process stops.
  static ParsedModule parse(const std::string& text) {
    auto result = parse_module(text);
    if (!result) {
      ADD_FAILURE() << "fixture does not parse: " << result.error().message;
      std::abort();
    }
    return std::move(result).value();
  }
  const Stmt& stmt(size_t i) const { return *parsed.module->body[static_cast<uint32_t>(i)]; }
  // Gives the first occurrence, so a needle must not appear earlier in the source. One that is
  // missing turns `npos` into 4294967295 instead of failing here.
  uint32_t at(std::string_view needle) const { return static_cast<uint32_t>(text.find(needle)); }
  TextRange span(std::string_view needle) const {
    return TextRange(at(needle), at(needle) + static_cast<uint32_t>(needle.size()));
  }
};

// The first line is 14 characters long and `a` is indented by 4, so the starts are 18 and 26: the
// comment and the line break after the first "(" are passed over, and the offset listed is that of
// the token, not of the bracket.
TEST(BracketQueries, ParenStartsSkipTrivia) {
  Parsed p("x = (  # note\n    a)\ny = (b)\n");
  EXPECT_EQ(p.paren_starts, (std::vector<uint32_t>{p.at("a)"), p.at("b)")}));
}

TEST(BracketQueries, GroupingOpens) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string_view> opens;  // the text from each "(" the table lists
  };
  // The token before a "(" decides, not the grammar. `f((b))` lists the inner bracket alone, since
  // the outer one follows a name, and `match(x)` is listed even as a call, because the spelling
  // cannot tell it from a statement. In the last case the name `f` is still found across the
  // backslash continuation, so `(b)` is left out.
  const Case cases[] = {
      {"calls, parameters and bases are no groups", "def f(a):\n    g(a)(b)[c](d)\nclass C(B): pass\n", {}},
      {"after literals and closing brackets", "x = 'a'(b) + 1(c) + {}(d) + None(e) + ...(f)\n", {}},
      {"after an operator, a keyword or a bracket",
       "x = (a) + f((b)) + [(c)]\nreturn(d)\nnot (e)\n",
       {"(a)", "(b)", "(c)", "(d)", "(e)"}},
      {"at the start of a statement", "(a).b = 1\n", {"(a)"}},
      {"after the soft keywords", "match (x):\n    case (1):\n        pass\n", {"(x)", "(1)"}},
      {"`match` and `case` called", "match(x)\ncase(y)\n", {"(x)", "(y)"}},
      {"a name not plain ASCII", "\xc3\xa9(x)\n", {"(x)"}},
      {"past a comment", "x = [  # note\n    (a)]\ny = f  \\\n    (b)\n", {"(a)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p(c.text);
    std::vector<uint32_t> expected;
    // The snippets are searched from the start of the source, so those of one case must differ
    // from each other, and they are written in ascending order like the result.
    for (std::string_view open : c.opens)
      expected.push_back(p.at(open));
    EXPECT_EQ(build_grouping_opens(p.text, p.parsed.tokens), expected);
  }
}

// The scan steps over four tokens at a time: a "(" at each place of a step is found, the last
// of them a few tokens before the end.
TEST(BracketQueries, GroupingOpensAtEveryPlaceOfAStep) {
  // Python has no `--` token, so one more sign moves the brackets by exactly one token. The first
  // "(" is token 2 + `signs`, counted from 0: places 2 to 9, which meet each remainder of four
  // twice. `f(g)` is a call and must stay out.
  for (size_t signs = 0; signs < 8; ++signs) {
    SCOPED_TRACE(signs);
    const Parsed p("a = " + std::string(signs, '-') + "(c)\nd = [(e), f(g)]\n");
    EXPECT_EQ(build_grouping_opens(p.text, p.parsed.tokens),
              (std::vector<uint32_t>{p.at("(c)"), p.at("(e)")}));
  }
}

TEST(BracketQueries, ParenthesizedRange) {
  {
    // `a` does follow a "(", so the lookup alone does not settle it. The argument list is [1, 4)
    // and the scan is bounded at 3, where the call's own ")" stands, so that bracket is not taken.
    Parsed p("f(a)\n");
    const auto& call = p.stmt(0).as<StmtExpr>().value->as<ExprCall>();
    const Expr& arg = *call.arguments.args[0];
    EXPECT_EQ(parenthesized_range(p.parsed.tokens, p.paren_starts, arg.range, ParenParent::of(call.arguments)),
              arg.range);
  }
  {
    // Here the argument list is [1, 6) and the bound is 5: the ")" at 4 belongs to `a` and the one
    // at 5 to the call, which gives [2, 5).
    Parsed p("f((a))\n");
    const auto& call = p.stmt(0).as<StmtExpr>().value->as<ExprCall>();
    const Expr& arg = *call.arguments.args[0];
    EXPECT_EQ(parenthesized_range(p.parsed.tokens, p.paren_starts, arg.range, ParenParent::of(call.arguments)),
              p.span("(a)"));
  }
  {
    // With a statement as parent the bound is the full end of its range, so both pairs are taken:
    // `a + b` at [6, 11) grows to [4, 13).
    Parsed p("x = ((a + b))\n");
    const Stmt& s = p.stmt(0);
    const Expr& value = *s.as<StmtAssign>().value;
    EXPECT_EQ(parenthesized_range(p.parsed.tokens, p.paren_starts, value.range, ParenParent::of(s)),
              p.span("((a + b))"));
  }
  {
    // A comment and line breaks between the brackets and the expression do not stop the pair from
    // matching.
    Parsed p("x = (  # note\n    a\n)\n");
    const Stmt& s = p.stmt(0);
    const Expr& value = *s.as<StmtAssign>().value;
    EXPECT_EQ(parenthesized_range(p.parsed.tokens, p.paren_starts, value.range, ParenParent::of(s)),
              TextRange(p.at("("), p.at(")") + 1));
  }
  {
    // No "(" comes before `a`, so its start is missing from `paren_starts` and the range comes
    // back without a scan.
    Parsed p("x = a\n");
    const Stmt& s = p.stmt(0);
    const Expr& value = *s.as<StmtAssign>().value;
    EXPECT_EQ(parenthesized_range(p.parsed.tokens, p.paren_starts, value.range, ParenParent::of(s)), value.range);
  }
  {
    // The left operand is wrapped, the parentheses do not belong to the whole sum.
    Parsed p("x = (a) + b\n");
    const Stmt& s = p.stmt(0);
    const auto& sum = s.as<StmtAssign>().value->as<ExprBinOp>();
    // The sum starts at the "(" of its left operand, offset 4, while `paren_starts` holds just 5,
    // the start of `a`; so the sum is returned unchanged.
    EXPECT_EQ(parenthesized_range(p.parsed.tokens, p.paren_starts, sum.range, ParenParent::of(s)), sum.range);
    EXPECT_EQ(parenthesized_range(p.parsed.tokens, p.paren_starts, sum.left->range, ParenParent::of(sum)),
              p.span("(a)"));
  }
}

// The line break must lie in the expression's own text. `a` has parentheses but no break, so they
// are ignored; the list spans three lines, so its range grows to take in "(" and ")".
TEST(BracketQueries, MultilineParenthesizedRange) {
  Parsed one("x = (a)\n");
  const Stmt& s = one.stmt(0);
  const Expr& value = *s.as<StmtAssign>().value;
  EXPECT_EQ(multiline_parenthesized_range(one.text, one.parsed.tokens, one.paren_starts, value.range,
                                          ParenParent::of(s)),
            value.range);
  Parsed multi("x = ([\n    1,\n])\n");
  const Stmt& m = multi.stmt(0);
  const Expr& list = *m.as<StmtAssign>().value;
  EXPECT_EQ(multiline_parenthesized_range(multi.text, multi.parsed.tokens, multi.paren_starts, list.range,
                                          ParenParent::of(m)),
            TextRange(multi.at("(["), multi.at("])") + 2));
}

TEST(BracketQueries, CommentFreeCollectionsAndArguments) {
  Parsed with_comment("x = [\n    1,  # one\n    2,\n]\n");
  EXPECT_FALSE(multi_item_collection_without_comments(with_comment.comments,
                                                      *with_comment.stmt(0).as<StmtAssign>().value));
  // The comment starts two columns past the closing bracket, so it neither lies in the list's
  // range nor touches it.
  Parsed plain("x = [1, 2]  # after\n");
  EXPECT_TRUE(multi_item_collection_without_comments(plain.comments, *plain.stmt(0).as<StmtAssign>().value));
  // There is no comment here: the answer is false because one item does not make a multi-item
  // collection.
  Parsed single("x = [1]\n");
  EXPECT_FALSE(multi_item_collection_without_comments(single.comments, *single.stmt(0).as<StmtAssign>().value));

  // An empty argument list gives false before comments are looked at, so false does not imply that
  // a comment was found.
  Parsed no_args("f()\n");
  EXPECT_FALSE(arguments_without_comments(no_args.comments,
                                          no_args.stmt(0).as<StmtExpr>().value->as<ExprCall>().arguments));
  Parsed trailing("f(a)  # after\n");
  EXPECT_TRUE(arguments_without_comments(trailing.comments,
                                         trailing.stmt(0).as<StmtExpr>().value->as<ExprCall>().arguments));
  Parsed inside("f(\n    a,  # why\n)\n");
  EXPECT_FALSE(arguments_without_comments(inside.comments,
                                          inside.stmt(0).as<StmtExpr>().value->as<ExprCall>().arguments));
  // Keywords are stored apart from positional arguments; either kind is enough for the list to
  // count as holding an argument.
  Parsed keywords("f(k=1)\n");
  EXPECT_TRUE(arguments_without_comments(keywords.comments,
                                         keywords.stmt(0).as<StmtExpr>().value->as<ExprCall>().arguments));
}

TEST(BracketQueries, CommaFollowsElement) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"two blanks and a comma", "x = [\n    a, b  ,\n]\n", true},
      {"comment first, comma on the next line", "x = [\n    a, b  # c\n    ,\n]\n", false},
      {"closing bracket first", "x = [a, b]\n", false},
      {"magic trailing comma", "x = [a, b,]\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text);
    const auto& list = p.stmt(0).as<StmtAssign>().value->as<ExprList>();
    // The braces view the tree's own element array as a span, and the search for the comma starts
    // at the end of its last element.
    EXPECT_EQ(comma_follows_element(p.text, {list.elts.items, list.elts.count}), c.expected);
  }
}

TEST(BracketQueries, StringContinuationLines) {
  Parsed p(
      "a = 1\n"
      "b = 2\n"
      "s = '''one\n"
      "two\n"
      "three'''\n"
      "c = 3\n");
  LineIndex index = LineIndex::build(p.text);
  EXPECT_EQ(string_continuation_lines(p.text, index, p.parsed.tokens, p.at("b = 2"), p.at("c = 3")),
            (std::vector<bool>{false, false, true, true, false}));
  // Starting inside the string.
  EXPECT_EQ(string_continuation_lines(p.text, index, p.parsed.tokens, p.at("two"), p.at("three")),
            (std::vector<bool>{true, true}));
  Parsed f("x = f'''a\n{b}\nc'''\n");
  LineIndex findex = LineIndex::build(f.text);
  EXPECT_EQ(string_continuation_lines(f.text, findex, f.parsed.tokens, 0, static_cast<uint32_t>(f.text.size())),
            (std::vector<bool>{false, true, true, false}));
  Parsed crlf("s = '''a\r\nb'''\r\n");
  LineIndex cindex = LineIndex::build(crlf.text);
  // "\r\n" counts as one line break, so there are two flags, not three.
  EXPECT_EQ(string_continuation_lines(crlf.text, cindex, crlf.parsed.tokens, 0, crlf.at("b")),
            (std::vector<bool>{false, true}));
}

TEST(BracketQueries, DocstringsInRanges) {
  Parsed p(
      "'''Module.'''\n"
      "def f():\n"
      "    '''F.'''\n"
      "    class C:\n"
      "        '''C.'''\n"
      "if x:\n"
      "    def g():\n"
      "        'G.' 'concatenated'\n"
      "    def h():\n"
      "        '''H.'''\n");
  std::vector<const ExprStringLiteral*> all;
  std::vector<TextRange> everything = {TextRange(0, static_cast<uint32_t>(p.text.size()))};
  docstrings_in_ranges(*p.parsed.module, everything, all);
  // Five bodies open with a string, but the one of `g` is implicitly concatenated and is left out.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]->range, p.span("'''Module.'''"));
  EXPECT_EQ(all[1]->range, p.span("'''F.'''"));
  EXPECT_EQ(all[2]->range, p.span("'''C.'''"));
  EXPECT_EQ(all[3]->range, p.span("'''H.'''"));

  std::vector<const ExprStringLiteral*> some;
  // Both ranges cover just part of a literal; any overlap is enough, and the whole literal is
  // returned.
  std::vector<TextRange> ranges = {p.span("C.'"), TextRange(p.at("H."), p.at("H.") + 1)};
  docstrings_in_ranges(*p.parsed.module, ranges, some);
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0]->range, p.span("'''C.'''"));
  EXPECT_EQ(some[1]->range, p.span("'''H.'''"));

  // Ranges sorted by start may overlap: a wide range still covers what lies past a nested one.
  struct Case {
    std::string name;
    std::vector<TextRange> ranges;
    std::vector<std::string> expected;
  };
  const uint32_t f = p.at("'''F.'''");
  const uint32_t h = p.at("'''H.'''");
  const uint32_t end = static_cast<uint32_t>(p.text.size());
  // Without joining, the first case would lose `F`: the last range that starts before its end is
  // [1, 2), which ends too early, though [0, end) covers it. For the empty ranges, `'''H.'''` is 8
  // characters long: `h + 1` is strictly inside and counts, `h + 8` is its end and does not.
  const std::vector<Case> cases = {
      {"nested range before a docstring", {TextRange(0, end), TextRange(1, 2)}, {"Module", "F", "C", "H"}},
      {"nested range ends before the docstring", {TextRange(f, end), TextRange(f + 1, f + 2)}, {"F", "C", "H"}},
      {"same start, shorter second", {TextRange(h, end), TextRange(h, h)}, {"H"}},
      {"chain of overlaps", {TextRange(0, f + 1), TextRange(1, 2), TextRange(3, 4), TextRange(5, 6)}, {"Module", "F"}},
      {"empty range inside a docstring", {TextRange(h + 1, h + 1)}, {"H"}},
      {"empty range at a docstring's end", {TextRange(h + 8, h + 8)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const ExprStringLiteral*> found;
    docstrings_in_ranges(*p.parsed.module, c.ranges, found);
    std::vector<std::string> names;
    for (const ExprStringLiteral* doc : found) {
      std::string_view text = doc->range.slice(p.text);
      // Cuts the name out from between the three opening quotes and the full stop: `'''Module.'''`
      // has its stop at 9, so 6 characters are taken from 3.
      names.emplace_back(text.substr(3, text.find('.') - 3));
    }
    EXPECT_EQ(names, c.expected);
    std::vector<const ExprStringLiteral*> nested;
    collect_docstrings_in_ranges(c.ranges, nested, statements_of(p.parsed.module->body));
    // `collect_docstrings_in_ranges` leaves out the module docstring, the one literal that starts
    // at offset 0. When found it comes first, so looking at the front is enough: 4 found means 3
    // nested.
    EXPECT_EQ(nested.size(), found.size() - (!found.empty() && found.front()->range.start == 0 ? 1 : 0));
  }

  Parsed fstring("f'''Not a docstring.'''\n");
  std::vector<const ExprStringLiteral*> none;
  // `everything` was sized for the longer source above and so covers this one whole; the empty
  // result is due to the f-string, not to the range.
  docstrings_in_ranges(*fstring.parsed.module, everything, none);
  EXPECT_TRUE(none.empty());
}

// Many small ranges spread over nested definitions and compound statements find the docstrings
// that overlap one of them, whatever stretch of lists the walk leaps over between two ranges:
// each set of ranges finds what the whole module's docstrings, filtered by overlap, hold.
TEST(BracketQueries, DocstringsInManyRangesAreThoseOverlappingOne) {
  std::string text = "'''M.'''\n";
  for (int k = 0; k < 6; ++k) {
    const std::string n = std::to_string(k);
    text += "class C" + n + ":\n    '''C" + n + ".'''\n    x = 1\n";
    text += "    def f(self):\n        '''F" + n + ".'''\n        if x:\n            def g():\n";
    text += "                '''G" + n + ".'''\n        try:\n            pass\n        except E:\n";
    text += "            def h():\n                '''H" + n + ".'''\n    y = 2\n";
    text += "def t" + n + "():\n    '''T" + n + ".'''\n";
  }
  Parsed p(text);
  const auto size = static_cast<uint32_t>(p.text.size());
  std::vector<const ExprStringLiteral*> all;
  const std::vector<TextRange> everything = {TextRange(0, size)};
  docstrings_in_ranges(*p.parsed.module, everything, all);
  // One module docstring plus five per round makes 31. The expected lists below are filtered from
  // `all`, so a literal missing here would go unnoticed there.
  ASSERT_EQ(all.size(), 1u + 6u * 5u);
  for (uint32_t width : {1u, 2u, 9u, 40u}) {
    // At 0 apart the ranges touch but are not joined, so one docstring can overlap many of them
    // and must still be reported once. The wide gaps leave whole definitions without a range.
    for (uint32_t apart : {0u, 5u, 37u, 300u, 1000u}) {
      for (uint32_t from : {0u, 3u, 120u}) {
        std::vector<TextRange> ranges;
        // The last range is cut at the end of the source, and since `at` is below `size` it is
        // never empty.
        for (uint32_t at = from; at < size; at += width + apart)
          ranges.emplace_back(at, std::min(size, at + width));
        std::vector<const ExprStringLiteral*> expected;
        for (const ExprStringLiteral* doc : all) {
          if (std::any_of(ranges.begin(), ranges.end(), [&](TextRange r) {
                return r.start < doc->range.end && doc->range.start < r.end;
              })) {
            expected.push_back(doc);
          }
        }
        std::vector<const ExprStringLiteral*> found;
        docstrings_in_ranges(*p.parsed.module, ranges, found);
        // Compares node pointers, so the order and the absence of duplicates are checked along
        // with the set.
        EXPECT_EQ(found, expected) << "width " << width << ", apart " << apart << ", from " << from;
      }
    }
  }
}

// Class `C` opens with an assignment and adds no range, yet the walk still enters it and finds
// `m`. The `else` and `finally` suites are there to show that the later suites of a compound
// statement are visited too.
TEST(BracketQueries, CollectDocstringRanges) {
  Parsed p(
      "'''Module.'''\n"
      "def f():\n"
      "    '''F.'''\n"
      "    class C:\n"
      "        x = 1\n"
      "        def m(): 'M.'\n"
      "for i in y:\n"
      "    pass\n"
      "else:\n"
      "    def g():\n"
      "        'G.' 'concatenated'\n"
      "try:\n"
      "    pass\n"
      "finally:\n"
      "    def h():\n"
      "        f'not {a} docstring'\n"
      "    def k():\n"
      "        b'K.'\n");
  std::vector<TextRange> ranges;
  collect_docstring_ranges(statements_of(p.parsed.module->body), ranges);
  // Neither an f-string nor a bytes literal is a docstring.
  EXPECT_EQ(ranges, (std::vector<TextRange>{p.span("'''F.'''"), p.span("'M.'"), p.span("'G.' 'concatenated'")}));
  // The collector above leaves the module docstring out, so it has to be asked for separately.
  EXPECT_NE(docstring_expression(*p.parsed.module->body.front()), nullptr);

  // The same walk pairs each definition with its docstring, leaving out concatenated ones.
  std::vector<DefinitionDocstring> docstrings;
  collect_docstrings(statements_of(p.parsed.module->body), docstrings);
  // `g` drops out here, although its range was collected above: this collector wants a literal
  // made of a single part.
  ASSERT_EQ(docstrings.size(), 2u);
  EXPECT_EQ(docstrings[0].literal->range, p.span("'''F.'''"));
  EXPECT_EQ(docstrings[0].definition->as<syntax::StmtFunctionDef>().name.view(), "f");
  EXPECT_EQ(docstrings[1].literal->range, p.span("'M.'"));
  EXPECT_EQ(docstrings[1].definition->as<syntax::StmtFunctionDef>().name.view(), "m");
}

}  // namespace
}  // namespace velin::source

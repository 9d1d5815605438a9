// The "stranded" analysis: what it finds over a range, and how its carry across a reparse agrees
// with a fresh build.
#include "rule_primitives/padding_build/build_stranded.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/pending/pending_edits.h"
#include "source/facet.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::padding {
namespace {

using edit::Edit;
using source::reparse::testing::parse_or_die;
using syntax::TextRange;

// A table holding only this builder, as strip-stranded-padding fills its slot.
source::Forecasters with_builder() {
  source::Forecasters table;
  // Binds `build_stranded` itself to the slot that `pending::carried_stranded` reads. A model
  // without this entry gets an analysis with no edits, so a test that left it out would compare
  // against an empty list.
  table.with<pending::StrandedSlot>(&build_stranded);
  return table;
}

// The text left after `edits`, whose offsets all count in `text` as it was before any of them.
// Tests that compare through this judge the result and not the edit list: two lists that cut the
// same gap differently count as equal.
std::string applied(const std::string& text, const std::vector<Edit>& edits) {
  return source::reparse::testing::apply_edits(text, edits).text;
}

// Runs every text through one range over the whole file, so what is kept or dropped depends on the
// detection and not on where a range ends. Each text is also built with the stranding off, which
// must give nothing.
TEST(BuildStranded, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // the text with every edit applied
  };
  // Where `expected` equals `text`, the padding must survive. In the first case the gaps at [4,
  // 5), [9, 10), [11, 12) and [13, 14) go, while the space at 7 stays: it follows a comma and
  // precedes an opening bracket, and a gap counts only after an opening bracket or before a
  // closing one. For a colon, the gap before it vanishes and the one after it shrinks to a single
  // space, as in `x   :   int`.
  const Case cases[] = {
      {"bracket gaps", "foo( a, [ b ] )\n", "foo(a, [b])\n"},
      {"a lone annotation", "x   :   int\n", "x: int\n"},
      {"two annotations that can align", "x   : int\nyy: int\n", "x   : int\nyy: int\n"},
      {"a blank line splits them", "x   : int\n\nyy: int\n", "x: int\n\nyy: int\n"},
      {"a multi-line first row ends its run", "x   : int = (\n    1)\nyy: int\n",
       "x: int = (\n    1)\nyy: int\n"},
      {"keys sharing a line", "d = {'a'  :1, 'b':  2}\n", "d = {'a': 1, 'b': 2}\n"},
      {"a key whose value opens the next line keeps that break", "d = {'a'  :\n  1}\n", "d = {'a':\n  1}\n"},
      {"case colons that cannot align", "match x:\n    case 1  : pass\n", "match x:\n    case 1: pass\n"},
      {"a dict inside an f-string field is left alone", "s = f\"{ {'a'  :1} }\"\n",
       "s = f\"{ {'a'  :1} }\"\n"},
      {"a suppressed annotation keeps its gap", "x   : int  # fmt: skip\n", "x   : int  # fmt: skip\n"},
      {"brackets inside a field keep their padding, those around the f-string lose it",
       "g( f\"{ ( a ) }\" )\n", "g(f\"{ ( a ) }\")\n"},
      {"a field nested in a format field, then a closing bracket", "g( f\"{a:{ b }}\", [ c ] )\n",
       "g(f\"{a:{ b }}\", [c])\n"},
      {"gaps after the f-string closes on a later line", "g( f\"\"\"{ a }\n\"\"\" , ( b ) )\n",
       "g(f\"\"\"{ a }\n\"\"\" , (b))\n"},
      {"tight annotations", "x: int = 1\nyy: str\nclass C:\n    z: int\n",
       "x: int = 1\nyy: str\nclass C:\n    z: int\n"},
      {"a tight annotation, then a lone one that is not", "x: int = 1\n\nyy :str\n",
       "x: int = 1\n\nyy: str\n"},
      {"a tight annotation around a method with one that is not",
       "class C:\n    a: int\n    def f(self):\n        b  : int\n",
       "class C:\n    a: int\n    def f(self):\n        b: int\n"},
      {"a parenthesized target", "(x)  : int\n", "(x): int\n"},
      {"a tight display around one that is not", "d = {'a': {'b'  :1}, 'c': 2}\n",
       "d = {'a': {'b': 1}, 'c': 2}\n"},
      {"a tight display after a comment", "d = {'a': # c\n     1, 'b': 2}\n",
       "d = {'a': # c\n     1, 'b': 2}\n"},
      {"annotated parameters", "def f(a: int, b :int, c:  str): pass\n",
       "def f(a: int, b: int, c: str): pass\n"},
      {"tight parameters", "def f(a: int, *args: str, b: int = {1: 2}, **kw: str): pass\n",
       "def f(a: int, *args: str, b: int = {1: 2}, **kw: str): pass\n"},
      {"padding before a comment and at a line's end stays", "g( a  # c\n )\nh(\n  b )\n",
       "g(a  # c\n )\nh(\n  b)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext model = parse_or_die(c.text);
    // The builder takes a span of ranges, so the single range is passed as a span of length one
    // over this local, which has to outlive the call.
    const TextRange whole(0, static_cast<uint32_t>(c.text.size()));
    std::vector<Edit> edits = build_stranded(Stranding{.enabled = true}, model, std::span(&whole, 1));
    EXPECT_EQ(applied(c.text, edits), c.expected);
    // A default `Stranding` is off, and the builder then returns before it looks at a single
    // token, whatever padding the text holds.
    EXPECT_TRUE(build_stranded(Stranding{}, model, std::span(&whole, 1)).empty());
  }
}

TEST(BuildStranded, KeepsOnlyEditsWhollyInsideOneRange) {
  std::string text = "foo( a )\nbar( b )\n";
  source::SourceContext model = parse_or_die(text);
  // `foo( a )` and its line end take offsets 0 to 8, so 9 is the `b` of `bar`. The gaps of the
  // first line, [4, 5) and [6, 7), lie before the range and must stay.
  const TextRange second(9, static_cast<uint32_t>(text.size()));
  std::vector<Edit> edits = build_stranded(Stranding{.enabled = true}, model, std::span(&second, 1));
  EXPECT_EQ(applied(text, edits), "foo( a )\nbar(b)\n");
  const TextRange cut(0, 6);  // holds the gap after `(` but ends before the one before `)`
  edits = build_stranded(Stranding{.enabled = true}, model, std::span(&cut, 1));
  EXPECT_EQ(applied(text, edits), "foo(a )\nbar( b )\n");
}

// The bracket scan over several ranges goes on from where the range before stopped: its gaps
// must be those each range finds alone, whatever the ranges' widths, the distances between them
// and the tokens they start or end inside. (The texts hold no colon padding, whose runs reach
// past a range.)
TEST(BuildStranded, ManyRangesFindWhatEachRangeFindsAlone) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Many ranges will start in the middle of these constructs. In the f-string case a range from 7
  // starts at the inner `(`, and the scan has to count the nesting from the start of the logical
  // line to learn that it stands inside a field; the gaps around `a` are then left alone. The
  // texts with several lines make the scan resume past line ends, comments and blank lines.
  const Case cases[] = {
      {"bracket gaps on every line", "foo( a )\nbar[ b ]\nbaz( { c } )\nqux( d )\n"},
      {"blank lines and a comment first", "\n\n# c\nfoo( a )\n\n\nbar( b )\n"},
      {"a comment between statements", "foo( a )\n# ( c )\nbar( b )\n"},
      {"f-strings across the ranges' edges", "g( f\"{ ( a ) }\" )\nh( f\"x{ [ b ] }y\", ( c ) )\n"},
      {"a string spanning lines", "g( '''a\n( b )\n''' , ( c ) )\nh( d )\n"},
      {"a bracket spanning lines", "x = (\n    ( a ),\n    [ b ],\n)\ny = { c }\n"},
      {"subscripts and calls nested", "x = a[ ( b ) ]( [ c ] )\ny = { d, ( e ) }\n"},
      {"line ends of \\r\\n", "foo( a )\r\nbar( b )\r\nbaz( c )\r\n"},
      {"lone \\r line ends", "foo( a )\rbar( b )\rbaz( c )\r"},
      {"no line end at the end", "foo( a )\nbar( b )"},
  };
  const Stranding on{.enabled = true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext model = parse_or_die(c.text);
    const auto size = static_cast<uint32_t>(c.text.size());
    // The widths run from one byte, which often starts or ends a range inside a token, up to the
    // whole text, which leaves a single range when `from` is 0.
    for (uint32_t width = 1; width <= size; ++width) {
      // At 0 the ranges touch, so the next search starts right where the last scan stopped; at 11
      // it may have to skip several tokens to reach the next range. `from` then shifts the whole
      // pattern against the tokens.
      for (uint32_t apart : {0u, 1u, 3u, 11u}) {
        for (uint32_t from : {0u, 1u, 5u}) {
          std::vector<TextRange> ranges;
          // Keeps the ranges ascending, disjoint and never empty, as the builder requires, with
          // the last one cut at the end of the text. With size 18, width 5, apart 1 and from 0
          // they are [0, 5), [6, 11) and [12, 17).
          for (uint32_t at = from; at < size; at += width + apart)
            ranges.emplace_back(at, std::min(size, at + width));
          std::vector<Edit> alone;
          // A build over one range starts with its cursor at 0 and so finds its first token by the
          // plain search. That makes these results a reference for the build over all ranges,
          // which resumes from the cursor.
          for (const TextRange& range : ranges) {
            for (Edit& e : build_stranded(on, model, std::span(&range, 1)))
              alone.push_back(std::move(e));
          }
          // The same key and the same stable sort as in the builder, because the comparison below
          // goes element by element and so depends on the order too.
          std::stable_sort(alone.begin(), alone.end(),
                           [](const Edit& a, const Edit& b) { return a.range.start < b.range.start; });
          // An ASSERT, so the first mismatch ends the test instead of repeating itself over the
          // many remaining combinations of width, distance and start.
          ASSERT_EQ(build_stranded(on, model, ranges), alone)
              << "width " << width << ", apart " << apart << ", from " << from;
        }
      }
    }
  }
}

// Colon padding over many whole lines spread over nested bodies: the edits found over all of
// them are those each line finds alone, whichever lines are taken and however far apart. A
// line's runs and groups are measured whole however many other lines are asked for. (Each
// statement stands on one line: the detection enters a statement for its displays only when a
// range holds their opening brace, as the statements the ranges are widened to always do.)
TEST(BuildStranded, ManyLinesOfNestedBodiesFindWhatEachLineFindsAlone) {
  const std::string text =
      "x  : int = 1\n"
      "y : str = 'a'\n"
      "d = {'a' : 1, 'bb':  2}\n"
      "class C:\n"
      "    a  : int\n"
      "    b: int\n"
      "    def f(self, p : int, q:  str):\n"
      "        e = {'k' :1}\n"
      "        if p:\n"
      "            z  : int = 2\n"
      "            w :int = 3\n"
      "        else:\n"
      "            v  : int\n"
      "        return ( e )\n"
      "    c : int\n"
      "    def g(self):\n"
      "        m  : int\n"
      "        n : int = { 'a' :1 }\n"
      "def h( a ):\n"
      "    k : int\n"
      "    kk  : str\n";
  source::SourceContext model = parse_or_die(text);
  std::vector<TextRange> lines;
  for (size_t at = 0; at < text.size();) {
    // The line end belongs to its line, so the ranges cover the text without a hole: the first is
    // [0, 13). The text has to end in a line end, since `find` would otherwise return `npos`, and
    // adding 1 to that wraps to 0 and sends the loop back to the start.
    const size_t end = text.find('\n', at) + 1;
    lines.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    at = end;
  }
  const Stranding on{.enabled = true};
  // Takes every `every`-th line, beginning at each possible `from`. With the 21 lines here, 1 asks
  // for all of them together, 2 for the 11 even and then the 10 odd indices, and 21 for one line
  // at a time.
  for (size_t every = 1; every <= lines.size(); ++every) {
    for (size_t from = 0; from < every; ++from) {
      std::vector<TextRange> ranges;
      std::vector<Edit> alone;
      for (size_t k = from; k < lines.size(); k += every) {
        ranges.push_back(lines[k]);
        // A colon run may reach into neighbouring lines and is measured with them, but the builder
        // drops the edits outside the line asked for. Each line therefore adds only its own edits
        // to `alone`.
        for (Edit& e : build_stranded(on, model, std::span(&lines[k], 1)))
          alone.push_back(std::move(e));
      }
      std::stable_sort(alone.begin(), alone.end(),
                       [](const Edit& a, const Edit& b) { return a.range.start < b.range.start; });
      // An EXPECT, so the other selections of lines still run after a mismatch, and the message
      // names the one that failed.
      EXPECT_EQ(build_stranded(on, model, ranges), alone) << "every " << every << ", from " << from;
    }
  }
  // Every line at once finds the padding of the whole text.
  const TextRange whole(0, static_cast<uint32_t>(text.size()));
  EXPECT_EQ(build_stranded(on, model, lines), build_stranded(on, model, std::span(&whole, 1)));
}

TEST(BuildStranded, IsTheBuilderOfTheCarriedAnalysis) {
  source::SourceContext model = parse_or_die("foo( a )\n");
  EXPECT_TRUE(pending::carried_stranded(model, Stranding{.enabled = true})->edits.empty());  // no forecasters
  // A newly parsed model, so that the forecasters are in place before its analysis is first asked
  // for.
  model = parse_or_die("foo( a )\n");
  model.set_forecasters(with_builder());
  auto analysis = pending::carried_stranded(model, Stranding{.enabled = true});
  // The two edits are the gaps on either side of `a`, [4, 5) and [6, 7).
  ASSERT_EQ(analysis->edits.size(), 2u);
  // The same model has just answered for the enabled setting; asking with the stranding off must
  // still give no edits and not that earlier answer.
  EXPECT_TRUE(pending::carried_stranded(model, Stranding{})->edits.empty());
}

// A batch that joins or splits runs next to a re-parsed window: the carried analysis must equal
// a fresh build over the whole new text.
TEST(BuildStranded, CarriedAnalysisEqualsAFreshBuild) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Edit> batch;
  };
  // All offsets of a batch count in the old text: in the case with edits on adjacent lines, 23 is
  // the space after `bar(` and is not moved by the insertion at 14. Several cases change the
  // answer for a statement the edit does not touch. A line end inserted at 10 parts `a   : int`
  // from `bb: int`, and the padding at [1, 4), kept while the two colons could align, must now go.
  const Case cases[] = {
      {"a bracket edit in one statement", "foo( a )\nx   : int\nbar( b )\n", {Edit::insertion(4, " ")}},
      {"a blank line splits an aligned pair", "a   : int\nbb: int\n", {Edit::insertion(10, "\n")}},
      {"a deleted line joins a pair", "a   : int\nz = 1\nbb: int\n", {Edit::deletion(TextRange(10, 16))}},
      {"a new key joins a dict's group",
       "d = {\n    'a'  : 1,\n}\n",
       {Edit::insertion(20, "    'bb': 2,\n")}},
      {"a blank line splits a pair in a class body",
       "class C:\n    a   : int\n    bb: int\n",
       {Edit::insertion(23, "\n")}},
      {"a deleted line joins a pair in a function body",
       "def f():\n    a   : int\n    z = 1\n    bb: int\n",
       {Edit::deletion(TextRange(23, 33))}},
      {"a nested edit next to a run of the enclosing body",
       "class C:\n    a   : int\n    bb: int\n    def f(self):\n        return ( 1 )\n",
       {Edit::insertion(68, " ")}},
      {"a case body edit next to case colons",
       "match x:\n    case 1  : pass\n    case 22:\n        pass\n",
       {Edit::replacement(TextRange(49, 53), "y = 1")}},
      // Spans on the last line of a body, after its last statement: of the body only that
      // statement and the run before it are detected again.
      {"a comment after a run that ends a body",
       "def f():\n    a   : int\n    bb: int\nx = ( 1 )\n",
       {Edit::insertion(34, "  # c")}},
      {"a row added after a lone row that ends a body",
       "def f():\n    a   : int\nx = ( 1 )\n",
       {Edit::insertion(22, "\n    bb: int")}},
      {"a blank line after a nested else body",
       "class C:\n    def f(self):\n        if x:\n            y = ( 1 )\n        else:\n"
       "            a   : int\n            bb: int\n    z = ( 2 )\n",
       {Edit::insertion(117, "\n")}},
      {"a comment after a one-line suite",
       "if x: y = {'a'  : 1}\nz = ( 2 )\n",
       {Edit::insertion(20, "  # c")}},
      {"an edit at the start of the file", "foo( a )\nbar( b )\n", {Edit::insertion(0, "x = [ 1 ]\n")}},
      {"an edit at the end of the file", "foo( a )\nbar( b )\n", {Edit::insertion(18, "baz( c )\n")}},
      {"an edit at the end of a file without a last line end",
       "foo( a )\nbar( b )",
       {Edit::insertion(17, " ")}},
      {"edits on adjacent lines",
       "a   : int\nfoo( a )\nbar( b )\nbb: int\n",
       {Edit::insertion(14, " "), Edit::insertion(23, " ")}},
      {"edits in the first and the last statement",
       "foo( a )\nx = 1\ny   : int\nbar( b )\n",
       {Edit::insertion(4, " "), Edit::insertion(33, " ")}},
      {"an edit inside a comment", "foo( a )\n# ( c )\nbar( b )\n", {Edit::insertion(12, " ")}},
      {"a comment line added", "a   : int\nbb: int\n", {Edit::insertion(10, "# c\n")}},
      {"a comment line removed", "a   : int\n# c\nbb: int\n", {Edit::deletion(TextRange(10, 14))}},
      {"line ends of \\r\\n", "foo( a )\r\na   : int\r\nbb: int\r\n", {Edit::insertion(21, "\r\n")}},
      {"lone \\r line ends", "foo( a )\ra   : int\rbb: int\r", {Edit::insertion(19, "\r")}},
      {"a bracket edit under \\r\\n line ends", "foo( a )\r\nbar( b )\r\n", {Edit::insertion(14, " ")}},
      {"blank lines between methods",
       "class C:\n    def f(self):\n        a   : int\n        return ( 1 )\n"
       "    def g(self):\n        bb: int\n",
       {Edit::insertion(64, "\n"), Edit::insertion(97, "  # c")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext old = parse_or_die(c.text);
    // The order matters: the builder is set first, the query after it fills the analysis on the
    // old model, and only then is the model moved into the reparse. Without that query there would
    // be no earlier analysis to carry. `old` must not be used after the move.
    old.set_forecasters(with_builder());
    (void)pending::carried_stranded(old, Stranding{.enabled = true});
    auto got = source::reparse::testing::reparse_with_edits(std::move(old), c.batch);
    // An ASSERT, because the lines below dereference `got`.
    ASSERT_TRUE(got.ok());
    std::string new_text(got->text());
    const TextRange whole(0, static_cast<uint32_t>(new_text.size()));
    auto carried = pending::carried_stranded(*got, Stranding{.enabled = true});
    // Both lists are applied to the new text and the results compared. The fresh build runs on the
    // reparsed model itself, so the two sides share one set of tokens and differ only in how the
    // edits were obtained.
    EXPECT_EQ(applied(new_text, carried->edits),
              applied(new_text, build_stranded(Stranding{.enabled = true}, *got, std::span(&whole, 1))))
        << new_text;
  }
}

}  // namespace
}  // namespace velin::primitives::padding

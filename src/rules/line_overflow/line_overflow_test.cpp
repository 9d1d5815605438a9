/*
 * Exercises the overflow lint from its parts up to whole findings. The first tests fill a
 * ReshapeTable by scanning parsed source and compare what was recorded as legal or blocked. The
 * middle ones call the reason, forecast and string-splitting helpers directly. The last group runs
 * the lint itself over small sources and checks ranges, messages and fixes. Expected values are
 * mostly source slices instead of offsets, so a failing case shows the text that went wrong.
 */
#include "rules/line_overflow/line_overflow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "rule_base/settings_from_config.h"
#include "rules/all/factory.h"
#include "rules/line_overflow/reshape.h"
#include "rules/line_overflow/split.h"
#include "source/bracket_queries.h"
#include "source/reparse/reparse_testing.h"
#include "source/source_context.h"

namespace velin::rules::line_overflow {
namespace {

using source::reparse::testing::parse_or_die;

/// The settings of a default configuration with the given code budget.
LineOverflowSettings settings_with(Count budget) {
  // Only the code budget differs from the defaults. A test that needs another width or a
  // switched-off rule edits the returned settings before it runs the lint.
  config::Config config;
  config.code_line_length = budget;
  return settings_from_config<RuleId::kLineOverflow>(config);
}

// Turns ranges into the text they cover. An empty range becomes an empty string and still counts
// as an entry, which matters because a zero-width gap, such as the one between "(" and the first
// argument, is a real record.
std::vector<std::string> texts(std::string_view source, const std::vector<TextRange>& ranges) {
  std::vector<std::string> out;
  for (const TextRange& r : ranges) out.emplace_back(r.slice(source));
  return out;
}

// Pins which gaps each construct records. For `f(a, b)` the items are "(" at 1 to 2, a at 2 to 3,
// b at 5 to 6 and ")" at 6 to 7, so the gaps are 2 to 2, 3 to 5 and 6 to 6, whose texts are "", ",
// " and "". A construct that is already broken over rows, or that holds a comment, adds none of
// its own.
TEST(ReshapeScan, GapsPerConstruct) {
  struct Case {
    const char* name;
    std::string source;
    // In `def f(` the parenthesis is at offset 5, which is why the listed defs below carry a 5. A
    // def that is not listed records nothing, even when it has parameters.
    std::vector<uint32_t> reshaped;  // "(" offsets listed for reflow-signatures
    std::vector<std::string> legal;  // the legal gaps' texts, in record order
  };
  const std::vector<Case> cases = {
      {"a one-line call: after '(', between, before ')'", "f(a, b)\n", {}, {"", ", ", ""}},
      {"the exploded call records none", "f(\n    a,\n    b,\n)\n", {}, {}},
      {"a call without arguments", "f()\n", {}, {}},
      {"a comment between the parentheses", "f(a,  # why\n  b)\n", {}, {}},
      {"calls inside a commented call are visited", "f(g(a),  # why\n  b)\n", {}, {"", ""}},
      {"a two-element list", "x = [\"a\", \"b\"]\n", {}, {"", ", ", ""}},
      {"a one-element list", "x = [a]\n", {}, {}},
      {"a bare tuple", "x = a, b\n", {}, {}},
      {"a dict unpacking", "x = {**a}\n", {}, {"**", ""}},
      {"a dict's key and value", "x = {\"k\": v}\n", {}, {"", ": ", ""}},
      {"a plain import", "import a\n", {}, {}},
      {"a two-name import", "from m import a, b\n", {}, {", "}},
      {"a case with its body on its line", "match x:\n    case 1: y = x\n", {}, {": "}},
      {"a case with its body below", "match x:\n    case 1:\n        y = x\n", {}, {}},
      {"a case whose body is an if", "match x:\n    case 1: \n        if y: pass\n", {}, {}},
      {"a listed def without parameters", "def f(): pass\n", {5}, {}},
      {"a listed def", "def f(a, b=1): pass\n", {5}, {"", ", ", ""}},
      {"an unlisted def", "def f(a, b=1): pass\n", {}, {}},
      {"adjacent strings", "x = \"a\" \"b\"\n", {}, {" "}},
      {"an adjacent-string docstring", "def f():\n    \"a\" \"b\"\n", {}, {}},
      {"no descent into an f-string", "x = f\"{g(a, b)}\"\n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parse_or_die(c.source);
    const LineOverflowSettings settings = settings_with(88);
    // The off list is empty and bare imports are on, so each gap found must land in `legal`. The
    // check on `blocked` below depends on this.
    ReshapeTable table(ctx, {}, std::nullopt);
    table.docstrings = source::docstring_ranges(ctx.module());
    // Has to be set before the scan, because the scanner takes the signature list from the table
    // when it is constructed.
    table.signatures.reshaped = c.reshaped;
    scan_overflowing_lines(table, ctx.module().body);
    EXPECT_EQ(texts(ctx.text(), table.legal), c.legal);
    EXPECT_TRUE(table.blocked.empty());
    // A table left to find the docstrings itself, on first need, records the same.
    ReshapeTable found(ctx, {}, std::nullopt);
    // Only the docstring list is left unset here. The signature list has no such fallback in the
    // scan and must be supplied again.
    found.signatures.reshaped = c.reshaped;
    scan_overflowing_lines(found, ctx.module().body);
    EXPECT_EQ(texts(ctx.text(), found.legal), c.legal);
    EXPECT_TRUE(found.blocked.empty());
  }
}

// With judged lines, only the statements touching one are scanned: a decorator's call counts
// for its definition, and a compound statement's header for its own lines.
TEST(ReshapeScan, OnlyStatementsTouchingJudgedLines) {
  // Each call has two arguments and so gives the same three gaps. The cases therefore tell by the
  // number of triples how many statements were scanned.
  const std::string source =
      "f(a, b)\n"
      "@g(c, d)\n"
      "def h():\n"
      "    k(e, f)\n"
      "if m(x, y):\n"
      "    n(p, q)\n";
  const source::SourceContext ctx = parse_or_die(source);
  auto line_of = [&](std::string_view needle) {
    // The range runs from the needle to the line break, without the break. A needle for an
    // indented line includes its indentation, so that the range starts at the line's start.
    const auto start = static_cast<uint32_t>(source.find(needle));
    return TextRange(start, static_cast<uint32_t>(source.find('\n', start)));
  };
  struct Case {
    const char* name;
    std::vector<TextRange> judged;
    std::vector<std::string> legal;
  };
  // The third case expects two triples though one line is judged: the body line lies inside the
  // def, so the def is entered from its decorator on and g's call is recorded along with k's. The
  // first call, `f(a, b)`, ends before the judged lines and appears in no case.
  const std::vector<Case> cases = {
      {"none judged", {}, {}},
      {"the decorator's line", {line_of("@g")}, {"", ", ", ""}},
      {"a line in the body, with its definition's header", {line_of("    k(")}, {"", ", ", "", "", ", ", ""}},
      {"the header and a later line", {line_of("if m"), line_of("    n(")}, {"", ", ", "", "", ", ", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReshapeTable table(ctx, {}, std::nullopt);
    // The explicit span makes the optional hold a value even when the list is empty. An empty list
    // means that no line is judged and nothing is scanned, whereas leaving the argument out means
    // that all statements are.
    scan_overflowing_lines(table, ctx.module().body, std::span<const TextRange>(c.judged));
    EXPECT_EQ(texts(ctx.text(), table.legal), c.legal);
  }
}

// Import ranges are kept for imports that offer no gap too: one here has a single name, the other
// already breaks between its two. Split candidates are plain literals of one part on one line,
// which leaves out the f-string, the bytes, the t-string and the literal spanning two lines, but
// keeps a one-line docstring.
TEST(ReshapeScan, ImportsAndSplitCandidates) {
  const source::SourceContext ctx = parse_or_die(
      "import a\n"
      "from m import (b,\n    c)\n"
      "x = \"one line\"\n"
      "y = f\"f {x}\" + b\"bytes\" + t\"t {x}\"\n"
      "z = \"\"\"two\nlines\"\"\"\n"
      "def f():\n    \"\"\"A one-line docstring.\"\"\"\n");
  ReshapeTable table(ctx, {}, std::nullopt);
  scan_overflowing_lines(table, ctx.module().body);
  ASSERT_EQ(table.import_ranges.size(), 2u);
  std::vector<std::string> candidates;
  for (const syntax::ExprStringLiteral* l : table.split_candidates) candidates.emplace_back(l->range.slice(ctx.text()));
  EXPECT_EQ(candidates, (std::vector<std::string>{"\"one line\"", "\"\"\"A one-line docstring.\"\"\""}));
}

TEST(ReshapeScan, BareImportsOffBlocksEvenInsideASuppression) {
  const source::SourceContext ctx = parse_or_die("import a, b  # velin: skip\nfrom m import c, d\n");
  const std::vector<Off> off = {Off{.facet = std::nullopt, .rule = RuleId::kReflowImports}};
  {
    // With just the facet off, the bare import is blocked by that facet although a skip covers its
    // line. The from-import is not subject to the facet and stays legal.
    ReshapeTable table(ctx, {}, Off{.facet = "split-multi-module", .rule = RuleId::kReflowImports});
    scan_overflowing_lines(table, ctx.module().body);
    ASSERT_EQ(table.blocked.size(), 1u);
    EXPECT_EQ(table.blocked[0].reason, OverflowReason::rule_off(RuleId::kReflowImports, "split-multi-module"));
    EXPECT_EQ(table.legal.size(), 1u);  // the from-import's gap
  }
  {
    // An off entry for the whole rule takes precedence over the facet and also blocks the
    // from-import. The bare import comes first in the source, so the second record is the
    // from-import's.
    ReshapeTable table(ctx, off, Off{.facet = "split-multi-module", .rule = RuleId::kReflowImports});
    scan_overflowing_lines(table, ctx.module().body);
    ASSERT_EQ(table.blocked.size(), 2u);
    EXPECT_EQ(table.blocked[1].reason, OverflowReason::rule_off(RuleId::kReflowImports, std::nullopt));
  }
}

// Covers the order in which reasons are chosen: the off list answers first, then regions and skips
// that hold all rules, then skips that name rules. The same range `f(x)` gives "rule off" with one
// table and "held by skip" with the other, since the skip on its line is reached only when the off
// list has no entry for the rule.
TEST(BlockingReason, OffListBeforeSuppressions) {
  const std::string source =
      "a = 1\n"
      "# velin: off\n"
      "b = 2\n"
      "# velin: on\n"
      "c = f(x)  # velin: skip[reflow-calls]\n"
      "d = 4\n";
  const source::SourceContext ctx = parse_or_die(source);
  const auto at = [&](std::string_view s) { return static_cast<uint32_t>(source.find(s)); };
  const TextRange region_end = TextRange::empty_at(at("# velin: on"));  // the off region ends here
  // One entry has a facet and one has none. The reason must carry over whichever the matching
  // entry has.
  const std::vector<Off> off = {Off{.facet = "explode", .rule = RuleId::kReflowCollections},
                                Off{.facet = std::nullopt, .rule = RuleId::kReflowCalls}};
  ReshapeTable with_off(ctx, off, std::nullopt);
  ReshapeTable none_off(ctx, {}, std::nullopt);
  const TextRange b(at("b = 2"), at("b = 2") + 5);
  const TextRange c(at("f(x)"), at("f(x)") + 4);
  const TextRange d(at("d = 4"), at("d = 4") + 5);

  EXPECT_EQ(blocking_reason(with_off, RuleId::kReflowCalls, c), OverflowReason::rule_off(RuleId::kReflowCalls, std::nullopt));
  EXPECT_EQ(blocking_reason(with_off, RuleId::kReflowCollections, d),
            OverflowReason::rule_off(RuleId::kReflowCollections, "explode"));
  EXPECT_EQ(blocking_reason(none_off, RuleId::kReflowCalls, c), OverflowReason::held_by_skip(RuleId::kReflowCalls));
  EXPECT_EQ(blocking_reason(none_off, RuleId::kReflowCollections, c), std::nullopt);  // the skip names another rule
  EXPECT_EQ(blocking_reason(none_off, RuleId::kReflowCalls, b), OverflowReason::held_by_skip(RuleId::kReflowCalls));
  EXPECT_EQ(blocking_reason(none_off, RuleId::kReflowCalls, d), std::nullopt);
  // Strict overlap: a region that ends where the range starts does not hold it.
  const TextRange from_region_end(region_end.start, region_end.start + 3);
  EXPECT_EQ(blocking_reason(none_off, RuleId::kReflowCalls, from_region_end), std::nullopt);
  EXPECT_EQ(blocking_reason(none_off, RuleId::kReflowCalls, TextRange(region_end.start - 1, region_end.start)),
            OverflowReason::held_by_skip(RuleId::kReflowCalls));
}

// Forecasts work on whole lines, compared by their text. The edit turns the source into `a = 1`,
// `b = 22`, `new = 0`, `c = 3`, `d = 4`. Of the three original lines it spans, only `b = 2` is
// absent from the result, so only that one is recorded.
TEST(ForecastChangedLines, OnlyLinesTheEditChanges) {
  const std::string source = "a = 1\nb = 2\nc = 3\nd = 4\n";
  const source::SourceContext ctx = parse_or_die(source);
  ReshapeTable table(ctx, {}, std::nullopt);
  // Spans lines 1 to 3, changes line 2 only and moves line 3 down verbatim.
  const Edit edit = Edit::replacement(TextRange(2, 14), "= 1\nb = 22\nnew = 0\nc ");
  forecast_changed_lines(table, RuleId::kStackMethodChains, edit);
  EXPECT_EQ(texts(source, table.legal), (std::vector<std::string>{"b = 2"}));

  // The same edit with its rule off must give the same line, moved from `legal` to `blocked`.
  const std::vector<Off> off = {Off{.facet = std::nullopt, .rule = RuleId::kStackMethodChains}};
  ReshapeTable off_table(ctx, off, std::nullopt);
  forecast_changed_lines(off_table, RuleId::kStackMethodChains, edit);
  ASSERT_EQ(off_table.blocked.size(), 1u);
  EXPECT_EQ(off_table.blocked[0].range.slice(source), "b = 2");
}

// Rows are filled greedily and cut after spaces. With 24 columns, "alpha beta gamma delta " takes
// 23 and the next word would pass the limit, so a second row begins. The expected pieces joined
// together give back the content, trailing spaces included. A space inside a named escape is no
// place to cut, because neither half would be a valid escape.
TEST(Split, PiecesAndTheNamedEscapeFault) {
  struct Case {
    const char* name;
    std::string content;
    bool raw;
    Count available;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"greedy rows", "alpha beta gamma delta epsilon zeta eta theta", false, 24,
       {"alpha beta gamma delta ", "epsilon zeta eta theta"}},
      {"a word wider than the row stands alone", "aaaaaaaaaa b c", false, 4, {"aaaaaaaaaa ", "b c"}},
      {"no cut inside a named escape", "\\N{LATIN SMALL LETTER A} bb cc dd ee ff gg", false, 10,
       {"\\N{LATIN SMALL LETTER A} ", "bb cc dd ", "ee ff gg"}},
      {"the escape belongs to its word", "x\\N{NO BREAK SPACE}y zz", false, 2, {"x\\N{NO BREAK SPACE}y ", "zz"}},
      {"an escaped backslash is no escape", "a\\\\N{X Y} z", false, 1, {"a\\\\N{X ", "Y} ", "z"}},
      {"a raw literal has no escapes", "\\N{A B}", true, 1, {"\\N{A ", "B}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three steps depend on each other: the cut points feed the grouping, and the pieces need
    // both the cuts and the groups made from them.
    const std::vector<uint32_t> cuts = split_cut_points(c.content, c.raw);
    const std::vector<SplitGroup> groups = group_segments(cuts, c.content, c.available);
    std::vector<std::string> pieces;
    for (std::string_view p : split_pieces(cuts, groups, c.content)) pieces.emplace_back(p);
    EXPECT_EQ(pieces, c.pieces);
  }
}

/// The findings of the rule over `source` with `settings`, with the forecasters the program runs
/// with (the later rules' fixes it reads).
std::vector<diagnostics::Diagnostic> lint_with(const LineOverflowSettings& settings, const std::string& source) {
  source::SourceContext ctx = parse_or_die(source);
  // Must come before the lint, which reads the forecasters from the context. A slot left empty is
  // skipped, and the lint would then report lines that a later rule is going to change.
  ctx.set_forecasters(rules::all::forecasters());
  return LineOverflow(settings).lint(ctx);
}

// The long line is 55 columns: 9 up to and including the opening quote, 45 of content and the
// closing quote. In the fix, 8 columns of indentation and two quotes leave 24 of the 34 for text,
// so the rows come out 33 and 32 wide.
TEST(LineOverflowLint, SplitFixInTheFilesLineEnding) {
  for (const std::string brk : {"\n", "\r\n"}) {
    SCOPED_TRACE(brk.size());
    const std::string source = "if x:\n    y = \"alpha beta gamma delta epsilon zeta eta theta\"" + brk;
    // The first break in `source` is a plain line feed, so the other case spells out both breaks
    // to get a file with one consistent ending. The fix has to use that same ending between its
    // rows.
    const std::string fixed_source = brk == "\n" ? source : "if x:\r\n    y = \"alpha beta gamma delta epsilon zeta eta theta\"\r\n";
    const std::vector<diagnostics::Diagnostic> findings = lint_with(settings_with(34), fixed_source);
    ASSERT_EQ(findings.size(), 1u);
    const diagnostics::Diagnostic& f = findings[0];
    EXPECT_EQ(f.message, "Line is 55 columns, over the 34-column budget, with a legal reshape at the string literal");
    ASSERT_TRUE(f.fix.has_value());
    EXPECT_EQ(f.fix->applicability, diagnostics::Applicability::kDisplayOnly);
    ASSERT_EQ(f.fix->edits.size(), 1u);
    const std::string expected = "(" + brk + "        \"alpha beta gamma delta \"" + brk + "        \"epsilon zeta eta theta\"" +
                                 brk + "    )";
    EXPECT_EQ(f.fix->edits[0].content_text(), expected);
    EXPECT_EQ(f.fix->edits[0].range.slice(fixed_source), "\"alpha beta gamma delta epsilon zeta eta theta\"");
  }
}

// Applies the offered fix, parses the result and compares the decoded values. Comparing source
// text would not do, since the pieces are spelled differently. The samples cover a named escape, a
// `u` prefix with escapes, and a raw literal, whose `\N{A B}` would be read as an escape if its
// piece lost the `r`.
TEST(LineOverflowLint, EveryOfferedSplitReadsTheSame) {
  const std::vector<std::string> sources = {
      "x = \"\\N{LATIN SMALL LETTER A} bb cc dd ee ff gg hh ii jj kk\"\n",
      "x = u'it\\'s a \\t tab and \\x41 more words here and there'\n",
      "x = r'raw \\d+ text with \\N{A B} kept as written here'\n",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    auto parsed = source::parse_source(std::string(source), "<source>", source::SourceKind::kPython, {});
    ASSERT_TRUE(parsed.ok());
    const std::vector<diagnostics::Diagnostic> findings = LineOverflow(settings_with(30)).lint(*parsed);
    ASSERT_EQ(findings.size(), 1u);
    ASSERT_TRUE(findings[0].fix.has_value());
    const Edit& e = findings[0].fix->edits[0];
    std::string fixed = source;
    fixed.replace(e.range.start, e.range.end - e.range.start, e.content_text());
    auto reparsed = source::parse_source(fixed, "<source>", source::SourceKind::kPython, {});
    ASSERT_TRUE(reparsed.ok()) << fixed;
    const auto& before = parsed->module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprStringLiteral>();
    const auto& after = reparsed->module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprStringLiteral>();
    EXPECT_EQ(before.value.view(), after.value.view()) << fixed;
  }
}

// The width and the range differ on purpose: 21 columns are counted, while the range runs to 24
// and takes in the three trailing spaces.
TEST(LineOverflowLint, RangeHoldsTrailingWhitespace) {
  const std::string source = "abcdefghijklmnopqrstu   \n";
  const std::vector<diagnostics::Diagnostic> findings = lint_with(settings_with(20), source);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].range, TextRange(0, 24));
  EXPECT_EQ(findings[0].severity, diagnostics::Severity::kLint);
  EXPECT_EQ(findings[0].message, "Line is 21 columns, over the 20-column budget, with no legal reshape");
}

// The budget is 20 throughout, and the two names of 16 and 17 letters plus ` = 1` sit on either
// side of it at 20 and 21. A carriage return counts as part of the break and not of the line, or
// the 20-column line before "\r\n" would be reported.
TEST(LineOverflowLint, LinesOfEveryBreak) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> long_lines;  // the findings' ranges, in order
  };
  const std::vector<Case> cases = {
      {"line feeds",
       "abcdefghijklmnopqrstu = 1\nb = 2\nabcdefghijklmnopqrstu = 3\n",
       {"abcdefghijklmnopqrstu = 1", "abcdefghijklmnopqrstu = 3"}},
      {"carriage return and line feed",
       "b = 2\r\nabcdefghijklmnopqrstu = 1\r\nc = 3\r\n",
       {"abcdefghijklmnopqrstu = 1"}},
      {"carriage returns", "abcdefghijklmnopqrstu = 1\rb = 2\r", {"abcdefghijklmnopqrstu = 1"}},
      {"a last line without a break", "b = 2\nabcdefghijklmnopqrstu = 1", {"abcdefghijklmnopqrstu = 1"}},
      {"twenty bytes fit", "abcdefghijklmnop = 1\r\nabcdefghijklmnop = 2", {}},
      {"twenty-one bytes with a carriage return", "abcdefghijklmnopq = 1\r\n", {"abcdefghijklmnopq = 1"}},
      {"trailing blanks are not counted", "abcdefghijklmnop = 1    \n", {}},
      {"blank lines only", "\n\r\n\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const diagnostics::Diagnostic& f : lint_with(settings_with(20), c.source))
      got.emplace_back(f.range.slice(c.source));
    EXPECT_EQ(got, c.long_lines);
  }
}

TEST(LineOverflowLint, DocstringLineUnderTheCodeBudget) {
  // The paragraph line fits the code budget but not the description width, which wrap-docstrings,
  // switched off here, would fit it to.
  const std::string source =
      "def f():\n"
      "    \"\"\"\n"
      "    Sum the values of the list and return the total.\n"
      "    \"\"\"\n";
  LineOverflowSettings s = settings_with(88);
  s.wrap_docstrings.description_width = 30;
  s.wrap_docstrings.section_width = 30;
  // Switching the rule off does not remove the narrower budget of 30. It only changes the outcome
  // for the 52-column line from silence to a finding that names the rule.
  s.off.push_back(Off{.facet = std::nullopt, .rule = RuleId::kWrapDocstrings});
  const std::vector<diagnostics::Diagnostic> findings = lint_with(s, source);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].range.slice(source), "    Sum the values of the list and return the total.");
  EXPECT_EQ(findings[0].message, "Line is 52 columns, over the 30-column budget, with `wrap-docstrings` off");
}

TEST(LineOverflowLint, DocstringPlansForecast) {
  // frame-docstrings would put the opening quotes on a line of their own.
  const std::string source =
      "def f():\n"
      "    \"\"\"Summary line of the function that is long enough to pass the budget.\n"
      "\n"
      "    More.\n"
      "    \"\"\"\n";
  LineOverflowSettings on = settings_with(40);
  EXPECT_TRUE(lint_with(on, source).empty());
  // A copy that differs by one off entry. It shows that the silence above came from the forecast
  // of frame-docstrings and not from the line fitting.
  LineOverflowSettings off = on;
  off.off.push_back(Off{.facet = std::nullopt, .rule = RuleId::kFrameDocstrings});
  const std::vector<diagnostics::Diagnostic> findings = lint_with(off, source);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message, "Line is 75 columns, over the 40-column budget, with `frame-docstrings` off");
}

}  // namespace
}  // namespace velin::rules::line_overflow

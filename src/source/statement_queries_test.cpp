/*
 * Runs the statement queries on small Python sources and compares the returned statements, counts
 * and suites with expected places. Each test builds a Parsed, which owns the source and its
 * module, and passes its body or a node from it to the query. Expected positions come from a text
 * search or from byte offsets written by hand. The table loops add the current case to a failure
 * with SCOPED_TRACE.
 */
#include "source/statement_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/bracket_queries.h"
#include "syntax/parser.h"

namespace velin::source {
namespace {

using namespace syntax;

// Keep text before parsed: members are built in declaration order, and the constructor parses the
// text member, which must already hold the source.
struct Parsed {
  std::string text;
  ParsedModule parsed;

  explicit Parsed(std::string source) : text(std::move(source)), parsed(parse(text)) {}
  static ParsedModule parse(const std::string& text) {
    auto result = parse_module(text);
    if (!result) {
      ADD_FAILURE() << "fixture does not parse: " << result.error().message;
      std::abort();
    }
    return std::move(result).value();
  }
  Statements body() const { return statements_of(parsed.module->body); }
  // Finds the first match only, so a needle must be unique or come first in the source. An absent
  // one yields npos cut to 32 bits, 4294967295, not an error.
  uint32_t at(std::string_view needle) const { return static_cast<uint32_t>(text.find(needle)); }
  TextRange span(std::string_view needle) const {
    return TextRange(at(needle), at(needle) + static_cast<uint32_t>(needle.size()));
  }
};

TEST(StatementQueries, Covering) {
  Parsed p(
      "x = 1\n"
      "def f():\n"
      "    if a:\n"
      "        y = 2\n"
      "    else:\n"
      "        z = 3\n"
      "w = 4\n");
  struct Case {
    const char* name;
    TextRange range;
    std::string_view top;        // expected statement_covering, by its first text; "" for none
    std::string_view innermost;  // expected innermost_statement_covering
  };
  // The first statement ends at 5, its newline is byte 5 and "def f" starts at 6, so no statement
  // covers the range 5 to 6. The range from y = 2 to the end of z = 3 fits in neither branch,
  // which leaves the if statement as the innermost.
  const Case cases[] = {
      {"inside the if body", p.span("2"), "def f", "y = 2"},
      {"inside the else branch", p.span("3"), "def f", "z = 3"},
      {"across the if and else", TextRange(p.at("y = 2"), p.at("z = 3") + 5), "def f", "if a"},
      {"exactly a statement", p.span("x = 1"), "x = 1", "x = 1"},
      {"across two top-level statements", TextRange(p.at("x = 1"), p.at("w = 4")), "", ""},
      {"between statements: the newline", TextRange(5, 6), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stmt* top = statement_covering(p.body(), c.range);
    const Stmt* inner = innermost_statement_covering(p.body(), c.range);
    if (c.top.empty()) {
      EXPECT_EQ(top, nullptr);
    } else {
      ASSERT_NE(top, nullptr);
      EXPECT_EQ(top->range.start, p.at(c.top));
    }
    if (c.innermost.empty()) {
      EXPECT_EQ(inner, nullptr);
    } else {
      ASSERT_NE(inner, nullptr);
      EXPECT_EQ(inner->range.start, p.at(c.innermost));
    }
  }
}

TEST(StatementQueries, EdgesOfCoveringAndContaining) {
  Parsed p(
      "x = 1\n"
      "@dec\n"
      "def outer():\n"
      "    def inner():\n"
      "        a = 1\n"
      "    return inner\n"
      "try:\n"
      "    b = 2\n"
      "except E:\n"
      "    c = 3\n"
      "except F:\n"
      "    d = 4\n");
  const Stmt* x = p.body()[0];
  // Both ends inclusive: the statement's own range, and an empty range at its end.
  EXPECT_EQ(statement_covering(p.body(), x->range), x);
  // x = 1 ends at 5, before its newline: the empty range at 5 is covered, while 5 to 6 reaches one
  // byte too far.
  EXPECT_EQ(statement_covering(p.body(), TextRange(x->range.end, x->range.end)), x);
  EXPECT_EQ(statement_covering(p.body(), TextRange(x->range.end, x->range.end + 1)), nullptr);
  // Strictly inside only: not at the first byte, not at the end.
  EXPECT_EQ(statement_containing(x->range.start, p.body()), nullptr);
  EXPECT_EQ(statement_containing(x->range.end, p.body()), nullptr);
  EXPECT_EQ(statement_containing(x->range.start + 1, p.body()), x);

  struct Case {
    const char* name;
    TextRange range;
    std::string_view innermost;  // by its first text
  };
  // A decorated function starts at its decorator, not at def. The header of inner belongs to that
  // definition and to no statement in its body, and a range over both handlers falls back to the
  // whole try statement.
  const Case cases[] = {
      {"inside the nested body", TextRange(p.at("a = 1") + 4, p.at("a = 1") + 5), "a = 1"},
      {"over the nested definition's header", p.span("def inner():"), "def inner"},
      {"over the decorator", p.span("@dec"), "@dec"},
      {"inside one handler", p.span("3"), "c = 3"},
      {"across two handlers", TextRange(p.at("c = 3"), p.at("d = 4") + 5), "try:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stmt* inner = innermost_statement_covering(p.body(), c.range);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->range.start, p.at(c.innermost));
  }
}

TEST(StatementQueries, StatementsStartingAtOrBefore) {
  Parsed p("x = 1\ny = 2\nz = 3\n");
  struct Case {
    uint32_t offset;
    size_t expected;
  };
  // The statements start at 0, 6 and 12. Offset 5 still counts one, 6 counts the statement
  // starting there, and 100 is past the 18 bytes of text and counts all three.
  const Case cases[] = {{0, 1}, {5, 1}, {6, 2}, {7, 2}, {12, 3}, {100, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(statements_starting_at_or_before(p.body(), c.offset), c.expected);
  }
  Parsed indented("\n\nx = 1\n");
  EXPECT_EQ(statements_starting_at_or_before(indented.body(), 0), 0u);
  EXPECT_EQ(statements_starting_at_or_before(Statements(), 5), 0u);
}

TEST(StatementQueries, Containing) {
  Parsed p("x = 1\ny = (\n  2)\n");
  EXPECT_EQ(statement_containing(p.at("= 1"), p.body()), p.body()[0]);
  EXPECT_EQ(statement_containing(0, p.body()), nullptr);  // at the start: not strictly inside
  EXPECT_EQ(statement_containing(5, p.body()), nullptr);  // at the end
  // This is offset 12, on the continuation line inside the brackets, still within the statement
  // that began at 6.
  EXPECT_EQ(statement_containing(p.at("  2"), p.body()), p.body()[1]);
}

TEST(StatementQueries, Suites) {
  Parsed p(
      "if a:\n    pass\nelif b:\n    pass\nelif c:\n    pass\nelse:\n    pass\n"
      "for i in x:\n    pass\n"
      "def f():\n    pass\n"
      "try:\n    pass\nexcept E:\n    pass\nexcept F:\n    pass\nfinally:\n    pass\n"
      "match v:\n    case 1:\n        pass\n    case _:\n        pass\n"
      "while x:\n    pass\nelse:\n    pass\n"
      "with m:\n    pass\n");
  Statements b = p.body();
  // One suite for the if, one per elif and one for the else, in source order. The first carries
  // the range of the whole statement.
  Suites if_suites = statement_suites(*b[0]);
  ASSERT_EQ(if_suites.size(), 4u);
  EXPECT_EQ(if_suites[0].range, b[0]->range);
  EXPECT_EQ(if_suites[1].range.start, p.at("elif b"));
  EXPECT_EQ(if_suites[3].range.start, p.at("else:\n    pass\nfor"));
  Suites for_suites = statement_suites(*b[1]);
  ASSERT_EQ(for_suites.size(), 2u);
  EXPECT_EQ(for_suites[0].statements.size(), 1u);
  EXPECT_TRUE(for_suites[1].statements.empty());
  EXPECT_TRUE(statement_suites(*b[2]).empty());
  Suites try_suites = statement_suites(*b[3]);
  // Body, two handlers, else and finally make five. The absent else keeps its place at index 3
  // with no statements, so finally is at 4.
  ASSERT_EQ(try_suites.size(), 5u);
  EXPECT_EQ(try_suites[1].range.start, p.at("except E"));
  EXPECT_TRUE(try_suites[3].statements.empty());
  EXPECT_EQ(try_suites[4].statements.size(), 1u);
  Suites match_suites = statement_suites(*b[4]);
  ASSERT_EQ(match_suites.size(), 2u);
  EXPECT_EQ(match_suites[1].range.start, p.at("case _"));
  EXPECT_EQ(statement_suites(*b[5]).size(), 2u);
  EXPECT_EQ(statement_suites(*b[6]).size(), 1u);
}

TEST(StatementQueries, ManySuitesSpillToTheHeap) {
  Parsed p("if a:\n    x\nelif b:\n    x\nelif c:\n    x\nelif d:\n    x\nelif e:\n    x\nelse:\n    y\n");
  // One if, four elif branches and an else give six suites, which must stay in source order.
  Suites s = statement_suites(*p.body()[0]);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].range, p.body()[0]->range);
  EXPECT_EQ(s[4].range.start, p.at("elif e"));
  EXPECT_EQ(s[5].range.start, p.at("else"));
}

TEST(StatementQueries, MultiItemCollection) {
  struct Case {
    std::string source;
    bool expected;
  };
  // A dict counts from its first entry, an unpacked one included, while the lists and tuples here
  // need two items. A tuple without parentheses and call arguments do not count.
  const Case cases[] = {
      {"v = {1: 2}\n", true},  {"v = {}\n", false},     {"v = [1]\n", false},    {"v = [1, 2]\n", true},
      {"v = {1, 2}\n", true},  {"v = (1, 2)\n", true},  {"v = 1, 2\n", false},   {"v = (1,)\n", false},
      {"v = f(1, 2)\n", false}, {"v = {**a}\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parsed p(c.source);
    EXPECT_EQ(is_multi_item_collection(*p.body()[0]->as<StmtAssign>().value), c.expected);
  }
}

TEST(StatementQueries, CellBoundaryIsClean) {
  // Cells: "x = 1\n" + separator, then a statement that spans the second boundary.
  Parsed p("x = 1\n\ny = (\n\n2)\n\n");
  // The second statement runs from 7 to 16, so the boundary at 12 is inside it, while 7 and 17 are
  // outside. Index 4 is past the list and counts as clean, as does an empty list.
  std::vector<uint32_t> cells = {0, 7, 12, 17};
  EXPECT_TRUE(cell_boundary_is_clean(p.text, cells, p.body(), 0));
  EXPECT_TRUE(cell_boundary_is_clean(p.text, cells, p.body(), 1));
  EXPECT_FALSE(cell_boundary_is_clean(p.text, cells, p.body(), 2));
  EXPECT_TRUE(cell_boundary_is_clean(p.text, cells, p.body(), 3));
  EXPECT_TRUE(cell_boundary_is_clean(p.text, cells, p.body(), 4));
  EXPECT_TRUE(cell_boundary_is_clean(p.text, {}, p.body(), 0));
  // A boundary that is not a line start.
  Parsed q("x = 1; y = 2\n");
  // Byte 7 starts y = 2 and is inside no statement, so the missing line break before it is what
  // makes the boundary unclean.
  std::vector<uint32_t> mid = {0, 7, 13};
  EXPECT_FALSE(cell_boundary_is_clean(q.text, mid, q.body(), 1));
}

}  // namespace
}  // namespace velin::source

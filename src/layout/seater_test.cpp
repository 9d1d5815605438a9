#include "layout/seater.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::layout {
namespace {

using source::reparse::testing::parse_or_die;

/// A seater over a parsed text, with empty pending edits and columns.
struct Fixture {
  explicit Fixture(std::string text) : ctx(parse_or_die(std::move(text))) {}

  CallSeater seater(SeaterFrame frame = {}) {
    if (frame.span.is_empty()) frame.span = TextRange(0, static_cast<uint32_t>(ctx.text().size()));
    return CallSeater(shared, frame);
  }
  uint32_t at(std::string_view needle, size_t nth = 0) const {
    size_t pos = ctx.text().find(needle);
    while (nth-- > 0) pos = ctx.text().find(needle, pos + 1);
    EXPECT_NE(pos, std::string_view::npos) << needle;
    return static_cast<uint32_t>(pos);
  }

  source::SourceContext ctx;
  OneRowSettings one_row{.code_line_length = 88};
  primitives::edit::Forecast forecast;
  primitives::columns::ColumnsAnalysis columns;
  SeatingContext shared{one_row, forecast, columns, ctx, {}, nullptr, {}};
};

TEST(LogicalLineStart, AnswersInAnyOrder) {
  // The answer is remembered between calls: asked back and forth, across lines, before the first
  // newline and after the last, every answer is still the start of its own logical line.
  Fixture f("a = 1\nb = f(x,\n      y)\nc = 3\n");
  const uint32_t b = f.at("b =");
  const uint32_t c = f.at("c =");
  const uint32_t end = static_cast<uint32_t>(f.ctx.text().size());
  const std::vector<std::pair<uint32_t, uint32_t>> asked = {
      {f.at("y)"), b}, {f.at("1"), 0}, {c, c}, {c - 1, b}, {b, b}, {0, 0}, {end, end}, {f.at("x,"), b}, {b - 1, 0},
  };
  for (const auto& [offset, expected] : asked) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(f.shared.logical_line_start(offset), expected);
  }
}

TEST(LogicalLineStart, SameAnswersWhenScannedOrListed) {
  // The first questions are answered by a scan back over the tokens, a statement too long for it
  // and the later questions by the listed newlines: every answer is the same either way.
  std::string text = "a = 1\nb = f(";
  for (int i = 0; i < 40; ++i)
    text += "x" + std::to_string(i) + ",\n      ";
  text += "y)\nc = 3\n";
  const uint32_t b = static_cast<uint32_t>(text.find("b ="));
  const uint32_t c = static_cast<uint32_t>(text.find("c ="));
  const std::vector<std::pair<std::string, uint32_t>> asked = {
      {"1", 0}, {"x0", b}, {"x5", b}, {"y)", b}, {"c =", c}, {"= 3", c}, {"x39", b}, {"b =", b},
  };
  for (int round = 0; round < 12; ++round) {
    Fixture f(text);
    // A fresh context per round, with `round * 8` questions asked before the table.
    for (int i = 0; i < round * 8; ++i)
      f.shared.logical_line_start(f.at("x1"));
    for (const auto& [needle, expected] : asked) {
      SCOPED_TRACE(testing::Message() << "round " << round << " at " << needle);
      EXPECT_EQ(f.shared.logical_line_start(f.at(needle)), expected);
    }
  }
}

TEST(LogicalLineStart, EveryOffsetInEveryOrder) {
  // Every offset of a few files, asked forward, backward, by strides and by jumps back and forth
  // of one context: each answer is the end of the last newline token ending at or before it.
  std::string long_call = "z = g(";
  for (int i = 0; i < 90; ++i)
    long_call += "v" + std::to_string(i) + (i % 7 == 6 ? ",\n      " : ", ");
  long_call += "w)\n";
  const std::vector<std::string> texts = {
      "a = 1\nb = f(x,\n      y)\nc = 3\n",
      "if x:\n    # note\n\n    y = f(a,\n          b)  # tail\nelse:\n    pass\n" + long_call + "q = 1",
      long_call + long_call + "def h(a,\n      b):\n    return [a,\n            b]\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const uint32_t size = static_cast<uint32_t>(text.size());
    Fixture probe(text);
    auto expected = [&](uint32_t offset) {
      uint32_t start = 0;
      for (const syntax::Token& token : probe.ctx.tokens()) {
        if (token.kind == syntax::TokenKind::kNewline && token.range.end <= offset) start = token.range.end;
      }
      return start;
    };
    std::vector<std::vector<uint32_t>> orders(5);
    for (uint32_t offset = 0; offset <= size; ++offset) {
      orders[0].push_back(offset);
      orders[1].push_back(size - offset);
      orders[2].push_back((offset * 37) % (size + 1));
      // Forward with a step back every few offsets, as nested seaters ask.
      orders[3].push_back(offset % 5 == 4 && offset >= 30 ? offset - 30 : offset);
      orders[4].push_back(offset % 2 == 0 ? offset / 2 : size - offset / 2);
    }
    for (size_t o = 0; o < orders.size(); ++o) {
      Fixture f(text);
      for (uint32_t offset : orders[o]) {
        SCOPED_TRACE(testing::Message() << "order " << o << " offset " << offset);
        ASSERT_EQ(f.shared.logical_line_start(offset), expected(offset));
      }
    }
  }
}

TEST(SeatPrefixWidth, Table) {
  struct Case {
    const char* name;
    std::string source;
    std::string at;  // the prefix is measured up to the first occurrence
    int64_t shift;
    uint64_t start_column;
    uint64_t expected;
    std::vector<Edit> pending = {};  // the stranded-padding deletions still to come
  };
  const std::vector<Case> cases = {
      {"a byte-order mark is not counted", "\xEF\xBB\xBFx = f(a)\n", "(a)", 0, 0, 5},
      {"the starting column on the span's row", "x = f(a)\n", "(a)", 3, 10, 15},
      {"a prefix holding a line break: shift, no starting column", "x = [\n    f(a)]\n", "(a)", 3, 10, 8},
      {"a negative shift", "x = [\n    f(a)]\n", "(a)", -2, 0, 3},
      {"a wide character counts two", "x = '\xE5\xAD\x97' + f(a)\n", "(a)", 0, 0, 12},
      {"pending padding on the span's row",
       "x = f( a)\n",
       "a)",
       0,
       10,
       16,
       {Edit::deletion(TextRange(6, 7))}},
      {"pending padding on a later row",
       "x = [\n    f( a)]\n",
       "a)",
       3,
       10,
       9,
       {Edit::deletion(TextRange(12, 13))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.source);
    f.forecast = primitives::edit::Forecast::merge({}, c.pending);
    SeaterFrame frame;
    frame.shift = c.shift;
    frame.start_column = c.start_column;
    EXPECT_EQ(f.seater(frame).seat_prefix_width(f.at(c.at), true), c.expected);
  }
}

TEST(SeatSuffixWidth, Table) {
  struct Case {
    const char* name;
    std::string source;
    std::string at;  // measured from just after the first occurrence
    bool expands;
    uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"a later call breaks after its opener", "x = f(a)(b) + c\n", "f(a)", false, 1},
      {"a trailing comment is not counted", "x = f(a)  # note\n", "f(a)", false, 0},
      {"the rest of the row", "x = f(a) + bb\n", "f(a)", false, 5},
      {"a later collection breaks after its opener", "x = f(a) + [b, c]\n", "f(a)", true, 4},
      {"collections ignored when they do not explode", "x = f(a) + [b, c]\n", "f(a)", false, 9},
      // The list inside f's arguments overflows and breaks the row first; the tuple after it is
      // then measured on a shorter row and kept, and so are the calls inside it.
      {"calls inside a collection kept after an earlier one breaks",
       "x = f([alpha_value_one, alpha_value_two, alpha_value_three, alpha_value_four], k) == (q, [g(1), g(2)])\n",
       "k)", true, 21},
      {"a call past a collection kept after an earlier one breaks",
       "x = f([alpha_value_one, alpha_value_two, alpha_value_three, alpha_value_four], k) == (q, r) + g(1)\n", "k)",
       true, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.source);
    f.one_row.expands_literals = c.expands;
    EXPECT_EQ(f.seater().seat_suffix_width(f.at(c.at) + static_cast<uint32_t>(c.at.size())), c.expected);
  }
}

TEST(SeatSuffixWidth, RowHoldingTheArgumentList) {
  // Measured after `f(...)` on a row that holds its argument list: a collection among the
  // arguments is measured against the rest of the row as reflow-collections measures it.
  struct Case {
    const char* name;
    std::string source;
    uint64_t expected;            // the argument list on the row
    uint64_t expected_elsewhere;  // the argument list not on the row
  };
  const std::vector<Case> cases = {
      {"a later collection that fits after the list's is no break", "x = f([a, b]) + {'k': v}\n", 11, 4},
      {"a later call outside the collections breaks after its opener", "x = f([a, b]) + g(c)\n", 5, 5},
      {"a call inside a later collection is no break", "x = f([a, b]) + [g(c), d]\n", 12, 4},
      {"no collection among the arguments", "x = f(a) + {'k': v}\n", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.source);
    f.one_row.expands_literals = true;
    const uint32_t end = f.at(") +") + 1;
    EXPECT_EQ(f.seater().seat_suffix_width(end, f.at("(")), c.expected);
    EXPECT_EQ(f.seater().seat_suffix_width(end), c.expected_elsewhere);
  }
}

TEST(SeatSuffixWidth, ExtraTailOnTheSpansLastRow) {
  Fixture f("x = f(a) + b\n");
  SeaterFrame frame;
  frame.span = TextRange(f.at("f"), f.at(" +"));
  frame.extra_tail = 7;
  EXPECT_EQ(f.seater(frame).seat_suffix_width(f.at(" +")), 7u);
}

TEST(SeatBaseIndent, Table) {
  struct Case {
    const char* name;
    std::string source;
    std::string at;
    uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"a plain row", "if x:\n    y = f(a)\n", "(a)", 4},
      {"after a bracket pair opened on an earlier row", "y = g(\n        a,\n  ).h(b)\n", "(b)", 0},
      {"inside an open bracket: its own row", "x = [\n    f(a),\n]\n", "(a)", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.source);
    EXPECT_EQ(f.seater().seat_base_indent(f.at(c.at)), c.expected);
  }
}

TEST(SeatBaseIndent, OwnEditsBeforeTheRow) {
  // The indentation is read from the row as the seater's own edits leave it: an edit on an
  // earlier row of the logical line leaves the row as written, one on the row or over the line
  // break before it does not.
  struct Case {
    const char* name;
    std::string source;
    std::string at;
    std::string replaced;  // the text the own edit replaces (its first occurrence), if any
    std::string with;
    uint64_t expected;
  };
  const std::string source = "y = g(a,\n      b) + [\n        f(c)]\n";
  const std::vector<Case> cases = {
      {"no own edit", source, "(c)", "", "", 8},
      {"an edit on an earlier row", source, "(c)", "(a,\n      b)", "(a, b)", 8},
      {"an edit on the row", source, "(c)", "        f", "  f", 2},
      {"an edit over the line break before the row", source, "(c)", "[\n        ", "[", 6},
      {"an edit ending where the row starts", source, "(c)", "[\n", "[\n  ", 10},
      {"a byte-order mark before the first row", "\xEF\xBB\xBFy = f(a)\n", "(a)", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.source);
    CallSeater seater = f.seater();
    if (!c.replaced.empty()) {
      const uint32_t start = f.at(c.replaced);
      seater.push_replacement(start, start + static_cast<uint32_t>(c.replaced.size()), c.with);
    }
    EXPECT_EQ(seater.seat_base_indent(f.at(c.at)), c.expected);
  }
}

TEST(SeatBaseIndent, FixedBaseWinsWithoutLineBreak) {
  Fixture f("if x:\n    y = f(a, [\n        g(b)])\n");
  SeaterFrame frame;
  frame.fixed = true;
  frame.fixed_base = 12;
  frame.span = TextRange(f.at("f(a"), static_cast<uint32_t>(f.ctx.text().size()) - 1);
  CallSeater seater = f.seater(frame);
  EXPECT_EQ(seater.seat_base_indent(f.at("(a")), 12u);
  // After a line break inside the span the source row counts.
  EXPECT_EQ(seater.seat_base_indent(f.at("(b)")), 8u);
}

TEST(LeavesAsWritten, Table) {
  // A seater of one value passed by without a visit must be one whose visit writes nothing:
  // every case that says so is visited too, and the visit must leave the value as written.
  struct Case {
    const char* name;
    std::string source;  // `y = VALUE`, the value seated at `start_column`
    uint64_t start_column;
    uint64_t extra_tail;
    bool leaves;   // `leaves_as_written` of the value
    bool written;  // the visit's edits are not empty
  };
  const std::vector<Case> cases = {
      {"a call that fits", "y = compute(alpha_value, beta_value)\n", 8, 0, true, false},
      {"a call one column past the budget", "y = compute(alpha_value, beta_value)\n", 9, 0, false, true},
      {"the tail counts", "y = compute(alpha_value, beta_value)\n", 4, 5, false, true},
      {"a nested call that fits", "y = outer(inner(alpha), beta)\n", 10, 0, true, false},
      {"no call at all", "y = alpha + beta * 2\n", 24, 0, true, false},
      {"keywords past the cap explode whatever the width", "y = g(a=1, b=2, c=3, d=4)\n", 0, 0, false, true},
      {"an outer call around one taking keywords", "y = f(g(a=1, b=2, c=3, d=4))\n", 0, 0, false, true},
      {"a dict with more entries than a row may hold", "y = f({1: 2, 3: 4, 5: 6})\n", 0, 0, false, true},
      {"a value over two rows", "y = compute(alpha,\n            beta)\n", 0, 0, false, true},
      {"text beyond plain ASCII", "y = compute('\u00e9', beta)\n", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.source);
    f.one_row.code_line_length = 40;
    f.one_row.rejoin = RejoinSettings{.cap = 3, .closes = true};
    f.one_row.max_dict_entries = 2;
    const syntax::Expr& value = *f.ctx.module().body[0]->as<syntax::StmtAssign>().value;
    SeaterFrame frame;
    frame.fixed = true;
    frame.start_column = c.start_column;
    frame.extra_tail = c.extra_tail;
    frame.span = value.range;
    EXPECT_EQ(f.seater(frame).leaves_as_written(value), c.leaves);
    CallSeater visited = f.seater(frame);
    visited.visit_expr(value);
    EXPECT_EQ(!visited.own_edits().empty(), c.written);
    // A seating record kept makes every seater visit.
    SeatingRecord record;
    frame.seating = &record;
    EXPECT_FALSE(f.seater(frame).leaves_as_written(value));
  }
}

TEST(PushReplacement, KeepsStartOrderLaterPushedFirst) {
  Fixture f("x = f(a)\n");
  CallSeater seater = f.seater();
  seater.push_replacement(4, 5, "g");
  seater.push_replacement(0, 1, "y");
  seater.push_replacement(4, 4, "h.");
  seater.push_replacement(6, 7, "a");  // unchanged: no edit
  ASSERT_EQ(seater.own_edits().size(), 3u);
  EXPECT_EQ(seater.own_edits()[0].range, TextRange(0, 1));
  EXPECT_EQ(seater.own_edits()[1].content_text(), "h.");
  EXPECT_EQ(seater.own_edits()[2].content_text(), "g");
}

TEST(SeatingCell, OneWriterAtATime) {
  SeatingCell cell;
  {
    SeatingCell::Borrow borrow = cell.borrow();
    (*borrow).ranges.push_back(TextRange(1, 2));
    EXPECT_DEATH({ SeatingCell::Borrow again = cell.borrow(); }, "already mutably borrowed");
  }
  EXPECT_EQ(std::move(cell).take().ranges.size(), 1u);
}

}  // namespace
}  // namespace velin::layout

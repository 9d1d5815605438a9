#include "primitives/comments/comments.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/lexed_fixture.h"

namespace velin::primitives::comments {
namespace {

using source::testing::LexedFixture;

TEST(Comments, OwnLineCommentSpan) {
  LexedFixture f(
      "x = 1  # trailing\n"
      "    # first\n"
      "# second\n"
      "y = 2  # trailing too\n");
  EXPECT_EQ(own_line_comment_span(f.text, f.comments, 0, static_cast<uint32_t>(f.text.size())),
            TextRange(f.at("    # first"), f.at("# second") + 8));
  EXPECT_EQ(own_line_comment_span(f.text, f.comments, 0, f.at("    # first")), std::nullopt);
  EXPECT_EQ(own_line_comment_span(f.text, f.comments, f.at("y = 2"), static_cast<uint32_t>(f.text.size())),
            std::nullopt);
}

TEST(Comments, IndentedCommentTail) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> cells;
    std::string_view block_end_after;  // the block ends right after this text
    std::optional<std::string_view> expected_end_after;
  };
  const Case cases[] = {
      {"two deeper comments, then one at the def's level",
       "def f():\n"
       "    pass\n"
       "    # one\n"
       "        # two\n"
       "# three\n"
       "x = 1\n",
       {}, "pass", "# two"},
      {"comment right after code on the same line",
       "def f():\n"
       "    pass  # same line\n"
       "    # below\n",
       {}, "pass", std::nullopt},
      {"comment at the def's indentation",
       "def f():\n"
       "    pass\n"
       "# top\n",
       {}, "pass", std::nullopt},
      {"a blank line between is whitespace",
       "def f():\n"
       "    pass\n"
       "\n"
       "    # after blank\n",
       {}, "pass", "# after blank"},
      // Cell 0: "def f():\n    pass\n" + separator (20 bytes); cell 1 holds the comment.
      {"comment in a later cell",
       "def f():\n"
       "    pass\n"
       "\n"
       "    # later cell\n"
       "\n",
       {0, 19, 37}, "pass", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LexedFixture f(c.text, c.cells);
    uint32_t p = f.at(c.block_end_after) + static_cast<uint32_t>(c.block_end_after.size());
    auto got = indented_comment_tail(f.view(), 0, p, static_cast<uint32_t>(f.text.size()));
    if (!c.expected_end_after) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      EXPECT_EQ(got, f.at(*c.expected_end_after) + static_cast<uint32_t>(c.expected_end_after->size()));
    }
  }
}

TEST(Comments, DividerRun) {
  struct Case {
    std::string text;
    size_t expected;
  };
  const Case cases[] = {
      {"", 0}, {"abc", 0}, {"-----", 5}, {"Title ===", 3}, {"a-=", 1}, {"\xE2\x94\x80\xE2\x94\x80", 2},
      {"\xE2\x95\x90", 1}, {"##", 2}, {"__x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(divider_run(c.text), c.expected);
  }
}

TEST(Comments, IsDividerComment) {
  struct Case {
    const char* line;
    bool expected;
  };
  const Case cases[] = {
      {"# -----", true},         {"# ---", false},           {"# --- Title", true},
      {"## x", true},            {"# well--", false},        {"# \u2550\u2550\u2550\u2550\u2550", true},
      {"    # ======", true},    {"# Title =====", true},    {"# === Title ===#", true},
      {"x = 1  # -----", false}, {"#", false},               {"# note", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_divider_comment(c.line), c.expected);
  }
}

// Runs that open the comment's text, end it, or both, of ASCII and box-drawing dividers, with
// text around them: the run alone counts when it is long enough, a shorter one with other text.
TEST(Comments, IsDividerCommentRuns) {
  struct Case {
    const char* line;
    bool expected;
  };
  const Case cases[] = {
      {"# ===", false},
      {"# === x", true},
      {"# --=- x", false},
      {"# \u2500\u2500\u2500\u2500", false},
      {"# \u2500\u2500\u2500 x", true},
      {"# \u00e9tude -----", true},
      {"# \u00e9tude --", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_divider_comment(c.line), c.expected);
  }
}

TEST(Comments, HasDirectiveOrDivider) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"five dashes", "# -----\n", true},
      {"three dashes alone", "# ---\n", false},
      {"three dashes with a title", "# --- Title ---\n", true},
      {"six equals, title, six equals", "# ====== Title ======\n", true},
      {"title then three tildes", "# Title ~~~\n", true},
      {"box drawing", "# \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n", true},
      {"two marks", "## Section\n", true},
      {"ends with a mark after a run", "# ----- #\n", true},
      {"plain comment", "# just words\n", false},
      {"skip directive", "# velin: skip\n", true},
      {"fmt off", "# fmt: off\n", true},
      {"type pragma", "# type: ignore\n", true},
      {"noqa in capitals", "# NOQA\n", true},
      {"pylint pragma", "#pylint: disable=x\n", true},
      {"unknown tool prefix", "# todo: later\n", false},
      {"indented divider among lines", "x = 1\n    # -----\r\ny = 2\n", true},
      {"not a comment", "x = '-----'\n", false},
      // Lines split at "\n", "\r" and "\r\n": a directive or divider on any line counts, and a
      // carriage return cuts a line even before a later line feed.
      {"directive on the third line", "# one\r\n# two\n# fmt: off", true},
      {"divider after a lone carriage return", "# words\r# -----", true},
      {"carriage return splits a divider", "# --\r--- x\n", false},
      {"carriage return splits a directive", "# fmt:\roff\n", false},
      {"plain lines of every break", "# a\r# b\r\n# c\n# d", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_directive_or_divider(c.text, 0, static_cast<uint32_t>(c.text.size())), c.expected);
  }
}

TEST(Comments, KeepDirective) {
  struct Case {
    std::string comment;
    bool expected;
  };
  const Case cases[] = {
      {"# velin: keep", true},
      {"# velin:keep", true},
      {"#\tvelin:  keep\t", true},
      {"# noqa: E501 # velin: keep", true},
      {"# velin: keep order", false},
      {"# VELIN: keep", false},
      {"# velin: Keep", false},
      {"# keep", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(has_keep_directive(c.comment), c.expected);
  }
}

TEST(Comments, FindNoqaMarker) {
  struct Case {
    std::string comment;
    std::optional<size_t> expected;
  };
  const Case cases[] = {
      {"#noqa", 5},          {"# noqa", 6},           {"# NoQA: F401", 6}, {"# type: int # noqa", 18},
      {"# noqaf", std::nullopt}, {"# no qa", std::nullopt}, {"# noq", std::nullopt}, {"# x noqa", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(find_noqa_marker(c.comment), c.expected);
  }
}

TEST(Comments, NoqaCoversCode) {
  struct Case {
    std::string comment;
    std::string_view code;
    bool expected;
  };
  const Case cases[] = {
      {"# noqa", "F401", true},
      {"# noqa:", "F401", true},
      {"# noqa: E501, F401", "F401", true},
      {"# noqa: E501, F401", "E402", false},
      {"# noqa: f401", "F401", true},
      {"# noqa: because", "F401", true},
      {"# noqa: F401 because F811", "F811", false},
      {"# noqa: F401 because F811", "F401", true},
      {"# noqa:E501,F401", "F401", true},
      {"# no marker", "F401", false},
      {"# noqa: F40", "F401", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(noqa_covers_code(c.comment, c.code), c.expected);
  }
}

TEST(Comments, NoqaCoversStatement) {
  LexedFixture f(
      "import os  # noqa: F401\n"
      "from m import (  # noqa\n"
      "    a,\n"
      ")\n"
      "from n import (\n"
      "    b,\n"
      ")  # noqa: E402\n"
      "# noqa\n"
      "import sys\n"
      "class C:\n"
      "    # noqa\n"
      "    u = 1  # noqa\n"
      "    v = 2\n"
      "def f():\n"
      "    w = 1  # noqa: F401\n"
      "    return w  # noqa: E402\n");
  auto stmt = [&](std::string_view first, std::string_view last) {
    return TextRange(f.at(first), f.at(last) + static_cast<uint32_t>(last.size()));
  };
  EXPECT_TRUE(noqa_covers_statement(f.text, f.comments, stmt("import os", "import os"), "F401"));
  EXPECT_FALSE(noqa_covers_statement(f.text, f.comments, stmt("import os", "import os"), "E402"));
  EXPECT_TRUE(noqa_covers_statement(f.text, f.comments, stmt("from m", "a,\n)"), "F401"));
  EXPECT_TRUE(noqa_covers_statement(f.text, f.comments, stmt("from n", "b,\n)"), "E402"));
  EXPECT_FALSE(noqa_covers_statement(f.text, f.comments, stmt("from n", "b,\n)"), "F401"));
  EXPECT_FALSE(noqa_covers_statement(f.text, f.comments, stmt("import sys", "import sys"), "F401"));
  // Comments inside a compound statement's body count only on its first or last line.
  EXPECT_FALSE(noqa_covers_statement(f.text, f.comments, stmt("class C", "v = 2"), "E402"));
  EXPECT_TRUE(noqa_covers_statement(f.text, f.comments, stmt("def f", "return w"), "E402"));
  EXPECT_FALSE(noqa_covers_statement(f.text, f.comments, stmt("def f", "return w"), "F401"));
}

TEST(Comments, NameTests) {
  EXPECT_TRUE(is_noqa_code("F401"));
  EXPECT_TRUE(is_noqa_code("401"));
  EXPECT_TRUE(is_noqa_code("E5"));
  EXPECT_FALSE(is_noqa_code("F"));
  EXPECT_FALSE(is_noqa_code("F4O1"));
  EXPECT_FALSE(is_noqa_code(""));
  EXPECT_FALSE(is_noqa_code("F-401"));
  EXPECT_TRUE(is_upper_snake_name("MAX_SIZE"));
  EXPECT_TRUE(is_upper_snake_name("A1"));
  EXPECT_FALSE(is_upper_snake_name("_PRIVATE"));
  EXPECT_FALSE(is_upper_snake_name("Max"));
  EXPECT_FALSE(is_upper_snake_name(""));
}

}  // namespace
}  // namespace velin::primitives::comments

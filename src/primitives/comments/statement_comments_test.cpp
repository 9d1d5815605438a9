#include "primitives/comments/statement_comments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/comments/comment_spacing.h"
#include "primitives/comments/comments.h"
#include "syntax/parser.h"

namespace velin::primitives::comments {
namespace {

source::SourceContext parsed_context(std::string text) {
  auto ctx = source::parse_source(std::move(text), "<source>", source::SourceKind::kPython, {});
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

using namespace syntax;

struct Parsed {
  std::string text;
  ParsedModule parsed;
  std::vector<TextRange> comments;
  std::vector<uint32_t> cells;

  explicit Parsed(std::string source, std::vector<uint32_t> cell_boundaries = {})
      : text(std::move(source)), parsed(parse(text)), cells(std::move(cell_boundaries)) {
    for (const Token& t : parsed.tokens) {
      if (t.kind == TokenKind::kComment) comments.push_back(t.range);
    }
  }
  static ParsedModule parse(const std::string& text) {
    auto result = parse_module(text);
    if (!result) {
      ADD_FAILURE() << "fixture does not parse: " << result.error().message;
      std::abort();
    }
    return std::move(result).value();
  }
  source::SourceView view() const { return {text, parsed.tokens, comments, cells}; }
  source::Statements body() const { return source::statements_of(parsed.module->body); }
  uint32_t at(std::string_view needle) const { return static_cast<uint32_t>(text.find(needle)); }
  uint32_t after(std::string_view needle) const { return at(needle) + static_cast<uint32_t>(needle.size()); }
};

TEST(StatementComments, BlockEnd) {
  Parsed p(
      "def f():\n"
      "    pass\n"
      "    # tail one\n"
      "        # tail two\n"
      "# not indented\n"
      "x = 1; y = 2\n"
      "z = 3  ,  # trailing\n");
  auto b = p.body();
  EXPECT_EQ(block_end(p.view(), b, 0), p.after("# tail two"));
  EXPECT_EQ(block_end(p.view(), b, 1), p.at("y = 2"));        // the next statement starts first
  EXPECT_EQ(block_end(p.view(), b, 2), p.after("y = 2"));     // the end of its line
  EXPECT_EQ(block_end(p.view(), b, 3), p.after("# trailing"));  // last: a comment follows on its line

  Parsed plain("x = 1  \n\n");
  EXPECT_EQ(block_end(plain.view(), plain.body(), 0), 7u);  // just after the blanks
  Parsed crlf("if a:\r\n    b\r\n    # tail\r\nc\r\n");
  EXPECT_EQ(block_end(crlf.view(), crlf.body(), 0), crlf.after("# tail"));
}

TEST(StatementComments, LeadingComments) {
  struct Case {
    const char* name;
    std::string text;
    size_t index;
    bool expected;
  };
  const Case cases[] = {
      {"comment, blank line, statement", "x = 1\n# about y\n\ny = 2\n", 1, true},
      {"comment right above", "x = 1\n# about y\ny = 2\n", 1, true},
      {"code line between", "# about x\nx = 1\ny = 2\n", 1, false},
      {"trailing comment of the previous statement", "x = 1  # about x\ny = 2\n", 1, false},
      {"first statement with a comment above", "# header\n\nx = 1\n", 0, true},
      {"first statement without", "x = 1\n", 0, false},
      {"indented tail of the previous block does not count", "def f():\n    pass\n    # tail\ny = 2\n", 1, false},
      {"same line as the previous statement", "x = 1; y = 2\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text);
    EXPECT_EQ(statement_leading_comments(p.view(), p.body(), c.index), c.expected);
  }
}

TEST(StatementComments, LeadingCommentInAnEarlierCellDoesNotCount) {
  // Cell 0: "# note\n" + separator; cell 1: "x = 1\n" + separator.
  Parsed p("# note\n\nx = 1\n\n", {0, 8, 15});
  EXPECT_FALSE(statement_leading_comments(p.view(), p.body(), 0));
}

TEST(StatementComments, KeepComment) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"on the header", "class A:  # velin: keep\n    b = 1\n    a = 2\n", true},
      {"without a space", "class A:  #velin:keep\n    b = 1\n", true},
      {"after a noqa marker", "class A:  # noqa: E501 # velin: keep\n    b = 1\n", true},
      {"more words", "class A:  # velin: keep it\n    b = 1\n", false},
      {"capitals", "class A:  # VELIN: keep\n    b = 1\n", false},
      {"on the colon's line of a split header", "class A(\n    B,\n):  # velin: keep\n    b = 1\n", true},
      {"on the name's line of a split header", "class A(  # velin: keep\n    B,\n):\n    b = 1\n", true},
      {"on a decorator line", "@dec  # velin: keep\nclass A:\n    b = 1\n", false},
      {"own-line comment in the body", "class A:\n    # velin: keep\n    b = 1\n", false},
      {"one-line class", "class A: b = 1  # velin: keep\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text);
    const Stmt* cls = nullptr;
    for (const Stmt* s : p.body()) {
      if (s->is<StmtClassDef>()) cls = s;
    }
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(has_keep_comment(p.view(), cls->as<StmtClassDef>()), c.expected);
  }
}

TEST(StatementComments, OverTheModel) {
  source::SourceContext ctx = parsed_context(
      "x = 1\n"
      "# about the class\n"
      "class A:  # velin: keep\n"
      "    b = 1  # noqa: E501\n"
      "    # tail\n"
      "# -----\n"
      "y = 2 #z\n");
  source::Statements body = source::top_level_statements(ctx);
  EXPECT_TRUE(statement_leading_comments(ctx, body, 1));
  EXPECT_TRUE(has_keep_comment(ctx, body[1]->as<StmtClassDef>()));
  const uint32_t tail_end = static_cast<uint32_t>(ctx.text().find("# tail") + 6);
  EXPECT_EQ(block_end(ctx, body, 1), tail_end);
  EXPECT_TRUE(noqa_covers_statement(ctx, *body[1]->as<StmtClassDef>().body[0], "E501"));
  EXPECT_TRUE(has_directive_or_divider(ctx, tail_end, static_cast<uint32_t>(ctx.text().find("y = 2"))));
  EXPECT_TRUE(own_line_comment_span(ctx, 0, 30).has_value());
  const auto hash = static_cast<uint32_t>(ctx.text().find("#z"));
  const Settling opener{.gap = std::nullopt, .opener = rules::RuleId::kNormalizeCommentSpacing};
  EXPECT_EQ(comment_spacing_shift(ctx, opener, TextRange(hash, hash + 2), TextRange(hash - 1, hash), TextRange()),
            -2);
}

}  // namespace
}  // namespace velin::primitives::comments

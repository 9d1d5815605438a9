#include "source/source_context.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "syntax/ast_dump.h"

namespace velin::source {
namespace {

SourceContext parse_ok(std::string text, SourceKind kind = SourceKind::kPython, CellBoundaries cells = {}) {
  auto parsed = parse_source(std::move(text), "case.py", kind, std::move(cells));
  if (!parsed.ok()) ADD_FAILURE() << "parse failed: " << parsed.error().message;
  return std::move(parsed).value();
}

TEST(SourceContext, LineEndingTable) {
  struct Case {
    const char* name;
    std::string text;
    LineEnding expected;
  };
  const Case cases[] = {
      {"empty text", "", LineEnding::kLf},
      {"no line break", "x = 1", LineEnding::kLf},
      {"lf", "x = 1\ny = 2\n", LineEnding::kLf},
      {"crlf", "x = 1\r\ny = 2\r\n", LineEnding::kCrLf},
      {"only cr", "x = 1\ry = 2\r", LineEnding::kCr},
      {"ends in lone cr", "x = 1\r", LineEnding::kCr},
      {"crlf inside a string, lf statements",
       "x = '''a\r\n"
       "b'''\n"
       "y = 2\n",
       LineEnding::kLf},
      {"first break decides", "x = 1\r\ny = 2\n", LineEnding::kCrLf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_ok(c.text).line_ending(), c.expected);
  }
}

TEST(SourceContext, EmptyTextHasNothing) {
  SourceContext model = parse_ok("");
  EXPECT_TRUE(model.comment_ranges().empty());
  EXPECT_TRUE(model.module().body.empty());
  EXPECT_TRUE(model.suppressions().vetoes_nothing());
  EXPECT_FALSE(model.suppressions().whole_file_off);
  EXPECT_EQ(model.name(), "case.py");
}

TEST(SourceContext, ByteOrderMarkStaysInTheText) {
  SourceContext model = parse_ok("\xEF\xBB\xBFx = 1  # note\n");
  EXPECT_EQ(model.text().substr(0, 3), "\xEF\xBB\xBF");
  ASSERT_FALSE(model.tokens().empty());
  EXPECT_EQ(model.tokens()[0].range.start, 3u);
  EXPECT_EQ(model.line_index().line_starts()[0], 0u);
  ASSERT_EQ(model.comment_ranges().size(), 1u);
  EXPECT_EQ(model.comment_ranges()[0].slice(model.text()), "# note");
}

TEST(SourceContext, OffAtTopOfByteOrderMarkFileFencesTheFile) {
  SourceContext model = parse_ok(
      "\xEF\xBB\xBF# velin: off\n"
      "x   =  1\n");
  EXPECT_FALSE(model.suppressions().off_regions.empty());
}

TEST(SourceContext, NestedInterpolationsOuterFirst) {
  std::string text = "x = f\"a{f'{b}'}c\"\n";
  SourceContext model = parse_ok(text);
  const auto& ranges = model.interpolated_ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].slice(text), "f\"a{f'{b}'}c\"");
  EXPECT_EQ(ranges[1].slice(text), "f'{b}'");
  EXPECT_EQ(&ranges, &model.interpolated_ranges());  // built once
}

TEST(SourceContext, TokenScanStartsAtTheTokenHoldingTheOffset) {
  std::string text = "call('a string', b)\n";
  SourceContext model = parse_ok(text);
  uint32_t inside = static_cast<uint32_t>(text.find("string"));
  TokenScan scan = model.token_scan_at(inside, static_cast<uint32_t>(text.size()));
  auto step = scan.next();
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->previous->kind, syntax::TokenKind::kString);
  EXPECT_EQ(step->current->kind, syntax::TokenKind::kComma);

  TokenScan from_start = model.token_scan_at(0, 5);
  auto first = from_start.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->previous->kind, syntax::TokenKind::kName);
  EXPECT_EQ(first->current->kind, syntax::TokenKind::kLpar);
  EXPECT_FALSE(from_start.next().has_value());  // the string starts after offset 5
}

TEST(SourceContext, TokenScanCountsInterpolationDepth) {
  std::string text = "f'{x}' + y\n";
  SourceContext model = parse_ok(text);
  TokenScan scan = model.token_scan_at(0, static_cast<uint32_t>(text.size()));
  std::vector<uint64_t> depths;
  while (auto step = scan.next()) depths.push_back(step->depth);
  // FStringStart | { x } FStringEnd | + y Newline
  ASSERT_GE(depths.size(), 4u);
  EXPECT_EQ(depths[0], 1u);  // between FStringStart and `{`
  EXPECT_EQ(depths[3], 1u);  // between `}` and FStringEnd
  EXPECT_EQ(depths[4], 0u);  // after the FStringEnd
}

TEST(SourceContext, CommentOverlapCountsTouching) {
  std::string text = "x = 1  # c\n";
  SourceContext model = parse_ok(text);
  uint32_t hash = static_cast<uint32_t>(text.find('#'));
  EXPECT_TRUE(model.any_comment_overlaps(0, hash));
  EXPECT_FALSE(model.any_comment_overlaps(0, hash - 1));
}

std::string tree_dump(const SourceContext& model) {
  std::string out;
  syntax::dump_module_oracle_form(model.module(), out);
  return out;
}

// A compacted tree, copied or parsed again, is the same tree in one arena about the size of the
// parse's, and compacting it again and again takes the same room; a model just built whole has
// nothing replaced, so releasing leaves its tree where it is.
TEST(SourceContext, CompactedTreeKeepsEveryNode) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "def handler_" + std::to_string(i) + "(request, *args, key=None, **kwargs):\n";
    text += "    \"\"\"Handles it.\"\"\"\n    return request.key[args] + f'{key!r:>10}' + kwargs.get(key)\n";
  }
  for (SourceContext::Rebuild rebuild : {SourceContext::Rebuild::kCopy, SourceContext::Rebuild::kParse}) {
    SCOPED_TRACE(rebuild == SourceContext::Rebuild::kCopy ? "copied" : "parsed");
    SourceContext model = parse_ok(text);
    const std::string before = tree_dump(model);
    const syntax::Module* parsed = &model.module();
    const size_t reserved = model.tree_bytes_reserved();

    model.release_replaced_statements();
    EXPECT_EQ(&model.module(), parsed);
    EXPECT_EQ(model.tree_bytes_reserved(), reserved);

    model.compact_tree(rebuild);
    EXPECT_NE(&model.module(), parsed);
    EXPECT_EQ(tree_dump(model), before);
    const size_t compacted = model.tree_bytes_reserved();
    EXPECT_LE(compacted, reserved + reserved / 8);
    model.compact_tree(rebuild);
    EXPECT_EQ(tree_dump(model), before);
    const size_t again = model.tree_bytes_reserved();
    EXPECT_LE(again, compacted + compacted / 64);
    model.compact_tree(rebuild);
    EXPECT_EQ(tree_dump(model), before);
    EXPECT_EQ(model.tree_bytes_reserved(), again);
  }
}

TEST(SourceContext, SyntaxErrorGivesTheParserError) {
  auto parsed = parse_source("def f(:\n", "bad.py", SourceKind::kPython, {});
  ASSERT_FALSE(parsed.ok());
  EXPECT_FALSE(parsed.error().message.empty());
}

TEST(SourceContext, NotebooksParseEscapeCommands) {
  std::string text = "%matplotlib inline\nx = 1\n";
  CellBoundaries cells = {0, static_cast<uint32_t>(text.size())};
  SourceContext model = parse_ok(text, SourceKind::kNotebook, cells);
  EXPECT_EQ(model.source_kind(), SourceKind::kNotebook);
  EXPECT_EQ(model.cell_boundaries().size(), 2u);
  EXPECT_EQ(model.module().body.size(), 2u);
}

TEST(SourceContext, SlotsFillOnceAndMoveWithTheModel) {
  SourceContext model = parse_ok("x = 1\n");
  int built = 0;
  auto make = [&] {
    ++built;
    return std::vector<uint32_t>{1, 2};
  };
  model.lazy_tables().paren_starts.get_or_init(make);
  model.lazy_tables().paren_starts.get_or_init(make);
  EXPECT_EQ(built, 1);
  SourceContext moved = std::move(model);
  ASSERT_NE(moved.lazy_tables().paren_starts.get(), nullptr);
  EXPECT_EQ(moved.lazy_tables().paren_starts.get()->size(), 2u);
}

}  // namespace
}  // namespace velin::source

#include "rule_primitives/layout/opener.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/layout/candidates.h"
#include "source/facet.h"
#include "source/reparse/reparse_testing.h"
#include "support/narrow.h"

namespace velin::primitives::layout {
namespace {

using source::reparse::testing::parse_or_die;

/// The value of the first statement, an assignment.
const syntax::Expr& assigned(const source::SourceContext& ctx) {
  return *ctx.module().body[0]->as<syntax::StmtAssign>().value;
}

rules::OneRowSettings both_on(std::vector<edit::Edit> rewrites = {}) {
  rules::OneRowSettings settings{.code_line_length = 88, .expands_literals = true};
  settings.rejoin.closes = true;
  settings.rewrites.list = std::make_shared<const std::vector<edit::Edit>>(std::move(rewrites));
  return settings;
}

TEST(OpenerWidth, Table) {
  struct Case {
    const char* name;
    std::string source;
    bool expands_literals;
    bool closes;
    std::optional<uint64_t> expected;  // measured from offset 0 over the whole line
  };
  const Case cases[] = {
      {"a dict from the line start", "x = {\"a\": 1, \"b\": 2}\n", true, true, 5},
      {"reflow-collections off or not exploding", "x = {\"a\": 1, \"b\": 2}\n", false, true, std::nullopt},
      {"a call up to its parenthesis", "x = foo(a, b)\n", true, true, 8},
      {"reflow-calls off", "x = foo(a, b)\n", true, false, std::nullopt},
      {"a call that is no candidate", "x = foo()\n", true, true, std::nullopt},
      {"a collection that is no candidate", "x = [a]\n", true, true, std::nullopt},
      {"a bare tuple", "x = a, b\n", true, true, std::nullopt},
      {"a subscript", "x = y[a, b]\n", true, true, std::nullopt},
      {"a comprehension", "x = [a for a in b]\n", true, true, std::nullopt},
      {"a set", "x = {a, b}\n", true, true, 5},
      {"a parenthesized tuple", "x = (a, b)\n", true, true, 5},
      {"a parenthesized name", "x = (a)\n", true, true, std::nullopt},
      {"an operation over a list", "x = [a, b] + c\n", true, true, std::nullopt},
      {"wide characters count two", "\xE4\xB8\xAD = [a, b]\n", true, true, 6},
      {"a tab counts one", "x =\t[a, b]\n", true, true, 5},
      {"a backslash continuation puts the bracket on a later line", "x = \\\n    [a, b]\n", true, true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    rules::OneRowSettings settings = both_on();
    settings.expands_literals = c.expands_literals;
    settings.rejoin.closes = c.closes;
    const uint32_t end = to_u32(ctx.text().size());
    EXPECT_EQ(opener_width(ctx, settings, assigned(ctx), 0, 0, end), c.expected);
  }
}

TEST(OpenerWidth, OnlyADisplayReadsTheCandidateCollections) {
  // Any other expression has no collection opener: the file's candidate list, which its first
  // read fills, is left unread.
  source::SourceContext ctx = parse_or_die("x = a + (b)\ny = [a, b]\n");
  const uint32_t end = to_u32(ctx.text().size());
  EXPECT_EQ(opener_width(ctx, both_on(), assigned(ctx), 0, 0, end), std::nullopt);
  EXPECT_FALSE(source::peek_facet<ReflowableCollections>(ctx));
  const syntax::Expr& list = *ctx.module().body[1]->as<syntax::StmtAssign>().value;
  EXPECT_EQ(opener_width(ctx, both_on(), list, list.range.start - 4, 0, end), 5u);
  EXPECT_TRUE(source::peek_facet<ReflowableCollections>(ctx));
}

TEST(OpenerWidth, PendingRewrites) {
  //                                 0         1         2
  //                                 012345678901234567890123456789
  source::SourceContext ctx = parse_or_die("x = '{}  {}'.format(a, b)\n");
  const syntax::Expr& call = assigned(ctx);
  const uint32_t end = call.range.end;
  // prefer-fstring will replace the whole call: its "(" does not survive inside the span.
  const edit::Edit whole = edit::Edit::replacement(call.range, "f'{a}  {b}'");
  EXPECT_EQ(opener_width(ctx, both_on({whole}), call, 0, 0, end), std::nullopt);
  // A span that does not hold the whole rewrite still measures, with the rewrite not counted.
  EXPECT_EQ(opener_width(ctx, both_on({whole}), call, 0, 0, end - 1), 20u);
  // A rewrite before the bracket narrows the width; one after it does not count.
  const edit::Edit padding = edit::Edit::deletion(syntax::TextRange(7, 8));
  EXPECT_EQ(opener_width(ctx, both_on({padding}), call, 0, 0, end), 19u);
  const edit::Edit later = edit::Edit::deletion(syntax::TextRange(21, 22));
  EXPECT_EQ(opener_width(ctx, both_on({later}), call, 0, 0, end), 20u);
  // Measured from a later start.
  EXPECT_EQ(opener_width(ctx, both_on(), call, 4, 0, end), 16u);
  EXPECT_EQ(opener_width(ctx, both_on(), call, 20, 0, end), 0u);
}

}  // namespace
}  // namespace velin::primitives::layout

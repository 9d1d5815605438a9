/*
 * Checks the keyword form of call arguments, the keywordable decision, the search through nested
 * expressions and the shared target record, using small Python sources parsed on the spot. The
 * helpers find nodes by position: an optional definition comes first in the source and the call
 * under test comes last. Nodes and text views belong to the parsed model, so each test keeps that
 * model in a local variable until its checks are done.
 */
#include "rule_primitives/call_keywords/call_keywords.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_base/debug_form.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::call_keywords {
namespace {

using source::reparse::testing::parse_or_die;

/// The value of the last statement, an expression statement.
const syntax::Expr& last_expression(const source::SourceContext& ctx) {
  // The source needs at least one statement, and the last one has to be an expression statement
  // for the cast to fit. The reference points into `ctx` and is valid only as long as it.
  return *ctx.module().body[ctx.module().body.size() - 1]->as<syntax::StmtExpr>().value;
}
const syntax::ExprCall& last_call(const source::SourceContext& ctx) {
  return last_expression(ctx).as<syntax::ExprCall>();
}
/// The parameters of the first statement, a definition; null when the fixture has none.
const syntax::Parameters* first_definition(const source::SourceContext& ctx) {
  // In a source such as `f(a=1, b=2)` the first statement is the call itself, so the callee comes
  // out as unknown.
  const syntax::Stmt& first = *ctx.module().body[0];
  return first.is<syntax::StmtFunctionDef>() ? first.as<syntax::StmtFunctionDef>().parameters : nullptr;
}

TEST(KeywordArguments, PairsPositionalArgumentsWithParameters) {
  struct Case {
    const char* name;
    std::string source;
    std::optional<std::vector<std::string>> expected;  // entry texts; none for a refusal
    bool keeps_positional = false;
  };
  // The one-line walrus loses its parentheses and gets a new pair from the conversion, while the
  // multi-line sum keeps the pair it was written with. A lone `f(1)` is refused because 1 is more
  // than 0 + 0 known parameters, and `def f(*, a)` ends the same way because its `args` list is
  // empty.
  const Case cases[] = {
      {"positional to ordinary parameters", "def f(a, b): pass\nf(1, 2)\n", {{"a=1", "b=2"}}},
      {"converted first, then keywords", "def f(a, c): pass\nf(1, c=3)\n", {{"a=1", "c=3"}}},
      {"walrus gets parentheses", "def f(a): pass\nf(x := 1)\n", {{"a=(x := 1)"}}},
      {"bare generator gets parentheses", "def f(a): pass\nf(x for x in y)\n", {{"a=(x for x in y)"}}},
      {"parenthesized generator keeps its own", "def f(a): pass\nf((x for x in y))\n", {{"a=(x for x in y)"}}},
      {"wrapped walrus on one line", "def f(a): pass\nf((x := 1))\n", {{"a=(x := 1)"}}},
      {"multi-line argument takes its parentheses", "def f(a): pass\nf((1 +\n   2))\n", {{"a=(1 +\n   2)"}}},
      {"positional-only stays positional", "def f(a, /, b): pass\nf(1, 2)\n", {{"b=2"}}, true},
      {"keywords only, no parameters known", "f(a=1, b=2)\n", {{"a=1", "b=2"}}},
      {"too many positional arguments", "def f(a, b): pass\nf(1, 2, 3)\n", std::nullopt},
      {"starred argument", "def f(a): pass\nf(*xs)\n", std::nullopt},
      {"double-star keyword", "def f(a): pass\nf(**kw)\n", std::nullopt},
      {"a name given twice", "def f(a): pass\nf(1, a=2)\n", std::nullopt},
      {"a positional argument without parameters", "f(1)\n", std::nullopt},
      {"keyword-only parameters are not consulted", "def f(*, a): pass\nf(1)\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    std::optional<KeywordArguments> got = keyword_arguments(ctx, last_call(ctx).arguments, first_definition(ctx));
    // A mismatch leaves the whole test here, so `*c.expected` below is read only when both sides
    // hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    std::vector<std::string> texts;
    // Copying each text into a string lets owned and viewed entries be compared alike.
    for (const KeywordArgument& entry : got->entries) texts.emplace_back(entry.text.text());
    EXPECT_EQ(texts, *c.expected);
    EXPECT_EQ(got->keeps_positional, c.keeps_positional);
  }
}

TEST(KeywordArguments, YieldValuesGetParentheses) {
  // The calls sit in the body of `g`; the argument's own parentheses are not taken.
  source::SourceContext ctx = parse_or_die("def f(a): pass\ndef g():\n    f((yield))\n    f((yield from x))\n");
  // Python allows `yield` only inside a function, so the calls sit in `g`, the second statement,
  // and `last_call` cannot reach them. The parameters still come from `f`, the first statement.
  const auto& g = ctx.module().body[1]->as<syntax::StmtFunctionDef>();
  const char* const expected_texts[] = {"a=(yield)", "a=(yield from x)"};
  for (size_t i = 0; i < 2; ++i) {
    const char* expected = expected_texts[i];
    const auto& call = g.body[i]->as<syntax::StmtExpr>().value->as<syntax::ExprCall>();
    std::optional<KeywordArguments> got = keyword_arguments(ctx, call.arguments, first_definition(ctx));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->entries.size(), 1u);
    EXPECT_EQ(got->entries[0].text.text(), expected);
  }
}

TEST(KeywordArguments, EntriesNameTheirNodeAndStart) {
  source::SourceContext ctx = parse_or_die("def f(a, c): pass\nf(1, c=3)\n");
  const syntax::ExprCall& call = last_call(ctx);
  std::optional<KeywordArguments> got = keyword_arguments(ctx, call.arguments, first_definition(ctx));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->entries.size(), 2u);
  const KeywordArgument& converted = got->entries[0];
  // The text `a=1` occurs nowhere in the source and has to be built, whereas `c=3` can be a slice
  // of it.
  EXPECT_FALSE(converted.text.is_view());
  EXPECT_EQ(converted.name, "a");
  // Compares addresses: an entry refers to the node in the tree, not to a copy.
  EXPECT_EQ(std::get<const syntax::Expr*>(converted.node), call.arguments.args[0]);
  // The two starts agree because no parentheses were taken along; for a multi-line `(1 +\n   2)`
  // the entry would start at the opening parenthesis.
  EXPECT_EQ(converted.start, call.arguments.args[0]->range.start);
  const KeywordArgument& keyword = got->entries[1];
  EXPECT_TRUE(keyword.text.is_view());
  EXPECT_EQ(keyword.name, "c");
  EXPECT_EQ(std::get<const syntax::Keyword*>(keyword.node), &call.arguments.keywords[0]);
  EXPECT_EQ(keyword.start, call.arguments.keywords[0].range.start);
}

// With `with_targets` false the handle is empty, and `keywordable_call` then accepts any call over
// the cap. With it true a record is present even when the source defines no function, so unknown
// callees are judged by their arguments.
rules::RejoinSettings rejoin(std::optional<rules::Count> cap, bool closes, bool with_targets,
                             const source::SourceContext& ctx) {
  return {.cap = cap, .closes = closes, .targets = with_targets ? rejoin_targets(ctx) : SharedValue<rules::RejoinTargets>()};
}

TEST(KeywordableCall, CapSwitchAndTargets) {
  struct Case {
    const char* name;
    std::string source;
    std::optional<rules::Count> cap;
    bool closes;
    bool with_targets;
    bool expected;
  };
  // Four arguments pass the cap of 3, and the later conditions then decide. The unknown callee
  // fails because 1 positional argument exceeds 0 known parameters, the positional-only case fails
  // through `keeps_positional`, and the three-parameter function fails because 4 exceeds 3. In
  // `x.g(...)` the callee is an attribute, so the definition of `g` is not looked up.
  const Case cases[] = {
      {"exactly the cap is not keywordable", "g(a=1, b=2, c=3)\n", 3, true, true, false},
      {"one over the cap is", "g(a=1, b=2, c=3, d=4)\n", 3, true, true, true},
      {"cap absent", "g(a=1, b=2, c=3, d=4)\n", std::nullopt, true, true, false},
      {"reflow-calls off", "g(a=1, b=2, c=3, d=4)\n", 3, false, true, false},
      {"unknown callee with a positional argument", "g(1, b=2, c=3, d=4)\n", 3, true, true, false},
      {"targets absent: every call over the cap", "g(1, 2, 3, 4)\n", 3, true, false, true},
      {"known module function", "def g(a, b, c, d): pass\ng(1, 2, 3, 4)\n", 3, true, true, true},
      {"known function with a positional-only parameter",
       "def g(a, /, b, c, d): pass\ng(1, 2, 3, 4)\n", 3, true, true, false},
      {"known function, too many arguments", "def g(a, b, c): pass\ng(1, 2, 3, 4)\n", 3, true, true, false},
      {"a method is not a known function", "def g(a, b, c, d): pass\nx.g(1, 2, 3, 4)\n", 3, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    EXPECT_EQ(keywordable_call(rejoin(c.cap, c.closes, c.with_targets, ctx), ctx, last_call(ctx)), c.expected);
  }
}

TEST(KeywordableCallSearch, FindsWhatALaterRuleBreaksOpen) {
  struct Case {
    const char* name;
    std::string source;
    std::optional<rules::Count> max_dict_entries;
    bool expected;
  };
  // The outer `x(...)` passes one argument, well under the cap of 3, so the result depends on what
  // is nested in it. The f-string and t-string cases expect false because the visitor's handler
  // for replacement fields is empty. In the last case the limit of 1 does not apply to `[1, 2]`,
  // which is a list and not a dict.
  const Case cases[] = {
      {"a four-entry dict over three", "x({1: 1, 2: 2, 3: 3, 4: 4})\n", 3, true},
      {"a four-entry dict with no limit", "x({1: 1, 2: 2, 3: 3, 4: 4})\n", std::nullopt, false},
      {"a three-entry dict at the limit", "x({1: 1, 2: 2, 3: 3})\n", 3, false},
      {"keywordable call in a lambda body", "x(lambda: g(a=1, b=2, c=3, d=4))\n", std::nullopt, true},
      {"keywordable call in an f-string field", "x(f'{g(a=1, b=2, c=3, d=4)}')\n", std::nullopt, false},
      {"over-long dict in a t-string field", "x(t'{ {1: 1, 2: 2, 3: 3, 4: 4} }')\n", 3, false},
      {"nested in a comprehension", "x([g(a=1, b=2, c=3, d=4) for _ in y])\n", std::nullopt, true},
      {"nested in a subscript", "x(y[g(a=1, b=2, c=3, d=4)])\n", std::nullopt, true},
      {"the outer call itself", "g(a=1, b=2, c=3, d=4)\n", std::nullopt, true},
      {"nothing to find", "x(y + z, [1, 2])\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    const rules::OneRowSettings settings{.max_dict_entries = c.max_dict_entries,
                                         .rejoin = rejoin(3, true, true, ctx)};
    EXPECT_EQ(holds_keywordable_call(settings, ctx, last_expression(ctx)), c.expected);
  }
}

TEST(RejoinTargets, ARecordHoldsTheFilesReferences) {
  source::SourceContext ctx = parse_or_die("def f(a): pass\nf(1)\n");
  SharedValue<rules::RejoinTargets> targets = rejoin_targets(ctx);
  ASSERT_TRUE(targets);
  // The key is the offset of `f` where it is called, 15 in this source, and not the 4 where it is
  // defined.
  const uint32_t site = last_call(ctx).func->range.start;
  ASSERT_EQ(targets.get()->references.count(site), 1u);
  // The map points at the definition inside the model's tree, so its entries are usable only while
  // `ctx` lives.
  EXPECT_EQ(targets.get()->references.at(site), &ctx.module().body[0]->as<syntax::StmtFunctionDef>());

  // A model finds its targets once: a second reader shares the first one's map.
  EXPECT_EQ(rejoin_targets(ctx).get(), targets.get());

  // Equal maps compare equal whoever built them; a record with targets differs from one without.
  const rules::RejoinSettings with{.cap = 3, .closes = true, .targets = targets};
  // `make` copies the map into a new object, so the equality below has to come from the contents
  // and not from a shared pointer.
  const rules::RejoinSettings again{
      .cap = 3, .closes = true, .targets = SharedValue<rules::RejoinTargets>::make(*targets.get())};
  const rules::RejoinSettings without{.cap = 3, .closes = true};
  EXPECT_EQ(with, again);
  EXPECT_NE(with, without);
  // The targets print as a bare type name, which keeps offsets and addresses out of the text.
  EXPECT_EQ(rules::debug_string(with), "Settings { cap: Some(3), closes: true, targets: Some(RejoinTargets) }");
}

}  // namespace
}  // namespace velin::primitives::call_keywords

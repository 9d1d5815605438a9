/*
 * Checks the effect detector on small parsed snippets: which expressions set the flag, what
 * happens when one detector is reused, and how entering through `walk_expr` or `walk_parameters`
 * differs from entering through `visit_expr`. The tables pair a source text with the expected
 * flag, and each row gets its own tree and detector.
 */
#include "primitives/walk/effects.h"

#include <gtest/gtest.h>

#include "primitives/walk/test_tree.h"

namespace velin::primitives::walk {
namespace {

using namespace syntax;
using testing::Tree;

// Statement `i` must be an expression statement. The result refers to a node of `tree`, so the
// tree has to stay alive while it is used.
const Expr& expression_of(const Tree& tree, uint32_t i = 0) { return *tree.stmt(i).as<StmtExpr>().value; }

TEST(EffectDetector, WhatMayRunCode) {
  struct Case {
    const char* source;
    bool effects;
  };
  const Case cases[] = {
      {"a.b\n", false},
      {"a[i]\n", false},
      {"a + b * -c\n", false},
      {"a < b <= 3\n", false},
      {"a if c else b\n", false},
      {"{k: v, **m}\n", false},
      {"f()\n", true},
      {"a.m(x)\n", true},
      {"[x for x in y]\n", true},
      {"{x for x in y}\n", true},
      {"{k: v for k, v in y}\n", true},
      {"(x for x in y)\n", true},
      {"await a\n", true},
      {"lambda: f()\n", false},
      {"lambda x=f(): x\n", true},
      {"(yield a)\n", false},
      {"(yield f())\n", true},
      {"(yield from a)\n", false},
      {"(x := 1)\n", false},
      {"(x := f())\n", true},
      {"f'{f()}'\n", true},
      {"f'{a!r:{b}>{c}}'\n", false},
      {"f'{a:{g()}}'\n", true},
      {"t'{a:{g()}}'\n", true},
      {"[1, (a, f())]\n", true},
      {"a[1:f()]\n", true},
      {"'plain' 'text'\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Tree tree(c.source);
    EXPECT_EQ(expr_has_effects(expression_of(tree)), c.effects);
  }
  // The escape command needs the IPython parse mode, which the table's rows do not pass, so it is
  // tested apart.
  Tree escape("x = !ls\n", ParseMode::kIpython);
  EXPECT_TRUE(expr_has_effects(*escape.stmt().as<StmtAssign>().value));
}

TEST(EffectDetector, ReusedDetectorStaysTrue) {
  Tree tree("a\nf()\nb\n");
  EffectDetector detector;
  detector.visit_expr(expression_of(tree, 0));
  EXPECT_FALSE(detector.has_effects);
  detector.visit_expr(expression_of(tree, 1));
  EXPECT_TRUE(detector.has_effects);
  // `b` has no effects of its own, yet the flag stays true because the detector does not reset it;
  // separate answers need separate detectors.
  detector.visit_expr(expression_of(tree, 2));
  EXPECT_TRUE(detector.has_effects);
}

// Starting at `walk_expr` leaves the outer call untested, so `f(a, k=b)` keeps the flag false,
// while the `g()` in `f(g())` arrives as a child and sets it.
TEST(EffectDetector, WalkExprSkipsTheOwnKind) {
  Tree tree("f(a, k=b)\nf(g())\n");
  EffectDetector plain;
  plain.walk_expr(expression_of(tree, 0));
  EXPECT_FALSE(plain.has_effects);
  EXPECT_TRUE(expr_has_effects(expression_of(tree, 0)));
  EffectDetector nested;
  nested.walk_expr(expression_of(tree, 1));
  EXPECT_TRUE(nested.has_effects);
}

TEST(EffectDetector, ParametersDefaultsAndAnnotations) {
  struct Case {
    const char* source;
    bool effects;
  };
  const Case cases[] = {
      {"def g(a=1, *, b: int = 2): pass\n", false},
      {"def g(a=f()): pass\n", true},
      {"def g(a: f()): pass\n", true},
      {"def g(*a: f()): pass\n", true},
      {"def g(**a: f()): pass\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Tree tree(c.source);
    EffectDetector detector;
    detector.walk_parameters(*tree.stmt().as<StmtFunctionDef>().parameters);
    EXPECT_EQ(detector.has_effects, c.effects);
  }
}

}  // namespace
}  // namespace velin::primitives::walk

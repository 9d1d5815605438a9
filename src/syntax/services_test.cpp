// Walk orders, searches, comparable form, pragma comments and the parenthesis scan.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/comparable.h"
#include "syntax/parenthesized_range.h"
#include "syntax/parser.h"
#include "syntax/pragma.h"
#include "syntax/visitor.h"
#include "syntax/visitor_queries.h"
#include "syntax/walk.h"

namespace velin::syntax {
namespace {

ParsedModule parse_ok(std::string_view text) {
  auto parsed = parse_module(text);
  if (!parsed) {
    ADD_FAILURE() << "parse failed: " << parsed.error().message << " in:\n" << text;
    return parse_module("pass").value();
  }
  return std::move(parsed).value();
}

/// Records the source text of every expression in visit order.
class SourceOrderRecorder : public SourceOrderVisitor<SourceOrderRecorder> {
 public:
  explicit SourceOrderRecorder(std::string_view text) : text_(text) {}
  std::vector<std::string> seen;
  void visit_expr(const Expr& expr) {
    seen.emplace_back(expr.range.slice(text_));
    walk_expr(expr);
  }

 private:
  std::string_view text_;
};

class EvaluationOrderRecorder : public EvaluationOrderWalker<EvaluationOrderRecorder> {
 public:
  explicit EvaluationOrderRecorder(std::string_view text) : text_(text) {}
  std::vector<std::string> seen;
  void visit_expr(const Expr& expr) {
    seen.emplace_back(expr.range.slice(text_));
    walk_expr(expr);
  }

 private:
  std::string_view text_;
};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += " | ";
    out += item;
  }
  return out;
}

struct OrderCase {
  const char* name;
  const char* source;
  const char* source_order;
  const char* evaluation_order;
};

TEST(WalkOrder, SourceAndEvaluationOrders) {
  const OrderCase cases[] = {
      {"keyword before starred", "f(k=1, *rest)", "f(k=1, *rest) | f | 1 | *rest | rest",
       "f(k=1, *rest) | f | *rest | rest | 1"},
      {"mixed arguments", "f(a, k=b, *c)", "f(a, k=b, *c) | f | a | b | *c | c",
       "f(a, k=b, *c) | f | a | *c | c | b"},
      {"assignment", "x = y = f(a)", "x | y | f(a) | f | a", "f(a) | f | a | x | y"},
      {"annotated assignment", "x: T = v", "x | T | v", "v | T | x"},
      {"augmented assignment", "x += v", "x | v", "v | x"},
      {"conditional expression", "a if c else b", "a if c else b | a | c | b", "a if c else b | c | a | b"},
      {"list comprehension", "[e for t in it if c]", "[e for t in it if c] | e | t | it | c",
       "[e for t in it if c] | it | t | c | e"},
      {"dict comprehension", "{k: v for t in it}", "{k: v for t in it} | k | v | t | it",
       "{k: v for t in it} | it | t | k | v"},
      {"named expression", "(n := v)", "n := v | n | v", "n := v | v | n"},
      {"parameters", "def g(a: A = d, *r: R, k: K = e, **w: W) -> Z: pass", "A | d | R | K | e | W | Z",
       "d | e | A | R | K | W | Z"},
      {"lambda", "lambda a=d, *, k=e: b", "lambda a=d, *, k=e: b | d | e | b", "lambda a=d, *, k=e: b | d | e | b"},
      {"decorators and bases", "@d(1)\nclass C(B, metaclass=M): pass", "d(1) | d | 1 | B | M", "d(1) | d | 1 | B | M"},
      {"type alias", "type X[T: b = c] = v", "X | b | c | v", "v | b | c | X"},
      {"for loop", "for t in it: s", "t | it | s", "it | t | s"},
      {"nested format spec", "f'{a:{b}}'", "f'{a:{b}}' | a | b", "f'{a:{b}}' | a | b"},
      {"mapping pattern", "match s:\n  case {1: a, 2: b}: pass", "s | 1 | 2", "s | 1 | 2"},
      {"class pattern", "match s:\n  case C(1, k=K.v): pass", "s | C | 1 | K.v | K", "s | C | 1 | K.v | K"},
      {"elif", "if a: x\nelif b: y\nelse: z", "a | x | b | y | z", "a | x | b | y | z"},
      {"try", "try: a\nexcept E as e: b\nelse: c\nfinally: d", "a | E | b | c | d", "a | E | b | c | d"},
      {"subscript and slice", "a[b:c:d]", "a[b:c:d] | a | b:c:d | b | c | d", "a[b:c:d] | a | b:c:d | b | c | d"},
      {"with items", "with a as b, c: d", "a | b | c | d", "a | b | c | d"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedModule parsed = parse_ok(c.source);
    SourceOrderRecorder source(c.source);
    source.visit_body(parsed.module->body);
    EXPECT_EQ(joined(source.seen), c.source_order);
    EvaluationOrderRecorder evaluation(c.source);
    evaluation.visit_body(parsed.module->body);
    EXPECT_EQ(joined(evaluation.seen), c.evaluation_order);
  }
}

/// A step replaced by a derived class is the one the walk calls.
class DefaultsOnly : public EvaluationOrderWalker<DefaultsOnly> {
 public:
  std::vector<std::string> names;
  void visit_expr(const Expr& expr) {
    if (expr.is<ExprName>()) names.emplace_back(expr.as<ExprName>().id.view());
    walk_expr(expr);
  }
  void walk_parameters(const Parameters& params) {
    for (const ParameterWithDefault& p : params.args) {
      if (p.default_value != nullptr) visit_expr(*p.default_value);
    }
  }
};

TEST(WalkOrder, ReplacedStepIsUsed) {
  ParsedModule parsed = parse_ok("def f(a: A = d): return z\nlambda b=e: 0\n");
  DefaultsOnly walker;
  walker.visit_body(parsed.module->body);
  EXPECT_EQ(joined(walker.names), "d | z | e");
}

struct AnyCase {
  const char* name;
  const char* source;
  bool has_call;
};

TEST(AnyOver, FindsCallsAtAnyDepth) {
  const AnyCase cases[] = {
      {"plain name", "x", false},
      {"call", "f()", true},
      {"lambda body", "lambda: f()", true},
      {"lambda default", "lambda a=f(): 0", true},
      {"comprehension condition", "[a for a in b if f()]", true},
      {"interpolation", "f'{g()}'", true},
      {"nested format spec", "f'{a:{g()}}'", true},
      {"attribute chain", "a.b.c[d]", false},
  };
  for (const AnyCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_expression(c.source);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(any_over_expr(*parsed->expression, [](const Expr& e) { return e.is<ExprCall>(); }), c.has_call);
  }
}

TEST(AnyOver, StatementSearchTestsOuterFirstAndStops) {
  ParsedModule parsed = parse_ok("@dec\ndef f(a=b):\n    if x:\n        return g(y)\n");
  int calls = 0;
  EXPECT_TRUE(any_over_stmt(*parsed.module->body[0], [&](const Expr& e) {
    ++calls;
    return e.is<ExprCall>();
  }));
  EXPECT_EQ(calls, 4);  // dec, b, x, g(y)
  EXPECT_FALSE(any_over_stmt(*parsed.module->body[0], [](const Expr& e) { return e.is<ExprLambda>(); }));
}

TEST(DottedSegments, AttributeChains) {
  struct Case {
    const char* name;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"name", "a", "a"},
      {"chain", "a.b.c", "a | b | c"},
      {"parenthesized root", "(a).b", "a | b"},
      {"call in chain", "a().b", ""},
      {"subscript in chain", "a[0].b", ""},
      {"literal", "'s'.join", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_expression(c.source);
    ASSERT_TRUE(parsed);
    std::vector<std::string> segments;
    for (std::string_view s : dotted_segments(*parsed->expression)) segments.emplace_back(s);
    EXPECT_EQ(joined(segments), c.expected);
  }
}

struct CompareCase {
  const char* name;
  const char* left;
  const char* right;
  bool equal;  // as CPython's ast.dump of both sides, except that a `u` prefix is ignored too
};

TEST(Comparable, LayoutIsIgnoredStructureIsNot) {
  const CompareCase cases[] = {
      {"redundant parentheses", "x = (a)", "x = a", true},
      {"tuple parentheses", "(a, b)", "a, b", true},
      {"backslash continuation", "x = 1 + \\\n    2", "x = 1 + 2", true},
      {"spacing and comments", "f( a ,b )  # c", "f(a, b)", true},
      {"quotes", "'a'", "\"a\"", true},
      {"unicode prefix", "u'a'", "'a'", true},
      {"raw prefix case", "R'\\d'", "r'\\d'", true},
      {"implicit concatenation", "'ab'", "'a' 'b'", true},
      {"f-string concatenation", "f'a{b}c'", "f'a' f'{b}' 'c'", true},
      {"self-documenting field", "f'{x=}'", "f'x={x!r}'", true},
      {"number spelling", "0x1f", "31", true},
      {"underscores", "1_000", "1000", true},
      {"big int bases", "0xffffffffffffffffffff", "1208925819614629174706175", true},
      {"float spelling", "1e3", "1000.0", true},
      {"elif vs nested if", "if a:\n    x\nelif b:\n    y\n", "if a:\n    x\nelse:\n    if b:\n        y\n", true},
      {"empty class bases", "class A(): pass", "class A: pass", true},
      {"generator argument", "f(x for x in y)", "f((x for x in y))", true},
      {"precedence", "(a + b) * c", "a + b * c", false},
      {"names", "x = a", "x = b", false},
      {"int vs float", "1", "1.0", false},
      {"str vs bytes", "'a'", "b'a'", false},
      {"conversion", "f'{x}'", "f'{x!r}'", false},
      {"operator", "a < b", "a <= b", false},
      {"del tuple", "del x", "del (x,)", false},
      {"annotated target simple", "x: int", "(x): int", false},
      {"keyword order", "f(a=1, b=2)", "f(b=2, a=1)", false},
      {"statement count", "a\nb", "a", false},
      {"async", "async def f(): pass", "def f(): pass", false},
      {"star handler", "try: a\nexcept* E: b", "try: a\nexcept E: b", false},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedModule left = parse_ok(c.left);
    ParsedModule right = parse_ok(c.right);
    const ComparableForm a(left.module->body);
    const ComparableForm b(right.module->body);
    EXPECT_EQ(a == b, c.equal);
    if (c.equal) {
      EXPECT_EQ(a.hash(), b.hash());
    }
    if (left.module->body.size() == 1 && right.module->body.size() == 1) {
      EXPECT_EQ(comparable_equal(*left.module->body[0], *right.module->body[0]), c.equal);
    }
  }
}

TEST(Comparable, ExpressionsAndPatterns) {
  auto a = parse_expression("(a)[1:2]");
  auto b = parse_expression("a[1 : 2]");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(comparable_equal(*a->expression, *b->expression));
  EXPECT_EQ(comparable_hash(*a->expression), comparable_hash(*b->expression));
  ParsedModule m1 = parse_ok("match s:\n  case [1, *r] | {'k': (v)}: pass\n");
  ParsedModule m2 = parse_ok("match s:\n  case ([1, *r]) | {\"k\": v}: pass\n");
  ParsedModule m3 = parse_ok("match s:\n  case [1, *q] | {'k': v}: pass\n");
  const Pattern& p1 = *m1.module->body[0]->as<StmtMatch>().cases[0].pattern;
  const Pattern& p2 = *m2.module->body[0]->as<StmtMatch>().cases[0].pattern;
  const Pattern& p3 = *m3.module->body[0]->as<StmtMatch>().cases[0].pattern;
  EXPECT_TRUE(comparable_equal(p1, p2));
  EXPECT_FALSE(comparable_equal(p1, p3));
}

TEST(Pragma, Comments) {
  struct Case {
    const char* comment;
    bool pragma;
  };
  const Case cases[] = {
      {"# noqa", true},         {"#noqa: E501", true},      {"# NoQA", true},
      {"# noqa-ish", true},     {"# nosec", true},          {"# NOSEC", false},
      {"# type: ignore", true}, {"#  ty: ignore", true},    {"# isort: skip", true},
      {"# pylint: disable", true}, {"# flake8: noqa", true}, {"# pyright: basic", true},
      {"# pyrefly: ignore", true}, {"# Type: x", false},     {"# type : x", false},
      {"# typed: x", false},    {"# a note: type", false},  {"noqa", false},
      {"#\xc2\xa0noqa", true},  {"# no", false},            {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(is_pragma_comment(c.comment), c.pragma);
  }
}

TEST(ParenthesizedRange, ScansOverTokens) {
  struct Case {
    const char* name;
    const char* source;
    const char* target;  // the expression's text; its first occurrence is used
    bool in_arguments;   // the parent is the call's argument list
    const char* expected;
  };
  const Case cases[] = {
      {"sole argument", "f(a)", "a", true, "a"},
      {"argument wrapped once more", "f((a))", "a", true, "(a)"},
      {"value in two pairs", "x = ((a))", "a", false, "((a))"},
      {"comment and line break before", "x = (  # c\n    a\n)", "a", false, "(  # c\n    a\n)"},
      {"tuple element", "x = (a, b)", "a", false, "a"},
      {"not wrapped", "x = a + (b)", "a", false, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedModule parsed = parse_ok(c.source);
    const std::string_view text = c.source;
    const uint32_t at = static_cast<uint32_t>(text.find(c.target, text.find_first_of("=(") + 1));
    const TextRange expr{at, static_cast<uint32_t>(at + std::string_view(c.target).size())};
    const Stmt& stmt = *parsed.module->body[0];
    uint32_t bound = stmt.range.end;
    if (c.in_arguments) {
      const Expr& call = *stmt.as<StmtExpr>().value;
      bound = call.as<ExprCall>().arguments.range.end - 1;
    }
    const auto found = parenthesized_range(parsed.tokens, expr, bound);
    EXPECT_EQ(std::string(found.value_or(expr).slice(text)), c.expected);
  }
}

}  // namespace
}  // namespace velin::syntax

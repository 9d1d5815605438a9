/*
 * Parses small Python snippets and checks the order that `reorder_collection` plans for one
 * collection in each. The `plan` helper picks the node and its parent from a snippet's last
 * statement, asks for the plan and flattens the answer to a string, so a table row can state
 * source and expectation side by side. Statements before the last one only set the scene, such as
 * the `def` a call resolves to. A nested list is out of the helper's reach, so a separate test
 * builds its node and parent by hand.
 */
#include "rule_primitives/reorder_plan/reorder_plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_context.h"

namespace velin::primitives::reorder_plan {
namespace {

using namespace syntax;
using walk::NodeRef;

using source::testing::parsed_context;

/// The plan for the value of the module's last statement (an assignment's value or an
/// expression statement's), a call standing for its argument list, a subscript `{...}[k]` for
/// its dict and a comparison `k in {...}` for its right operand; "none" when there is none,
/// else the order and the source text of the element placed last.
std::string plan(const std::string& source, rules::Reorders reorders = {true, true, true}) {
  // Must outlive everything below: the statement, the value and the text sliced at the end all
  // belong to it.
  source::SourceContext context = parsed_context(source);
  const Stmt& statement = *context.module().body.back();
  // A snippet has to end in an assignment or an expression statement, because whatever is not the
  // first is read as the second.
  const Expr& value =
      statement.is<StmtAssign>() ? *statement.as<StmtAssign>().value : *statement.as<StmtExpr>().value;
  // The default pair, used for `__all__ = [...]` and for a dict or set assigned directly.
  NodeRef node = NodeRef::of(value);
  NodeRef parent = NodeRef::of(statement);
  if (value.is<ExprCall>()) {
    node = NodeRef::of(value.as<ExprCall>().arguments);
    parent = NodeRef::of(value);
  }
  // Only the first comparator is looked at, which is enough for `k in {...}`.
  if (value.is<ExprCompare>()) {
    node = NodeRef::of(*value.as<ExprCompare>().comparators[0]);
    parent = NodeRef::of(value);
  }
  // A subscript of anything but a dict keeps the default pair.
  if (value.is<ExprSubscript>() && value.as<ExprSubscript>().value->is<ExprDict>()) {
    node = NodeRef::of(*value.as<ExprSubscript>().value);
    parent = NodeRef::of(value);
  }
  // An empty result differs from a plan that changes nothing: `f(a=1, b=2)` yields "0 1 last b=2",
  // while `f(a=1)` yields "none".
  std::optional<ReorderPlan> result = reorder_collection(reorders, context, node, parent);
  if (!result) return "none";
  std::string out;
  for (uint32_t index : result->order) out += std::to_string(index) + " ";
  // `last` is a range in the unchanged source, so the slice shows the element as it was written.
  return out + "last " + std::string(context.text().substr(result->last.start, result->last.length()));
}

TEST(ReorderPlan, Table) {
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
    // In order, the flags switch keyword, dict and dunder sorting; a row that omits them runs with
    // all three on.
    rules::Reorders reorders = {true, true, true};
  };
  // A module-level def that takes its keywords by name: its calls may sort them.
  const std::string def = "def f(x=None, *, a=0, b=0, c=0, z=0):\n    pass\n";
  // Each expected string lists source indices in their new positions, counting positional
  // arguments, keywords and unpackings together. In `f(c=1, b=2, **k, z=1, a=2)` the unpacking
  // stays at index 2 and each side is sorted on its own, giving "1 0 2 4 3".
  const Case cases[] = {
      {"keywords after a positional argument", def + "f(x, c=1, b=2, a=3)\n", "0 3 2 1 last c=1"},
      {"an unpacking is never crossed", def + "f(c=1, b=2, **k, z=1, a=2)\n", "1 0 2 4 3 last z=1"},
      {"a keyword that calls keeps every keyword in place", def + "f(c=1, b=g(), a=2)\n", "none"},
      {"a positional call before the keywords", def + "f(g(), b=1, a=2)\n", "0 2 1 last b=1"},
      {"a starred call after a keyword", def + "f(b=1, *g(), a=2)\n", "none"},
      {"keywords in order", def + "f(a=1, b=2)\n", "0 1 last b=2"},
      {"one argument", def + "f(a=1)\n", "none"},
      {"an unknown callee", "g(b=1, a=2)\n", "none"},
      {"a method", "m.f(b=1, a=2)\n", "none"},
      {"a callee collecting **kwargs", "def f(**kw):\n    pass\nf(b=1, a=2)\n", "none"},
      {"a decorated callee", "@deco\ndef f(*, a=0, b=0):\n    pass\nf(b=1, a=2)\n", "none"},
      {"a rebound callee", def + "f = wrap(f)\nf(b=1, a=2)\n", "none"},
      {"a builtin", "print(x, sep='', end='')\n", "0 2 1 last sep=''"},
      {"a builtin the file rebinds", "from out import print\nprint(x, sep='', end='')\n", "none"},
      {"a dict by key, collections last", "d = {\"b\": 1, \"a\": [1], \"c\": 2}[k]\n",
       "0 2 1 last \"a\": [1]"},
      {"a dict around an unpacking", "d = {'b': 1, **m, 'a': 2}[k]\n", "0 1 2 last 'a': 2"},
      {"a dict with dict sorting off", "d = {'b': 1, 'a': 2}[k]\n", "none", {true, false, true}},
      {"a dict under the keep directive", "d = {'b': 1,  # velin: keep\n     'a': 2}[k]\n", "none"},
      {"an assigned dict keeps its order", "d = {'b': 1, 'a': 2}\n", "none"},
      {"a dict of number keys", "d = {10: 1, 2: 2}[k]\n", "none"},
      {"a dict with a comment inside", "d = {'b': 1,  # bee\n     'a': 2}[k]\n", "none"},
      {"dict keywords keep their order", "d = dict(b=1, a=2)\n", "none"},
      {"update keywords keep their order", "m.update(b=1, a=2)\n", "none"},
      {"a set under the keep directive", "x = k in {'b',  # velin: keep\n          'a'}\n", "1 0 last 'b'"},
      {"a set in order", "x = k in {a, b}\n", "0 1 last b"},
      {"a set of one", "x = k in {a}\n", "none"},
      {"an assigned set keeps its order", "s = {b, a}\n", "none"},
      {"__all__", "__all__ = ['b', 'a', name]\n", "1 0 2 last name"},
      {"__slots__ keeps its order", "__slots__ = 'b', 'a'\n", "none"},
      {"__all__ with dunder sorting off", "__all__ = ['b', 'a']\n", "none", {true, true, false}},
      {"an ordinary list", "x = ['b', 'a']\n", "none"},
      {"the rule not selected", def + "f(b=1, a=2)\n", "none", {false, true, true}},
      {"an off region", def + "# velin: off\nf(b=1, a=2)\n", "none"},
      {"a skip naming the rule", def + "f(b=1, a=2)  # velin: skip[alphabetize-siblings]\n", "none"},
      {"a skip naming another rule", def + "f(b=1, a=2)  # velin: skip[align-equals]\n", "1 0 last b=1"},
      // Equal keys and code that runs keep their order.
      {"keys equal at run time", "d = {'a': 1, \"a\": 2}[k]\n", "none"},
      {"a collection value cannot swap equal keys", "d = {'a': [1], 'a': 2}[k]\n", "none"},
      {"keys that call", "d = {g(): 1, f(): 2}[k]\n", "none"},
      {"set elements equal at run time", "x = k in {1, True}\n", "none"},
      {"set elements that call", "x = k in {g(), f()}\n", "0 1 last f()"},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure, which would otherwise show only the two strings.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan(c.source, c.reorders), c.expected);
  }
}

TEST(ReorderPlan, NestedListIsNoDunderList) {
  source::SourceContext context = parsed_context("__all__ = [['b', 'a']]\n");
  const auto& assign = context.module().body[0]->as<StmtAssign>();
  const Expr& inner = *assign.value->as<ExprList>().elts[0];
  // The parent passed is the outer list, as it stands in the tree.
  EXPECT_FALSE(reorder_collection({true, true, true}, context, NodeRef::of(inner), NodeRef::of(*assign.value)));
  // The parent passed is now the `__all__` assignment itself, although the inner list is not its
  // value: naming that statement as parent is not enough.
  EXPECT_FALSE(is_dunder_list(NodeRef::of(inner), NodeRef::of(*context.module().body[0])));
}

}  // namespace
}  // namespace velin::primitives::reorder_plan

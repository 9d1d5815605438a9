/*
 * Runs small Python modules through parsing, the binding table and `collect_module_values`, then
 * checks the shape test and the alias test on one assigned name in each. A fresh model, map and
 * context per case keep the cases independent.
 */
#include "primitives/binding/type_tests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/reparse/reparse_testing.h"
#include "source/source_context.h"

namespace velin::primitives::binding {
namespace {

namespace testing = source::reparse::testing;

TEST(TypeTests, ModuleLevelAliases) {
  struct Case {
    std::string text;
    const char* name;  // the assigned name whose value is tested
    bool looks_like_type;
    // Differs from `looks_like_type` where the name is read as an operand but in no annotation: `X
    // = int` followed by `y = X + 1` has the shape of a type yet is no alias.
    bool alias;
  };
  const std::vector<Case> cases = {
      {"Vector = list[float]\n", "Vector", true, true},
      {"Size = 10\nAlias = Size\n", "Alias", false, false},
      {"Size = 10\nAlias = Size | None\n", "Alias", false, false},
      {"T = TypeVar('T')\nAlias = T\n", "Alias", true, true},
      {"A = B\nB = A\n", "A", true, true},
      {"A = B\nB = A\n", "B", true, true},
      {"Mode = Literal['r', 'w', 1, -1, True]\n", "Mode", true, true},
      {"Bad = Dict[str, 1]\n", "Bad", false, false},
      {"Meta = Annotated[int, some_call()]\n", "Meta", true, true},
      {"Alias = __builtins__.int\n", "Alias", false, false},
      {"Alias = 'int'\n", "Alias", false, false},
      {"Alias = None\n", "Alias", false, false},
      {"Pair = tuple[int, ...]\n", "Pair", true, true},
      {"Callback = Callable[[int, str], None]\n", "Callback", true, true},
      {"Opt = int | None\n", "Opt", true, true},
      {"Sum = int + str\n", "Sum", false, false},
      {"X = int\ny = X + 1\n", "X", true, false},
      {"X = int\ny = X + 1\ndef f(a: X): ...\n", "X", true, true},
      {"N = 1\nN = 2\nAlias = N\n", "Alias", true, true},
      {"N = 1\nN += 2\nAlias = N\n", "Alias", true, true},
      {"import N\nAlias = N\n", "Alias", true, true},
      {"class N: ...\nAlias = N\n", "Alias", true, true},
      {"Lit = Literal[b'x', 1.5]\n", "Lit", false, false},
      {"Path = os.PathLike[str]\n", "Path", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.name);
    source::SourceContext model = testing::parse_or_die(c.text);
    const BindingTable& table = carried_bindings(model);
    ModuleValues values = collect_module_values(model.module());
    // `at` throws for a missing key, so a case must assign its `name` at the top level.
    const syntax::Expr* value = values.at(c.name);
    TypeTestContext context{table, values, {}};
    EXPECT_EQ(looks_like_type_expr(context, *value), c.looks_like_type);
    // Reuses the context whose visited set the line above may have filled, so this also relies on
    // the alias test clearing it. Otherwise `Size = 10`, `Alias = Size` would find `Size` already
    // visited and wrongly come out as an alias.
    EXPECT_EQ(is_type_alias_binding(c.name, value, context), c.alias);
    EXPECT_FALSE(is_type_alias_binding(c.name, nullptr, context));
  }
}

}  // namespace
}  // namespace velin::primitives::binding

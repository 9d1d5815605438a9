/*
 * Pins down which statements the two listers report and in what order, by joining the returned
 * names into one string and comparing it with the expected sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/walk/function_defs.h"
#include "primitives/walk/name_assignments.h"
#include "primitives/walk/test_tree.h"

namespace velin::primitives::walk {
namespace {

using testing::Tree;

TEST(CollectNameAssignments, ModuleLevelSingleNamesInSourceOrder) {
  // `c = d` has two targets and `e.f` is not a plain name, so neither is expected. `i` and `j`
  // both vanish because the skipped `if` takes its `else` along.
  Tree tree(
      "a = 1\n"
      "b: int\n"
      "c = d = 2\n"
      "e.f = 3\n"
      "if x:\n"
      "    g = 4\n"
      "elif TYPE_CHECKING:\n"
      "    h = 5\n"
      "if typing.TYPE_CHECKING:\n"
      "    i = 6\n"
      "else:\n"
      "    j = 7\n"
      "for k in ():\n"
      "    pass\n"
      "else:\n"
      "    l = 8\n"
      "def m():\n"
      "    n = 9\n"
      "class O:\n"
      "    p = 10\n"
      "try:\n"
      "    q = 11\n"
      "finally:\n"
      "    r = 12\n");
  std::string names;
  for (const NameAssignment& assignment : collect_name_assignments(tree.module().body)) {
    names += assignment.target->id.view();
    // A dash marks a null value, so `b: int` appears as `b- `.
    names += assignment.value == nullptr ? "- " : " ";
  }
  // Only an `if` whose own test is TYPE_CHECKING is passed over; an `elif` test is not.
  EXPECT_EQ(names, "a b- g h l q r ");
}

TEST(CollectFunctionDefs, PreOrderThroughCompoundStatements) {
  Tree tree(
      "def a():\n"
      "    def b():\n"
      "        def c(): pass\n"
      "    f = lambda: 0\n"
      "class D:\n"
      "    async def e(self): pass\n"
      "if x:\n"
      "    def g(): pass\n"
      "else:\n"
      "    def h(): pass\n"
      "try:\n"
      "    pass\n"
      "except E:\n"
      "    def i(): pass\n");
  // `f` only binds a lambda, and class `D` is entered but not listed, so `e` comes right after
  // `c`.
  std::vector<const syntax::StmtFunctionDef*> functions;
  collect_function_defs(functions, tree.module().body);
  std::string names;
  for (const auto* function : functions) names += function->name.view();
  EXPECT_EQ(names, "abceghi");
}

}  // namespace
}  // namespace velin::primitives::walk

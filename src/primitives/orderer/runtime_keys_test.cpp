/*
 * Parses pairs or triples of expressions as list elements and checks whether
 * `runtime_keys_collide` finds two that are equal.
 */
#include "primitives/orderer/runtime_keys.h"

#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::orderer {
namespace {

using Parsed = source::testing::ParsedFixture;

TEST(OrdererRuntimeKeys, Collide) {
  struct Case {
    const char* elements;  // the elements of a list display
    bool expected;
  };
  // `3/2` is an operation and gets no value text, so it does not match 1.5. The 22-digit integer
  // is 2 to the power 70, which a double holds exactly, so its float spelling collides.
  const Case cases[] = {
      {"'a', \"a\"", true},
      {"'a', b'a'", false},
      {"'ab', 'a' 'b'", true},
      {"b'x', rb'x'", true},
      {"1, 1.0", true},
      {"1, True", true},
      {"0, False, 0.0", true},
      {"0, 0j", true},
      {"1, 1j", false},
      {"-1, -1.0", true},
      {"-0.0, 0", true},
      {"0x10, 16", true},
      {"1, 2", false},
      {"1.5, 3/2", false},
      {"None, None", true},
      {"None, 0", false},
      {"(1, 'a'), (True, \"a\")", true},
      {"(1, 'a'), (1, 'b')", false},
      {"a, a", true},
      {"a.b, a .b", true},
      {"a, b", false},
      {"1180591620717411303424, 1180591620717411303424.0", true},
      {"100000000000000000000000, 100000000000000000000000.0", false},  // 1e23 is no double
      {"100000000000000000000001, 100000000000000000000000.0", false},
      {"'1', 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    Parsed p(std::string("[") + c.elements + "]\n");
    const auto& list = p.body()[0]->as<syntax::StmtExpr>().value->as<syntax::ExprList>().elts;
    // The copy turns the list's element pointers into pointers to const, as the span parameter
    // requires.
    std::vector<const syntax::Expr*> keys(list.begin(), list.end());
    EXPECT_EQ(runtime_keys_collide(keys), c.expected);
  }
  // Null entries are skipped, so two of them are not a repeat.
  EXPECT_FALSE(runtime_keys_collide(std::vector<const syntax::Expr*>{nullptr, nullptr}));
}

}  // namespace
}  // namespace velin::primitives::orderer

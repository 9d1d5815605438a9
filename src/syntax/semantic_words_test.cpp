// The search for the words of the scope declarations that decides whether the scope rules run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "syntax/semantic_internal.h"

namespace velin::syntax::semantic_detail {
namespace {

// The search looks at sixteen bytes at a time, then byte by byte: a word is found at either
// edge of the text and across the sixteen-byte steps, and no other pair of "o" and "a" two
// bytes apart counts.
TEST(DeclarationWords, AreFoundAnywhereInTheText) {
  struct Case {
    std::string text;
    bool holds;
  };
  const std::string pad(40, 'x');
  std::vector<Case> cases = {
      {"", false},
      {"global", true},
      {"nonlocal", true},
      {"globa", false},
      {"nonloca", false},
      {"lobal", false},
      {"onlocal", false},
      {"local = total + load + boat", false},
      {"x = 1\n    global x\n", true},
      {"def f():\n    nonlocal y", true},
      {"globals()", true},  // inside a longer name too: the search only rules text out
      {"glo bal nonl ocal", false},
  };
  for (size_t shift = 0; shift < 20; ++shift) {
    cases.push_back({pad.substr(0, shift) + "global" + pad, true});
    cases.push_back({pad + pad.substr(0, shift) + "nonlocal", true});
    cases.push_back({pad.substr(0, shift) + "gl0bal nonl0cal oxa" + pad, false});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(holds_declaration_word(c.text), c.holds) << c.text;
  }
}

}  // namespace
}  // namespace velin::syntax::semantic_detail

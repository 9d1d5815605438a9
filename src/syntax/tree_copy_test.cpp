// The tree copy: equal to its original in every node, range and string, and sharing nothing with
// it, so that sliding the copy's ranges or freeing the original leaves the other intact.
#include "syntax/tree_copy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "syntax/ast_dump.h"
#include "syntax/parser.h"
#include "syntax/ranges_visit.h"

namespace velin::syntax {
namespace {

class Ranges : public MutableRangeWalker<Ranges> {
 public:
  std::vector<TextRange> seen;
  int64_t delta = 0;
  void visit_range(TextRange& range) {
    range = range.shifted(delta);
    seen.push_back(range);
  }
};

std::vector<TextRange> ranges_of(Module& module, int64_t delta = 0) {
  Ranges walk;
  walk.delta = delta;
  walk.visit_suite(module.body);
  return walk.seen;
}

std::string dump(const Module& module) {
  std::string out;
  dump_module_oracle_form(module, out);
  return out;
}

TEST(TreeCopy, EqualAndIndependent) {
  const char* cases[] = {
      "",
      "'''Doc.'''\n@d(1)\nasync def f[T: int = str, *Ts, **P](a, /, b: int = 2, *c, d=3, **e) -> R:\n    return a\n",
      "class C(B, metaclass=M):\n    x: int = 1\n    del x, y\n",
      "from .m import a as b, c\nimport x.y as z\ndef g():\n    global g, h\n    nonlocal_ = 1\n",
      "if a:\n    pass\nelif b:\n    break\nelse:\n    continue\n",
      "try:\n    a\nexcept* E as e:\n    raise b from c\nelse:\n    c\nfinally:\n    assert d, 'm'\n",
      "match s:\n    case {1: a, **r} | C(x, k=[y, *z]) if g:\n        pass\n    case (p as q) | None | -1:\n"
      "        pass\n",
      "x = f'a{b!r:>{w}.{p}}c' 'd' f\"{e=}\"\nt = b'\\x00' b'y'\n",
      "y = [a for a in b if c] + {k: v async for k, v in d} + {s for s in t} + (g for g in h)\n",
      "with (a as b, c):\n    lambda x, *, y=1: x\n",
      "type X[T] = list[T]\nn = 0x1fffffffffffffffff + 1.5 + 2j\n",
      "print(*a, **k, sep='')\nz = a[1:2, ::3]\nw = not a and b or c if (d := e) else ~f\nv += await q\n",
      "for i in r:\n    yield i\nelse:\n    yield from s\nwhile x < y <= z is not w:\n    x: int\n",
      "u = {**m, 'k': ...}\nq = a.b.c(True, False, None)\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::optional<ParseResult<ParsedModule>> parsed(parse_module(text));
    ASSERT_TRUE(parsed->has_value()) << parsed->error().message;
    Module& original = *(*parsed)->module;
    const std::string original_dump = dump(original);
    const std::vector<TextRange> original_ranges = ranges_of(original);

    Arena arena;
    Module* copy = copy_tree(original, arena);
    EXPECT_EQ(dump(*copy), original_dump);
    EXPECT_EQ(ranges_of(*copy), original_ranges);

    // Sliding the copy leaves the original where it was.
    (void)ranges_of(*copy, 3);
    EXPECT_EQ(ranges_of(original), original_ranges);

    // The copy outlives its original: nothing of it lives in the original's arena.
    parsed.reset();
    std::vector<TextRange> back = ranges_of(*copy, -3);
    EXPECT_EQ(back, original_ranges);
    EXPECT_EQ(dump(*copy), original_dump);
  }
}

}  // namespace
}  // namespace velin::syntax

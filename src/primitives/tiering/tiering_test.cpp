#include "primitives/tiering/tiering.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::tiering {
namespace {

using Parsed = source::testing::ParsedFixture;
using Tiers = std::optional<std::vector<uint64_t>>;

TEST(Tiering, ComputeTiers) {
  struct Case {
    const char* name;
    std::vector<std::vector<size_t>> dependencies;
    Tiers expected;
  };
  const Case cases[] = {
      {"no members", {}, std::vector<uint64_t>{}},
      {"a member reading nothing", {{}}, std::vector<uint64_t>{0}},
      {"A reads B, B reads C", {{1}, {2}, {}}, std::vector<uint64_t>{2, 1, 0}},
      {"the longest path wins", {{1, 2}, {2}, {}}, std::vector<uint64_t>{2, 1, 0}},
      {"a reader listed before and after", {{}, {0}, {0, 1}}, std::vector<uint64_t>{0, 1, 2}},
      {"a two-cycle", {{1}, {0}, {}}, std::nullopt},
      {"a self-read", {{}, {1}}, std::nullopt},
      {"a read of a member on a cycle", {{1}, {2}, {1}, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compute_tiers(c.dependencies), c.expected);
  }
}

TEST(Tiering, ReferencedAndAliasNames) {
  Parsed p(
      "z = x + y * x\n"
      "def f(a: A = d) -> R:\n    return inner\n"
      "type T = int | U\n"
      "type T2 = list[T2]\n"
      "V: TypeAlias = int\n"
      "if c:\n    n += 1\n    del m, o.p\n");
  NamesByStart names = referenced_names(p.body(), false);
  EXPECT_EQ(names.at(p.at("z =")), (Names{"x", "y"}));
  EXPECT_EQ(names.at(p.at("def f")), (Names{"d", "A", "R", "inner"}));
  EXPECT_EQ(names.at(p.at("if c")), (Names{"c", "o", "n", "m"}));
  NamesByStart without = referenced_names(p.body(), true);
  EXPECT_EQ(without.at(p.at("def f")), (Names{"d", "inner"}));

  TypeAliasReads aliases = type_alias_reads(p.body());
  EXPECT_EQ(aliases.size(), 2u);
  EXPECT_EQ(aliases.at("T"), (Names{"int", "U"}));
  EXPECT_EQ(aliases.at("T2"), (Names{"list", "T2"}));
  EXPECT_FALSE(aliases.contains("V"));

  // A lambda's body reads its names when it is called: counted only when asked for.
  Parsed l("h = lambda q=w: cfg[q]\n");
  const syntax::Stmt& lambda = *l.body()[0];
  EXPECT_EQ(referenced_names(l.body(), false).at(lambda.range.start), (Names{"w"}));
  EXPECT_EQ(statement_reads(lambda, {}), (Names{"w"}));
  EXPECT_EQ(statement_reads(lambda, {.lambda_bodies = true}), (Names{"w", "cfg", "q"}));

  const std::string_view repeated[] = {"b", "a", "b", "c", "a"};
  EXPECT_EQ(collect_unique_names(repeated), (Names{"b", "a", "c"}));

  // Past the linear scan: a hundred names over forty distinct ones, first occurrences in order.
  std::vector<std::string> spelled;
  for (size_t i = 0; i < 100; ++i) spelled.push_back("n" + std::to_string((i * 7) % 40));
  std::vector<std::string_view> many(spelled.begin(), spelled.end());
  Names expected;
  for (std::string_view name : many) {
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
  }
  ASSERT_EQ(expected.size(), 40u);
  EXPECT_EQ(collect_unique_names(many), expected);
}

TEST(Tiering, AddedReferencedNamesCompleteAMap) {
  Parsed p(
      "def f(a: A):\n    return g(b)\n"
      "x = y + f(1)\n"
      "class C(B):\n    z: Z = w\n");
  const NamesByStart whole = referenced_names(p.body(), false);
  const NamesByStart whole_skipped = referenced_names(p.body(), true);
  struct Case {
    const char* name;
    std::vector<size_t> first;  // the statements added before the whole body
    bool skip_annotations;
  };
  const Case cases[] = {
      {"all at once", {}, false},
      {"a definition first", {0}, false},
      {"the last statement first", {2}, false},
      {"every statement first", {0, 1, 2}, false},
      {"without annotations", {1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamesByStart map;
    std::vector<const syntax::Stmt*> first;
    for (size_t i : c.first) first.push_back(p.body()[i]);
    add_referenced_names(map, first, c.skip_annotations);
    EXPECT_EQ(map.size(), first.size());
    add_referenced_names(map, p.body(), c.skip_annotations);
    EXPECT_EQ(map, c.skip_annotations ? whole_skipped : whole);
  }

  // An entry already held is kept as it is, not walked again.
  NamesByStart held;
  held[p.at("x =")] = Names{"kept"};
  add_referenced_names(held, p.body(), false);
  EXPECT_EQ(held.at(p.at("x =")), (Names{"kept"}));
  EXPECT_EQ(held.at(p.at("def f")), whole.at(p.at("def f")));
}

// Names made to a pattern differ only in their middle digits; the set holds each one, however
// many, and no name it was not given.
TEST(Tiering, NameMentionsHoldManyPatternedNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i)
    names.push_back("method_" + std::to_string(i));
  NameMentions mentions;
  for (const std::string& name : names)
    mentions.add(name);
  mentions.add("");
  mentions.add(names.front());  // a second add of a held name
  for (const std::string& name : names)
    EXPECT_TRUE(mentions.contains(name)) << name;
  for (const char* absent : {"", "method_", "method_5000", "method_00", "nethod_1", "method_1x"}) {
    EXPECT_FALSE(mentions.contains(absent)) << absent;
  }
}

// Every byte of a name moves its hash, whichever way the hash reads it: the bytes of the short
// tail (one to three, or four to eight read as two overlapping words) and of each eight-byte step
// before it. A table of names one byte apart then holds each of them, and unique names keep their
// first occurrences.
TEST(Tiering, NameHashReadsEveryByte) {
  std::vector<std::string> names;
  for (size_t length = 1; length <= 26; ++length) {
    const std::string base(length, 'a');
    names.push_back(base);
    for (size_t at = 0; at < length; ++at) {
      std::string changed = base;
      changed[at] = 'b';
      EXPECT_NE(name_hash(changed), name_hash(base)) << "length " << length << ", byte " << at;
      names.push_back(changed);
    }
  }
  NameMentions mentions;
  for (size_t k = 0; k < names.size(); k += 2)
    mentions.add(names[k]);
  for (size_t k = 0; k < names.size(); ++k)
    EXPECT_EQ(mentions.contains(names[k]), k % 2 == 0) << names[k];

  std::vector<std::string_view> repeated(names.begin(), names.end());
  repeated.insert(repeated.end(), names.rbegin(), names.rend());
  const Names unique(names.begin(), names.end());
  EXPECT_EQ(collect_unique_names(repeated), unique);
}

// A name token after `.`, `def` or `class` spells no read, also when the range starts at it and
// the token before lies outside; a name elsewhere does, the first token of the file included.
TEST(Tiering, NameMentionsPassOverNamesThatReadNothing) {
  struct Case {
    const char* name;
    const char* source;
    const char* from;  // the range runs from the first occurrence of this text to the end
    bool mentioned;
  };
  const Case cases[] = {
      {"first token", "helper()\n", "helper", true},
      {"attribute", "x = other.helper\n", "x", false},
      {"range at the attribute", "x = other.helper\n", "helper", false},
      {"definition", "def helper(): pass\n", "def", false},
      {"range at the defined name", "def helper(): pass\n", "helper", false},
      {"class", "class helper: pass\n", "class", false},
      {"read after an attribute", "x = other.y + helper\n", "x", true},
      {"read in a default", "def f(a=helper): pass\n", "def", true},
  };
  NameMentions mentions;
  mentions.add("helper");
  for (const Case& c : cases) {
    const Parsed p(c.source);
    const auto from = static_cast<uint32_t>(p.text.find(c.from));
    const syntax::TextRange range(from, static_cast<uint32_t>(p.text.size()));
    size_t cursor = 0;
    EXPECT_EQ(mentions.mentioned_in(p.parsed.tokens, p.text, range), c.mentioned) << c.name;
    EXPECT_EQ(mentions.mentioned_in(p.parsed.tokens, p.text, range, cursor), c.mentioned) << c.name;
  }
}

// A caller asking about ranges in source order keeps a cursor into the tokens; asked in any
// order, with the cursor carried from the last answer, every range gets the answer asked alone.
TEST(Tiering, NameMentionsCursorAnswersAsAlone) {
  const Parsed p("a = 1\nb = helper(a)\nc = 2\nd = other.helper\ndef helper(): pass\ne = [helper]\n");
  NameMentions mentions;
  mentions.add("helper");
  std::vector<syntax::TextRange> ranges;
  for (const syntax::Stmt* s : p.body())
    ranges.push_back(s->range);
  ranges.emplace_back(0, static_cast<uint32_t>(p.text.size()));  // every token
  ranges.emplace_back(static_cast<uint32_t>(p.text.size()), static_cast<uint32_t>(p.text.size()));  // none
  const std::vector<std::vector<size_t>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {1, 1, 3, 0, 5, 2, 4, 6}, {5, 0, 7, 1, 6}};
  for (const std::vector<size_t>& order : orders) {
    size_t cursor = 0;
    for (size_t k : order) {
      const syntax::TextRange range = ranges[k];
      EXPECT_EQ(mentions.mentioned_in(p.parsed.tokens, p.text, range, cursor),
                mentions.mentioned_in(p.parsed.tokens, p.text, range))
          << "range " << k;
    }
  }
  // The reads: `b = helper(a)` and `e = [helper]`; neither the attribute nor the name defined.
  EXPECT_TRUE(mentions.mentioned_in(p.parsed.tokens, p.text, ranges[1]));
  EXPECT_FALSE(mentions.mentioned_in(p.parsed.tokens, p.text, ranges[3]));
  EXPECT_FALSE(mentions.mentioned_in(p.parsed.tokens, p.text, ranges[4]));
  EXPECT_TRUE(mentions.mentioned_in(p.parsed.tokens, p.text, ranges[5]));
}

TEST(Tiering, BrokenStrands) {
  // Six statements; the binder of `x` at 2, its reader at 5.
  const Names reads = {"x"};
  const auto inputs = [&](size_t binder, size_t reader, bool reader_moves) {
    StrandInputs in;
    in.binders["x"] = {binder};
    in.member_starts[binder] = 100;
    if (reader_moves) in.member_starts[reader] = 500;
    in.statement_reads.emplace_back(reader, reads);
    return in;
  };
  const std::vector<size_t> identity = {0, 1, 2, 3, 4, 5};
  const std::vector<size_t> swapped = {0, 1, 5, 3, 4, 2};  // statement index → position
  struct Case {
    const char* name;
    StrandInputs in;
    const std::vector<size_t>* positions;
    std::unordered_set<uint32_t> expected;
  };
  const Case cases[] = {
      {"reader placed first: both starts", inputs(2, 5, true), &swapped, {100, 500}},
      {"reader not a member: the binder only", inputs(2, 5, false), &swapped, {100}},
      {"kept order: nothing", inputs(2, 5, true), &identity, {}},
      {"binder after its reader, moved first", inputs(5, 2, true), &swapped, {100, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(broken_strands(*c.positions, c.in), c.expected);
  }
  StrandInputs rebound;  // `x` bound at 1 (a member) and at 3; the member moved below
  rebound.binders["x"] = {1, 3};
  rebound.member_starts[1] = 10;
  EXPECT_EQ(broken_strands(std::vector<size_t>{0, 3, 2, 1}, rebound), (std::unordered_set<uint32_t>{10}));
  EXPECT_TRUE(broken_strands(identity, rebound).empty());
  StrandInputs pairs;
  pairs.member_starts = {{0, 7}, {3, 9}};
  pairs.ordered_pairs = {{0, 3}};
  EXPECT_EQ(broken_strands(std::vector<size_t>{3, 1, 2, 0}, pairs), (std::unordered_set<uint32_t>{7, 9}));
  EXPECT_TRUE(broken_strands(identity, pairs).empty());
}

TEST(Tiering, OrderedPairs) {
  struct Case {
    const char* name;
    std::string source;
    bool expected;
  };
  const Case cases[] = {
      {"dotted read of what the function reads", "def f():\n    registry.add(1)\nHANDLERS = registry.handlers\n", true},
      {"subscript read", "@registry\ndef f(): pass\nHANDLERS = registry['x']\n", true},
      {"annotated assignment", "def f(): registry\nHANDLERS: dict = registry.handlers\n", true},
      {"plain name read", "def f():\n    registry.add(1)\nHANDLERS = registry\n", false},
      {"TypeAlias annotation", "def f():\n    registry.add(1)\nHANDLERS: TypeAlias = registry.handlers\n", false},
      {"function after the assignment", "HANDLERS = registry.handlers\ndef f():\n    registry.add(1)\n", false},
      {"through a type alias", "type R = registry\ndef f(x: R): pass\nHANDLERS = registry.handlers\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.source);
    std::vector<IndexedStatement> run;
    std::unordered_map<size_t, uint32_t> member_starts;
    for (size_t i = 0; i < p.body().size(); ++i) {
      run.push_back({i, p.body()[i]});
      if (p.body()[i]->is<syntax::StmtFunctionDef>()) member_starts[i] = p.body()[i]->range.start;
    }
    const NamesByStart referenced = referenced_names(p.body(), false);
    std::vector<OrderedPair> pairs = build_ordered_pairs(run, member_starts, referenced, type_alias_reads(p.body()));
    EXPECT_EQ(!pairs.empty(), c.expected);
    if (c.expected) {
      ASSERT_EQ(pairs.size(), 1u);
      EXPECT_TRUE(p.body()[pairs[0].first]->is<syntax::StmtFunctionDef>());
      EXPECT_EQ(pairs[0].second, p.body().size() - 1);
    }
  }
}

}  // namespace
}  // namespace velin::primitives::tiering

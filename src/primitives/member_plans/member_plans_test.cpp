/*
 * Runs small Python sources through the planner and the sorter and compares the resulting order,
 * written as a line of labels, with the expected one. The helper `sorted` follows the whole path:
 * parse, collect the names read, find the cuts, build the plans run by run, then sweep until the
 * order settles. Further tests take single stages of that path, with plans written by hand where a
 * parsed source would not reach the state wanted. The last test leaves Python aside and checks the
 * three entry sorts against `std::stable_sort`.
 */
#include "primitives/member_plans/member_plans.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/member_plans/sort_class_graph.h"
#include "primitives/orderer/member_guards.h"
#include "source/testing/parsed_fixture.h"

namespace velin::primitives::member_plans {
namespace {

using namespace syntax;
using Parsed = source::testing::ParsedFixture;

// The name that stands for a statement in the expected strings. Statements that are neither
// definitions nor single-name assignments, such as `if c:` or `x += 1`, all show as "?". The view
// points into the parsed source, so it must not outlive the fixture.
std::string_view label(const Stmt& statement) {
  if (statement.is<StmtFunctionDef>()) return statement.as<StmtFunctionDef>().name.view();
  if (statement.is<StmtClassDef>()) return statement.as<StmtClassDef>().name.view();
  if (auto target = class_variable_target(statement)) return target->first;
  return "?";
}

// `order` maps a position to a statement index, so for the statements c, a, b the order {1, 2, 0}
// gives "a b c".
std::string labels(BodyStatements statements, std::span<const size_t> order) {
  std::string out;
  for (size_t s : order) {
    if (!out.empty()) out += " ";
    out += label(*statements[s]);
  }
  return out;
}

// The defaults group methods and sort definitions, so a case names only what it changes.
struct Settings {
  bool group_methods = true;
  bool sort_definitions = true;
  bool module_body = false;  // sort the module even when it ends with a class
  std::vector<std::string_view> pinned;  // labels of pinned statements
};

/// The body (the module's, or that of the module's last class), its plans over one section, and
/// the sweeps of `sort_class_graph` until the order settles; the new order as labels.
std::string sorted(const std::string& source, const Settings& settings = {}) {
  Parsed p(source);
  // The last statement chooses what is sorted, so the source needs at least one statement, and a
  // class under test has to come last.
  const Stmt& last = *p.body().back();
  const bool class_body = last.is<StmtClassDef>() && !settings.module_body;
  const List<Stmt*>* class_statements = class_body ? &last.as<StmtClassDef>().body : nullptr;
  BodyStatements statements = class_body ? BodyStatements(class_statements->items, class_statements->count)
                                         : BodyStatements(p.body().data(), p.body().size());
  // Enum classes are looked up in the module body even when a class body is sorted, because the
  // class and its imports stand there.
  orderer::EnumNames enums = orderer::is_enum_class(BodyStatements(p.body().data(), p.body().size()));
  const tiering::NamesByStart referenced = tiering::referenced_names(statements, false);
  const tiering::TypeAliasReads aliases = tiering::type_alias_reads(statements);
  const BodyNames names{referenced, referenced, aliases};
  PlanFlags flags{class_body, settings.group_methods,
                  class_body && orderer::keeps_member_order(last.as<StmtClassDef>(), enums), settings.sort_definitions};
  const std::vector<size_t> cuts = collect_cuts(statements);
  const RunBounds section{0, statements.size()};
  RunPlanner planner{statements, std::span(&section, 1), cuts, names, flags};
  // A run is planned once, before anything moves. The sweeps below change only `order`, so
  // statement indices in the plans stay valid throughout.
  std::vector<SectionRun> runs;
  while (std::optional<SectionRun> run = next_run_bounds(planner)) runs.push_back(std::move(*run));
  // `sort_class_graph` looks these starts up by binary search, so they must ascend. Walking the
  // statements in source order ensures that, whatever the order of the labels in the settings.
  std::vector<uint32_t> pinned;
  for (const Stmt* statement : statements) {
    for (std::string_view name : settings.pinned) {
      if (label(*statement) == name) pinned.push_back(statement->range.start);
    }
  }
  const uint32_t limit = class_body ? orderer::positional_field_limit(last.as<StmtClassDef>()) : 0;
  std::vector<size_t> order(statements.size());
  std::iota(order.begin(), order.end(), 0);
  // Stops after the first sweep that moves nothing; the number of statements bounds the sweeps in
  // case the order never settles.
  for (size_t sweep = 0; sweep < statements.size(); ++sweep) {
    const std::vector<size_t> before = order;
    for (const SectionRun& run : runs) sort_class_graph(run, order, statements, class_body, pinned, limit);
    if (order == before) break;
  }
  return labels(statements, order);
}

// Members trade only the positions that the movable members of their kind held before. With fields
// z and a around the class variable v, the field pass collects positions 0 and 2 and writes a and
// z back there, which gives "a v z". Pinning a in c, a, b works alike: c and b swap around it,
// giving "b a c".
TEST(MemberPlans, SortClassGraph) {
  struct Case {
    const char* name;
    // Module-level Python text. When it ends with a class, that class's body is what gets sorted,
    // unless `module_body` is set.
    std::string source;
    // Labels in their final order, separated by spaces, with "?" for a statement that has no
    // label.
    std::string expected;
    Settings settings = {};
  };
  // The key depends on the kind. Fields compare by tier, then flag, then name: z and b lack a
  // default and y and a have one, hence "b z a y". Methods put their group in the flag, hence
  // "__d__ c _b a". Module definitions compare the flag first, 0 for a class and 1 for a function,
  // hence "B a". The three `@deco` method cases differ in the decorator call: with `k=x` only z
  // keeps its place and c passes y, while with a positional `x` all the methods stay as written.
  const Case cases[] = {
      {"fields without a default first", "class C:\n    z: int\n    y: int = 1\n    a: int = 2\n    b: int\n",
       "b z a y"},
      {"positional fields stay", "@dataclass\nclass C:\n    z: int\n    y: int\n    _: KW_ONLY\n    b: int = 1\n    a: int = 2\n",
       "z y _ a b"},
      {"a class variable keeps its slot between fields", "class C:\n    z: int\n    v = 1\n    a: int\n", "a v z"},
      {"class variables sort among themselves", "class C:\n    z = 1\n    f: int\n    a: ClassVar[int] = 2\n", "a f z"},
      {"a dunder before a public method", "class C:\n    def b(self): pass\n    def __init__(self): pass\n", "__init__ b"},
      {"by name with grouping off", "class C:\n    def b(self): pass\n    def __init__(self): pass\n    def _p(self): pass\n",
       "__init__ _p b", Settings{.group_methods = false}},
      {"groups: dunder, property, private, public",
       "class C:\n    def a(self): pass\n    def _b(self): pass\n    @property\n    def c(self): pass\n    def __d__(self): pass\n",
       "__d__ c _b a"},
      {"nested classes by name", "class C:\n    class B: pass\n    class A: pass\n", "A B"},
      {"a decorated module def stays", "def c(): pass\n@deco\ndef b(): pass\ndef a(): pass\n", "a b c"},
      {"classes before functions", "def a(): pass\nclass B: pass\n", "B a", Settings{.module_body = true}},
      {"definitions off", "def b(): pass\ndef a(): pass\n", "b a", Settings{.sort_definitions = false}},
      {"a reader stays below what it reads", "class C:\n    b = 1\n    a = b + 1\n", "b a"},
      {"a reader of a def stays below it", "def b(): pass\ndef a():\n    return b()\nclass A: pass\n", "A b a", Settings{.module_body = true}},
      {"a reader above what it reads keeps that order", "class C:\n    a = b + 1\n    b = 1\n", "a b"},
      {"unpinned", "class C:\n    c = 1\n    a = 2\n    b = 3\n", "a b c"},
      {"a pinned start stays", "class C:\n    c = 1\n    a = 2\n    b = 3\n", "b a c", Settings{.pinned = {"a"}}},
      {"a pinned first start", "class C:\n    c = 1\n    b = 2\n    a = 3\n", "c a b", Settings{.pinned = {"c"}}},
      {"a cycle keeps every attribute", "class C:\n    b = a\n    a = b\n", "b a"},
      {"a shared name keeps the methods, attributes still sort",
       "class C:\n    y = 1\n    x = 2\n    @property\n    def v(self): pass\n    @v.setter\n    def v(self, n): pass\n"
       "    def a(self): pass\n",
       "x y v v a"},
      {"an enumeration with auto keeps its attributes", "class E(Enum):\n    B = auto()\n    A = auto()\n", "B A"},
      {"an enumeration with plain values keeps its attributes", "class E(Enum):\n    B = 2\n    A = 1\n", "B A"},
      {"a plain class sorts its attributes", "class C:\n    B = 2\n    A = 1\n", "A B"},
      {"a frozen methods plan", "class C:\n    b: int\n    a: int\n    @deco(x)\n    def z(self): pass\n    def y(self): pass\n",
       "a b z y"},
      {"keyword-only decorator calls do not freeze",
       "class C:\n    b: int\n    a: int\n    @deco(k=x)\n    def z(self): pass\n    def y(self): pass\n    def c(self): pass\n",
       "a b z c y"},
      {"positional decorator calls freeze",
       "class C:\n    b: int\n    a: int\n    @deco(x)\n    def z(self): pass\n    def y(self): pass\n    def c(self): pass\n",
       "a b z y c"},
      {"a later binding of the same name outside the plan",
       "class C:\n    x = 1\n    if c:\n        x = 2\n    a = 0\n", "x ? a"},
      {"an augmented assignment reads its target", "class C:\n    x = 1\n    x += 1\n    a = 0\n", "x ? a"},
      {"a cut class splits the runs", "from m import G\nclass C:\n    class B: pass\n    class Z(G[int]): pass\n    class A: pass\n",
       "B Z A"},
      {"a local generic base is no cut", "class C:\n    class G: pass\n    class Z(G[int]): pass\n    class A: pass\n",
       "A G Z"},
      // Defining these runs code: they keep their order, the others sort around them.
      {"values that call", "class C:\n    d = 1\n    b = next(it)\n    a = next(it)\n    c = 2\n", "c b a d"},
      {"defaults that call", "class C:\n    def b(self, x=next(it)): pass\n    def a(self, x=next(it)): pass\n", "b a"},
      {"decorators that call", "class C:\n    @reg('b')\n    def b(self): pass\n    @reg('a')\n    def a(self): pass\n",
       "b a"},
      {"a class body that calls", "class C:\n    class B:\n        x = next(it)\n    class A:\n        y = next(it)\n", "B A"},
      {"a class whose methods call later", "class C:\n    class B:\n        def f(self): return g()\n    class A: pass\n", "A B"},
  };
  // The trace names the case, since all of them fail at the same line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sorted(c.source, c.settings), c.expected);
  }
}

// Checks the way out of the retry loop in `PlanSorter::apply`. Each pass sorts b, a into a, b,
// which puts the reader of b above its binder and breaks the strand. With two positions in the
// plan, passes 0, 1 and 2 fail alike, then the snapshot is written back and the order is {0, 1}
// again.
TEST(MemberPlans, UnsettledPlanIsUndone) {
  // A strand whose starts name no member: holding them moves nothing, so every pass fails.
  Parsed p("class C:\n    b = 1\n    a = 2\n");
  const auto& body = p.body()[0]->as<StmtClassDef>().body;
  BodyStatements statements(body.items, body.count);
  MemberPlan plan;
  plan.start = 0;
  plan.end = 2;
  // Members are keyed by the start offset of their statement, which is how the sorter finds them;
  // a movable statement without an entry would fail its check. Tier and group are equal here, so
  // the name alone decides.
  plan.members.emplace(statements[0]->range.start, MemberEntry{0, false, MethodGroup::kDunder, "b"});
  plan.members.emplace(statements[1]->range.start, MemberEntry{0, false, MethodGroup::kDunder, "a"});
  static const std::vector<std::string_view> kReads = {"b"};
  // Statement 0 binds b and statement 1 reads it, so the strand holds only while 0 stands above 1.
  plan.strands.binders["b"] = {0};
  plan.strands.statement_reads.emplace_back(1, kReads);
  // These stand in for the real start offsets. The sorter adds the broken ones to its held set,
  // and since no statement starts there, the next pass collects the same two members.
  plan.strands.member_starts = {{0, 9998}, {1, 9999}};
  SectionRun run;
  run.attributes = plan;
  std::vector<size_t> order = {0, 1};
  sort_class_graph(run, order, statements, true, {}, 0);
  EXPECT_EQ(order, (std::vector<size_t>{0, 1}));
  // Without strands the first pass is accepted, which shows that the strand alone kept the order
  // above.
  run.attributes->strands = {};
  sort_class_graph(run, order, statements, true, {}, 0);
  EXPECT_EQ(order, (std::vector<size_t>{1, 0}));
}

// Bounds are half-open, and a cut statement becomes a run of its own. Section {0, 5} with a cut at
// 2 gives {0, 2}, {2, 3} and {3, 5}. Adjacent cuts, or a cut at either end, leave no empty run
// behind, and an empty section has no runs at all.
TEST(MemberPlans, RunBounds) {
  struct Case {
    const char* name;
    RunBounds section;
    // Statement indices in ascending order. They count from the start of the body, not of the
    // section, so in section {3, 6} only 4 of 1, 4 and 7 applies.
    std::vector<size_t> cuts;
    std::vector<RunBounds> expected;
  };
  const Case cases[] = {
      {"no cuts", {0, 4}, {}, {{0, 4}}},
      {"an empty section", {2, 2}, {2}, {}},
      {"a cut in the middle", {0, 5}, {2}, {{0, 2}, {2, 3}, {3, 5}}},
      {"two adjacent cuts", {0, 4}, {1, 2}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
      {"cuts at both ends", {0, 3}, {0, 2}, {{0, 1}, {1, 2}, {2, 3}}},
      {"cuts outside the section", {3, 6}, {1, 4, 7}, {{3, 4}, {4, 5}, {5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_run_bounds(c.section, c.cuts), c.expected);
  }
}

// A property decorator outweighs the name: `_x` under `@property` is a property, not private. It
// does not count beneath `@staticmethod`, and `@x.setter` is no property decorator, so both of
// those end up public.
TEST(MemberPlans, MethodGroupsAndTargets) {
  struct Case {
    const char* source;
    MethodGroup expected;
  };
  const Case cases[] = {
      {"def __init__(self): pass\n", MethodGroup::kDunder},
      {"def __(self): pass\n", MethodGroup::kDunder},
      {"def _x(self): pass\n", MethodGroup::kPrivate},
      {"def x(self): pass\n", MethodGroup::kPublic},
      {"@functools.cached_property\ndef x(self): pass\n", MethodGroup::kProperty},
      {"@property\ndef _x(self): pass\n", MethodGroup::kProperty},
      {"@staticmethod\n@property\ndef x(self): pass\n", MethodGroup::kPublic},
      {"@x.setter\ndef x(self, v): pass\n", MethodGroup::kPublic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parsed p(c.source);
    const auto& def = p.body()[0]->as<StmtFunctionDef>();
    EXPECT_EQ(method_group(def, true).first, c.expected);
    // With grouping off all the defs share one group. The flag is then equal for all methods, and
    // within a tier the name alone orders them.
    EXPECT_EQ(method_group(def, false).first, MethodGroup::kDunder);
    EXPECT_EQ(method_group(def, true).second, def.name.view());
  }
  // The second half of the pair separates class variables (true) from fields (false). An
  // unannotated name or a `ClassVar` annotation, dotted or without a value, gives true, and `b:
  // int` gives false. Chained targets and attribute targets have no single name, so they yield
  // nothing.
  Parsed targets("a = 1\nb: int = 2\nc: ClassVar[int] = 3\nd: typing.ClassVar\ne = f = 4\ng.h = 5\n");
  using Target = std::optional<std::pair<std::string_view, bool>>;
  const Target expected[] = {std::pair("a", true), std::pair("b", false), std::pair("c", true),
                             std::pair("d", true), std::nullopt, std::nullopt};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(class_variable_target(*targets.body()[i]), expected[i]) << i;
  }
}

// The two predicates look at the root of a call or subscript. The opaque one asks whether the root
// is something this body defines: `local()` and `K[int]` are not opaque, `G[int]` and `m.f()` are.
// The other asks whether the root is a plain or dotted name, which rules out `f()()` and a method
// of a string literal. The bare name `y` is neither call nor subscript, so both answer false.
TEST(MemberPlans, CallPredicates) {
  Parsed p("def local(): pass\nclass K: pass\nx = [G[int], local(), K[int], m.f(), f()(), 'a'.join(b), y]\n");
  // Holds `local` and `K`, the two definitions in the source; the assignment to x adds nothing
  // that the expected values depend on.
  const std::unordered_set<std::string_view> defined = definition_names(BodyStatements(p.body().data(), p.body().size()));
  const OpaqueBaseCall opaque(defined);
  const auto& items = p.body()[2]->as<StmtAssign>().value->as<ExprList>().elts;
  const bool opaque_expected[] = {true, false, false, true, true, true, false};
  const bool named_expected[] = {true, true, true, true, false, false, false};
  for (uint32_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(opaque(*items[i]), opaque_expected[i]) << i;
    EXPECT_EQ(named_call_root(*items[i]), named_expected[i]) << i;
  }
}

// A name defined twice drops the plan of its kind, while the other kinds keep theirs: the two defs
// named v remove the methods plan and the two classes named A remove the classes plan, yet y and x
// still form an attributes plan.
TEST(MemberPlans, PlansBuilt) {
  Parsed p(
      "class C:\n    y = 1\n    x = 2\n    def v(self): pass\n    def v(self, n): pass\n    class A: pass\n"
      "    class A: pass\n");
  const auto& body = p.body()[0]->as<StmtClassDef>().body;
  BodyStatements statements(body.items, body.count);
  const tiering::NamesByStart referenced = tiering::referenced_names(statements, false);
  const tiering::TypeAliasReads aliases;
  const BodyNames names{referenced, referenced, aliases};
  // The flags read, in order: class body, group methods, keep the member order, sort definitions.
  SectionRun run = plan_section_runs(statements, {0, statements.size()}, names, {true, true, false, true});
  ASSERT_TRUE(run.attributes.has_value());
  EXPECT_EQ(run.attributes->members.size(), 2u);
  EXPECT_FALSE(run.methods.has_value());  // two defs named v
  EXPECT_FALSE(run.classes.has_value());  // two classes named A
  EXPECT_FALSE(run.definitions.has_value());
  // Keeping the member order with definition sorting off leaves nothing to sort, so no plan of any
  // kind is made.
  SectionRun kept = plan_section_runs(statements, {0, statements.size()}, names, {true, true, true, false});
  EXPECT_FALSE(kept.attributes || kept.classes || kept.methods || kept.definitions);
  // Read as a module body, the two assignments are no definitions, so the plan has no members. It
  // still records what both statements read, because strands cover the statements of the run and
  // not just its members.
  SectionRun module = plan_section_runs(statements, {0, 2}, names, {false, true, false, true});
  ASSERT_TRUE(module.definitions.has_value());
  EXPECT_TRUE(module.definitions->members.empty());
  EXPECT_EQ(module.definitions->strands.statement_reads.size(), 2u);
}

TEST(MemberPlans, DeferredStrandsAddedLater) {
  // Plans built without strands and given them afterwards equal the plans built with them.
  Parsed p(
      "import m\nb = m.x\ndef g(): return b\ndef f(): return g()\nclass K(Base):\n    z = 1\n    y = z\n"
      "    def h(self): pass\n    def a(self): pass\nf.attr = 1\n");
  const BodyStatements module = p.body();
  const auto& class_body = p.body()[4]->as<StmtClassDef>().body;
  const BodyStatements members(class_body.items, class_body.count);
  // Both scopes are needed to reach all plan kinds: the module body yields definitions, the class
  // body attributes and methods.
  for (const auto& [statements, class_scope] : {std::pair(module, false), std::pair(members, true)}) {
    SCOPED_TRACE(class_scope);
    const tiering::NamesByStart referenced = tiering::referenced_names(statements, false);
    const tiering::TypeAliasReads aliases = tiering::type_alias_reads(statements);
    const BodyNames names{referenced, referenced, aliases};
    const PlanFlags flags{class_scope, true, false, true};
    PlanFlags deferred_flags = flags;
    deferred_flags.defer_strands = true;
    const RunBounds bounds{0, statements.size()};
    const SectionRun full = plan_section_runs(statements, bounds, names, flags);
    SectionRun deferred = plan_section_runs(statements, bounds, names, deferred_flags);
    // Returns the strands in a fixed order of plans, null where a plan is absent, so index k means
    // the same plan in both runs. The pointers lead into the run passed in and are valid only
    // while it keeps its plans.
    const auto strands_of = [](const SectionRun& run) {
      std::vector<const tiering::StrandInputs*> out;
      for (const auto* plan : {&run.attributes, &run.classes, &run.methods, &run.definitions}) {
        out.push_back(plan->has_value() ? &(*plan)->strands : nullptr);
      }
      return out;
    };
    // Checked before the strands are added; otherwise plans that ignored the deferral would pass
    // the comparison below.
    for (const tiering::StrandInputs* s : strands_of(deferred)) {
      if (s != nullptr) {
        EXPECT_TRUE(s->statement_reads.empty() && s->binders.empty() && s->member_starts.empty());
      }
    }
    add_strands(deferred, statements, names);
    const auto expected = strands_of(full);
    const auto got = strands_of(deferred);
    ASSERT_EQ(expected.size(), got.size());
    // Counts the plans really compared. If neither run had any plan, the loop would skip all four
    // and succeed without testing anything.
    size_t compared = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(expected[k] == nullptr, got[k] == nullptr) << k;
      if (expected[k] == nullptr) continue;
      ++compared;
      EXPECT_EQ(expected[k]->binders, got[k]->binders) << k;
      EXPECT_EQ(expected[k]->member_starts, got[k]->member_starts) << k;
      EXPECT_EQ(expected[k]->ordered_pairs, got[k]->ordered_pairs) << k;
      ASSERT_EQ(expected[k]->statement_reads.size(), got[k]->statement_reads.size()) << k;
      for (size_t r = 0; r < expected[k]->statement_reads.size(); ++r) {
        EXPECT_EQ(expected[k]->statement_reads[r].first, got[k]->statement_reads[r].first);
        // Compared element by element, so it does not matter where each plan keeps its reads.
        EXPECT_TRUE(std::ranges::equal(expected[k]->statement_reads[r].second, got[k]->statement_reads[r].second));
      }
    }
    EXPECT_GT(compared, 0u);
  }
}

}  // namespace
}  // namespace velin::primitives::member_plans

namespace velin::primitives::member_plans {
namespace {

// The entry sorts against a plain stable sort by their documented keys, on lists long enough for
// the sorts to work on flat keys: names that share their first sixteen bytes or more, names that
// are prefixes of others, names with bytes past 0x7f, repeated names (the order written must
// stay) and several tiers, flags and groups. The tiers are small, or so large that the keys of
// some sorts take every bit of a word or do not fit in one.
struct EntrySortCase {
  const char* label;
  void (*sort)(std::vector<SortEntry>&);
  // The reference order. It must leave out whatever the sort ignores: `tier_name` skips flag and
  // group, so entries that differ only in those count as equal and must keep their written order.
  bool (*less)(const SortEntry&, const SortEntry&);
};

const EntrySortCase kEntrySortCases[] = {
    {"definitions", &sort_definition_entries,
     [](const SortEntry& a, const SortEntry& b) {
       return std::tie(a.flag, a.tier, a.group, a.name) < std::tie(b.flag, b.tier, b.group, b.name);
     }},
    {"tier_name", &sort_tier_name_entries,
     [](const SortEntry& a, const SortEntry& b) {
       return std::tie(a.tier, a.name) < std::tie(b.tier, b.name);
     }},
    {"tier_flag_name", &sort_tier_flag_name_entries,
     [](const SortEntry& a, const SortEntry& b) {
       return std::tie(a.tier, a.flag, a.name) < std::tie(b.tier, b.flag, b.name);
     }},
};

TEST(SortEntries, LongListsSortAsAStableSortByTheirKeys) {
  // "a_long_shared_pr" is exactly sixteen bytes, so it and the longer names that begin with it tie
  // on the prefix words and need the full comparison. "a_long_shared_p" is one byte shorter and is
  // padded with zero. The two "sixteen_bytes" names differ only in the last byte that the prefix
  // holds.
  const std::vector<std::string> names = {"a",
                                          "ab",
                                          "abc",
                                          "b",
                                          "method_1",
                                          "method_10",
                                          "method_2",
                                          "method_9",
                                          "_private",
                                          "__dunder__",
                                          "a_long_shared_prefix_one",
                                          "a_long_shared_prefix_two",
                                          "a_long_shared_prefix_",
                                          "a_long_shared_prefix",
                                          "a_long_shared_pr",
                                          "a_long_shared_p",
                                          "\xc3\xa9t\xc3\xa9",
                                          "Zed",
                                          "zed",
                                          "sixteen_bytes_ab",
                                          "sixteen_bytes_aa"};
  for (const EntrySortCase& c : kEntrySortCases) {
    // The largest tier is `least_tier` + 2, so the last base just reaches UINT64_MAX without
    // wrapping. From 1 << 62 a tier takes 63 bits: with a one-bit flag that fills a word exactly,
    // while adding the group as well overflows it and sends `definitions` to the unpacked keys.
    // From the last base a tier takes all 64 bits, so only `tier_name` still packs.
    for (const uint64_t least_tier : {uint64_t{0}, uint64_t{1} << 62, UINT64_MAX - 2}) {
      // Lists of up to 64 entries are sorted in place, so 64 and 65 sit on either side of the
      // switch to flat keys. With 21 names and 3 tiers there are 63 different `tier_name` keys, so
      // 65 entries are sure to contain a tie.
      for (const size_t size : {size_t{2}, size_t{64}, size_t{65}, size_t{300}}) {
        std::vector<SortEntry> entries;
        // The fixed seed is set anew for each list, so a failure repeats exactly and a shorter
        // list is the beginning of a longer one.
        uint32_t state = 12345;
        const auto next = [&] {
          state = state * 1103515245u + 12345u;
          // The low bits of such a generator repeat after short periods, so the draw comes from
          // the upper half of the word.
          return (state >> 16) & 0x7fffu;
        };
        for (size_t i = 0; i < size; ++i) {
          // Braced initializers are evaluated left to right, which fixes which draw becomes tier,
          // flag, group and name. The last value is the entry's original place.
          entries.push_back(SortEntry{least_tier + next() % 3, static_cast<uint8_t>(next() % 2),
                                      static_cast<uint8_t>(next() % 3), names[next() % names.size()], i});
        }
        std::vector<SortEntry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(), c.less);
        c.sort(entries);
        // Comparing the original places instead of the keys makes stability visible: two entries
        // with equal keys that changed places would otherwise look the same.
        std::vector<size_t> got_order;
        std::vector<size_t> expected_order;
        for (const SortEntry& e : entries)
          got_order.push_back(e.statement);
        for (const SortEntry& e : expected)
          expected_order.push_back(e.statement);
        EXPECT_EQ(got_order, expected_order)
            << c.label << ", " << size << " entries, tiers from " << least_tier;
      }
    }
  }
}

}  // namespace
}  // namespace velin::primitives::member_plans

#include "rules/band_constants/band_constants.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/imports/runs.h"
#include "primitives/orderer/blocks.h"
#include "primitives/sections/sections.h"
#include "rule_primitives/import_pruning/forecast_seams.h"
#include "rule_primitives/reserve/reservations.h"
#include "rules/band_constants/analysis.h"
#include "rules/band_constants/forecasts.h"
#include "rules/band_constants/plan.h"
#include "source/context_queries.h"
#include "source/forecasters.h"
#include "source/source_context.h"

namespace velin::rules::band_constants {
namespace {

source::SourceContext parsed(std::string text) {
  auto ctx = source::parse_source(std::move(text), "case.py", source::SourceKind::kPython, {});
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

BandConstantsSettings defaults() {
  return {.code_width = 88, .group_imports = true, .group_subcategories = true, .max_tiers = 2};
}

std::optional<BandAnalysis> analyse(const source::SourceContext& ctx, const BandConstantsSettings& settings = defaults(),
                                    bool skip_annotations = false) {
  const source::Statements body = source::top_level_statements(ctx);
  const std::vector<Block> blocks = primitives::orderer::split_blocks(ctx, body, 0);
  return analyse_band_members(ctx, body, blocks, settings, skip_annotations);
}

// The statement index of the first statement whose text starts with `head`.
size_t index_of(const source::SourceContext& ctx, std::string_view head) {
  const source::Statements body = source::top_level_statements(ctx);
  for (size_t i = 0; i < body.size(); ++i) {
    if (ctx.text().substr(body[i]->range.start).starts_with(head)) return i;
  }
  ADD_FAILURE() << "no statement " << head;
  return 0;
}

struct KindCase {
  std::string_view source;
  std::string_view statement;
  std::optional<BandKind> kind;  // none: no part (pinned or held)
  bool pinned = false;
};

TEST(BandAnalysis, KindsAndPins) {
  const KindCase cases[] = {
      {"import os\nX = 1\n", "X", BandKind::kBeforeDefinitions},
      {"Z = compute()\nW = Z * 2\n", "Z", std::nullopt, true},
      {"Z = compute()\nW = Z * 2\n", "W", std::nullopt, true},
      {"class Base:\n    pass\nB = Base\nC = B\n", "B", BandKind::kAfterDefinitions},
      {"class Base:\n    pass\nB = Base\nC = B\n", "C", BandKind::kAfterDefinitions},
      {"X = list\ndef list():\n    pass\n", "X", std::nullopt, true},
      {"x = 1\nx += 1\n", "x =", std::nullopt, true},
      {"X = 1\nX = 2\n", "X = 1", std::nullopt, true},
      {"X = 1\nX = 2\n", "X = 2", std::nullopt, true},
      {"import registry\ndef f():\n    return registry\nHANDLERS = registry.handlers\n", "HANDLERS", std::nullopt,
       true},
      {"import os\nX = 1  # noqa: E402\n", "X", std::nullopt},
      {"# fmt: off\nX = 1\n# fmt: on\n", "X", std::nullopt},
      {"D = {  # velin: keep\n    'b': 1,\n}\n", "D", std::nullopt},
      {"def f():\n    pass\n", "def", BandKind::kDefinition},
      {"import os\n", "import", BandKind::kImport},
  };
  for (const KindCase& c : cases) {
    const source::SourceContext ctx = parsed(std::string(c.source));
    const std::optional<BandAnalysis> analysis = analyse(ctx);
    ASSERT_TRUE(analysis) << c.source;
    const size_t i = index_of(ctx, c.statement);
    EXPECT_EQ(analysis->kinds[i], c.kind) << c.source << " / " << c.statement;
    EXPECT_EQ(analysis->spacing_members[i], c.pinned) << c.source << " / " << c.statement;
  }
}

TEST(BandAnalysis, TiersAndConstraints) {
  const source::SourceContext ctx = parsed("import os\nX = 1\nY = X + 1\n");
  const std::optional<BandAnalysis> analysis = analyse(ctx);
  ASSERT_TRUE(analysis);
  EXPECT_EQ(analysis->sort_keys[1]->tier, 0u);
  EXPECT_EQ(analysis->sort_keys[2]->tier, 1u);
  EXPECT_EQ(analysis->kinds[2], BandKind::kBeforeDefinitions);
  ASSERT_EQ(analysis->order_constraints.size(), 1u);
  EXPECT_EQ(analysis->order_constraints[0], (OrderConstraint{2, 1, false}));

  const source::SourceContext cycle = parsed("A = B\nB = A\n");
  EXPECT_FALSE(analyse(cycle));
}

TEST(BandAnalysis, DeferredAnnotationsMakeNoDependency) {
  const source::SourceContext ctx = parsed("Foo = int\nX: Foo = 1\n");
  const std::optional<BandAnalysis> eager = analyse(ctx, defaults(), false);
  const std::optional<BandAnalysis> deferred = analyse(ctx, defaults(), true);
  ASSERT_TRUE(eager && deferred);
  EXPECT_EQ(eager->sort_keys[1]->tier, 1u);
  EXPECT_EQ(deferred->sort_keys[1]->tier, 0u);
}

TEST(BandAnalysis, Subcategories) {
  const source::SourceContext ctx = parsed(
      "type Alias = int | str\nMAX_SIZE = 10\nVector = list[float]\ndefault_name = \"x\"\ncounter: int\n");
  const std::optional<BandAnalysis> analysis = analyse(ctx);
  ASSERT_TRUE(analysis);
  const BandCategory expected[] = {BandCategory::kTypeLike, BandCategory::kConstant, BandCategory::kTypeLike,
                                   BandCategory::kVariable, BandCategory::kVariable};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(analysis->sort_keys[i]->category, expected[i]) << i;
}

TEST(BandAnalysis, DetachedCommentMovesUp) {
  const source::SourceContext one = parsed("CONFIG = 1\n# about\n\nOTHER = 2\n");
  const std::optional<BandAnalysis> a = analyse(one);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->comment_moves.size(), 1u);
  EXPECT_EQ(a->comment_moves[0].from, 1u);
  EXPECT_EQ(a->comment_moves[0].to, 0u);
  EXPECT_TRUE(a->comment_moves[0].fits);

  const source::SourceContext two = parsed("CONFIG = 1\n# about\n# more\n\nOTHER = 2\n");
  const std::optional<BandAnalysis> b = analyse(two);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->comment_moves.size(), 1u);
  EXPECT_FALSE(b->comment_moves[0].fits);

  BandConstantsSettings narrow = defaults();
  narrow.code_width = 18;
  const std::optional<BandAnalysis> c = analyse(one, narrow);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->comment_moves[0].fits);  // "CONFIG = 1  # about" would end at column 19
}

TEST(BandAnalysis, DetachedCommentAboveAStatementThatTakesNoPart) {
  // (source, moves expected): a comment detached from a statement that takes no part still moves
  // up to a member above it; above a statement after one that takes no part either, it stays.
  struct Case {
    std::string_view source;
    size_t moves;
  };
  const Case cases[] = {
      {"CONFIG = 1\n# about\n\nprint(CONFIG)\n", 1},
      {"print(1)\n# about\n\nprint(2)\nCONFIG = 1\n", 0},
      {"import os\n# about\n\nos.sep\n", 1},
  };
  for (const Case& c : cases) {
    const source::SourceContext ctx = parsed(std::string(c.source));
    const std::optional<BandAnalysis> a = analyse(ctx);
    ASSERT_TRUE(a) << c.source;
    ASSERT_EQ(a->comment_moves.size(), c.moves) << c.source;
    if (c.moves == 1) {
      EXPECT_EQ(a->comment_moves[0].from, 1u) << c.source;
      EXPECT_EQ(a->comment_moves[0].to, 0u) << c.source;
    }
  }
}

BandOrdering sorted(const source::SourceContext& ctx, const BandConstantsSettings& settings) {
  const source::Statements body = source::top_level_statements(ctx);
  const std::vector<Block> blocks = primitives::orderer::split_blocks(ctx, body, 0);
  std::optional<BandAnalysis> analysis = analyse_band_members(ctx, body, blocks, settings, false);
  EXPECT_TRUE(analysis);
  BandOrdering ordering;
  order_band_members(ordering, *analysis, body, primitives::sections::split_sections(ctx, blocks), settings,
                     primitives::orderer::identity_order(body.size()));
  return ordering;
}

TEST(BandSort, AnchorIsFirstOfSmallestGroupInLeadingStretch) {
  const source::SourceContext ctx = parsed("from requests import get\nimport os\nimport sys\nx()\ny()\n");
  const BandOrdering ordering = sorted(ctx, defaults());
  ASSERT_EQ(ordering.import_records.size(), 1u);
  EXPECT_EQ(ordering.import_records[0].anchor, 1u);
  EXPECT_EQ(ordering.import_records[0].first, 1u);
  EXPECT_EQ(ordering.order, (BlockOrder{1, 2, 0, 3, 4}));
}

// Imports after code run where they stand (the module may need what the code before them did):
// they keep their place and take no part in a band.
TEST(BandSort, ImportsAfterCodeStay) {
  const source::SourceContext ctx = parsed("x()\ny()\nz()\nw()\nfrom requests import get\nimport os\nimport sys\n");
  const BandOrdering ordering = sorted(ctx, defaults());
  EXPECT_TRUE(ordering.import_records.empty());
  EXPECT_EQ(ordering.order, (BlockOrder{0, 1, 2, 3, 4, 5, 6}));
}

TEST(BandSort, WithoutGroupingPlainImportsFirstByName) {
  BandConstantsSettings settings = defaults();
  settings.group_imports = false;
  const source::SourceContext ctx = parsed("import os\nfrom . import x\nimport a\n");
  EXPECT_EQ(sorted(ctx, settings).order, (BlockOrder{2, 0, 1}));
}

TEST(BandSort, BrokenConstraintKeepsSourceOrder) {
  // B reads a class, so it sorts below the definitions, yet Child needs B above it.
  const source::SourceContext ctx = parsed("class Base:\n    pass\nB = Base\nclass Child(B):\n    pass\n");
  const BandOrdering ordering = sorted(ctx, defaults());
  EXPECT_EQ(ordering.order, (BlockOrder{0, 1, 2}));
  EXPECT_TRUE(ordering.head_pairs.empty());
}

TEST(BandSort, SortedBandGivesNoHeadPairs) {
  const source::SourceContext ctx = parsed("import os\nimport sys\nA = 1\nB = 2\n");
  const BandOrdering ordering = sorted(ctx, defaults());
  EXPECT_EQ(ordering.order, (BlockOrder{0, 1, 2, 3}));
  EXPECT_TRUE(ordering.head_pairs.empty());
}

TEST(PlanBands, OrderAndImportRecords) {
  // An import after a value stays where it runs.
  const source::SourceContext late = parsed("# head\nimport sys\nX = 1\nimport os\n");
  const std::optional<BandForecast> kept = plan_bands(defaults(), late, source::top_level_statements(late), 0, false);
  EXPECT_TRUE(!kept || kept->order == (BlockOrder{0, 1, 2}));

  // A comment above the first import travels with it, and that import stays first.
  const source::SourceContext headed = parsed("# head\nimport sys\nimport os\nX = 1\n");
  const std::optional<BandForecast> pinned = plan_bands(defaults(), headed, source::top_level_statements(headed), 0, false);
  EXPECT_TRUE(!pinned || pinned->order == (BlockOrder{0, 1, 2}));

  const source::SourceContext ctx = parsed("import sys\nimport os\nX = 1\n");
  const source::Statements body = source::top_level_statements(ctx);
  const std::optional<BandForecast> forecast = plan_bands(defaults(), ctx, body, 0, false);
  ASSERT_TRUE(forecast);
  EXPECT_EQ(forecast->order, (BlockOrder{1, 0, 2}));
  ASSERT_EQ(forecast->import_records.size(), 1u);
  EXPECT_EQ(forecast->import_records[0], (ImportBandRecord{{0, 1}, 0, 1}));
  EXPECT_TRUE(forecast->comment_moves.empty());

  const source::SourceContext shared = parsed("a = 1; b = 2\n");
  EXPECT_FALSE(plan_bands(defaults(), shared, source::top_level_statements(shared), 0, false));
}

// A band is sorted unless a member would move past another whose bindings it meets where it
// runs: a definition reads what defining it evaluates, never what its function bodies read when
// called; an import keeps its place below a definition whose body uses it (a late import).
TEST(PlanBands, SwapGuardReadsWhatRunsAtDefinition) {
  struct Case {
    std::string_view name;
    std::string_view source;
    bool sorted;
  };
  const Case cases[] = {
      {"function body", "import os\ndef f():\n    return X\nX = 1\n", true},
      {"method body", "import os\nclass C:\n    def m(self):\n        return X\nX = 1\n", true},
      {"lambda body in a default", "import os\ndef f(g=lambda: X):\n    pass\nX = 1\n", true},
      {"nested function body", "import os\ndef f():\n    def g(a=X):\n        pass\nX = 1\n", true},
      {"decorator", "import os\n@os.fspath(X)\ndef f():\n    pass\nX = 1\n", false},
      {"default", "import os\ndef f(a=X):\n    pass\nX = 1\n", false},
      {"parameter annotation", "import os\ndef f(a: X):\n    pass\nX = int\n", false},
      {"return annotation", "import os\ndef f() -> X:\n    pass\nX = int\n", false},
      {"base class", "import os\nclass C(X):\n    pass\nX = object\n", false},
      {"class keyword", "import os\nclass C(metaclass=X):\n    pass\nX = type\n", false},
      {"class body", "import os\nclass C:\n    y = X\nX = 1\n", false},
      {"class body rebinding", "import os\nclass C:\n    X += 1\nX = 1\n", false},
      {"method default in a class body", "import os\nclass C:\n    def m(self, a=X):\n        pass\nX = 1\n",
       false},
      {"late import", "import os\ndef f():\n    return sys.argv\nimport sys\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parsed(std::string(c.source));
    const source::Statements body = source::top_level_statements(ctx);
    const std::optional<BandForecast> forecast = plan_bands(defaults(), ctx, body, 0, false);
    ASSERT_TRUE(forecast);
    EXPECT_EQ(forecast->order, c.sorted ? (BlockOrder{0, 2, 1}) : (BlockOrder{0, 1, 2}));
  }
}

// The analysis `sort_band_members` reads for `kinds`: a value sorts by its name at tier 0.
BandAnalysis analysis_of(source::Statements statements, std::span<const BandKind> kinds) {
  BandAnalysis analysis;
  const size_t n = statements.size();
  analysis.spacing_members.assign(n, false);
  analysis.separated_members.assign(n, false);
  analysis.leading_comment_spans.assign(n, std::nullopt);
  analysis.sort_keys.assign(n, std::nullopt);
  analysis.local_imports.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    analysis.kinds.push_back(kinds[i]);
    if (kinds[i] == BandKind::kBeforeDefinitions || kinds[i] == BandKind::kAfterDefinitions) {
      const auto& assign = statements[i]->as<syntax::StmtAssign>();
      analysis.sort_keys[i] =
          BandSortKey{0, BandCategory::kConstant, assign.targets[0]->as<syntax::ExprName>().id.view()};
    }
  }
  return analysis;
}

// The order `sort_band_members` gives one run of every statement of `source`.
BlockOrder sorted_run(std::string_view source, std::span<const BandKind> kinds, FootprintMemos memos = {}) {
  const source::SourceContext ctx = parsed(std::string(source));
  const source::Statements statements = source::top_level_statements(ctx);
  const BandAnalysis analysis = analysis_of(statements, kinds);
  std::vector<size_t> pending(statements.size());
  for (size_t i = 0; i < pending.size(); ++i)
    pending[i] = i;
  BandOrdering ordering;
  memos.text = ctx.text();
  sort_band_members(analysis, statements, defaults(), pending, ordering, memos);
  return ordering.order;
}

// A definition's body reads matter only beside an import the sorted order swaps it with: the
// body is read for such a definition alone, whichever other members move.
TEST(SortBandMembers, BodyReadsCountOnlyBesideASwappedImport) {
  constexpr BandKind kDef = BandKind::kDefinition;
  constexpr BandKind kImport = BandKind::kImport;
  constexpr BandKind kValue = BandKind::kBeforeDefinitions;
  struct Case {
    std::string_view name;
    std::string_view source;
    std::vector<BandKind> kinds;
    BlockOrder order;
  };
  const Case cases[] = {
      {"import below a definition reading it",
       "def f():\n    return sys.argv\nimport sys\n",
       {kDef, kImport},
       {0, 1}},
      {"import below a definition reading something else",
       "def f():\n    return os.sep\nimport sys\n",
       {kDef, kImport},
       {1, 0}},
      {"import below a class whose method reads it",
       "class C:\n    def m(self):\n        return sys.argv\nimport sys\n",
       {kDef, kImport},
       {0, 1}},
      {"import below two definitions, the first reading it",
       "def f():\n    return sys.argv\ndef g():\n    pass\nimport sys\n",
       {kDef, kDef, kImport},
       {0, 1, 2}},
      {"import below two definitions, the second reading it",
       "def f():\n    pass\ndef g():\n    return sys.argv\nimport sys\n",
       {kDef, kDef, kImport},
       {0, 1, 2}},
      {"import above a definition reading it, a value below",
       "import sys\ndef f():\n    return sys.argv\nX = 1\n",
       {kImport, kDef, kValue},
       {0, 2, 1}},
      {"value and import below a definition reading the import",
       "def f():\n    return sys.argv\nX = 1\nimport sys\n",
       {kDef, kValue, kImport},
       {0, 1, 2}},
      {"value and import below a definition reading neither",
       "def f():\n    return 1\nX = 1\nimport sys\n",
       {kDef, kValue, kImport},
       {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sorted_run(c.source, c.kinds), c.order);
    // The same with footprints kept for the next model.
    FootprintMemo kept;
    EXPECT_EQ(sorted_run(c.source, c.kinds, {.next = &kept}), c.order);
  }
}

// A definition's footprint kept without its body reads (no import swapped with it) never stands
// in for one that needs them: in the next model an import swaps with `f`, whose body reads it,
// and `f`'s text is unchanged.
TEST(SortBandMembers, KeptFootprintsWithoutBodyReadsServeOnlyTheirOwnKind) {
  const std::string before = "def f():\n    return sys.argv\nX = 1\n";
  const std::string after = "def f():\n    return sys.argv\nimport sys\n";
  const BandKind value_kinds[] = {BandKind::kDefinition, BandKind::kBeforeDefinitions};
  const BandKind import_kinds[] = {BandKind::kDefinition, BandKind::kImport};
  FootprintMemo first;
  ASSERT_EQ(sorted_run(before, value_kinds, {.next = &first}), (BlockOrder{1, 0}));
  ASSERT_FALSE(first.entries.empty());
  const auto same_as_before = [&](uint32_t start, std::string_view bytes) {
    return before.compare(start, bytes.size(), bytes) == 0;
  };
  FootprintMemo second;
  EXPECT_EQ(sorted_run(after, import_kinds,
                       {.previous = &first, .next = &second, .previous_holds = same_as_before}),
            (BlockOrder{0, 1}));
  // Kept with its body reads, it serves the model after that.
  FootprintMemo third;
  EXPECT_EQ(sorted_run(after, import_kinds,
                       {.previous = &second, .next = &third, .previous_holds = same_as_before}),
            (BlockOrder{0, 1}));
}

TEST(ImportForecast, TheDropsSeamAnswersWithTheBandPlan) {
  source::SourceContext ctx = parsed("import sys\nimport os\nX = 1\n");
  EXPECT_FALSE(
      primitives::imports::forecast_band_plan(defaults(), ctx, source::top_level_statements(ctx), false));
  source::Forecasters table;
  add_forecasters(table);
  ctx.set_forecasters(table);
  const source::Statements body = source::top_level_statements(ctx);
  const std::optional<primitives::imports::BandForecast> forecast =
      primitives::imports::forecast_band_plan(defaults(), ctx, body, false);
  ASSERT_TRUE(forecast);
  EXPECT_EQ(forecast->order, (std::vector<size_t>{1, 0, 2}));
  ASSERT_EQ(forecast->import_runs.size(), 1u);
  EXPECT_EQ(forecast->import_runs[0].imports, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(forecast->import_runs[0].anchor, 0u);
  EXPECT_EQ(forecast->import_runs[0].first, 1u);

  source::SourceContext shared = parsed("import os; import sys\n");
  shared.set_forecasters(table);
  EXPECT_FALSE(primitives::imports::forecast_band_plan(defaults(), shared, source::top_level_statements(shared), false));
}

TEST(PlannedBandRanges, EntryOnlyWhereOrderOrAdjacencyChanges) {
  const BandConstantsSettings settings = defaults();
  const source::SourceContext kept = parsed("import os\nimport sys\n\nA = 1\n");
  PlannedRanges none;
  planned_band_ranges(BandContext{settings, kept, false}, source::top_level_statements(kept), 0, none);
  EXPECT_TRUE(none.empty());

  // The import after `X = 1` stays where it runs; the suite's members are sorted.
  const source::SourceContext late = parsed("import os\nX = 1\nimport sys\nif X:\n    B = 1\n    A = 2\n");
  PlannedRanges suite_only;
  planned_band_ranges(BandContext{settings, late, false}, source::top_level_statements(late), 0, suite_only);
  EXPECT_EQ(suite_only.size(), 1u);

  const source::SourceContext moved = parsed("import sys\nimport os\nX = 1\nif X:\n    B = 1\n    A = 2\n");
  PlannedRanges some;
  planned_band_ranges(BandContext{settings, moved, false}, source::top_level_statements(moved), 0, some);
  ASSERT_EQ(some.size(), 2u);
  const auto& top = some.at(0);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0], (std::pair<size_t, bool>{1, false}));
  EXPECT_EQ(top[1], (std::pair<size_t, bool>{0, true}));
  EXPECT_EQ(top[2], (std::pair<size_t, bool>{2, false}));
  const auto& suite = some.at(static_cast<uint32_t>(moved.text().find("B = 1")));
  EXPECT_EQ(suite, (std::vector<std::pair<size_t, bool>>{{1, false}, {0, true}}));
}

// For the "columns" analysis only a sequence where two statements may join a run is planned: the
// imports above `X = 1` move, yet the module (one assignment) gets no entry; the suite does.
TEST(PlannedBandRanges, RunsOnlyPlansSequencesThatMayHoldARun) {
  const BandConstantsSettings settings = defaults();
  struct Case {
    const char* name;
    const char* text;
    bool top_level_entry;
  };
  const Case cases[] = {
      {"one assignment at the top", "import sys\nimport os\nX = 1\nif X:\n    B = 1\n    A = 2\n", false},
      {"two assignments at the top",
       "import sys\nimport os\nX = 1\nY: int = 2\nif X:\n    B = 1\n    A = 2\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext ctx = parsed(c.text);
    PlannedRanges every;
    planned_band_ranges(BandContext{settings, ctx, false}, source::top_level_statements(ctx), 0, every);
    EXPECT_EQ(every.size(), 2u);
    PlannedRanges runs;
    planned_band_ranges(BandContext{.settings = settings, .source = ctx, .runs_only = true},
                        source::top_level_statements(ctx), 0, runs);
    EXPECT_EQ(runs.contains(0), c.top_level_entry);
    const auto suite = static_cast<uint32_t>(ctx.text().find("B = 1"));
    ASSERT_TRUE(runs.contains(suite));
    EXPECT_EQ(runs.at(suite), every.at(suite));
    if (c.top_level_entry) {
      EXPECT_EQ(runs.at(0), every.at(0));
    }
  }
}

TEST(PlannedBandRanges, SuitesWithoutMembersOrOfOneStatement) {
  const BandConstantsSettings settings = defaults();
  // The calls take no part and keep their order, and the comment below `f()`, which travels with
  // its block, keeps `g()` off the line right after `f()` as in the source: the suite gets no
  // entry. The one statement of the `for` gets none, and the suite inside it is planned all the
  // same.
  const source::SourceContext ctx = parsed(
      "if x:\n"
      "    f()\n"
      "        # about f\n"
      "    g()\n"
      "for y in z:\n"
      "    if w:\n"
      "        B = 1\n"
      "        A = 2\n");
  PlannedRanges out;
  planned_band_ranges(BandContext{settings, ctx, false}, source::top_level_statements(ctx), 0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.at(static_cast<uint32_t>(ctx.text().find("B = 1"))),
            (std::vector<std::pair<size_t, bool>>{{1, false}, {0, true}}));
}

// A statement after a trailing comment continued on comment lines stands below those lines, not on
// the line after the statement the comment belongs to; as the first of a sorted run it is
// planned apart from the previous row (align-equals would not join the two).
TEST(PlannedBandRanges, ContinuedTrailingCommentSeparatesTheNextRow) {
  const BandConstantsSettings settings = defaults();
  const source::SourceContext ctx = parsed(
      "import os\n"
      "\n"
      "B = 2  # note\n"
      "       # more\n"
      "A = 1\n"
      "C = 3\n");
  PlannedRanges out;
  planned_band_ranges(BandContext{settings, ctx, false}, source::top_level_statements(ctx), 0, out);
  ASSERT_EQ(out.size(), 1u);
  // `A = 1` moves above `B = 2`; `C = 3` then follows the comment lines of `B = 2`.
  EXPECT_EQ(out.begin()->second,
            (std::vector<std::pair<size_t, bool>>{{0, false}, {2, false}, {1, true}, {3, false}}));
}

// Footprints kept across models are taken only for equal text: here `f`'s default reads `C`, then
// `B` (same length, same ends), and only the second read stops `B = 1` from moving above `f`.
TEST(PlannedBandRanges, KeptFootprintsMatchTheirWholeText) {
  const BandConstantsSettings settings = defaults();
  const std::string pad = "    x = \"" + std::string(64, '.') + "\"\n";
  const auto text_with = [&](std::string_view read) {
    return "import os\n\n\ndef f(a=" + std::string(read) + "):\n" + pad + "    return a\n" + pad + "\n\nB = 1\n";
  };
  const source::SourceContext before = parsed(text_with("C"));
  const source::SourceContext after = parsed(text_with("B"));
  // The kept footprints place their statements in the text of the model they were taken on.
  const auto plan = [&](const source::SourceContext& ctx, FootprintMemos memos,
                        const source::SourceContext* previous = nullptr) {
    memos.text = ctx.text();
    if (previous != nullptr) {
      memos.previous_holds = [previous](uint32_t start, std::string_view bytes) {
        return previous->text().substr(start, bytes.size()) == bytes;
      };
    }
    PlannedRanges out;
    planned_band_ranges(BandContext{settings, ctx, false, memos}, source::top_level_statements(ctx), 0, out);
    return out;
  };
  FootprintMemo first;
  const PlannedRanges moved = plan(before, {.next = &first});
  ASSERT_EQ(moved.size(), 1u);  // `B = 1` goes above `f`
  ASSERT_FALSE(first.entries.empty());

  FootprintMemo second;
  const PlannedRanges carried = plan(after, {.previous = &first, .next = &second}, &before);
  EXPECT_EQ(carried, plan(after, {}));
  EXPECT_TRUE(carried.empty());  // defining `f` reads `B`: the two stay

  // Unchanged text takes the kept footprints, and keeps them for the next model.
  FootprintMemo third;
  EXPECT_EQ(plan(before, {.previous = &first, .next = &third}, &before), moved);
  for (const auto& [key, kept] : third.entries) EXPECT_EQ(first.entries.at(key).footprint, kept.footprint);
}

// What a layout says of its statement apart from where it stands: its block and comment span
// against its start, its flags.
auto relative(const StatementLayout& l) {
  const auto from = [&](uint32_t offset) { return static_cast<int64_t>(offset) - l.range.start; };
  return std::make_tuple(from(l.line), from(l.block.start), from(l.block.end), l.range.length(),
                         l.comments.span ? from(l.comments.span->start) : 0, l.comments.span ? from(l.comments.span->end) : 0,
                         l.comments.span.has_value(), l.comments.noqa, l.comments.detached, l.comments.fits, l.follows);
}

// Layouts kept from the last model are taken only where the text they were read from is
// unchanged: each edit here changes what a statement next to it reads (its block, its comment,
// a noqa, whether a comment fits behind the statement before, its neighbours), and the layouts
// taken with the kept ones equal those read afresh, and so do the ranges planned with them.
TEST(PlannedBandRanges, KeptLayoutsEqualLayoutsReadAfresh) {
  const BandConstantsSettings settings = defaults();
  const std::string head = "import os\n\nA = 1\n";
  const std::string tail = "\n\nZ = 26\nY = 25\n";
  const std::string wide = "C = \"" + std::string(80, 'c') + "\"\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::string_view changed;  // a statement of `after` whose layout differs beyond its place; "" for none
  };
  const Case cases[] = {
      {"a noqa comment added", head + "import sys\nB = 2\n" + tail, head + "import sys  # noqa: E402\nB = 2\n" + tail,
       "import sys"},
      {"a comment becomes a divider", head + "# about b\nB = 2\n" + tail, head + "# ---------\nB = 2\n" + tail,
       "B = 2"},
      {"a blank line detaches a comment", head + "C = 3\n# about d\nD = 4\n" + tail,
       head + "C = 3\n# about d\n\nD = 4\n" + tail, "D = 4"},
      {"the statement before outgrows the width", head + "C = 3\n# about d\n\nD = 4\n" + tail,
       head + wide + "# about d\n\nD = 4\n" + tail, "D = 4"},
      {"a comment tail joins the definition", head + "def f():\n    pass\n# tail\nB = 2\n" + tail,
       head + "def f():\n    pass\n    # tail\nB = 2\n" + tail, "B = 2"},
      {"a statement removed", head + "B = 2\nC = 3\nD = 4\n" + tail, head + "B = 2\nD = 4\n" + tail, ""},
      {"a statement added first", head + "B = 2\n" + tail, "X = 0\n" + head + "B = 2\n" + tail, ""},
      {"a comment after the last statement", head + "B = 2\n" + tail, head + "B = 2\n" + tail + "    # end\n",
       "Y = 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const source::SourceContext before = parsed(c.before);
    const source::SourceContext after = parsed(c.after);
    const std::vector<StatementLayout> old =
        top_level_layouts(before, source::top_level_statements(before), settings.code_width, {});
    const std::string_view a = before.text();
    const std::string_view b = after.text();
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < std::min(a.size(), b.size()) - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
      ++suffix;
    }
    const KeptLayouts kept{.layouts = old,
                           .length = static_cast<uint32_t>(a.size()),
                           .prefix = static_cast<uint32_t>(prefix),
                           .previous_start = [&](uint32_t start, uint32_t end) -> std::optional<uint32_t> {
                             if (end <= prefix) return start;
                             if (start >= b.size() - suffix && end <= b.size())
                               return static_cast<uint32_t>(start - b.size() + a.size());
                             return std::nullopt;
                           }};
    const source::Statements body = source::top_level_statements(after);
    const std::vector<StatementLayout> fresh = top_level_layouts(after, body, settings.code_width, {});
    const std::vector<StatementLayout> carried = top_level_layouts(after, body, settings.code_width, kept);
    EXPECT_EQ(carried, fresh);
    if (!c.changed.empty()) {
      // The edit matters: the statement's layout is not the last model's moved.
      const auto at = [&](const std::vector<StatementLayout>& layouts, std::string_view text) {
        const auto offset = static_cast<uint32_t>(text.find(c.changed));
        return std::find_if(layouts.begin(), layouts.end(), [&](const auto& l) { return l.range.start == offset; });
      };
      const auto now = at(fresh, b);
      const auto then = at(old, a);
      ASSERT_TRUE(now != fresh.end() && then != old.end());
      EXPECT_NE(relative(*now), relative(*then));
    }
    PlannedRanges with_layouts;
    planned_band_ranges(BandContext{.settings = settings, .source = after, .top_level = carried}, body, 0, with_layouts);
    PlannedRanges read_afresh;
    planned_band_ranges(BandContext{settings, after, false}, body, 0, read_afresh);
    EXPECT_EQ(with_layouts, read_afresh);
  }
}

TEST(BandConstantsRule, OneFixPerNotebookCellThatChanges) {
  const std::string text = "import sys\nX = 1\nimport os\n\nB = 2\nA = 1\n\nC = 3\n\n";
  const uint32_t second = static_cast<uint32_t>(text.find("B = 2"));
  const uint32_t third = static_cast<uint32_t>(text.find("C = 3"));
  auto ctx = source::parse_source(text, "case.py", source::SourceKind::kPython,
                                  {0, second, third, static_cast<uint32_t>(text.size())});
  ASSERT_TRUE(ctx.ok());
  const std::vector<diagnostics::Fix> fixes = BandConstants(defaults()).rewrite(*ctx);
  ASSERT_EQ(fixes.size(), 2u);  // the third cell is in order already
  for (const auto& e : fixes[0].edits) EXPECT_LT(e.range.end, second);
  for (const auto& e : fixes[1].edits) {
    EXPECT_GE(e.range.start, second);
    EXPECT_LT(e.range.end, third);
  }
}

// On a model whose "columns" analysis planned the top-level sequence under the same settings, the
// rule takes that plan and writes what it writes without it: the plan holds no rendering of a
// nested suite, so those are made anew, and with both nested renderings and moved comments the
// sequence is planned anew.
TEST(BandConstantsRule, TakesThePlanOfTheColumnsAnalysisOfTheSameModel) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"top level reordered", "import sys\nimport os\nB = 2\nA = 1\n"},
      {"a nested suite reordered", "X = 1\nY = 2\nif X:\n    B = 1\n    A = 2\n"},
      {"both reordered", "import sys\nimport os\nB = 2\nA = 1\nif A:\n    D = 1\n    C = 2\n"},
      {"a comment moved", "CONFIG = 1\n# about\n\nOTHER = 2\n"},
      {"a comment moved and a nested suite reordered",
       "CONFIG = 1\n# about\n\nOTHER = 2\nif OTHER:\n    B = 1\n    A = 2\n"},
      {"nothing to change", "import os\n\nA = 1\nB = 2\n"},
  };
  source::Forecasters table;
  add_forecasters(table);
  const Reservations reservations{.bands = defaults(), .settings = AlignSettings{}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext alone = parsed(c.text);
    alone.set_forecasters(table);
    const std::vector<diagnostics::Fix> expected = BandConstants(defaults()).rewrite(alone);
    EXPECT_EQ(primitives::reserve::filled_band_plan(alone, defaults()), nullptr);

    source::SourceContext shared = parsed(c.text);
    shared.set_forecasters(table);
    (void)primitives::reserve::carried_columns(shared, reservations);
    ASSERT_NE(primitives::reserve::filled_band_plan(shared, defaults()), nullptr);
    BandConstantsSettings other = defaults();
    other.code_width = 40;
    EXPECT_EQ(primitives::reserve::filled_band_plan(shared, other), nullptr);
    EXPECT_EQ(BandConstants(defaults()).rewrite(shared), expected);
  }
}

}  // namespace
}  // namespace velin::rules::band_constants

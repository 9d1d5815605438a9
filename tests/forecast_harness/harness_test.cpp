// The harness on small files: with the program's forecasters every forecast is what its rule
// writes; with a forecaster replaced by a wrong one, the mismatch names that forecaster and the
// place of the block it got wrong.
#include "forecast_harness/harness.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/import_pruning/forecast_seams.h"
#include "rule_primitives/reserve/moves.h"
#include "rules/all/factory.h"

namespace velin::forecast_harness {
namespace {

/// Plans every class body of the module in reverse source order, every statement on a line of
/// its own: a sort forecaster that is wrong wherever a body does not come out reversed.
void reversed_class_bodies(const rules::Reservations&, const source::SourceContext& ctx,
                           primitives::reserve::PlannedMoves& moves, primitives::reserve::PlanMemos) {
  for (const syntax::Stmt* s : ctx.module().body) {
    if (!s->is<syntax::StmtClassDef>()) continue;
    const auto& body = s->as<syntax::StmtClassDef>().body;
    std::vector<primitives::reserve::PlannedEntry> order;
    for (size_t k = body.size(); k-- > 0;) order.push_back({static_cast<uint32_t>(k), false});
    moves.insert_or_assign(body[0]->range.start, std::move(order));
  }
}

std::vector<Mismatch> run(const rules::RuleFactory& factory, const std::string& text, Tally* tally = nullptr) {
  Harness harness(config::Config{}, factory);
  std::vector<Mismatch> out;
  harness.check("case.py", text, out);
  if (tally != nullptr) *tally = harness.tally();
  return out;
}

TEST(ForecastHarness, TheProgramsForecastersForecastWhatTheirRulesWrite) {
  const std::string cases[] = {
      // band-constants orders the constants of each band (band-plan, band-moves)
      "B = 2\nA = 1\nsetup()\nD = 4\nC = 3\n",
      // alphabetize-siblings sorts methods around an attribute run (sort-moves)
      "class A:\n    y = 1\n    x = 2\n\n    def c(self):\n        pass\n\n    def a(self):\n        pass\n",
      // strip-stranded-padding deletes padding that aligns with nothing (stranded)
      "foo( a, b )\nd = { \"k\": 1 }\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    Tally tally;
    const std::vector<Mismatch> found = run(rules::all::factory(), text, &tally);
    for (const Mismatch& m : found) ADD_FAILURE() << m.text();
    EXPECT_EQ(tally.files, 1u);
    EXPECT_EQ(tally.failed, 0u);
    EXPECT_GT(tally.forecasts, 0u);
  }
}

TEST(ForecastHarness, AWrongForecasterIsNamedWithItsPlace) {
  struct Case {
    const char* name;
    rules::RuleFactory factory;
    std::string text;
    std::string forecaster;
    uint32_t line;
    uint32_t column;
  };
  rules::RuleFactory reversed = rules::all::factory();
  reversed.forecasters.with<primitives::reserve::SortMovesSlot>(&reversed_class_bodies);
  rules::RuleFactory no_band_plan = rules::all::factory();
  no_band_plan.forecasters.with<primitives::imports::BandPlanSlot>(nullptr);
  const Case cases[] = {
      {"a class body sorted otherwise than planned", reversed,
       "class A:\n    def c(self):\n        pass\n\n    def a(self):\n        pass\n\n    def b(self):\n"
       "        pass\n",
       "sort-moves", 2, 5},
      {"a module body reordered where no plan was given", no_band_plan, "import os\nB = 2\nA = 1\n", "band-plan", 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Mismatch> found = run(c.factory, c.text);
    const auto named = std::find_if(found.begin(), found.end(), [&](const Mismatch& m) {
      return m.forecaster == c.forecaster;
    });
    ASSERT_NE(named, found.end()) << "no mismatch of " << c.forecaster;
    EXPECT_EQ(named->file, "case.py");
    EXPECT_EQ(named->line, c.line);
    EXPECT_EQ(named->column, c.column);
    EXPECT_NE(named->detail.find("differs at position"), std::string::npos) << named->text();
  }
}

}  // namespace
}  // namespace velin::forecast_harness

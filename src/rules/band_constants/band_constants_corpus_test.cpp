// Over a sample of the standard library of the local Python interpreter: the forecast other rules
// read (`plan_bands`) predicts the module-level statement order band-constants writes, and the
// rewrite keeps every module-level statement (VELIN_FULL_CORPUS=1 takes every file).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/imports/runs.h"
#include "rules/band_constants/band_constants.h"
#include "rules/band_constants/plan.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "support/testing/stdlib_sample.h"
#include "syntax/comparable.h"
#include "syntax/parser.h"

namespace velin::rules::band_constants {
namespace {

// Equal statements, the suites of compound statements aside (the rule may reorder them).
bool same_statement(const syntax::Stmt& a, const syntax::Stmt& b) {
  if (plans_suites(a) || plans_suites(b)) return a.kind == b.kind;
  return syntax::comparable_equal(a, b);
}

TEST(BandConstantsCorpus, ForecastPredictsTheWrittenOrder) {
  const velin::testing::StdlibSample sample =
      velin::testing::stdlib_sample("../../syntax/oracle/stdlib_sample.py", 6);
  ASSERT_FALSE(sample.root.empty()) << "no python3 on PATH: the standard-library corpus is required for this test";
  const BandConstantsSettings settings{
      .code_width = 88, .group_imports = true, .group_subcategories = true, .max_tiers = 2};
  const BandConstants rule(settings);
  size_t moved = 0;
  for (const std::string& path : sample.files) {
    SCOPED_TRACE(path);
    auto parsed = source::parse_source(velin::testing::read_file(path), path, source::SourceKind::kPython, {});
    if (!parsed.ok()) continue;  // not UTF-8, or refused: nothing to band
    const source::SourceContext& ctx = *parsed;
    const source::Statements body = source::top_level_statements(ctx);
    std::vector<diagnostics::Fix> fixes = rule.rewrite(ctx);
    std::vector<primitives::edit::Edit> edits;
    for (diagnostics::Fix& fix : fixes) edits.insert(edits.end(), fix.edits.begin(), fix.edits.end());
    std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.range.start < b.range.start; });
    const std::string written(primitives::edit::apply_edits_to_span(ctx.text(), 0, static_cast<uint32_t>(ctx.text().size()), edits).text());
    auto reparsed = syntax::parse_module(written);
    ASSERT_TRUE(reparsed.has_value()) << "the output does not parse";
    const syntax::List<syntax::Stmt*>& out = reparsed->module->body;
    ASSERT_EQ(out.size(), body.size());
    const std::optional<BandForecast> forecast =
        plan_bands(settings, ctx, body, 0, primitives::imports::has_future_annotations(body));
    BlockOrder order = forecast ? forecast->order : primitives::orderer::identity_order(body.size());
    if (!primitives::orderer::is_identity(order)) ++moved;
    for (size_t k = 0; k < body.size(); ++k) {
      EXPECT_TRUE(same_statement(*body[order[k]], *out[static_cast<uint32_t>(k)])) << "position " << k;
    }
  }
  EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace velin::rules::band_constants

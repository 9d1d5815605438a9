// The carried "columns" analysis against a fresh build over the standard library of the python3
// on PATH, under the reservations of the default pipeline: each file gets one batch of small
// edits (assignment targets renamed longer, blank lines that split runs), and the analysis
// rebuilt from the seed the reparse carried must hold the rows, slots and gap shifts that
// `build_reservations` finds in the new text. CI runs a deterministic sample;
// VELIN_FULL_CORPUS=1 runs every file. The trace switch is read once per process, so this binary
// sets it before anything traces.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "rule_base/settings_from_config.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reserve/moves.h"
#include "rule_primitives/reserve/reservations.h"
#include "rules/all/factory.h"
#include "source/reparse/reparse_testing.h"
#include "source/statement_queries.h"
#include "support/testing/bench_corpus.h"

namespace velin::primitives::reserve {
namespace {

using edit::Edit;
namespace reparse_testing = source::reparse::testing;

const rules::Reservations& default_reservations() {
  static const rules::Reservations r = rules::reservations_from_config(config::Config{});
  return r;
}

/// The analysis with its rows compared by value rather than by index: the rows sorted, each
/// slot and gap shift naming its row's value. A rebuild puts kept rows first; a build lists rows
/// in scan order.
struct Canonical {
  using Row = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, bool, bool>;
  std::optional<uint64_t> buffer;
  std::vector<Row> rows;
  std::vector<std::tuple<uint32_t, uint32_t, int64_t, Row>> slots;
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int64_t, Row>> gap_shifts;
  bool operator==(const Canonical&) const = default;
};

Canonical canonical(const ColumnsAnalysis& a) {
  Canonical c;
  c.buffer = a.buffer;
  auto row_of = [&](uint32_t i) {
    const columns::ReservedRow& r = a.rows.at(i);
    return Canonical::Row{r.range.start, r.range.end, r.suite.start, r.suite.end, r.fresh, r.reordered};
  };
  for (uint32_t i = 0; i < a.rows.size(); ++i) c.rows.push_back(row_of(i));
  for (const columns::ColumnSlot& s : a.slots) c.slots.emplace_back(s.range.start, s.range.end, s.shift, row_of(s.row));
  for (const GapShift& g : a.gap_shifts) {
    c.gap_shifts.emplace_back(g.line_start, g.gap.start, g.gap.end, g.shift, row_of(g.row));
  }
  std::sort(c.rows.begin(), c.rows.end());
  std::sort(c.slots.begin(), c.slots.end());
  std::sort(c.gap_shifts.begin(), c.gap_shifts.end());
  return c;
}

/// Every statement of `statements` and of the blocks nested in them, in source order.
void all_statements(source::Statements statements, std::vector<const syntax::Stmt*>& out) {
  for (const syntax::Stmt* s : statements) {
    out.push_back(s);
    if (s->is<syntax::StmtFunctionDef>()) {
      all_statements(source::statements_of(s->as<syntax::StmtFunctionDef>().body), out);
    } else if (s->is<syntax::StmtClassDef>()) {
      all_statements(source::statements_of(s->as<syntax::StmtClassDef>().body), out);
    } else {
      for (const source::Suite& suite : source::statement_suites(*s)) all_statements(suite.statements, out);
    }
  }
}

/// A batch over `model`: every 7th single-name assignment gets a longer target, every 11th
/// statement a blank line before its line.
std::vector<Edit> small_edits(const source::SourceContext& model) {
  std::vector<const syntax::Stmt*> statements;
  all_statements(source::statements_of(model.module().body), statements);
  const std::string_view text = model.text();
  std::map<uint32_t, std::string> inserted;
  size_t assignments = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    const syntax::Stmt& s = *statements[i];
    if (s.is<syntax::StmtAssign>()) {
      const auto& assign = s.as<syntax::StmtAssign>();
      if (assign.targets.size() == 1 && assign.targets[0]->is<syntax::ExprName>() && assignments++ % 7 == 3) {
        inserted[assign.targets[0]->range.end] += "_x";
      }
    }
    const uint32_t line = static_cast<uint32_t>(text.find_last_of("\r\n", s.range.start == 0 ? 0 : s.range.start - 1));
    if (i % 11 == 5 && s.range.start > 0 && line != static_cast<uint32_t>(std::string_view::npos) && line + 1 <= s.range.start) {
      const std::string_view between = text.substr(line + 1, s.range.start - line - 1);
      if (between.find_first_not_of(" \t") == std::string_view::npos) inserted[line + 1] += "\n";
    }
  }
  std::vector<Edit> edits;
  for (const auto& [at, text_in] : inserted) edits.push_back(Edit::insertion(at, text_in));
  return edits;
}

/// The lines of `trace` that name the "columns" facet.
std::string columns_lines(const std::string& trace) {
  std::string out;
  size_t start = 0;
  while (start < trace.size()) {
    const size_t end = trace.find('\n', start);
    const std::string line = trace.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.find("\tcolumns\t") != std::string::npos || line.starts_with("build\tcolumns")) out += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

class ColumnsCarryCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("VELIN_CARRY_TRACE", "", 1); }
};

TEST_F(ColumnsCarryCorpus, RebuiltAnalysisEqualsFreshBuild) {
  std::vector<std::filesystem::path> paths = velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir());
  if (paths.empty()) GTEST_SKIP() << "no python3 standard library found";
  const bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
  const size_t stride = full ? 1 : 20;
  const rules::Reservations& reservations = default_reservations();
  size_t rebuilt = 0;
  size_t kept_rows = 0;
  size_t with_text = 0;
  for (size_t i = 0; i < paths.size(); i += stride) {
    SCOPED_TRACE(paths[i].string());
    auto parsed = source::parse_source(velin::testing::read_bench_file(paths[i]), "corpus.py",
                                       source::SourceKind::kPython, {});
    if (!parsed.ok()) continue;
    source::SourceContext model = std::move(*parsed);
    model.set_forecasters(rules::all::forecasters());  // the planners the program runs with
    const std::vector<Edit> edits = small_edits(model);
    if (edits.empty()) continue;
    (void)carried_columns(model, reservations);
    const std::string before(model.text());
    ::testing::internal::CaptureStderr();
    auto next = reparse_testing::reparse_with_edits(std::move(model), edits, "align-equals");
    const bool seeded = next.ok() && source::peek_facet<ReservedColumnsSeed>(*next);
    const size_t carried_rows = seeded ? source::peek_facet<ReservedColumnsSeed>(*next).analysis->analysis.rows.size() : 0;
    std::optional<ColumnsAnalysis> got;
    if (next.ok()) got = static_cast<const ColumnsAnalysis&>(*carried_columns(*next, reservations));
    const std::string trace = columns_lines(::testing::internal::GetCapturedStderr());
    if (!next.ok()) continue;  // the batch made the text refuse: nothing to compare
    EXPECT_TRUE(canonical(*got) == canonical(build_reservations(reservations, *next)));
    if (!seeded) continue;
    EXPECT_EQ(trace, "carry\talign-equals\tcolumns\tcarried\nbuild\tcolumns\n");
    // A build keeps no plans; the rebuild keeps its own for the next model.
    EXPECT_EQ(source::peek_facet<ReservedColumnsSeed>(*next).analysis->plans, nullptr);
    ++rebuilt;
    kept_rows += carried_rows;
    // A second batch: the seed of the rebuilt model carries its plans. The text outside the
    // reparse windows is the old text: the ends a rebuild reads from them are no wider than
    // those the two texts share, and the seed's kept text reads as the old text, kept apart
    // from the old model.
    const std::vector<Edit> second_edits = small_edits(*next);
    if (second_edits.empty()) continue;
    const std::string second_before(next->text());
    ::testing::internal::CaptureStderr();
    auto third = reparse_testing::reparse_with_edits(std::move(*next), second_edits, "align-equals");
    (void)::testing::internal::GetCapturedStderr();
    if (!third.ok() || !source::peek_facet<ReservedColumnsSeed>(*third)) continue;
    const columns::CarriedColumns& seed = *source::peek_facet<ReservedColumnsSeed>(*third).analysis;
    EXPECT_EQ(seed.plans_text != nullptr, seed.plans != nullptr);
    if (seed.plans_text != nullptr) {
      const SharedEnds windowed = seed.plans_text->ends(third->text());
      const SharedEnds compared = shared_ends(second_before, third->text());
      EXPECT_LE(windowed.prefix, compared.prefix);
      EXPECT_LE(windowed.suffix, compared.suffix);
      EXPECT_EQ(seed.plans_text->size(), second_before.size());
      EXPECT_TRUE(seed.plans_text->holds(third->text(), 0, second_before));
      const size_t half = second_before.size() / 2;
      EXPECT_TRUE(seed.plans_text->holds(third->text(), static_cast<uint32_t>(half),
                                         std::string_view(second_before).substr(half)));
      ++with_text;
    }
    ::testing::internal::CaptureStderr();
    const ColumnsAnalysis rebuilt_again =
        static_cast<const ColumnsAnalysis&>(*carried_columns(*third, reservations));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(canonical(rebuilt_again) == canonical(build_reservations(reservations, *third)));
  }
  EXPECT_GT(rebuilt, 0u);
  EXPECT_GT(kept_rows, 0u);
  EXPECT_GT(with_text, 0u);
}

/// The simulation measures a one-line value only for a group that may overflow once padded:
/// over the sample, that gives the analysis of measuring every value up front.
TEST(ColumnsCorpus, ValuesMeasuredWhenReadGiveTheUpFrontAnalysis) {
  std::vector<std::filesystem::path> paths = velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir());
  if (paths.empty()) GTEST_SKIP() << "no python3 standard library found";
  const size_t stride = std::getenv("VELIN_FULL_CORPUS") != nullptr ? 1 : 20;
  const rules::Reservations& r = default_reservations();
  size_t slots = 0;
  size_t scored = 0;  // segments scored: groups with a row that overflows once padded
  for (size_t i = 0; i < paths.size(); i += stride) {
    SCOPED_TRACE(paths[i].string());
    auto model = source::parse_source(velin::testing::read_bench_file(paths[i]), "corpus.py",
                                      source::SourceKind::kPython, {});
    if (!model.ok()) continue;
    model->set_forecasters(rules::all::forecasters());
    // The measurer a build reads.
    const pending::PendingEdits pending = pending::pending_edits(*model, r.fstrings, r.stranding);
    ReservationMeasurer measurer{.one_row = r.one_row, .colons = r.colons, .forecast = pending.forecast,
                                 .context = *model};
    measurer.one_row.rejoin.targets = call_keywords::rejoin_targets(*model);
    if (!pending.fstrings->edits.empty()) {
      measurer.one_row.rewrites.list = std::make_shared<const std::vector<edit::Edit>>(pending.fstrings->edits);
    }
    const BlockScan scan = scan_blocks(r, measurer, planned_moves(r, *model));
    const ColumnsAnalysis when_read = simulate_aligner_breaks(
        *r.settings, measurer, scan, [&](const aligner::BreakPlan& plan, size_t first, size_t last, bool broken) {
          ++scored;
          return aligner::plan_breaks(plan, first, last, broken);
        });
    const ColumnsAnalysis up_front =
        simulate_aligner_breaks(*r.settings, measurer, scan, aligner::plan_breaks, nullptr, ValueMeasures::kUpFront);
    EXPECT_TRUE(canonical(when_read) == canonical(up_front));
    // A slot holds the value after an equals anchor on its row: the test a reader makes to
    // skip the analysis for a row that holds none.
    for (const columns::ColumnSlot& slot : up_front.slots) {
      EXPECT_TRUE(slot_may_hold(model->text(), slot.range.start)) << slot.range.start;
    }
    slots += up_front.slots.size();
  }
  EXPECT_GT(slots, 0u);
  EXPECT_GT(scored, 0u);
}

/// The gap shifts align-colons reads, found by the block scan alone, against those of the built
/// analysis, whose runs are formed in the planned orders of the reordering rules.
TEST(ColumnsCorpus, ScannedGapShiftsAreThoseOfTheAnalysis) {
  std::vector<std::filesystem::path> paths =
      velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir());
  if (paths.empty()) GTEST_SKIP() << "no python3 standard library found";
  const size_t stride = std::getenv("VELIN_FULL_CORPUS") != nullptr ? 1 : 20;
  const rules::Reservations& r = default_reservations();
  size_t shifts = 0;
  size_t planned = 0;  // files with a planned order
  for (size_t i = 0; i < paths.size(); i += stride) {
    SCOPED_TRACE(paths[i].string());
    const std::string text = velin::testing::read_bench_file(paths[i]);
    auto scanned_model = source::parse_source(text, "corpus.py", source::SourceKind::kPython, {});
    auto built_model = source::parse_source(text, "corpus.py", source::SourceKind::kPython, {});
    if (!scanned_model.ok() || !built_model.ok()) continue;
    scanned_model->set_forecasters(rules::all::forecasters());
    built_model->set_forecasters(rules::all::forecasters());
    const std::vector<aligner::RowShift> scanned = scanned_column_shifts(*scanned_model, r);
    // Nothing is built for them.
    EXPECT_FALSE(source::peek_facet<ReservedColumns>(*scanned_model));
    const std::vector<aligner::RowShift> built = reserved_column_shifts(*built_model, r);
    ASSERT_EQ(scanned.size(), built.size());
    for (size_t k = 0; k < built.size(); ++k) {
      EXPECT_EQ(scanned[k].gap, built[k].gap);
      EXPECT_EQ(scanned[k].line_start, built[k].line_start);
      EXPECT_EQ(scanned[k].shift, built[k].shift);
    }
    // With the analysis at hand, it is read.
    EXPECT_EQ(scanned_column_shifts(*built_model, r).size(), built.size());
    shifts += built.size();
    planned += !planned_moves(r, *built_model).empty();
  }
  EXPECT_GT(shifts, 0u);
  EXPECT_GT(planned, 0u);
}

}  // namespace
}  // namespace velin::primitives::reserve

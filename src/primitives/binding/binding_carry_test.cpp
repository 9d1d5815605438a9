// The "bindings" facet across applied batches, with its trace lines. The trace switch is read
// once per process, so this binary sets it before anything traces.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/batch.h"
#include "primitives/binding/binding_table.h"
#include "source/facet.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::binding {
namespace {

using edit::Edit;
using source::SourceContext;
namespace testing = source::reparse::testing;

// keeps_bindings() is not overridden, so the answer comes from the base class. The id alone makes
// one IdRule keep bindings and another not, and the tests choose ids for that.
class IdRule final : public rules::Rule {
 public:
  explicit IdRule(rules::RuleId id) : id_(id) {}
  void describe_settings(std::string& sink, bool) const override { sink += "IdRule"; }
  rules::RuleId id() const override { return id_; }

 private:
  rules::RuleId id_;
};

// A test that compares trace lines belongs in this fixture, whose suite setup runs before the
// first of its tests.
class TracedCarry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("VELIN_CARRY_TRACE", "", 1); }
};

/// The trace lines about the "bindings" facet (other facets write their own).
std::string bindings_lines(const std::string& trace) {
  std::string out;
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    // The length takes in the newline, so the kept lines join up exactly as they were traced.
    std::string line = trace.substr(start, end - start + 1);
    // The leading tab matches the facet's column in both forms, "build\tbindings" and
    // "carry\t<rule>\tbindings\t<outcome>".
    if (line.find("\tbindings") != std::string::npos) out += line;
    start = end + 1;
  }
  return out;
}

// Offsets the tests lean on: `os.path` starts at 32, `x = f(1)` at 48, its value `f(1)` covers 52
// to 56, and the final newline is at 56.
const std::string kText = "import os\n\ndef f(a):\n    return os.path.join(a)\nx = f(1)\n";

/// Applies a batch that inserts a blank line before `x = f(1)` on behalf of `rule`.
SourceContext apply_blank_line(SourceContext model, const rules::Rule& rule) {
  uint32_t at = static_cast<uint32_t>(kText.find("x = f"));
  pipeline::Batch batch{{Edit::insertion(at, "\n")}, {{0, &rule}}};
  auto next = pipeline::apply_batch(std::move(batch), std::move(model), pipeline::SemanticCheck{});
  EXPECT_TRUE(next.ok());
  return std::move(*next);
}

// Both halves apply the same edit to the same text, so the rule's id is the one thing that can
// change the outcome.
TEST_F(TracedCarry, KeepingBatchCarriesTheTableAndReflowCallsDeclinesIt) {
  IdRule keeper(rules::RuleId::kShedBackslashContinuations);
  IdRule reflow(rules::RuleId::kReflowCalls);
  // The premises of the test: if either id changed sides, the trace expectations below would no
  // longer mean anything.
  ASSERT_TRUE(keeper.keeps_bindings());
  ASSERT_FALSE(reflow.keeps_bindings());

  SourceContext model = testing::parse_or_die(kText);
  ::testing::internal::CaptureStderr();
  (void)carried_bindings(model);
  SourceContext kept = apply_blank_line(std::move(model), keeper);
  std::string trace = bindings_lines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(trace, "build\tbindings\ncarry\tshed-backslash-continuations\tbindings\tcarried\n");
  ASSERT_TRUE(source::peek_facet<BindingTable>(kept));
  // The expected table is built directly from the new module, bypassing the facet.
  EXPECT_EQ(*source::peek_facet<BindingTable>(kept).analysis, build_binding_table(kept.module()));

  ::testing::internal::CaptureStderr();
  // The parse happens inside the capture, and no build line is expected: the refusal is traced
  // even though this model never had a table built.
  SourceContext declined = apply_blank_line(testing::parse_or_die(kText), reflow);
  trace = bindings_lines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(trace, "carry\treflow-calls\tbindings\tdeclined\n");
  EXPECT_FALSE(source::peek_facet<BindingTable>(declined));
}

TEST_F(TracedCarry, AKeptTableIsMappedWhereItStandsAndReadsItsModuleSitesAfresh) {
  IdRule keeper(rules::RuleId::kShedBackslashContinuations);
  SourceContext model = testing::parse_or_die(kText);
  // Kept for its address, to be compared after the model has been moved away.
  const BindingTable* built = &carried_bindings(model);
  // Copied out because the carry resets the table's lazily computed list, which the span points
  // into. Asking here also fills that list, so there is an old one to discard.
  const std::vector<ModuleSite> old_sites(module_sites_in_order(*built).begin(),
                                          module_sites_in_order(*built).end());
  ::testing::internal::CaptureStderr();
  SourceContext kept = apply_blank_line(std::move(model), keeper);
  (void)::testing::internal::GetCapturedStderr();
  const source::FacetView<BindingTable> carried = source::peek_facet<BindingTable>(kept);
  ASSERT_TRUE(carried);
  // Nobody else held the old model's table: the carry moved it instead of copying it.
  EXPECT_EQ(carried.analysis, built);
  const BindingTable fresh = build_binding_table(kept.module());
  // Table equality leaves the module sites out, hence the separate checks below.
  EXPECT_EQ(*carried.analysis, fresh);
  // The module sites the old table had listed were of the old text; the carried table lists the new ones.
  const std::span<const ModuleSite> sites = module_sites_in_order(*carried.analysis);
  EXPECT_TRUE(std::ranges::equal(sites, module_sites_in_order(fresh)));
  // The read of `f` moves from 52 to 53, so a list left over from the old text would be caught
  // here.
  EXPECT_FALSE(std::ranges::equal(sites, old_sites));
}

TEST_F(TracedCarry, TwoReadersBuildOnce) {
  SourceContext model = testing::parse_or_die(kText);
  // Each thread writes its own slot, and both are joined before the slots are read, so no lock is
  // needed.
  const BindingTable* seen[2] = {nullptr, nullptr};
  ::testing::internal::CaptureStderr();
  std::thread a([&] { seen[0] = &carried_bindings(model); });
  std::thread b([&] { seen[1] = &carried_bindings(model); });
  a.join();
  b.join();
  // The whole capture is compared, unfiltered: a second build, or a line from another facet, would
  // fail the test.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "build\tbindings\n");
  EXPECT_EQ(seen[0], seen[1]);
}

// Calls the carry directly on a batch's deltas, with no rule or facet involved.
TEST(CarryThroughBatch, MapsEverySiteOrDropsTheTable) {
  struct Case {
    const char* name;
    Edit edit;
    bool carried;
  };
  // The replaced read at 32 falls between its edit's two markers, so the table is dropped even
  // though the new text is again `os`. The spaces go in at 56, after the value's last character at
  // 55, so the value still ends at 56.
  const Case cases[] = {
      {"blank line before a statement", Edit::insertion(static_cast<uint32_t>(kText.find("x = f")), "\n"), true},
      {"a read replaced", Edit::replacement({static_cast<uint32_t>(kText.find("os.path")),
                                             static_cast<uint32_t>(kText.find("os.path")) + 2}, "os"), false},
      {"spaces right after an assigned value", Edit::insertion(static_cast<uint32_t>(kText.size() - 1), "  "), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceContext old = testing::parse_or_die(kText);
    testing::AppliedBatch applied = testing::apply_edits(kText, std::vector<Edit>{c.edit});
    std::optional<BindingTable> carried = BindingTable::carry_through_batch(build_binding_table(old.module()),
                                                                            applied.deltas);
    ASSERT_EQ(carried.has_value(), c.carried);
    if (carried) {
      SourceContext fresh = testing::parse_or_die(applied.text);
      EXPECT_EQ(*carried, build_binding_table(fresh.module()));
    }
  }
}

}  // namespace
}  // namespace velin::primitives::binding

namespace velin::primitives::binding {
namespace {

// The value `yy` covers 4 to 6. Inserting four spaces at 4 maps its start to 8, while its last
// character, at 5, is inside the replacement and cannot be mapped. The mapper must report failure
// before it forms a range from 8 to 6.
TEST(CarryThroughBatch, AValueWhoseEndIsEditedDropsTheTable) {
  // The value's start moves right past its last character, which lies inside an edit.
  const std::string text = "x = yy\n";
  SourceContext old = testing::parse_or_die(text);
  testing::AppliedBatch applied =
      testing::apply_edits(text, std::vector<Edit>{Edit::insertion(4, "    "), Edit::replacement({5, 6}, "")});
  EXPECT_FALSE(BindingTable::carry_through_batch(build_binding_table(old.module()), applied.deltas).has_value());
}

}  // namespace
}  // namespace velin::primitives::binding

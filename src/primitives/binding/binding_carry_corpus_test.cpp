// The carried binding table against a fresh build over the standard library of the python3 on
// PATH: each file gets one batch that inserts a blank line before every top-level statement but
// the first (the kind of batch whose rules keep bindings), and the table carried through it must
// equal the table built from the new text. CI runs a deterministic sample; VELIN_FULL_CORPUS=1
// runs every file.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/binding/binding_table.h"
#include "source/reparse/reparse_testing.h"
#include "source/source_context.h"
#include "support/testing/bench_corpus.h"

namespace velin::primitives::binding {
namespace {

using edit::Edit;
namespace reparse_testing = source::reparse::testing;

std::optional<source::SourceContext> parse(std::string text) {
  auto parsed = source::parse_source(std::move(text), "corpus.py", source::SourceKind::kPython, {});
  if (!parsed.ok()) return std::nullopt;
  return std::move(*parsed);
}

TEST(BindingCarryCorpus, CarriedTableEqualsFreshBuild) {
  std::vector<std::filesystem::path> paths = velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir());
  if (paths.empty()) GTEST_SKIP() << "no python3 standard library found";
  const bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
  const size_t stride = full ? 1 : 25;
  size_t compared = 0;
  for (size_t i = 0; i < paths.size(); i += stride) {
    std::string text = velin::testing::read_bench_file(paths[i]);
    std::optional<source::SourceContext> old = parse(text);
    if (!old) continue;
    std::vector<Edit> edits;
    for (const syntax::Stmt* stmt : old->module().body) {
      uint32_t start = stmt->range.start;
      if (start > 0 && text[start - 1] == '\n') edits.push_back(Edit::insertion(start, "\n"));
    }
    reparse_testing::AppliedBatch applied = reparse_testing::apply_edits(text, edits);
    std::optional<BindingTable> carried =
        BindingTable::carry_through_batch(build_binding_table(old->module()), applied.deltas);
    ASSERT_TRUE(carried.has_value()) << paths[i];
    std::optional<source::SourceContext> fresh = parse(applied.text);
    ASSERT_TRUE(fresh.has_value()) << paths[i];
    EXPECT_TRUE(*carried == build_binding_table(fresh->module())) << paths[i];
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace velin::primitives::binding

// The carried "stranded" analysis against a fresh build over a sample of the standard library of
// the python3 on PATH: each file gets three batches, blank lines inserted before every second
// top-level statement (runs split next to the windows), then every second edit of the analysis
// itself applied, then blank lines inserted before every second statement of the suites nested
// in top-level statements (windows inside a statement, runs split inside a suite); after each,
// the analysis carried through the reparse must equal a fresh `build_stranded` over the whole
// new text. CI runs a deterministic sample; VELIN_FULL_CORPUS=1 runs every file.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/padding_build/build_stranded.h"
#include "rule_primitives/pending/pending_edits.h"
#include "source/reparse/reparse_testing.h"
#include "source/source_context.h"
#include "support/testing/bench_corpus.h"

namespace velin::primitives::padding {
namespace {

using edit::Edit;
namespace reparse_testing = source::reparse::testing;

const Stranding kOn{.enabled = true};

std::vector<Edit> fresh_build(const source::SourceContext& model) {
  const syntax::TextRange whole(0, static_cast<uint32_t>(model.text().size()));
  return build_stranded(kOn, model, std::span(&whole, 1));
}

// A blank line before every second statement of every suite nested in a top-level statement,
// each inserted at the start of the statement's line when only indentation precedes it there.
std::vector<Edit> nested_blank_lines(const source::SourceContext& model) {
  std::vector<Edit> out;
  std::string_view text = model.text();
  auto add_suite = [&](const syntax::List<syntax::Stmt*>& suite, auto& self) -> void {
    for (size_t k = 0; k < suite.size(); ++k) {
      uint32_t line_start = suite[k]->range.start;
      while (line_start > 0 && (text[line_start - 1] == ' ' || text[line_start - 1] == '\t')) --line_start;
      if (k % 2 == 1 && line_start > 0 && text[line_start - 1] == '\n' &&
          (out.empty() || out.back().range.start < line_start)) {
        out.push_back(Edit::insertion(line_start, "\n"));
      }
      syntax::for_each_suite(*suite[k], [&](const syntax::List<syntax::Stmt*>& inner) { self(inner, self); });
    }
  };
  for (const syntax::Stmt* statement : model.module().body) {
    syntax::for_each_suite(*statement, [&](const syntax::List<syntax::Stmt*>& suite) { add_suite(suite, add_suite); });
  }
  return out;
}

// Reparses `model` with `batch` after filling its analysis, and compares the carried analysis
// with a fresh build. Returns the new model when the reparse succeeded.
std::optional<source::SourceContext> check_batch(source::SourceContext model, const std::vector<Edit>& batch,
                                                 const std::filesystem::path& path) {
  source::Forecasters table;
  model.set_forecasters(table.with<pending::StrandedSlot>(&build_stranded));
  (void)pending::carried_stranded(model, kOn);
  auto got = reparse_testing::reparse_with_edits(std::move(model), batch);
  if (!got.ok()) return std::nullopt;
  auto carried = pending::carried_stranded(*got, kOn);
  EXPECT_EQ(carried->edits, fresh_build(*got)) << path;
  return std::move(*got);
}

TEST(BuildStrandedCorpus, CarriedAnalysisEqualsFreshBuild) {
  std::vector<std::filesystem::path> paths = velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir());
  if (paths.empty()) GTEST_SKIP() << "no python3 standard library found";
  const bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
  const size_t stride = full ? 1 : 25;
  size_t compared = 0;
  for (size_t i = 0; i < paths.size(); i += stride) {
    std::string text = velin::testing::read_bench_file(paths[i]);
    auto parsed = source::parse_source(text, "corpus.py", source::SourceKind::kPython, {});
    if (!parsed.ok()) continue;
    std::vector<Edit> blank_lines;
    const auto& body = parsed->module().body;
    for (size_t k = 1; k < body.size(); k += 2) {
      uint32_t start = body[k]->range.start;
      if (text[start - 1] == '\n') blank_lines.push_back(Edit::insertion(start, "\n"));
    }
    std::optional<source::SourceContext> next = check_batch(std::move(*parsed), blank_lines, paths[i]);
    if (!next) continue;
    std::vector<Edit> half;
    std::vector<Edit> all = fresh_build(*next);
    for (size_t k = 0; k < all.size(); k += 2) {
      if (half.empty() || half.back().range.end < all[k].range.start) half.push_back(all[k]);
    }
    next = check_batch(std::move(*next), half, paths[i]);
    if (!next) continue;
    (void)check_batch(std::move(*next), nested_blank_lines(*next), paths[i]);
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace velin::primitives::padding

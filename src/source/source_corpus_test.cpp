// Builds a source model for standard-library files of the local Python interpreter: every file
// the interpreter compiles must give a model whose tables hold their invariants. A sample runs by
// default; VELIN_FULL_CORPUS=1 takes every file.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "source/source_context.h"
#include "support/testing/stdlib_sample.h"

namespace velin::source {
namespace {

void check_model(const SourceContext& model) {
  const auto tokens = model.tokens();
  for (size_t i = 1; i < tokens.size(); ++i) {
    ASSERT_LE(tokens[i - 1].range.end, tokens[i].range.start) << "tokens overlap at " << i;
  }
  const auto comments = model.comment_ranges();
  for (size_t i = 1; i < comments.size(); ++i) ASSERT_LE(comments[i - 1].end, comments[i].start);
  const auto& body = model.module().body;
  for (uint32_t i = 0; i < body.size(); ++i) {
    ASSERT_LE(body[i]->range.end, model.text().size());
    if (i > 0) {
      ASSERT_LE(body[i - 1]->range.end, body[i]->range.start);
    }
  }
  ASSERT_EQ(model.line_index().line_starts()[0], 0u);
}

TEST(SourceCorpus, EveryCompilingStdlibFileGivesAModel) {
  const velin::testing::StdlibSample sample =
      velin::testing::stdlib_sample("../syntax/oracle/stdlib_sample.py", 12);
  ASSERT_FALSE(sample.root.empty()) << "no python3 on PATH: the standard-library corpus is required for this test";
  size_t parsed = 0;
  for (const std::string& path : sample.files) {
    SCOPED_TRACE(path);
    auto model = parse_source(velin::testing::read_file(path), path, SourceKind::kPython, {});
    ASSERT_TRUE(model.ok()) << model.error().message << " at " << model.error().range.start;
    check_model(*model);
    ++parsed;
  }
  EXPECT_GT(parsed, 20u) << "the corpus sample is suspiciously small (stdlib at " << sample.root << ")";
  std::printf("built %zu models from the Python 3.%s standard library\n", parsed, sample.minor.c_str());
}

}  // namespace
}  // namespace velin::source

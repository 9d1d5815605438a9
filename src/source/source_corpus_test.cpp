// Builds a source model for standard-library files of the local Python interpreter: every file
// the interpreter compiles must give a model whose tables hold their invariants. A sample runs by
// default; VELIN_FULL_CORPUS=1 takes every file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "source/source_context.h"

namespace velin::source {
namespace {

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  if (pclose(pipe) != 0) out.clear();
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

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
    if (i > 0) ASSERT_LE(body[i - 1]->range.end, body[i]->range.start);
  }
  ASSERT_EQ(model.line_index().line_starts()[0], 0u);
}

TEST(SourceCorpus, EveryCompilingStdlibFileGivesAModel) {
  const bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
  const std::string out =
      run_capture("python3 ../syntax/oracle/stdlib_sample.py " + std::string(full ? "1" : "12") + " 2>/dev/null");
  ASSERT_FALSE(out.empty()) << "no python3 on PATH: the standard-library corpus is required for this test";
  std::istringstream lines(out);
  std::string root, minor, line;
  std::getline(lines, root);
  std::getline(lines, minor);
  size_t parsed = 0;
  while (std::getline(lines, line)) {
    if (line.size() < 2 || line[0] != '+') continue;
    const std::string path = line.substr(1);
    SCOPED_TRACE(path);
    auto model = parse_source(read_file(path), path, SourceKind::kPython, {});
    ASSERT_TRUE(model.ok()) << model.error().message << " at " << model.error().range.start;
    check_model(*model);
    ++parsed;
  }
  EXPECT_GT(parsed, 20u) << "the corpus sample is suspiciously small (stdlib at " << root << ")";
  std::printf("built %zu models from the Python 3.%s standard library\n", parsed, minor.c_str());
}

}  // namespace
}  // namespace velin::source

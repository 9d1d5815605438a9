// Over a sample of the standard library of the local Python interpreter, the parented walk
// reaches exactly the expressions the source-order visitor reaches, in the same order, and every
// step leaves the ancestor stack as it found it. VELIN_FULL_CORPUS=1 takes every file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "primitives/walk/parented_walk.h"
#include "syntax/parser.h"
#include "syntax/visitor.h"

namespace velin::primitives::walk {
namespace {

using namespace syntax;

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

class SourceOrderRecorder : public SourceOrderVisitor<SourceOrderRecorder> {
 public:
  std::vector<const Expr*> seen;
  void visit_expr(const Expr& expr) {
    seen.push_back(&expr);
    walk_expr(expr);
  }
};

struct ParentedRecorder {
  std::vector<const Expr*> seen;
  size_t depth_errors = 0;
  bool visit_expr(const Expr& expr, std::span<const NodeRef> ancestors) {
    seen.push_back(&expr);
    if (ancestors.empty() || !ancestors.front().is_module()) ++depth_errors;
    return true;
  }
};

TEST(ParentedWalkCorpus, ReachesWhatTheSourceOrderVisitorReaches) {
  const bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
  const std::string out = run_capture("python3 ../../syntax/oracle/stdlib_sample.py " +
                                      std::string(full ? "1" : "12") + " 2>/dev/null");
  ASSERT_FALSE(out.empty()) << "no python3 on PATH: the standard-library corpus is required for this test";
  std::istringstream lines(out);
  std::string root, minor, line;
  std::getline(lines, root);
  std::getline(lines, minor);
  size_t files = 0;
  while (std::getline(lines, line)) {
    if (line.size() < 2 || line[0] != '+') continue;
    const std::string path = line.substr(1);
    SCOPED_TRACE(path);
    const std::string text = read_file(path);
    auto parsed = parse_module(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    const Module& module = *parsed->module;

    SourceOrderRecorder expected;
    expected.visit_body(module.body);
    ParentedRecorder got;
    ParentedWalk<ParentedRecorder> walk(NodeRef::of(module), got);
    walk.visit_module(module);

    ASSERT_EQ(got.seen.size(), expected.seen.size());
    for (size_t i = 0; i < got.seen.size(); ++i) ASSERT_EQ(got.seen[i], expected.seen[i]) << "expression " << i;
    EXPECT_EQ(got.depth_errors, 0u);
    EXPECT_EQ(walk.ancestors().size(), 1u);
    ++files;
  }
  EXPECT_GT(files, 20u) << "the corpus sample is suspiciously small (stdlib at " << root << ")";
}

}  // namespace
}  // namespace velin::primitives::walk

// Over a sample of the standard library of the local Python interpreter, the parented walk
// reaches exactly the expressions the source-order visitor reaches, in the same order, and every
// step leaves the ancestor stack as it found it. VELIN_FULL_CORPUS=1 takes every file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/walk/parented_walk.h"
#include "support/testing/stdlib_sample.h"
#include "syntax/parser.h"
#include "syntax/visitor.h"

namespace velin::primitives::walk {
namespace {

using namespace syntax;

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
  const velin::testing::StdlibSample sample = velin::testing::stdlib_sample("../../syntax/oracle/stdlib_sample.py", 12);
  ASSERT_FALSE(sample.root.empty()) << "no python3 on PATH: the standard-library corpus is required for this test";
  size_t files = 0;
  for (const std::string& path : sample.files) {
    SCOPED_TRACE(path);
    const std::string text = velin::testing::read_file(path);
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
  EXPECT_GT(files, 20u) << "the corpus sample is suspiciously small (stdlib at " << sample.root << ")";
}

}  // namespace
}  // namespace velin::primitives::walk

// The binding table carried through the refined markers of a layout batch against a fresh build,
// over the standard library of the python3 on PATH: each file gets one batch that spreads the
// arguments of every outermost call with two or more on one line onto their own lines with a
// trailing comma, the kind of rewrite whose replaced spans hold the names read. The table
// carried through `refine_markers` must equal the table built from the new text. CI runs a
// deterministic sample; VELIN_FULL_CORPUS=1 runs every file.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/analysis_cache.h"
#include "primitives/binding/binding_table.h"
#include "source/reparse/reparse_testing.h"
#include "source/source_context.h"
#include "support/testing/bench_corpus.h"
#include "syntax/visitor.h"

namespace velin::pipeline {
namespace {

using primitives::binding::BindingTable;
using primitives::binding::build_binding_table;
using primitives::edit::Edit;

std::optional<source::SourceContext> parse(std::string text) {
  auto parsed = source::parse_source(std::move(text), "corpus.py", source::SourceKind::kPython, {});
  if (!parsed.ok()) return std::nullopt;
  return std::move(*parsed);
}

/// One edit per outermost call whose two or more arguments stand on one line, separated only by
/// commas and spaces: the arguments one per line, each followed by a comma.
class ArgumentSpreader : public syntax::SourceOrderVisitor<ArgumentSpreader> {
 public:
  explicit ArgumentSpreader(std::string_view text) : text_(text) {}

  void visit_expr(const syntax::Expr& expr) {
    if (expr.is<syntax::ExprCall>() && spread(expr.as<syntax::ExprCall>())) return;
    walk_expr(expr);
  }
  void visit_fstring_element(const syntax::InterpolatedElement&) {}

  std::vector<Edit> edits;

 private:
  bool spread(const syntax::ExprCall& call) {
    std::vector<syntax::TextRange> arguments;
    for (const syntax::Expr* arg : call.arguments.args) arguments.push_back(arg->range);
    for (const syntax::Keyword& keyword : call.arguments.keywords) arguments.push_back(keyword.range);
    if (arguments.size() < 2) return false;
    std::ranges::sort(arguments, {}, &syntax::TextRange::start);
    std::string spread = "\n    ";
    for (size_t k = 0; k < arguments.size(); ++k) {
      std::string_view argument = arguments[k].slice(text_);
      if (argument.find('\n') != std::string_view::npos) return false;
      if (k > 0) {
        std::string_view between = text_.substr(arguments[k - 1].end, arguments[k].start - arguments[k - 1].end);
        if (between.find_first_not_of(", ") != std::string_view::npos) return false;
      }
      spread += argument;
      spread += ",\n";
      if (k + 1 < arguments.size()) spread += "    ";
    }
    edits.push_back(Edit::replacement(syntax::TextRange(arguments.front().start, arguments.back().end), spread));
    return true;
  }

  std::string_view text_;
};

TEST(RefinedMarkersCorpus, CarriedBindingsEqualFreshBuild) {
  std::vector<std::filesystem::path> paths = velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir());
  if (paths.empty()) GTEST_SKIP() << "no python3 standard library found";
  const bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
  const size_t stride = full ? 1 : 25;
  size_t carried_count = 0;
  for (size_t i = 0; i < paths.size(); i += stride) {
    std::string text = velin::testing::read_bench_file(paths[i]);
    std::optional<source::SourceContext> old = parse(text);
    if (!old) continue;
    ArgumentSpreader spreader(text);
    spreader.visit_body(old->module().body);
    if (spreader.edits.empty()) continue;
    source::reparse::testing::AppliedBatch applied = source::reparse::testing::apply_edits(text, spreader.edits);
    std::optional<source::SourceContext> fresh = parse(applied.text);
    if (!fresh) continue;
    std::optional<BindingTable> carried = BindingTable::carry_through_batch(
        build_binding_table(old->module()), refine_markers(text, applied.text, applied.deltas));
    if (!carried) continue;
    EXPECT_TRUE(*carried == build_binding_table(fresh->module())) << paths[i];
    ++carried_count;
  }
  EXPECT_GT(carried_count, 0u);
}

}  // namespace
}  // namespace velin::pipeline

// The aligner's shared measures over the parsed standard library of the python3 on PATH (or
// $VELIN_BENCH_CORPUS), stranding on: every statement's `equals_member` and
// `annotation_colon_member`, and every grouping of every call, signature, dict display, `match`
// and trailing-comment run. Bytes are source bytes; the constructs are collected once, outside
// the timing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "primitives/aligner/grouping.h"
#include "primitives/colon_targets/colon_targets.h"
#include "primitives/equal_targets/equal_targets.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "syntax/visitor.h"
#include "testing/bench_corpus.h"

namespace {

using namespace velin;
using primitives::aligner::Stranding;

/// The constructs of one file the groupings run over.
struct Constructs : syntax::SourceOrderVisitor<Constructs> {
  std::vector<const syntax::Stmt*> statements;
  std::vector<const syntax::Arguments*> calls;
  std::vector<const syntax::Parameters*> signatures;
  std::vector<const syntax::ExprDict*> dicts;
  std::vector<const syntax::StmtMatch*> matches;
  std::vector<syntax::TextRange> trailing_comments;

  void visit_stmt(const syntax::Stmt& stmt) {
    statements.push_back(&stmt);
    if (stmt.is<syntax::StmtMatch>()) matches.push_back(&stmt.as<syntax::StmtMatch>());
    walk_stmt(stmt);
  }
  void visit_expr(const syntax::Expr& expr) {
    if (expr.is<syntax::ExprDict>()) dicts.push_back(&expr.as<syntax::ExprDict>());
    walk_expr(expr);
  }
  void visit_arguments(const syntax::Arguments& args) {
    calls.push_back(&args);
    walk_arguments(args);
  }
  void visit_parameters(const syntax::Parameters& params) {
    signatures.push_back(&params);
    walk_parameters(params);
  }
};

struct File {
  source::SourceContext model;
  Constructs constructs;
};

struct ParsedCorpus {
  std::vector<File> files;
  int64_t bytes = 0;
};

const ParsedCorpus& corpus() {
  static const ParsedCorpus parsed = [] {
    ParsedCorpus out;
    for (const auto& path : testing::bench_corpus_paths(testing::bench_corpus_dir())) {
      auto model = source::parse_source(testing::read_bench_file(path), "bench.py", source::SourceKind::kPython, {});
      if (!model.ok()) continue;
      out.bytes += static_cast<int64_t>(model->text().size());
      File file{std::move(*model), {}};
      file.constructs.visit_body(file.model.module().body);
      for (syntax::TextRange comment : file.model.comment_ranges()) {
        if (!source::is_own_line_offset(file.model.text(), comment.start)) {
          file.constructs.trailing_comments.push_back(comment);
        }
      }
      out.files.push_back(std::move(file));
    }
    return out;
  }();
  return parsed;
}

void BM_AlignerMeasures(benchmark::State& state) {
  const ParsedCorpus& c = corpus();
  const Stranding stranding{.enabled = true};
  const rules::RuleId rule = rules::RuleId::kAlignEquals;
  for (auto _ : state) {
    size_t members = 0;
    for (const File& file : c.files) {
      const source::SourceContext& ctx = file.model;
      const Constructs& k = file.constructs;
      for (const syntax::Stmt* stmt : k.statements) {
        members += primitives::equal_targets::equals_member(ctx, *stmt, stranding).has_value();
        members += primitives::aligner::annotation_colon_member(ctx, *stmt, stranding).has_value();
      }
      for (const syntax::Arguments* args : k.calls) {
        members += primitives::equal_targets::group_rows(ctx, rule, *args, stranding).size();
      }
      for (const syntax::Parameters* params : k.signatures) {
        members += primitives::equal_targets::group_equal_targets(ctx, rule, *params, stranding).size();
        members += primitives::aligner::parameter_colon_groups(ctx, rule, *params, stranding).size();
      }
      for (const syntax::ExprDict* dict : k.dicts) {
        members += primitives::aligner::dict_colon_groups(ctx, rule, *dict, stranding).size();
      }
      for (const syntax::StmtMatch* match : k.matches) {
        members += primitives::colon_targets::case_colon_members(ctx, match->cases, stranding).size();
      }
      primitives::aligner::CommentGroups comments(ctx, k.trailing_comments, stranding, rule);
      while (auto group = primitives::aligner::next_alignment_group(comments)) members += group->size();
    }
    benchmark::DoNotOptimize(members);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_AlignerMeasures)->Unit(benchmark::kMillisecond);

}  // namespace

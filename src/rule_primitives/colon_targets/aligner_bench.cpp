// The aligner's shared measures over the parsed standard library of the python3 on PATH (or
// $VELIN_BENCH_CORPUS), stranding on: every statement's `equals_member` and
// `annotation_colon_member`, and every grouping of every call, signature, dict display, `match`
// and trailing-comment run. Bytes are source bytes; the constructs are collected once, outside
// the timing.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "rule_primitives/aligner/breaks.h"
#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/colon_targets/colon_targets.h"
#include "rule_primitives/equal_targets/equal_targets.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "support/testing/bench_corpus.h"
#include "syntax/visitor.h"

namespace {

using namespace velin;
using primitives::aligner::Stranding;

/// The constructs of one file the groupings run over.
struct Constructs : syntax::SourceOrderVisitor<Constructs> {
  // These pointers refer to nodes of the model stored beside them in `File` and must not outlive
  // it.
  std::vector<const syntax::Stmt*> statements;
  std::vector<const syntax::Arguments*> calls;
  std::vector<const syntax::Parameters*> signatures;
  std::vector<const syntax::ExprDict*> dicts;
  std::vector<const syntax::StmtMatch*> matches;
  // Filled by `corpus()` from the model's comment ranges; the visitor does not touch it.
  std::vector<syntax::TextRange> trailing_comments;

  void visit_stmt(const syntax::Stmt& stmt) {
    // Recorded before the walk goes inside, so a compound statement precedes its body and the list
    // follows source order. `collect_groups` depends on this when it compares a member with the
    // one before it.
    statements.push_back(&stmt);
    if (stmt.is<syntax::StmtMatch>()) matches.push_back(&stmt.as<syntax::StmtMatch>());
    walk_stmt(stmt);
  }
  void visit_expr(const syntax::Expr& expr) {
    if (expr.is<syntax::ExprDict>()) dicts.push_back(&expr.as<syntax::ExprDict>());
    // An override replaces the default descent, so without this call dicts and calls nested in the
    // expression would be missed.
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
  // Parsed on the first call and kept until the program ends. The benchmarks call `corpus()` ahead
  // of their timed loops, so parsing stays out of the measurements.
  static const ParsedCorpus parsed = [] {
    ParsedCorpus out;
    for (const auto& path : testing::bench_corpus_paths(testing::bench_corpus_dir())) {
      auto model = source::parse_source(testing::read_bench_file(path), "bench.py", source::SourceKind::kPython, {});
      // A file that does not parse adds neither constructs nor bytes, so the throughput covers
      // only what is measured.
      if (!model.ok()) continue;
      out.bytes += static_cast<int64_t>(model->text().size());
      // The model moves into its `File` before the constructs are collected, so they are gathered
      // from the stored model. The later move into the vector requires that the nodes keep their
      // addresses.
      File file{std::move(*model), {}};
      file.constructs.visit_body(file.model.module().body);
      for (syntax::TextRange comment : file.model.comment_ranges()) {
        // A comment alone on its line has no code in front of it to align against.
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
  // One rule id serves all groupings here, colons and comments included.
  const rules::RuleId rule = rules::RuleId::kAlignEquals;
  for (auto _ : state) {
    // A plain sum of results: optional members add 0 or 1, the grouping calls add their number of
    // groups, and comment groups add their sizes.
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
      // `next_alignment_group` advances this object until no group is left, so each file needs a
      // new one in every iteration.
      primitives::aligner::CommentGroups comments(ctx, k.trailing_comments, stranding, rule);
      while (auto group = primitives::aligner::next_alignment_group(comments)) members += group->size();
    }
    // Keeps the sum observable, so the compiler cannot drop the calls that feed it.
    benchmark::DoNotOptimize(members);
  }
  // One iteration covers the whole corpus, hence the multiplication.
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_AlignerMeasures)->Unit(benchmark::kMillisecond);

using primitives::aligner::AlignMember;
using primitives::aligner::Group;

// The groups the align rules write: runs of assignment statements on consecutive lines, call
// keywords, dict colons and trailing comments.
void collect_groups(const File& file, const Stranding& stranding, std::vector<Group>& out) {
  const source::SourceContext& ctx = file.model;
  const Constructs& k = file.constructs;
  const rules::RuleId rule = rules::RuleId::kAlignEquals;
  Group run;
  auto close = [&] {
    if (!run.empty()) out.push_back(std::move(run));
    // A moved-from group has no promised contents, so it is emptied before the next member goes
    // in.
    run.clear();
  };
  for (const syntax::Stmt* stmt : k.statements) {
    auto member = primitives::equal_targets::equals_member(ctx, *stmt, stranding);
    if (!member) {
      // A statement without an equals member ends the run: `x = 1`, `f()`, `y = 2` gives two
      // groups of one member.
      close();
      continue;
    }
    // On consecutive lines the full line of the last member ends exactly where the new member's
    // line starts. A blank line in between makes the offsets differ and closes the run.
    if (!run.empty() && source::full_line_end(ctx.text(), run.back().line_start) != member->line_start) close();
    run.push_back(*member);
  }
  // No statement follows the last run, so it has to be closed here.
  close();
  for (const syntax::Arguments* args : k.calls) {
    for (Group& g : primitives::equal_targets::group_rows(ctx, rule, *args, stranding)) out.push_back(std::move(g));
  }
  for (const syntax::ExprDict* dict : k.dicts) {
    for (Group& g : primitives::aligner::dict_colon_groups(ctx, rule, *dict, stranding)) out.push_back(std::move(g));
  }
  primitives::aligner::CommentGroups comments(ctx, k.trailing_comments, stranding, rule);
  while (auto group = primitives::aligner::next_alignment_group(comments)) out.push_back(std::move(*group));
}

rules::AlignSettings bench_settings(const Stranding& stranding) {
  rules::AlignSettings settings;
  settings.buffer = 1;
  // `BM_PlanBreaks` dereferences `cap` without a check, so it has to stay set.
  settings.cap = rules::Cap{.line_length = 88, .settling = {}, .stranding = stranding};
  settings.max_shift = config::MaxShift::capped(16);
  settings.release_heads = true;
  return settings;
}

// Members, groups, row widths, planning and gap edits together, as align-equals would run them.
void BM_AlignerPlanAndPad(benchmark::State& state) {
  const ParsedCorpus& c = corpus();
  const Stranding stranding{.enabled = true};
  const rules::AlignSettings settings = bench_settings(stranding);
  std::vector<Group> groups;
  for (auto _ : state) {
    size_t edits = 0;
    for (const File& file : c.files) {
      // `collect_groups` appends, so without this the groups of earlier files would be padded
      // against the wrong model. Clearing also lets the vector reuse its storage.
      groups.clear();
      collect_groups(file, stranding, groups);
      for (const Group& g : groups) {
        if (!primitives::aligner::is_alignable_run(g)) continue;
        edits += primitives::aligner::pad_to_column(file.model, g, settings, {}).size();
      }
    }
    benchmark::DoNotOptimize(edits);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_AlignerPlanAndPad)->Unit(benchmark::kMillisecond);

// `plan_breaks` over every segment of up to four members of every alignable group, each row
// breakable at half its width; items are segments scored (twice: with and without break_last).
void BM_PlanBreaks(benchmark::State& state) {
  const ParsedCorpus& c = corpus();
  const Stranding stranding{.enabled = true};
  const rules::AlignSettings settings = bench_settings(stranding);
  // The plans are built once, ahead of the timed loop, so only the scoring is measured.
  std::vector<primitives::aligner::BreakPlan> plans;
  for (const File& file : c.files) {
    std::vector<Group> groups;
    collect_groups(file, stranding, groups);
    for (Group& g : groups) {
      if (!primitives::aligner::is_alignable_run(g)) continue;
      primitives::aligner::BreakPlan plan;
      plan.settings = settings;
      plan.rows = primitives::aligner::collect_row_widths(file.model, g, *settings.cap, {}, {});
      // A row of width 40 is entered as breakable with 40 and 20.
      for (const auto& row : plan.rows) plan.break_rows.push_back({true, row.width, row.width / 2});
      plan.buffer_only.assign(g.size(), false);
      // The same 88 as the cap's line length in `bench_settings`; change the two together.
      plan.line_length = 88;
      // Moved last, because the row widths and the `buffer_only` size above still read `g`.
      plan.members = std::move(g);
      plans.push_back(std::move(plan));
    }
  }
  int64_t segments = 0;
  for (auto _ : state) {
    size_t accepted = 0;
    for (const auto& plan : plans) {
      for (size_t first = 0; first < plan.members.size(); ++first) {
        // A group of five members gives 4 + 4 + 3 + 2 + 1 = 14 segments, so 28 calls.
        for (size_t last = first; last < plan.members.size() && last < first + 4; ++last) {
          accepted += primitives::aligner::plan_breaks(plan, first, last, false).has_value();
          accepted += primitives::aligner::plan_breaks(plan, first, last, true).has_value();
          segments += 2;
        }
      }
    }
    benchmark::DoNotOptimize(accepted);
  }
  // `segments` already adds up over all iterations, so unlike the byte counts it is not multiplied
  // by them.
  state.SetItemsProcessed(segments);
}
BENCHMARK(BM_PlanBreaks)->Unit(benchmark::kMillisecond);

}  // namespace

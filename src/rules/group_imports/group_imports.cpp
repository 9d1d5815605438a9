#include "rules/group_imports/group_imports.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "primitives/comments/statement_comments.h"
#include "primitives/imports/fences/fences.h"
#include "primitives/imports/grouping.h"
#include "primitives/imports/runs.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/blocks.h"
#include "primitives/sections/sections.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/line_ending.h"
#include "source/source_context.h"
#include "support/check.h"
#include "support/narrow.h"

namespace velin::rules::group_imports {
namespace {

using diagnostics::Edit;
using primitives::imports::ImportGroup;
using primitives::orderer::Block;
using syntax::TextRange;

/// What the walk shares: the collected edits, the first-party names and the file.
struct Walk {
  std::vector<Edit> edits;
  std::span<const std::string> first_party;
  const source::SourceContext& context;
};

// True when regrouping would swap two statements that bind a common name (or a star import with
// anything): the later binding would then win, and the module would mean something else.
bool swaps_a_binding(source::Statements run, std::span<const size_t> order) {
  std::vector<size_t> position(order.size());
  for (size_t k = 0; k < order.size(); ++k) position[order[k]] = k;
  std::vector<primitives::imports::BoundNames> bound;
  bound.reserve(run.size());
  for (const syntax::Stmt* s : run) bound.push_back(primitives::imports::import_bindings(*s));
  return primitives::imports::swaps_a_common_binding(bound, position);
}

// True when the text between two blocks is only blanks and line breaks, the one thing the join
// may replace by a single line ending.
bool blank_gap(std::string_view text, const Block& a, const Block& b) {
  VELIN_CHECK(a.end <= b.start, "assertion failed: start.raw <= end.raw");
  const std::string_view gap = text.substr(a.end, b.start - a.end);
  return gap.find_first_not_of(" \t\f\r\n") == std::string_view::npos;
}

/// Regroups the run of statements [first, last) of `statements`, whose blocks are `blocks`; the
/// local imports among them keep their order.
void regroup_run(Walk& walk, source::Statements statements, std::span<const Block> blocks,
                 const primitives::imports::ImportFences& fences, size_t first, size_t last) {
  const source::Statements run = statements.subspan(first, last - first);
  const std::span<const Block> run_blocks = blocks.subspan(first, last - first);
  VELIN_CHECK(!run.empty(), "non-empty blocks");
  std::vector<ImportGroup> groups;
  groups.reserve(run.size());
  for (const syntax::Stmt* s : run)
    groups.push_back(*primitives::imports::import_group(*s, walk.first_party));
  if (std::is_sorted(groups.begin(), groups.end())) return;
  const std::string_view text = walk.context.text();
  for (size_t k = 1; k < run_blocks.size(); ++k) {
    if (!blank_gap(text, run_blocks[k - 1], run_blocks[k])) return;
  }
  std::vector<uint8_t> ranks(run.size());
  std::vector<bool> local(run.size());
  for (size_t k = 0; k < run.size(); ++k) {
    ranks[k] = static_cast<uint8_t>(groups[k]);
    local[k] = fences.local[first + k];
  }
  const std::vector<size_t> order = primitives::imports::sort_keeping_locals(
      ranks, local, [&](size_t a, size_t b) { return groups[a] < groups[b]; });
  if (std::is_sorted(order.begin(), order.end()) || swaps_a_binding(run, order)) return;
  const std::string_view line_break = source::line_break_text(walk.context.line_ending());
  const uint32_t start = run_blocks.front().start;
  const uint32_t end = run_blocks.back().end;
  std::string fresh;
  fresh.reserve(end - start + line_break.size() * run.size());
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0) fresh.append(line_break);
    const Block& b = run_blocks[order[k]];
    fresh.append(text.substr(b.start, b.end - b.start));
  }
  if (std::optional<Edit> e = primitives::edit::replacement_edit(text, start, end, fresh)) {
    walk.edits.push_back(std::move(*e));
  }
}

void group_import_runs(Walk& walk, source::Statements statements, TextRange suite, bool skip);

// True when two consecutive statements are imports: only then can a run need regrouping.
bool has_adjacent_imports(source::Statements statements) {
  for (size_t i = 1; i < statements.size(); ++i) {
    if (primitives::imports::is_import(*statements[i]) &&
        primitives::imports::is_import(*statements[i - 1])) {
      return true;
    }
  }
  return false;
}

/// The nested suites of every statement, with the skip flag each one gets.
void visit_suites(Walk& walk, source::Statements statements, bool skip) {
  for (const syntax::Stmt* s : statements) {
    switch (s->kind) {
      case syntax::StmtKind::kFunctionDef:
        group_import_runs(walk, source::statements_of(s->as<syntax::StmtFunctionDef>().body), s->range,
                          false);
        break;
      case syntax::StmtKind::kClassDef: {
        const auto& c = s->as<syntax::StmtClassDef>();
        group_import_runs(walk, source::statements_of(c.body), s->range,
                          primitives::comments::has_keep_comment(walk.context, c));
        break;
      }
      case syntax::StmtKind::kIf:
      case syntax::StmtKind::kFor:
      case syntax::StmtKind::kWhile:
      case syntax::StmtKind::kWith:
      case syntax::StmtKind::kTry:
      case syntax::StmtKind::kMatch:
        for (const source::Suite& suite : source::statement_suites(*s)) {
          group_import_runs(walk, suite.statements, suite.range, skip);
        }
        break;
      default:
        break;  // a simple statement has no suite
    }
  }
}

void group_import_runs(Walk& walk, source::Statements statements, TextRange suite, bool skip) {
  if (statements.empty()) return;
  const std::string_view text = walk.context.text();
  // Statements sharing a line cannot move as blocks of whole lines: this level stays.
  if (!skip && has_adjacent_imports(statements) &&
      !primitives::orderer::statements_share_a_line(text, statements)) {
    const std::vector<Block> blocks =
        primitives::orderer::split_blocks(walk.context, statements, suite.start);
    const std::vector<primitives::sections::Section> sections =
        primitives::sections::collect_sections(walk.context, blocks, RuleId::kGroupImports);
    std::vector<primitives::imports::IndexRange> ranges;
    ranges.reserve(sections.size());
    for (const auto& section : sections) ranges.emplace_back(section.first, section.last);
    primitives::imports::ImportRunCursor cursor{statements, ranges};
    std::optional<primitives::imports::ImportFences> fences;
    while (std::optional<primitives::imports::IndexRange> run =
               primitives::imports::next_import_run(cursor)) {
      if (!fences)
        fences = primitives::imports::import_fences(walk.context, statements, blocks, walk.first_party);
      for (const auto& [first, last] :
           primitives::imports::movable_stretches(*fences, statements, run->first, run->second)) {
        regroup_run(walk, statements, blocks, *fences, first, last);
      }
    }
  }
  visit_suites(walk, statements, skip);
}

}  // namespace

std::vector<diagnostics::Fix> GroupImports::rewrite(const source::SourceContext& source) const {
  Walk walk{{}, settings().first_party, source};
  group_import_runs(walk, source::top_level_statements(source), TextRange(0, to_u32(source.text().size())),
                    false);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(walk.edits.size());
  for (Edit& e : walk.edits) fixes.push_back(diagnostics::Fix{{std::move(e)}});
  return fixes;
}

}  // namespace velin::rules::group_imports

/*
 * Decides, for one sequence of statements, which repeated `from` imports fold together and how the
 * members of the remaining imports divide into rows under the line budget. Control goes from
 * finding import runs, through an early exit and an optional band forecast that replaces the runs,
 * to merge groups and then alignment runs. The groups are returned, while the rows go into the
 * shared state under each statement's start offset. The order matters: cached blocks depend on the
 * final runs, and row planning reads the folds and rosters left by the merge step.
 */
#include "rules/reflow_imports/planner.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "primitives/comments/comment_spacing.h"
#include "primitives/imports/fences/fences.h"
#include "primitives/imports/grouping.h"
#include "primitives/imports/runs.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/blocks.h"
#include "primitives/range/ranges.h"
#include "primitives/sections/sections.h"
#include "primitives/walk/name_collectors.h"
#include "rule_primitives/aligner/collectors.h"
#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/import_pruning/forecast_seams.h"
#include "rules/reflow_imports/merge.h"
#include "rules/reflow_imports/rows.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/line_queries.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"
#include "support/check.h"

namespace velin::rules::reflow_imports {
namespace {

using primitives::aligner::AlignMember;
using primitives::orderer::Block;
using syntax::TextRange;

/// The statement's merge key: its level and module text.
using ModuleKey = std::pair<uint32_t, std::string_view>;

// The level keeps relative imports apart from absolute ones: `from a` gives (0, "a"), `from .a`
// gives (1, "a"), and `from . import x` gives (1, "").
ModuleKey module_key(const syntax::StmtImportFrom& statement) {
  return {statement.level, statement.module.present() ? statement.module.view() : std::string_view()};
}

/// One statement of a part in forecast order, with its seat when it takes one.
struct PlannedSeat {
  size_t statement = 0;
  std::optional<SeatRecord> seat;
  // Written by `seat_of` when it finds a row, and meaningful just then; a change of kind between
  // neighbours starts a new alignment run.
  uint8_t kind = 0;
};

// Plans a single sequence and serves a single call of `run`: the runs, folds and caches are filled
// step by step, and the groups are moved out at the end. Statements are named by their index in
// the sequence throughout.
class ImportRunPlanner {
 public:
  ImportRunPlanner(ReflowState& state, source::Statements statements, uint32_t range_start,
                   uint32_t range_end, bool module_level, bool keep)
      : state_(state),
        source_(state.source),
        settings_(state.settings),
        text_(state.source.text()),
        statements_(statements),
        range_start_(range_start),
        range_end_(range_end),
        module_level_(module_level),
        keep_(keep) {}

  std::optional<std::vector<MergeGroup>> run() {
    runs_ = primitives::imports::import_runs(statements_);
    // Cleared before the early returns, so rows planned for an earlier sequence cannot be read as
    // belonging to this one.
    state_.rows.clear();
    if (runs_.empty()) return std::nullopt;
    // Imports exist but nothing can change: this returns an empty list, which differs from the
    // none returned when there are no import runs.
    if (!layout_may_change()) return std::move(groups_);
    forecast_bands();
    if (settings_.merge_members) plan_merge_groups();
    // Rows come after the groups, because a group's first statement is measured with the merged
    // roster and folded statements take no seat.
    if (settings_.align_settings) plan_rows();
    return std::move(groups_);
  }

 private:
  // ---- a bound that spares the forecasts ----

  // False when no plan could merge or split anything: no module is imported by two mergeable
  // statements, and no `from` import outgrows the budget even with its `import` keyword at the
  // widest column any forecast could give it (the largest indent + module width of the
  // sequence's imports, plus the buffer). Rows that fit on one line change no text, so the
  // plan is then empty whatever the band and alignment forecasts say.
  bool layout_may_change() {
    // A repeated module ends the check at once, since a merge deletes lines even when each import
    // fits its line.
    if (settings_.merge_members && module_repeats()) return true;
    size_t widest_column = 0;
    if (settings_.align_settings) {
      for (const std::vector<size_t>& run : runs_) {
        for (size_t i : run) {
          std::optional<primitives::aligner::StatementRow> row =
              primitives::aligner::import_row(source_, *statements_[i], settings_.stranding);
          if (!row) continue;
          const AlignMember& m = row->member;
          // Taken over the imports of all runs, because the later steps may align an import with
          // others than its present neighbours. The maximum can overstate the real column, which
          // costs a needless forecast but misses no split.
          widest_column =
              std::max(widest_column, m.indent_width + m.compact_width + settings_.align_settings->buffer);
        }
      }
    }
    for (const std::vector<size_t>& run : runs_) {
      for (size_t i : run) {
        const syntax::Stmt& statement = *statements_[i];
        if (statement.kind != syntax::StmtKind::kImportFrom) continue;
        const auto& from = statement.as<syntax::StmtImportFrom>();
        if (from.names.size() < 2 || !starts_its_line_on_one_line(text_, statement.range)) continue;
        const std::vector<std::string_view> members = collect_unique_members(source_, from);
        if (members.size() < 2) continue;
        // Two columns for each ", " and 7 for "import ": members of widths 3 and 4 take 2 + 7 + 3
        // + 4 = 16.
        size_t width = 2 * (members.size() - 1) + 7;
        for (std::string_view member : members) width += source::display_width(member);
        std::optional<AlignMember> anchor = primitives::aligner::import_member(
            source_, statement.range.start, statement.range.start, statement.range.end, settings_.stranding);
        if (!anchor) continue;
        const size_t own =
            source::line_indent_chars(text_, statement.range.start) +
            source::display_width(module_head(from)) +
            source::display_width(text_.substr(anchor->gap.start, anchor->gap.end - anchor->gap.start));
        // The wider of the import's own column and the shared one counts. With own 20, widest 24
        // and width 56 the line is 80 columns, which a budget of 80 still holds; 81 would call for
        // the forecasts.
        if (std::max(own, widest_column) + width > settings_.import_line_length) return true;
      }
    }
    return false;
  }

  // True when two mergeable `from` imports of the sequence's runs name one module.
  bool module_repeats() {
    std::set<ModuleKey> seen;
    for (const std::vector<size_t>& run : runs_) {
      for (size_t i : run) {
        // Must come before the cast below, as `mergeable` is what establishes that the statement
        // is a `from` import.
        if (!mergeable(i)) continue;
        if (!seen.insert(module_key(statements_[i]->as<syntax::StmtImportFrom>())).second) return true;
      }
    }
    return false;
  }

  // ---- step: the band-constants forecast ----

  bool mergeable(size_t index) {
    // Folding deletes a statement by its full lines, so one that spreads over several lines or
    // shares its line with other code is refused. A star import is refused because `*` cannot
    // stand in a list with other names.
    const syntax::Stmt& statement = *statements_[index];
    if (statement.kind != syntax::StmtKind::kImportFrom) return false;
    if (!starts_its_line_on_one_line(text_, statement.range)) return false;
    if (!primitives::range::span_stands_alone(source_, statement.range)) return false;
    const auto& names = statement.as<syntax::StmtImportFrom>().names;
    return std::none_of(names.begin(), names.end(),
                        [](const syntax::Alias& a) { return a.name.view() == "*"; });
  }

  // True when a mergeable `from` import of one module stands in two different runs.
  bool module_in_two_runs() {
    std::map<ModuleKey, size_t> seen;  // the run of each module's first import
    for (size_t r = 0; r < runs_.size(); ++r) {
      for (size_t i : runs_[r]) {
        if (!mergeable(i)) continue;
        // `try_emplace` keeps the run of the first import, so a repeat within that run does not
        // count. Imports of one module in runs 0, 0 and 2 give true at the third.
        auto [it, fresh] = seen.try_emplace(module_key(statements_[i]->as<syntax::StmtImportFrom>()), r);
        if (!fresh && it->second != r) return true;
      }
    }
    return false;
  }

  bool band_forecast_consulted() {
    // Without alignment the bands matter just for merging, and they can bring together only a
    // module that now stands in two runs.
    if (!settings_.align_settings) return module_in_two_runs();
    if (runs_.size() >= 2 || !settings_.sorts) return true;
    const std::vector<size_t>& only = runs_.front();
    // With one sorted run left, the forecast is asked for just when a comment lies near it. The
    // window reaches to the neighbouring statements: for a run of statements 2 and 3 among six, it
    // goes from the end of statement 1 to the start of statement 4.
    const uint32_t from = only.front() > 0 ? statements_[only.front() - 1]->range.end : range_start_;
    const uint32_t to =
        only.back() + 1 < statements_.size() ? statements_[only.back() + 1]->range.start : range_end_;
    return !source::comments_in(source_.comment_ranges(), from, to).empty();
  }

  void forecast_bands() {
    // Bands apply to module-level sequences alone. Without a forecast the runs stay as found in
    // the source and `banded_` stays false.
    if (!module_level_ || !settings_.bands || !band_forecast_consulted()) return;
    std::optional<primitives::imports::BandImportsForecast> plan =
        primitives::imports::forecast_band_imports(*settings_.bands, source_, statements_, range_start_,
                                                   primitives::imports::has_future_annotations(statements_));
    if (!plan) return;
    banded_ = true;
    runs_.clear();
    for (const primitives::imports::BandImportRun& record : plan->import_runs) {
      std::vector<size_t> imports = record.imports;
      // Later steps take a run's front and back for its first and last statement, so each run is
      // put in source order. Empty runs are dropped because `blocks` reads the back of each one.
      std::sort(imports.begin(), imports.end());
      if (!imports.empty()) runs_.push_back(std::move(imports));
    }
    moves_ = std::move(plan->comment_moves);
  }

  // The comment moves, read once the merge groups are known (a folded member stands for its
  // group's first statement).
  void apply_comment_moves() {
    for (const primitives::imports::BandCommentMove& move : moves_) {
      // Recorded even when the comment does not fit at its target: either way it no longer stands
      // above this import, so it must not part the alignment run there.
      lost_leading_.insert(move.from);
      size_t to = move.to;
      if (auto f = folded_.find(to); f != folded_.end()) to = f->second;
      if (move.fits) {
        // The 2 is the gap before the moved comment, so a comment 10 columns wide adds 12. Widths
        // add up when several comments move to one statement.
        extra_trailing_[to] += source::display_width(text_.substr(move.start, move.end - move.start)) + 2;
      } else if (move.detached) {
        // A detached comment that does not fit makes its target a splitting seat, below which
        // `plan_alignment_run` cuts the run.
        splitting_.insert(to);
      }
    }
  }

  // ---- step: merge groups ----

  const std::vector<Block>& blocks() {
    if (!blocks_computed_) {
      size_t last = 0;
      for (const std::vector<size_t>& run : runs_) last = std::max(last, run.back());
      // Covers the sequence up to one statement past the last run: with the last import at index 4
      // of ten statements, blocks 0 to 5 exist. Indexes taken from a run, or from between two of
      // its imports, are therefore in bounds, but later statements have no block. The result is
      // cached, so the first call must come after the runs are final.
      const size_t count = std::min(statements_.size(), last + 2);
      blocks_ = primitives::orderer::split_blocks(source_, statements_.first(count), range_start_);
      blocks_computed_ = true;
    }
    return blocks_;
  }

  const primitives::imports::ImportFences& fences() {
    // Built on first use, as it needs the blocks. Readers check an index against the length of the
    // flag lists before using it.
    if (!fences_)
      fences_ = primitives::imports::import_fences(source_, statements_, blocks(), settings_.first_party);
    return *fences_;
  }

  // True when folding the group moves no import past one that must keep its place, past an
  // own-line comment, or, for a local module, past another local import: the modules would
  // initialise in another order.
  bool merge_keeps_startup(const MergeGroup& group) {
    const primitives::imports::ImportFences& f = fences();
    const auto fenced = [&](size_t i) { return i < f.held.size() && f.held[i]; };
    if (std::any_of(group.begin(), group.end(), fenced)) return false;
    if (!source::comments_in(source_.comment_ranges(), statements_[group.front()]->range.end,
                             statements_[group.back()]->range.start)
             .empty()) {
      for (const TextRange& c :
           source::comments_in(source_.comment_ranges(), statements_[group.front()]->range.end,
                               statements_[group.back()]->range.start)) {
        // Trailing comments pass here, including the one after the first statement;
        // `comments_belong_to_others` has already dealt with those.
        if (source::is_own_line_offset(text_, c.start)) return false;
      }
    }
    // The members share one module, so the first one's flag speaks for the group.
    const bool local = group.front() < f.local.size() && f.local[group.front()];
    for (size_t j = group.front() + 1; j < group.back(); ++j) {
      if (std::find(group.begin(), group.end(), j) != group.end()) continue;
      if (fenced(j) || (local && j < f.local.size() && f.local[j])) return false;
    }
    return true;
  }

  // Every comment of the group's span lies in the block of a statement between its first and
  // last statement that is not a member.
  bool comments_belong_to_others(const MergeGroup& group) {
    const TextRange span = source::cell_full_lines_range(source_, statements_[group.front()]->range.start,
                                                         statements_[group.back()]->range.end);
    std::span<const TextRange> comments = source::comments_in(source_.comment_ranges(), span.start, span.end);
    if (comments.empty()) return true;
    const std::vector<Block>& spans = blocks();
    for (const TextRange& comment : comments) {
      bool owned = false;
      for (size_t j = group.front() + 1; j < group.back() && !owned; ++j) {
        if (std::find(group.begin(), group.end(), j) != group.end()) continue;
        // The comment must lie wholly inside one such block. One on a member's own line finds no
        // owner, so the group is refused, where folding would have deleted it with the member's
        // line.
        owned = spans[j].start <= comment.start && comment.end <= spans[j].end;
      }
      if (!owned) return false;
    }
    return true;
  }

  bool keeps_group(const MergeGroup& group) {
    // A module imported once makes a group of one, which has nothing to fold.
    if (group.size() < 2) return false;
    if (keep_) {
      for (size_t k = 1; k < group.size(); ++k) {
        // In this mode the members must be direct neighbours: statements 3, 4, 5 pass, while 3 and
        // 5 fail because 4 lies between them.
        if (group[k] != group[k - 1] + 1) return false;
      }
    }
    if (primitives::orderer::cell_boundary_between(source_.cell_boundaries(),
                                                   statements_[group.front()]->range.start,
                                                   statements_[group.back()]->range.end)) {
      return false;
    }
    // The costlier tests come last. A failure refuses the group as a whole; no smaller group is
    // tried in its place.
    return comments_belong_to_others(group) && merges_keep_bindings(group) && merge_keeps_startup(group);
  }

  // True when folding the group into its first statement binds every name as before: no two
  // members bind one name with different texts, and no statement a folded member moves above
  // is a star import or binds or reads a name that member binds.
  bool merges_keep_bindings(const MergeGroup& group) {
    std::vector<const syntax::Alias*> aliases;
    for (size_t index : group) {
      for (const syntax::Alias& alias : statements_[index]->as<syntax::StmtImportFrom>().names)
        aliases.push_back(&alias);
    }
    if (aliases_rebind_a_name(text_, aliases)) return false;
    for (size_t k = 1; k < group.size(); ++k) {
      const auto& names = statements_[group[k]]->as<syntax::StmtImportFrom>().names;
      auto bound_by_member = [&](std::string_view name) {
        return std::any_of(names.begin(), names.end(),
                           [&](const syntax::Alias& a) { return bound_name(a) == name; });
      };
      // Each folded member is checked against what it moves past: for a group of 1, 3 and 6,
      // statement 3 is checked against 2, and 6 against 2, 4 and 5. Other members are skipped, as
      // their names were compared above.
      for (size_t j = group.front() + 1; j < group[k]; ++j) {
        if (std::find(group.begin(), group.end(), j) != group.end()) continue;
        const syntax::Stmt& between = *statements_[j];
        if (between.kind == syntax::StmtKind::kImportFrom) {
          const auto& others = between.as<syntax::StmtImportFrom>().names;
          if (std::any_of(others.begin(), others.end(),
                          [](const syntax::Alias& a) { return a.name.view() == "*"; })) {
            return false;
          }
        }
        primitives::walk::WrittenNames written;
        written.visit_stmt(between);
        // With `y = 1` between `from a import x` and `from a import y`, folding would lift the
        // import of `y` above the assignment, and `y` would end as 1.
        if (std::any_of(written.names.begin(), written.names.end(), bound_by_member)) return false;
        // An import statement reads no names, so for imports the check of written names is enough.
        if (primitives::imports::is_import(between)) continue;
        primitives::walk::LoadedNames loaded;
        loaded.visit_stmt(between);
        // A statement such as `print(y)` would see the imported `y` instead of the earlier value,
        // or instead of failing.
        if (std::any_of(loaded.names.begin(), loaded.names.end(), bound_by_member)) return false;
      }
    }
    return true;
  }

  void plan_merge_groups() {
    for (const std::vector<size_t>& run : runs_) {
      std::vector<std::pair<ModuleKey, MergeGroup>> candidates;  // in the order modules first appear
      std::map<ModuleKey, size_t> candidate_of;
      // Candidates are gathered per run, so imports of one module in different runs do not merge
      // unless the band forecast has put them in one run.
      for (size_t i : run) {
        if (!mergeable(i)) continue;
        const ModuleKey key = module_key(statements_[i]->as<syntax::StmtImportFrom>());
        // The map gives the place of a module's group in `candidates`; its own key order must not
        // decide the order of the groups.
        auto [it, fresh] = candidate_of.try_emplace(key, candidates.size());
        if (fresh) {
          candidates.emplace_back(key, MergeGroup{i});
        } else {
          candidates[it->second].second.push_back(i);
        }
      }
      for (auto& [key, group] : candidates) {
        if (!keeps_group(group)) continue;
        for (size_t k = 1; k < group.size(); ++k) folded_.emplace(group[k], group.front());
        std::vector<std::string_view> roster = collect_group_members(source_, statements_, group);
        // This must follow the same rule as `merge_import_groups`, since the roster's order
        // decides which members share a row and so how wide each forecast row is.
        const bool sorts = std::ranges::all_of(
            group, [&](size_t i) { return sorts_names_of(settings_, source_, *statements_[i]); });
        if (roster.size() >= 2 && sorts) sort_members(roster);
        rosters_.emplace(group.front(), std::move(roster));
        // Moved last, because the lines above still read the group's front.
        groups_.push_back(std::move(group));
      }
    }
    // Candidates are in order within one run alone, so the list is sorted to give groups by their
    // first statement.
    std::sort(groups_.begin(), groups_.end(),
              [](const MergeGroup& a, const MergeGroup& b) { return a.front() < b.front(); });
  }

  // ---- steps: parts, forecast order, seats, alignment runs, rows ----

  bool alphabetize_held(size_t index) {
    // Spares the block lookup when nothing is suppressed. `plan_rows` sets the flag, so it must
    // run before this is asked.
    if (!has_suppressions_) return false;
    // The whole block is tested, not just the statement's range, so what the block holds beyond
    // the statement counts too.
    const Block& block = blocks()[index];
    return suppression::is_suppressed_or_marked(source_.suppressions(), block.start, block.end,
                                                RuleId::kAlphabetizeSiblings);
  }

  // Sorts order[begin, end) as alphabetize-siblings sorts an import run: a piece with an import
  // that has no sort key, or whose sort would swap two imports binding a common name (the later
  // binding decides the value), keeps its order.
  void sort_piece(std::vector<size_t>& order, size_t begin, size_t end) {
    const primitives::imports::ImportFences& f = fences();
    std::vector<primitives::imports::ImportSortKey> keys;
    std::vector<uint8_t> groups;
    std::vector<bool> local;
    for (size_t p = begin; p < end; ++p) {
      const auto key = primitives::imports::import_sort_key(*statements_[order[p]], settings_.first_party,
                                                            settings_.group_imports);
      // Returning here leaves `order` untouched, because nothing is written to it before the final
      // copy.
      if (!key) return;
      keys.push_back(*key);
      groups.push_back(key->group);
      local.push_back(order[p] < f.local.size() && f.local[order[p]]);
    }
    const std::vector<size_t> safe = primitives::imports::sort_keeping_locals(
        groups, local,
        [&](size_t a, size_t b) { return primitives::imports::key_precedes(keys[a], keys[b]); });
    // `safe` lists offsets within the piece in their new order, so an ascending list means that
    // nothing moves.
    if (std::is_sorted(safe.begin(), safe.end())) return;
    std::vector<size_t> positions(safe.size());
    // Inverts the permutation: `safe` of 2, 0, 1 puts the third import first and gives `positions`
    // of 1, 2, 0, the new place of each import.
    for (size_t q = 0; q < safe.size(); ++q) positions[safe[q]] = q;
    std::vector<primitives::imports::BoundNames> bound;
    bound.reserve(safe.size());
    for (size_t p = begin; p < end; ++p)
      bound.push_back(primitives::imports::import_bindings(*statements_[order[p]]));
    if (primitives::imports::swaps_a_common_binding(bound, positions)) return;
    // Collected apart first, since writing straight into `order` would overwrite entries still to
    // be read.
    std::vector<size_t> piece;
    for (size_t q : safe) piece.push_back(order[begin + q]);
    std::copy(piece.begin(), piece.end(), order.begin() + static_cast<ptrdiff_t>(begin));
  }

  // The part in the order the later rules give it: sorted piece by piece between the statements
  // alphabetize-siblings must leave where they are, the local imports kept in their order.
  std::vector<size_t> forecast_order(const std::vector<size_t>& part) {
    std::vector<size_t> order = part;
    if (!sorted_) return order;
    const primitives::imports::ImportFences& f = fences();
    const auto held = [&](size_t index) {
      return alphabetize_held(index) || (index < f.held.size() && f.held[index]);
    };
    size_t begin = 0;
    // Runs one step past the end so that the last piece is closed too. With five imports and the
    // one at slot 2 held, the pieces are slots 0 to 1 and 3 to 4; pieces of one import need no
    // sort.
    for (size_t k = 0; k <= order.size(); ++k) {
      if (k < order.size() && !held(order[k])) continue;
      if (k > begin + 1) sort_piece(order, begin, k);
      begin = k + 1;
    }
    return order;
  }

  // The gap after the statement and its trailing comment as they will be spaced.
  size_t trailing_width(size_t index, const AlignMember& member) {
    const syntax::Stmt& statement = *statements_[index];
    const uint32_t end = statement.range.end;
    const uint32_t line_end = source::line_end(text_, end);
    // Starts from the text as written up to the line's end, then corrects it by the shift the
    // comment's spacing will get. Signed, because the shift is subtracted: 5 columns with a shift
    // of 1 leave 4, and a comment to be moved here that adds 12 makes 16.
    int64_t width = static_cast<int64_t>(source::display_width(text_.substr(end, line_end - end)));
    for (const TextRange& comment : source::comments_in(source_.comment_ranges(), end, line_end)) {
      if (source::is_own_line_offset(text_, comment.start)) continue;
      const primitives::comments::Settling& settling = settings_.align_settings->cap
                                                           ? settings_.align_settings->cap->settling
                                                           : primitives::comments::Settling{};
      width -= primitives::comments::comment_spacing_shift(
          source_, settling, comment, primitives::aligner::gap_before(source_, comment.start), member.gap);
      break;
    }
    if (auto extra = extra_trailing_.find(index); extra != extra_trailing_.end()) {
      width += static_cast<int64_t>(extra->second);
    }
    return static_cast<size_t>(std::max<int64_t>(width, 0));
  }

  // The row of a one-line `from m import (a, b)` that this rule rewrites: a merge group's first
  // statement, or one that splits at its own gap. Its parentheses give it no row as written, but
  // the statements written in its place are rows of the alignment run, so it takes its seat there
  // now; one left as written keeps no row and parts the run, as it will for align-imports.
  std::optional<primitives::aligner::StatementRow> rewritten_parenthesized_row(size_t index) {
    const syntax::Stmt& statement = *statements_[index];
    if (statement.kind != syntax::StmtKind::kImportFrom ||
        !starts_its_line_on_one_line(text_, statement.range)) {
      return std::nullopt;
    }
    // Asked before the statement's rows are settled, so a split is judged at its own gap.
    if (!rosters_.contains(index) && !split_from_import(state_, statement.as<syntax::StmtImportFrom>())) {
      return std::nullopt;
    }
    std::optional<AlignMember> member = primitives::aligner::import_member(
        source_, statement.range.start, statement.range.start, statement.range.end, settings_.stranding);
    if (!member) return std::nullopt;
    return primitives::aligner::StatementRow{.member = *member, .kind = primitives::aligner::kFromImportRow};
  }

  std::optional<SeatRecord> seat_of(size_t index, uint8_t& kind) {
    const syntax::Stmt& statement = *statements_[index];
    // A suppressed line gets no seat, and a slot without a seat parts the alignment run for the
    // import after it.
    if (primitives::aligner::line_suppressed(source_, statement.range.start, RuleId::kAlignImports))
      return std::nullopt;
    std::optional<primitives::aligner::StatementRow> row =
        primitives::aligner::import_row(source_, statement, settings_.stranding);
    if (!row) row = rewritten_parenthesized_row(index);
    if (!row) return std::nullopt;
    kind = row->kind;
    SeatRecord seat{
        .member = row->member, .statement = index, .trailing_width = trailing_width(index, row->member)};
    std::vector<std::string_view> unique;
    const std::vector<std::string_view>* roster = nullptr;
    // A merge group's roster takes precedence over the names written in its first statement,
    // because the merged list is what will stand there.
    if (auto r = rosters_.find(index); r != rosters_.end()) {
      roster = &r->second;
    } else if (statement.kind == syntax::StmtKind::kImportFrom &&
               statement.as<syntax::StmtImportFrom>().names.size() >= 2 &&
               starts_its_line_on_one_line(text_, statement.range)) {
      unique = collect_unique_members(source_, statement.as<syntax::StmtImportFrom>());
      if (unique.size() >= 2 && sorts_names_of(settings_, source_, statement)) sort_members(unique);
      roster = &unique;
    }
    if (roster == nullptr) {
      const uint32_t line = source::line_start(text_, statement.range.start);
      // Nothing here can be divided, so the seat is one fixed width: the line from its start to
      // the statement's end, plus what trails it. `member_widths` stays empty.
      seat.fixed_width =
          source::display_width(text_.substr(line, statement.range.end - line)) + seat.trailing_width;
      return seat;
    }
    seat.member_widths.reserve(roster->size());
    for (std::string_view member : *roster) seat.member_widths.push_back(source::display_width(member));
    // Set on seats with a roster alone, as `plan_alignment_run` checks that a splitting seat comes
    // back with packed rows.
    seat.splitting = splitting_.contains(index);
    return seat;
  }

  // True when a comment of [from, to) lies outside the blocks of the statements in `between`.
  bool stray_comment(uint32_t from, uint32_t to, std::span<const size_t> between) {
    for (const TextRange& comment : source::comments_in(source_.comment_ranges(), from, to)) {
      // With no statements in `between`, any comment in the range counts as stray.
      bool inside = std::any_of(between.begin(), between.end(), [&](size_t j) {
        return blocks()[j].start <= comment.start && comment.end <= blocks()[j].end;
      });
      if (!inside) return true;
    }
    return false;
  }

  // True when the seat in forecast slot k opens a new alignment run.
  bool opens_run(const std::vector<size_t>& source_order, const std::vector<PlannedSeat>& order, size_t k) {
    // Needs k of at least 1. Kind, group and leading comments are judged for the imports forecast
    // into slots k - 1 and k, while the text between the slots is judged from the source
    // statements that hold them now.
    const PlannedSeat& here = order[k];
    const PlannedSeat& previous = order[k - 1];
    if (!previous.seat || previous.kind != here.kind) return true;
    const size_t own = here.statement;
    // The block starts above the statement's own line when something such as a comment leads it;
    // that parts the run unless the forecast moves the comment away.
    if (blocks()[own].start < source::line_start(text_, statements_[own]->range.start) &&
        !lost_leading_.contains(own)) {
      return true;
    }
    const size_t above = source_order[k - 1];
    const size_t below = source_order[k];
    const uint32_t gap_start = blocks()[above].end;
    const uint32_t gap_end = blocks()[below].start;
    std::vector<size_t> others;
    bool holds_statement = false;
    // Imports between the two, such as folded ones, do not count as other statements, since they
    // will not stay there.
    for (size_t j = above + 1; j < below; ++j) {
      holds_statement = true;
      if (!primitives::imports::is_import(*statements_[j])) others.push_back(j);
    }
    bool test_blank_line = true;
    const auto group = [&](size_t i) {
      return primitives::imports::import_group(*statements_[i], settings_.first_party);
    };
    if (settings_.group_imports && group(own) != group(previous.statement)) {
      if (!others.empty()) return true;
    } else {
      // Where sorting is on and holds neither import in place, or other statements lie between,
      // today's blank lines say nothing about the final gap. A comment outside those statements
      // still parts the run.
      const bool may_move = sorted_ && !alphabetize_held(above) && !alphabetize_held(own);
      if (may_move || !others.empty()) {
        test_blank_line = false;
        if (stray_comment(gap_start, gap_end,
                          holds_statement ? std::span<const size_t>(others) : std::span<const size_t>()))
          return true;
      }
    }
    // Measured from the block just before the lower import, which may be a folded one, so lines
    // taken by statements in between do not count as a gap.
    if (test_blank_line && !source::on_following_line(source_, blocks()[below - 1].end, gap_end)) return true;
    if (settings_.divides && group(own) != group(previous.statement)) return true;
    return false;
  }

  void settle(const SeatRecord& seat, std::span<const PlannedRow> rows) {
    std::vector<PlannedRow>& entry = state_.rows[statements_[seat.statement]->range.start];
    // Appended, not assigned: a seat that splits is settled in two goes, its leading rows first
    // and its spilled last row with the next chunk.
    entry.insert(entry.end(), rows.begin(), rows.end());
  }

  void settle_chunk(std::span<const SeatRecord> chunk, const std::vector<SeatRows>& planned,
                    size_t skip_seat) {
    for (const SeatRows& rows : planned) {
      // Passing the chunk's size skips nothing, as no seat has that index. A splitting seat is
      // skipped here because the caller settles its rows separately.
      if (rows.seat == skip_seat) continue;
      settle(chunk[rows.seat], rows.rows);
    }
  }

  // Plans one alignment run chunk by chunk, cutting it below every seat that will split.
  void plan_alignment_run(std::vector<SeatRecord> seats) {
    const size_t budget = settings_.import_line_length;
    const AlignSettings& align = *settings_.align_settings;
    std::vector<SeatRecord> chunk;
    size_t next = 0;
    // A chunk ends at a splitting seat or at the end of the run, and that seat's last row starts
    // the next chunk. For seats A, B and C with B splitting, A and B are planned together, then
    // B's last row is planned with C.
    while (next < seats.size() || !chunk.empty()) {
      while (next < seats.size()) {
        chunk.push_back(seats[next++]);
        if (chunk.back().splitting) break;
      }
      if (chunk.empty()) break;
      std::vector<SeatRows> planned = forecast_layout_width(budget, source_, align, chunk);
      const size_t last = chunk.size() - 1;
      if (!chunk.back().splitting) {
        settle_chunk(chunk, planned, chunk.size());
        chunk.clear();
        continue;
      }
      auto split =
          std::find_if(planned.begin(), planned.end(), [&](const SeatRows& r) { return r.seat == last; });
      VELIN_CHECK(split != planned.end(), "a splitting seat packs its roster");
      VELIN_CHECK(!split->rows.empty(), "a packed roster holds a row");
      SeatRecord seat = chunk.back();
      // Cleared so that the next chunk lays the carried seat out like any other and does not cut
      // below it again.
      seat.splitting = false;
      if (split->rows.size() >= 2) {
        const PlannedRow spill = split->rows.back();
        VELIN_CHECK(spill.end > spill.first,
                    "internal error: entered unreachable code: invariant: a seat spills a row of its roster");
        settle_chunk(chunk, planned, last);
        // The last row is left out: it stands directly above the next seats, so its column is
        // settled together with theirs.
        settle(seat, std::span<const PlannedRow>(split->rows).first(split->rows.size() - 1));
        // The width of the spilled row as a line of its own, with the trailing comment that stays
        // on the last row. Two members of widths 3 and 5 add 7 + 2 + 3 + 5 = 17 to the indent,
        // code, gap and trailing widths.
        size_t width = seat.member.indent_width + seat.member.code_width +
                       source::display_width(
                           text_.substr(seat.member.gap.start, seat.member.gap.end - seat.member.gap.start)) +
                       7 + 2 * (spill.end - spill.first - 1) + seat.trailing_width;
        for (size_t m = spill.first; m < spill.end; ++m) width += seat.member_widths[m];
        seat.fixed_width = width;
        seat.spilled = spill;
        // Cleared after the sum above has read it; from here on the seat is one fixed width and is
        // not packed again.
        seat.member_widths.clear();
      } else {
        // The roster fits in one row, so there is nothing to spill. The whole seat moves to the
        // next chunk, and the seats above are planned again without it, because the first forecast
        // included it.
        chunk.pop_back();
        if (!chunk.empty())
          settle_chunk(chunk, forecast_layout_width(budget, source_, align, chunk), chunk.size());
      }
      chunk.clear();
      chunk.push_back(std::move(seat));
      // With no seats left to join it, the carried seat is planned alone here, which empties the
      // chunk and ends the loop.
      if (next >= seats.size()) {
        settle_chunk(chunk, forecast_layout_width(budget, source_, align, chunk), chunk.size());
        chunk.clear();
      }
    }
  }

  void plan_part(const std::vector<size_t>& part) {
    const std::vector<size_t> order = forecast_order(part);
    std::vector<PlannedSeat> seats;
    seats.reserve(order.size());
    // All seats of the part are taken before any of its rows are settled, because `seat_of` may
    // ask whether a parenthesized import splits at its own gap.
    for (size_t index : order) {
      PlannedSeat planned{.statement = index};
      planned.seat = seat_of(index, planned.kind);
      seats.push_back(std::move(planned));
    }
    std::vector<SeatRecord> open;
    bool opened = false;
    for (size_t k = 0; k < seats.size(); ++k) {
      if (!seats[k].seat) continue;
      // The first slot has no predecessor to compare with, so it opens a run without calling
      // `opens_run`.
      if (k == 0 || opens_run(part, seats, k)) {
        if (!open.empty()) plan_alignment_run(std::move(open));
        // The vector was just moved from, and clearing it gives it a known empty state before it
        // is filled again.
        open.clear();
        opened = true;
      }
      VELIN_CHECK(opened, "a run opens before its row seats");
      // Moving the record out leaves the optional engaged, so `opens_run` can still tell at the
      // next slot that this one had a seat. Resetting it would part the run at each import.
      open.push_back(std::move(*seats[k].seat));
    }
    if (!open.empty()) plan_alignment_run(std::move(open));
  }

  void plan_rows() {
    // Comes first because `seat_of` reads the extra widths and splits it records, and `opens_run`
    // reads the lost leading comments.
    apply_comment_moves();
    // A band plan counts as sorting even when the sort setting is off. Statements sharing a line
    // switch the forecast order off, and each part then keeps its source order.
    sorted_ =
        (settings_.sorts || banded_) && !primitives::orderer::statements_share_a_line(text_, statements_);
    has_suppressions_ = !source_.suppressions().vetoes_nothing() || !source_.suppressions().on_lines.empty();
    const std::vector<Block>& spans = blocks();
    const std::vector<primitives::sections::Section> sections =
        primitives::sections::split_sections(source_, spans);
    std::vector<size_t> section_of(spans.size(), 0);
    for (size_t s = 0; s < sections.size(); ++s) {
      // Section bounds are half-open block indexes. Statements past the last block have no entry
      // here, but the runs do not reach that far.
      for (size_t b = sections[s].first; b < sections[s].last; ++b) section_of[b] = s;
    }
    for (const std::vector<size_t>& run : runs_) {
      std::vector<size_t> part;
      for (size_t index : run) {
        if (folded_.contains(index)) continue;
        // A section boundary ends the part, so imports are neither sorted nor aligned across it. A
        // run of 0, 1, 2, 3 with a new section at 2 gives the parts 0, 1 and 2, 3.
        if (!part.empty() && section_of[part.back()] != section_of[index]) {
          plan_part(part);
          part.clear();
        }
        part.push_back(index);
      }
      if (!part.empty()) plan_part(part);
    }
  }

  // The planner's one output besides the returned groups: its `rows` are cleared at the start and
  // filled by `settle`.
  ReflowState& state_;
  const source::SourceContext& source_;
  const ReflowImportsSettings& settings_;
  std::string_view text_;
  source::Statements statements_;
  uint32_t range_start_;
  uint32_t range_end_;
  bool module_level_;
  // When set, a merge group is accepted just when its statements follow one another directly.
  bool keep_;

  std::vector<std::vector<size_t>> runs_;
  bool banded_ = false;
  std::vector<primitives::imports::BandCommentMove> moves_;
  // This and the next two containers are filled by `apply_comment_moves` under statement indexes;
  // a move's target is first redirected from a folded member to its group's first statement.
  std::unordered_set<size_t> lost_leading_;
  std::unordered_map<size_t, size_t> extra_trailing_;
  std::unordered_set<size_t> splitting_;

  bool blocks_computed_ = false;
  std::vector<Block> blocks_;

  std::vector<MergeGroup> groups_;
  std::optional<primitives::imports::ImportFences> fences_;
  std::unordered_map<size_t, size_t> folded_;  // folded member -> its group's first statement
  std::unordered_map<size_t, std::vector<std::string_view>> rosters_;  // a group's first -> members

  // False until `plan_rows` sets it, so `forecast_order` and `opens_run` are of use from that step
  // on.
  bool sorted_ = false;
  bool has_suppressions_ = false;
};

}  // namespace

std::optional<std::vector<MergeGroup>> plan_import_runs(ReflowState& state, source::Statements statements,
                                                        uint32_t range_start, uint32_t range_end,
                                                        bool module_level, bool keep) {
  // The planner lives for this call alone. Its views into the source end with it, while the
  // returned groups hold plain indexes into `statements`.
  return ImportRunPlanner(state, statements, range_start, range_end, module_level, keep).run();
}

}  // namespace velin::rules::reflow_imports

#include "rule_primitives/import_pruning/pruning.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "primitives/comments/comments.h"
#include "primitives/comments/statement_comments.h"
#include "primitives/imports/fences/fences.h"
#include "primitives/imports/grouping.h"
#include "primitives/imports/runs.h"
#include "primitives/orderer/blocks.h"
#include "primitives/range/ranges.h"
#include "primitives/range/statement_deletions.h"
#include "rule_primitives/import_pruning/forecast_seams.h"
#include "source/cells.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "source/suppression/suppressions.h"
#include "support/check.h"

namespace velin::primitives::imports {
namespace {

using diagnostics::Fix;
using edit::Edit;
using syntax::TextRange;

/// A statement to delete on behalf of a drop, and where its deletion starts: the statement's
/// start, or the first of the comment lines that go with it.
struct Mark {
  size_t statement = 0;
  size_t drop = 0;
  uint32_t start = 0;
};

std::vector<TextRange> member_ranges(std::span<const syntax::Alias> aliases) {
  std::vector<TextRange> out;
  out.reserve(aliases.size());
  for (const syntax::Alias& alias : aliases) out.push_back(alias.range);
  return out;
}

bool same_from_module(const syntax::Stmt& a, const syntax::Stmt& b) {
  if (!a.is<syntax::StmtImportFrom>() || !b.is<syntax::StmtImportFrom>()) return false;
  const auto& x = a.as<syntax::StmtImportFrom>();
  const auto& y = b.as<syntax::StmtImportFrom>();
  return x.level == y.level && x.module.present() == y.module.present() && x.module.view() == y.module.view();
}

/// The start of the own-line comment lines directly above `statements[index]` (no blank line
/// between them or before the statement, none before the end of the previous statement's block,
/// none in an earlier notebook cell); the statement's start when there are none. The comments
/// of a module's first statement are never taken: they may be a file header.
uint32_t attached_comments_start(const source::SourceContext& source, source::Statements statements,
                                 size_t index) {
  const std::string_view text = source.text();
  const uint32_t own = statements[index]->range.start;
  if (index == 0) return own;
  const uint32_t floor = comments::block_end(source, statements, index - 1);
  const std::span<const TextRange> all = source.comment_ranges();
  const std::optional<size_t> cell = source::cell_holding(source.cell_boundaries(), own);
  uint32_t start = own;
  uint32_t line = source::line_start(text, own);
  while (line > 0) {
    const uint32_t above = source::line_start(text, line - 1);
    if (above < floor || above >= line) break;
    if (source::cell_holding(source.cell_boundaries(), above) != cell) break;
    uint32_t first = above;
    while (first < line && source::is_line_whitespace(text[first])) ++first;
    auto at = std::ranges::lower_bound(all, first, {}, &TextRange::start);
    if (at == all.end() || at->start != first) break;
    start = above;
    line = above;
  }
  if (start == own) return own;
  // A divider, a suppression directive or a pragma above the import governs what follows it.
  if (comments::has_directive_or_divider(text, start, source::line_start(text, own))) return own;
  return start;
}

/// Whether the text between two statements of one line is blanks around exactly one ";".
bool single_semicolon_gap(std::string_view gap) {
  size_t semicolons = 0;
  for (char c : gap) {
    if (c == ';') ++semicolons;
    else if (!source::is_line_whitespace(c)) return false;
  }
  return semicolons == 1;
}

/// The landings of the drops, keyed by the dropped statement, and, for each landing import,
/// the statement whose drop takes it (the largest one when several land on it).
struct Landings {
  std::map<size_t, size_t> by_dropped;
  std::unordered_map<size_t, size_t> owner;
};

class DropApplier {
 public:
  DropApplier(const rules::Folds& folds, const source::SourceContext& source,
              std::span<const ImportDrop> drops, rules::RuleId rule, LeadingComments comments)
      : folds_(folds),
        source_(source),
        drops_(drops),
        rule_(rule),
        comments_(comments),
        body_(source::top_level_statements(source)) {}

  std::vector<Fix> run() {
    collect_emptied();
    find_landings();
    if (folds_.reflow) planner_ = kept_members_planner(*folds_.reflow, source_);
    edits_.assign(drops_.size(), {});
    for (size_t k = 0; k < drops_.size(); ++k) apply_drop(k);
    delete_marked();
    std::vector<Fix> fixes;
    for (size_t k = 0; k < drops_.size(); ++k) {
      // A moved import's own edits are already inside the text that took its place.
      if (moved_.contains(drops_[k].statement_index)) continue;
      if (edits_[k].empty()) continue;
      std::ranges::sort(edits_[k], {}, [](const Edit& e) { return e.range.start; });
      fixes.push_back(Fix{.edits = std::move(edits_[k])});
    }
    return fixes;
  }

 private:
  void collect_emptied() {
    for (const ImportDrop& drop : drops_) {
      VELIN_CHECK(drop.statement_index < body_.size(), "invariant: a dropped import lies in the module body");
      if (drop.dropped.size() == drop.aliases.size()) emptied_.push_back(drop.statement_index);
      drop_of_statement_[drop.statement_index] = static_cast<size_t>(&drop - drops_.data());
    }
    std::ranges::sort(emptied_);
  }

  void find_landings() {
    const LandingContext context{.folds = folds_, .source = source_, .emptied = emptied_, .rule = rule_};
    for (size_t a : emptied_) {
      if (!comments::statement_leading_comments(source_, body_, a)) continue;
      if (std::optional<Landing> landing = drop_span(context, a)) landings_.by_dropped[a] = landing->second;
    }
    for (const auto& [a, o] : landings_.by_dropped) landings_.owner[o] = a;
  }

  void apply_drop(size_t k) {
    const ImportDrop& drop = drops_[k];
    const size_t u = drop.statement_index;
    const std::vector<TextRange> members = member_ranges(drop.aliases);
    const auto landing = landings_.by_dropped.find(u);
    const bool lands = landing != landings_.by_dropped.end();
    std::optional<std::vector<Edit>> own = range::pruned_member_ranges(
        source_, body_,
        range::ImportPrune{
            .range = drop.statement_range, .index = u, .members = members, .dropped = drop.dropped},
        lands, planner_ ? &planner_ : nullptr);
    if (own && !own->empty()) {
      edits_[k] = std::move(*own);
      return;
    }
    if (drop.dropped.size() != drop.aliases.size()) return;  // a partial drop that cannot be pruned cleanly
    if (lands && landings_.owner.at(landing->second) == u) {
      land(k, landing->second);
      return;
    }
    const TextRange r = drop.statement_range;
    if (suppression::is_suppressed_or_marked(source_.suppressions(), r.start, r.end, rule_)) return;
    // Deleting a statement with a comment inside it would lose the comment; a statement that
    // continues a line through a backslash cannot be cut from it cleanly.
    if (source_.any_comment_overlaps(r.start, r.end)) return;
    if (source::follows_backslash_continuation(source_, r.start)) return;
    uint32_t start = r.start;
    if (!lands && own && comments_ == LeadingComments::kGoAlong &&
        comments::statement_leading_comments(source_, body_, u)) {
      const uint32_t widened = attached_comments_start(source_, body_, u);
      if (!suppression::is_suppressed_or_marked(source_.suppressions(), widened, r.end, rule_))
        start = widened;
    }
    marks_.push_back(Mark{.statement = u, .drop = k, .start = start});
  }

  /// Drop k's statement gives its place, under its comments, to statement o.
  void land(size_t k, size_t o) {
    const std::string_view text = source_.text();
    const syntax::Stmt& target = *body_[o];
    std::string moved(
        text.substr(target.range.start, source::line_end(text, target.range.end) - target.range.start));
    if (auto own = drop_of_statement_.find(o); own != drop_of_statement_.end()) {
      const ImportDrop& drop = drops_[own->second];
      const std::vector<TextRange> members = member_ranges(drop.aliases);
      std::optional<std::vector<Edit>> edits = range::pruned_member_ranges(
          source_, body_,
          range::ImportPrune{
              .range = drop.statement_range, .index = o, .members = members, .dropped = drop.dropped},
          false, planner_ ? &planner_ : nullptr);
      if (!edits) VELIN_UNREACHABLE("invariant: the import a drop lands on survives the drops");
      if (!edits->empty()) {
        moved = std::string(edit::apply_edits_to_span(text, target.range.start,
                                                      source::line_end(text, target.range.end), *edits)
                                .text());
      }
    }
    const TextRange u = drops_[k].statement_range;
    edits_[k].push_back(
        Edit::replacement(TextRange(u.start, source::line_end(text, u.end)), std::move(moved)));
    moved_.insert(o);
    marks_.push_back(Mark{.statement = o, .drop = k, .start = target.range.start});
  }

  /// Whether statement i shares a line with statement i + 1.
  bool shares_line_with_next(size_t i) const {
    return i + 1 < body_.size() &&
           body_[i + 1]->range.start < source::full_line_end(source_.text(), body_[i]->range.end);
  }

  void delete_marked() {
    std::ranges::sort(marks_, {}, &Mark::statement);
    std::unordered_map<size_t, const Mark*> marked;
    for (const Mark& m : marks_) marked[m.statement] = &m;
    std::vector<const Mark*> whole;
    for (size_t i = 0; i < marks_.size();) {
      // The group of statements that share lines with this one.
      size_t first = marks_[i].statement;
      while (first > 0 && shares_line_with_next(first - 1)) --first;
      size_t last = marks_[i].statement;
      while (shares_line_with_next(last)) ++last;
      bool all = true;
      for (size_t s = first; s <= last; ++s) all = all && marked.contains(s);
      size_t j = i;
      while (j < marks_.size() && marks_[j].statement <= last) ++j;
      if (all) {
        for (size_t m = i; m < j; ++m) whole.push_back(&marks_[m]);
      } else {
        cut_from_line(first, last, marked);
      }
      i = j;
    }
    if (whole.empty()) return;
    std::vector<TextRange> spans;
    spans.reserve(whole.size());
    for (const Mark* m : whole) spans.emplace_back(m->start, body_[m->statement]->range.end);
    range::StatementDeletions deletions(source::view_of(source_), source_.suppressions(), spans, rule_);
    size_t owner = 0;
    uint32_t last_end = 0;
    for (size_t n = 0; std::optional<Edit> e = range::next_deletion_edit(deletions); ++n) {
      VELIN_CHECK(n < whole.size(), "invariant: one deletion per deleted statement");
      std::vector<Edit>& into = edits_[owner];
      if (n > 0 && e->range.start == last_end && !into.empty() && into.back().range.end == e->range.start &&
          !into.back().content) {
        into.back().range = TextRange(into.back().range.start, e->range.end);
      } else {
        owner = whole[n]->drop;
        edits_[owner].push_back(std::move(*e));
      }
      last_end = edits_[owner].back().range.end;
    }
  }

  /// Removes the marked statements of the line group [first, last] that keeps some statements:
  /// each run of marked ones with the ";" that separates it from a kept neighbour.
  void cut_from_line(size_t first, size_t last, const std::unordered_map<size_t, const Mark*>& marked) {
    const std::string_view text = source_.text();
    for (size_t s = first; s <= last;) {
      if (!marked.contains(s)) {
        ++s;
        continue;
      }
      size_t e = s;
      while (e + 1 <= last && marked.contains(e + 1)) ++e;
      TextRange cut;
      TextRange gap;
      if (e < last) {
        cut = TextRange(body_[s]->range.start, body_[e + 1]->range.start);
        gap = TextRange(body_[e]->range.end, body_[e + 1]->range.start);
      } else {
        cut = TextRange(body_[s - 1]->range.end, body_[e]->range.end);
        gap = TextRange(body_[s - 1]->range.end, body_[s]->range.start);
      }
      const Mark* owner = marked.at(s);
      if (single_semicolon_gap(text.substr(gap.start, gap.end - gap.start)) &&
          !source_.any_comment_overlaps(cut.start, cut.end) &&
          !suppression::is_suppressed_or_marked(source_.suppressions(), cut.start, cut.end, rule_)) {
        edits_[owner->drop].push_back(Edit::deletion(cut));
      }
      s = e + 1;
    }
  }

  const rules::Folds& folds_;
  const source::SourceContext& source_;
  std::span<const ImportDrop> drops_;
  rules::RuleId rule_;
  LeadingComments comments_;
  source::Statements body_;
  range::KeptMembersPlanner planner_;
  std::vector<size_t> emptied_;
  std::unordered_map<size_t, size_t> drop_of_statement_;
  Landings landings_;
  std::vector<std::vector<Edit>> edits_;
  std::vector<Mark> marks_;
  std::unordered_set<size_t> moved_;
};

// True when moving import o up into the place of import a (a < o) passes no import that must
// keep its place, no own-line comment, and, for a local o, no other local import; o itself may
// move only when it must not keep its place or passes nothing.
bool landing_keeps_startup(const LandingContext& context, source::Statements body, size_t a, size_t o) {
  const std::span<const std::string> first_party = context.folds.bands    ? context.folds.bands->first_party
                                                   : context.folds.reflow ? context.folds.reflow->first_party
                                                                          : std::span<const std::string>{};
  const std::vector<orderer::Block> blocks = orderer::split_blocks(source::view_of(context.source), body, 0);
  const ImportFences fences = import_fences(context.source, body, blocks, first_party);
  if (fences.held[o] && o > a + 1) return false;
  const std::string_view text = context.source.text();
  for (const TextRange& c :
       source::comments_in(context.source.comment_ranges(), body[a]->range.end, body[o]->range.start)) {
    if (source::is_own_line_offset(text, c.start)) return false;
  }
  for (size_t j = a + 1; j < o; ++j) {
    if (fences.held[j] || (fences.local[o] && fences.local[j])) return false;
  }
  return true;
}

}  // namespace

bool statement_stands_alone(const LandingContext& context, size_t a, size_t o) {
  const source::Statements body = source::top_level_statements(context.source);
  if (o <= a || o >= body.size()) return false;
  if (std::ranges::binary_search(context.emptied, o)) return false;
  if (!range::span_stands_alone(context.source, body[o]->range)) return false;
  return !comments::statement_leading_comments(context.source, body, o);
}

std::optional<Landing> drop_span(const LandingContext& context, size_t a) {
  const source::Statements body = source::top_level_statements(context.source);
  std::vector<BandImportRun> runs;
  bool banded = false;
  if (context.folds.bands) {
    if (std::optional<BandForecast> forecast =
            forecast_band_plan(*context.folds.bands, context.source, body, has_future_annotations(body))) {
      runs = std::move(forecast->import_runs);
      banded = true;
    }
  }
  if (!banded) {
    for (std::vector<size_t>& run : import_runs(body))
      runs.push_back(BandImportRun{.imports = std::move(run)});
  }
  const BandImportRun* run = nullptr;
  for (const BandImportRun& r : runs) {
    if (std::ranges::find(r.imports, a) != r.imports.end()) run = &r;
  }
  // An import that keeps its place stands in no band: its plain run decides, and, as the band
  // would hand the comments of its first import to the one that sorts first, the import after
  // it takes them when it sorts before it.
  bool next_lands = false;
  if (run == nullptr && banded) {
    banded = false;
    runs.clear();
    for (std::vector<size_t>& r : import_runs(body)) runs.push_back(BandImportRun{.imports = std::move(r)});
    for (const BandImportRun& r : runs) {
      if (std::ranges::find(r.imports, a) != r.imports.end()) run = &r;
    }
    if (run != nullptr && run->imports.front() == a && a + 1 < body.size()) {
      const auto& bands = *context.folds.bands;
      const auto mine = import_sort_key(*body[a], bands.first_party, bands.group_imports);
      const auto next = import_sort_key(*body[a + 1], bands.first_party, bands.group_imports);
      next_lands = mine && next && key_precedes(*next, *mine);
    }
  }
  if (run == nullptr) return std::nullopt;

  std::optional<size_t> landing;
  const rules::Folds& folds = context.folds;
  if (folds.reflow && folds.reflow->merge_members && body[a]->is<syntax::StmtImportFrom>()) {
    for (size_t o : run->imports) {
      if (same_from_module(*body[a], *body[o]) && statement_stands_alone(context, a, o)) {
        landing = o;
        break;
      }
    }
  }
  if (!landing && banded && a == run->anchor && a != run->first) {
    if (statement_stands_alone(context, a, run->first)) {
      landing = run->first;
    } else {
      for (size_t o : run->imports) {
        if (statement_stands_alone(context, a, o)) {
          landing = o;
          break;
        }
      }
    }
  }
  // Where the landing would move an import across others, the next import takes the comments
  // instead: it moves past nothing.
  if (landing && !landing_keeps_startup(context, body, a, *landing)) {
    landing.reset();
    next_lands = true;
  }
  if (!landing && next_lands) {
    if (std::ranges::find(run->imports, a + 1) != run->imports.end() &&
        statement_stands_alone(context, a, a + 1) && landing_keeps_startup(context, body, a, a + 1)) {
      landing = a + 1;
    }
  }
  if (!landing) return std::nullopt;
  const suppression::Suppressions& map = context.source.suppressions();
  const TextRange from = body[a]->range;
  const TextRange to = body[*landing]->range;
  if (suppression::is_suppressed_or_marked(map, from.start, from.end, context.rule) ||
      suppression::is_suppressed_or_marked(map, to.start, to.end, context.rule)) {
    return std::nullopt;
  }
  return Landing{a, *landing};
}

std::vector<Fix> apply_import_drops(const rules::Folds& folds, const source::SourceContext& source,
                                    std::span<const ImportDrop> drops, rules::RuleId rule,
                                    LeadingComments comments) {
  if (drops.empty()) return {};
  return DropApplier(folds, source, drops, rule, comments).run();
}

}  // namespace velin::primitives::imports

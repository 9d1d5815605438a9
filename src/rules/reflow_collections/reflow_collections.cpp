#include "rules/reflow_collections/reflow_collections.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include "layout/seating.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/walk/parented_walk.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/layout/candidates.h"
#include "rule_primitives/one_row/one_row.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reorder_plan/reorder_plan.h"
#include "rules/reflow_collections/collections.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "source/sorted_offsets.h"
#include "support/check.h"
#include "syntax/suites.h"

namespace velin::rules::reflow_collections {
namespace {

namespace edit = primitives::edit;
namespace one_row = primitives::one_row;
namespace walk = primitives::walk;
namespace reorder_plan = primitives::reorder_plan;
using layout::last_row;
using primitives::future_layout::FutureLayout;

/// The displays the rule lays out: joined when written across lines, exploded when they must.
/// They are the nodes reflow-calls' seaters hand to this rule, so the one list serves both.
bool is_considered(syntax::ExprKind kind) {
  return layout::is_seated_collection(kind);
}

source::ParenParent paren_parent(const walk::NodeRef& parent, const syntax::Expr& fallback) {
  if (parent.is_expr()) return source::ParenParent::of(parent.expr());
  if (parent.is_arguments()) return source::ParenParent::of(parent.arguments());
  if (parent.is_stmt()) return source::ParenParent::of(parent.stmt());
  return source::ParenParent::of(fallback);
}

/// The elements of a set, list or tuple display, or null for any other node.
const syntax::List<syntax::Expr*>* elements_of(const walk::NodeRef& node) {
  if (node.is(syntax::ExprKind::kSet)) return &node.expr().as<syntax::ExprSet>().elts;
  if (node.is(syntax::ExprKind::kList)) return &node.expr().as<syntax::ExprList>().elts;
  if (node.is(syntax::ExprKind::kTuple)) return &node.expr().as<syntax::ExprTuple>().elts;
  return nullptr;
}

/// The key whose value `node` is, when `parent` is a dict holding it as a keyed entry's value.
const syntax::Expr* key_of_value(const walk::NodeRef& parent, const syntax::Expr& node) {
  if (!parent.is(syntax::ExprKind::kDict)) return nullptr;
  for (const syntax::DictItem& item : parent.expr().as<syntax::ExprDict>().items) {
    if (item.value == &node) return item.key;
  }
  return nullptr;
}

/// The walk: measures every considered display where it stands, as the row will read after
/// this run's earlier edits and the later rules' edits, and records the rewrites.
class CollectionVisitor {
 public:
  explicit CollectionVisitor(CollectionState& state) : state_(state) {}

  /// False for a statement without a suite on one line where no candidate collection starts:
  /// every display in it is on one line and none is a candidate, so none is considered.
  bool enter_stmt(const syntax::Stmt& stmt) {
    if (syntax::has_suites(stmt.kind)) return true;
    if (spans_lines(stmt.range)) return true;
    return candidate_within(stmt.range);
  }

  bool visit_expr(const syntax::Expr& expr, std::span<const walk::NodeRef> ancestors) {
    if (expr.is<syntax::ExprFString>() || expr.is<syntax::ExprTString>()) return false;
    const source::SourceContext& ctx = state_.ctx;
    const std::string_view text = ctx.text();
    if (!is_considered(expr.kind)) {
      // Below an expression on one line every display is on one line too: only a candidate
      // among them is considered, so without one there is nothing to walk into.
      return candidate_within(expr.range) || spans_lines(expr.range);
    }
    const bool one_line = !spans_lines(expr.range);
    // A display on one line is only ever exploded, and only a candidate can be. Every display
    // below it is on one line too: without a candidate among them there is nothing to walk into.
    if (one_line && !is_candidate(expr.range)) return candidate_within(expr.range);
    const walk::NodeRef& parent_ref = ancestors.back();
    const source::ParenParent parent = paren_parent(parent_ref, expr);

    uint64_t prefix = 0;
    uint64_t ind = 0;
    const uint32_t start = expr.range.start;
    const std::vector<Edit>& own = state_.edits;
    uint32_t from = 0;
    bool touched = false;
    if (!own.empty()) {
      from = state_.seating.logical_line_start(start);
      if (from == 0 && source::starts_with_bom(text)) from = std::min<uint32_t>(3, start);
      touched = own.back().range.end > from;
    }
    const FutureLayout future = state_.seating.future_layout();
    if (!touched) {
      if (const syntax::Expr* key = key_of_value(parent_ref, expr); key != nullptr) {
        // The key's column as written, without the reserved shift of its row.
        const TextRange key_range = source::parenthesized_range(ctx, *key, parent);
        const std::string_view key_text = key_range.slice(text);
        prefix = source::display_width(last_row(key_text)) + 2;
        if (!source::holds_line_break(key_text)) prefix += future.written_column(key_range.start);
      } else {
        prefix = future.column_after_pending(start);
      }
    } else {
      const edit::SpanText edited = edit::apply_edits_to_span(text, from, start, own);
      const std::string_view row = last_row(edited.text());
      // Without a line break the edited text runs from the logical line's start: its own
      // leading blanks are the indentation of the row the node now stands on.
      ind = primitives::travel::indent_chars(row);
      prefix = future.column_of(start, own, source::display_width(row));
    }
    // A comma the later key sort puts after the display is not written yet: leave it a column.
    const uint64_t comma_room = state_.settings.reorders.enabled ? 1 : 0;
    if (one_line && !touched && fits_as_written(future, start, prefix + comma_room) &&
        !primitives::call_keywords::holds_keywordable_call(state_.one_row, ctx, expr)) {
      // The rest of the row fits as written and nothing inside it breaks open: the display
      // stays as written.
      return !one_line_collection(expr, one_line);
    }
    // Read only now: a display that stays as written needs no indentation.
    if (!touched) ind = source::line_indent_chars(ctx, start);
    one_row::TailMemo memo;
    const uint64_t tail = one_row::line_tail_width(state_.one_row, future, expr.range.end, memo);
    const uint64_t suffix = suffix_after_reorder(expr, ancestors, tail);

    std::optional<std::string> rendered =
        render_collection(state_, expr, parent, parent_ref, prefix, ind, suffix);
    if (rendered) {
      std::optional<Edit> change = edit::replacement_edit(text, expr.range.start, expr.range.end, *rendered);
      if (change) state_.edits.push_back(std::move(*change));
      return false;
    }
    return !one_line_collection(expr, one_line);
  }

 private:
  /// True when the row from `start` to its end fits after `prefix` columns and no pending edit
  /// of a later rule starts on the row (an f-string conversion may widen it): the display and
  /// what follows it then fit whatever later rules do to them.
  bool fits_as_written(const FutureLayout& future, uint32_t start, uint64_t prefix) const {
    const std::string_view text = state_.ctx.text();
    const uint32_t end = source::line_end(text, start);
    if (future.rewritten(source::line_start(text, start), end)) return false;
    return prefix + future.code_width(start, end) <= state_.one_row.code_line_length;
  }

  /// `edit::is_one_line_collection` for a display already known to stand on one line or not.
  bool one_line_collection(const syntax::Expr& expr, bool one_line) const {
    return one_line && state_.one_row.expands_literals &&
           source::multi_item_collection_without_comments(state_.ctx, expr);
  }

  /// What must fit after `node` on its last row when alphabetize-siblings will re-sort the
  /// collection holding it: a "," unless the node ends up last. The row's own tail still counts
  /// when more than a "," follows the node, and when the sort will leave the layout as written
  /// (members sharing lines, comments among them).
  uint64_t suffix_after_reorder(const syntax::Expr& node, std::span<const walk::NodeRef> ancestors,
                                uint64_t tail) const {
    if (ancestors.size() < 2 || !state_.settings.reorders.enabled) return tail;
    const walk::NodeRef& parent = ancestors.back();
    if (!parent.is_arguments() && !parent.is(syntax::ExprKind::kDict) && elements_of(parent) == nullptr)
      return tail;
    const std::optional<reorder_plan::ReorderPlan> plan = reorder_plan::reorder_collection(
        state_.settings.reorders, state_.ctx, parent, ancestors[ancestors.size() - 2]);
    if (!plan) return tail;
    const uint64_t comma = plan->last.contains_range(node.range) ? 0 : 1;
    const std::string_view text = state_.ctx.text();
    std::string_view rest =
        text.substr(node.range.end, source::line_end(text, node.range.end) - node.range.end);
    const size_t first = rest.find_first_not_of(" \t\f\r\n");
    rest = first == std::string_view::npos
               ? std::string_view()
               : rest.substr(first, rest.find_last_not_of(" \t\f\r\n") + 1 - first);
    if (!rest.empty() && rest != ",") return std::max(comma, tail);
    return layout_kept_as_written(parent) ? std::max(comma, tail) : comma;
  }

  /// True when alphabetize-siblings will leave the members of `parent` where they stand: two
  /// share a line, or a comment sits among them.
  bool layout_kept_as_written(const walk::NodeRef& parent) const {
    const source::SourceContext& ctx = state_.ctx;
    const std::string_view text = ctx.text();
    if (parent.is(syntax::ExprKind::kDict)) {
      const auto& items = parent.expr().as<syntax::ExprDict>().items;
      if (items.size() < 2) return false;
      const TextRange first = primitives::orderer::dict_item_range(text, items[0]);
      const TextRange last = primitives::orderer::dict_item_range(text, items[items.size() - 1]);
      if (!source::holds_line_break(text.substr(first.start, last.end - first.start))) return false;
      const std::span<const syntax::DictItem> all(items.items, items.count);
      return primitives::orderer::items_share_a_line(text, all) ||
             (!starts_its_line(first.start) &&
              primitives::orderer::comment_within_items(source::view_of(ctx), all));
    }
    const syntax::List<syntax::Expr*>* elts = elements_of(parent);
    if (elts == nullptr) return false;
    const primitives::orderer::Members members(elts->items, elts->count);
    bool flag = primitives::orderer::members_share_a_line(text, members);
    if (!flag && !members.empty()) {
      flag = !starts_its_line(members.front()->range.start) || comment_between_members(members);
    }
    return primitives::orderer::comment_within_members(source::view_of(ctx), members, flag);
  }

  /// The file's candidate collections, read from the model once per walk.
  std::span<const TextRange> candidates() {
    if (!candidates_) candidates_ = primitives::layout::reflowable_collections(state_.ctx);
    return *candidates_;
  }

  /// True when a candidate collection starts inside `range`. Asked in source order, like
  /// `spans_lines`: a cursor moves forward through the candidates (sorted by start), and a range
  /// starting before the last one asked looks its place up again.
  bool candidate_within(TextRange range) {
    const std::span<const TextRange> all = candidates();
    if (range.start < candidate_asked_) {
      next_candidate_ = static_cast<size_t>(
          std::lower_bound(all.begin(), all.end(), range.start,
                           [](const TextRange& r, uint32_t offset) { return r.start < offset; }) -
          all.begin());
    } else {
      while (next_candidate_ < all.size() && all[next_candidate_].start < range.start)
        ++next_candidate_;
    }
    candidate_asked_ = range.start;
    return next_candidate_ < all.size() && all[next_candidate_].start < range.end;
  }

  /// True when `range` is a candidate collection: the last candidate starting at or before its
  /// start is it, as `primitives::layout::holds_candidate` tells, found with the cursor of
  /// `candidate_within` instead of a binary search.
  bool is_candidate(TextRange range) {
    const std::span<const TextRange> all = candidates();
    candidate_within(range);
    size_t after = next_candidate_;
    while (after < all.size() && all[after].start == range.start)
      ++after;
    return after > 0 && all[after - 1] == range;
  }

  /// True when a line break lies inside `range` (a line of the file starts in (start, end]), as
  /// `source::holds_line_break` tells over its text. The walk asks in source order, so one cursor
  /// into the line table moves forward with it instead of scanning every range; a range starting
  /// before the last one asked looks its line up again.
  bool spans_lines(TextRange range) {
    return source::holds_offset(state_.ctx.line_index().line_starts(), next_line_,
                                TextRange(range.start + 1, range.end + 1));
  }

  /// True when only blanks stand before `offset` on its line.
  bool starts_its_line(uint32_t offset) const {
    const std::string_view text = state_.ctx.text();
    const uint32_t line = source::line_start(text, offset);
    return text.substr(line, offset - line).find_first_not_of(" \t\f") == std::string_view::npos;
  }

  /// True when a comment lies between two consecutive members.
  bool comment_between_members(primitives::orderer::Members members) const {
    const std::span<const TextRange> comments = state_.ctx.comment_ranges();
    for (size_t i = 1; i < members.size(); ++i) {
      const uint32_t from = members[i - 1]->range.end;
      const uint32_t to = members[i]->range.start;
      auto it = std::lower_bound(comments.begin(), comments.end(), from,
                                 [](const TextRange& c, uint32_t value) { return c.start < value; });
      if (it != comments.end() && it->start < to) return true;
    }
    return false;
  }

  CollectionState& state_;
  std::optional<std::span<const TextRange>> candidates_;
  // The line cursor of `spans_lines`: the first line start after the last start asked.
  size_t next_line_ = 0;
  // The cursor of `candidate_within`: the first candidate starting at or after the last start
  // asked, `candidate_asked_`.
  uint32_t candidate_asked_ = 0;
  size_t next_candidate_ = 0;
};

/// True when `node` is the display last left as written, asked again at the same prefix,
/// indentation and suffix. Its paren parent and owner may differ: the parent only bounds the
/// parentheses that belong to the node, so the answer stands when they are the same; the owner
/// matters only once the display explodes, which it did not.
bool kept_as_written(const CollectionState& state, const syntax::Expr& node, source::ParenParent parent,
                     uint64_t prefix, uint64_t ind, uint64_t suffix) {
  const KeptAsWritten& kept = state.kept;
  if (kept.node != &node || kept.prefix != prefix || kept.ind != ind || kept.suffix != suffix) return false;
  if (kept.parent.range == parent.range && kept.parent.is_arguments == parent.is_arguments) return true;
  return source::parenthesized_range(state.ctx, node, kept.parent) ==
         source::parenthesized_range(state.ctx, node, parent);
}

}  // namespace

std::optional<std::string> render_collection(const CollectionState& state, const syntax::Expr& node,
                                             source::ParenParent parent, walk::NodeRef owner, uint64_t prefix,
                                             uint64_t ind, uint64_t suffix) {
  const source::SourceContext& ctx = state.ctx;
  if (kept_as_written(state, node, parent, prefix, ind, suffix)) return std::nullopt;
  if (std::optional<edit::SpanText> joined =
          one_row::multiline_bracket_fits(state.one_row, ctx, node, parent, prefix, suffix)) {
    return std::move(*joined).into_string();
  }
  const KeptAsWritten kept{&node, parent, prefix, ind, suffix};
  if (!one_row::must_explode_collection(state.one_row, state.seating.future_layout(), node, parent, prefix,
                                        suffix)) {
    state.kept = kept;
    return std::nullopt;
  }
  if (layout::seated_call_covers(state.settings.reflow_calls, ctx, node.range.start, node.range.end)) {
    state.kept = kept;
    return std::nullopt;
  }
  return explode_collection(
      state, node, ind,
      reorder_plan::reorder_collection(state.settings.reorders, ctx, walk::NodeRef::of(node), owner));
}

std::vector<diagnostics::Fix> ReflowCollections::rewrite(const source::SourceContext& ctx) const {
  const ReflowCollectionsSettings& s = settings();
  std::vector<diagnostics::Fix> fixes;
  OneRowSettings one_row = s.one_row;
  one_row.rejoin.targets = primitives::call_keywords::rejoin_targets(ctx);
  const primitives::pending::PendingEdits pending =
      primitives::pending::pending_edits(ctx, s.fstrings, s.stranding);
  if (!pending.fstrings->edits.empty()) {
    one_row.rewrites.list = std::make_shared<const std::vector<Edit>>(pending.fstrings->edits);
  }
  const CollectionState* state_ptr = nullptr;
  // A collection the planner meets stands inside a call or another collection: never the value
  // of an assignment, so the module serves as its owner.
  const layout::CollectionLayout layout = [&state_ptr, &ctx](const syntax::Expr& collection, uint64_t prefix,
                                                             uint64_t base, uint64_t suffix) {
    return render_collection(*state_ptr, collection, source::ParenParent::of(collection),
                             walk::NodeRef::of(ctx.module()), prefix, base, suffix);
  };
  // The "columns" analysis is asked for when a collection is first measured: a file without a
  // candidate builds none.
  const layout::SeatingContext seating{
      one_row, pending.forecast, layout::SeatingColumns(ctx, s.reservations), ctx, {}, &layout, s.reorders};
  CollectionState state{
      s, one_row, pending.forecast, ctx, seating, source::line_break_text(ctx.line_ending()), {}, {}};
  state_ptr = &state;

  CollectionVisitor visitor(state);
  walk::ParentedWalk<CollectionVisitor> walker(walk::NodeRef::of(ctx.module()), visitor);
  walker.visit_module(ctx.module());
  fixes.reserve(state.edits.size());
  for (Edit& change : state.edits) fixes.push_back(diagnostics::Fix{{std::move(change)}});
  return fixes;
}

}  // namespace velin::rules::reflow_collections

/*
 * Turns a chosen order of members into replacement text, in two ways. For expressions, an identity
 * order is sorted and the whole span is rendered as one string, with pending edits applied inside
 * the members. For statements, a caller passes the same cursor and plan again and again until no
 * value comes back, and each call yields the edits of one notebook cell chunk. Band and sort
 * assembly share that loop and differ in their gap policy alone.
 */
#include "primitives/orderer/assemble.h"

#include <algorithm>

#include "support/check.h"

namespace velin::primitives::orderer {

namespace {

using syntax::TextRange;

// Renders members [start_k, end_k) in `order`, the source gaps between slots kept.
SpanRendering render_span(std::string_view text, std::span<syntax::Expr* const> members,
                          const BlockOrder& order, std::span<const Edit> pending) {
  // `front()` below needs at least one member.
  VELIN_CHECK(!members.empty(), "non-empty blocks");
  std::vector<edit::SpanText> texts;
  texts.reserve(members.size());
  bool edited = false;
  uint32_t lo = members.front()->range.start;
  uint32_t hi = members.front()->range.end;
  for (const syntax::Expr* m : members) {
    texts.push_back(edit::apply_edits_to_span(text, m->range.start, m->range.end, pending));
    edited = edited || !texts.back().is_view();
    lo = std::min(lo, m->range.start);
    hi = std::max(hi, m->range.end);
  }
  const TextRange range(lo, hi);
  // Both conditions matter: an identity order with a pending edit inside a member must still be
  // rendered, or that edit would be lost.
  if (!edited && is_identity(order)) return {edit::SpanText::view(range.slice(text)), range};
  std::string out;
  out.reserve(range.length());
  for (size_t k = 0; k < members.size(); ++k) {
    // `order[k]` names the member that moves into slot k, while the gap after it is still read
    // from the source at slot k.
    out.append(texts[order[k]].text());
    if (k + 1 < members.size()) {
      const uint32_t gap_start = members[k]->range.end;
      const uint32_t gap_end = members[k + 1]->range.start;
      // Members must be in source order without overlap, or the unsigned subtraction below would
      // wrap around.
      VELIN_CHECK(gap_start <= gap_end, "assertion failed: start.raw <= end.raw");
      out.append(text.substr(gap_start, gap_end - gap_start));
    }
  }
  return {edit::SpanText::owned(std::move(out)), range};
}

void push_narrowed(std::vector<Edit>& out, std::string_view text, uint32_t start, uint32_t end,
                   std::string_view replacement) {
  // No value means there is nothing to replace. Otherwise the edit may cover less than [start,
  // end): `value_b = 2` replaced by `value_a = 1` at 0 gives an edit of [6, 11).
  if (std::optional<Edit> e = edit::replacement_edit(text, start, end, replacement))
    out.push_back(std::move(*e));
}

}  // namespace

SpanRendering render_mapped_span(std::string_view text, std::span<syntax::Expr* const> members,
                                 const KeyMap& keys, std::span<const Edit> pending) {
  BlockOrder order = identity_order(members.size());
  sort_mapped_members(order, members, keys);
  return render_span(text, members, order, pending);
}

SpanRendering render_string_span(std::string_view text, std::span<syntax::Expr* const> members,
                                 std::span<const Edit> pending) {
  BlockOrder order = identity_order(members.size());
  sort_string_members(order, members);
  return render_span(text, members, order, pending);
}

void insert_by_start(std::vector<Edit>& edits, Edit edit) {
  // The search relies on `edits` being sorted by start. With starts 1, 5 and 8, a new edit at 5
  // goes to index 1, ahead of the old one.
  auto at = std::partition_point(edits.begin(), edits.end(),
                                 [&](const Edit& e) { return e.range.start < edit.range.start; });
  edits.insert(at, std::move(edit));
}

void drop_edits_within(std::vector<Edit>& edits, uint32_t start, uint32_t end) {
  // An edit that reaches past either bound is kept whole, and an insertion exactly at `start` or
  // `end` is removed.
  std::erase_if(edits, [&](const Edit& e) { return e.range.start >= start && e.range.end <= end; });
}

std::optional<std::vector<Edit>> next_assembled_chunk(AssemblyCursor& cursor,
                                                      const source::SourceView& source,
                                                      const AssemblyPlan& plan, const GapPolicy& gap) {
  const size_t n = plan.slots.size();
  VELIN_CHECK(plan.order.size() == n && plan.texts.size() == n, "invariant: an order names every member");
  const std::string_view text = source.text;
  while (cursor.next < n) {
    const size_t first = cursor.next;
    size_t last = first + 1;
    // Grows the chunk while neighbouring slots start in the same cell. With cells {0, 13, 26} and
    // slots at 0, 6, 13 and 19, the chunks are slots 0-1 and 2-3.
    while (last < n &&
           !cell_boundary_between(source.cells, plan.slots[last - 1].start, plan.slots[last].start)) {
      ++last;
    }
    // Moves on before any edit is built, so a chunk without changes is not visited again.
    cursor.next = last;
    std::vector<Edit> edits;
    for (size_t k = first; k < last; ++k) {
      const Block& slot = plan.slots[k];
      push_narrowed(edits, text, slot.start, slot.end, plan.texts[plan.order[k]].text());
      // The gap after the chunk's last slot leads into another cell or past the plan, so it is
      // never edited.
      if (k + 1 == last) continue;
      const uint32_t gap_end = plan.slots[k + 1].start;
      VELIN_CHECK(slot.end <= gap_end, "assertion failed: start.raw <= end.raw");
      // `k` counts slots over the whole plan, not within the chunk, so a policy's indices must do
      // the same.
      if (std::optional<std::string> separator = gap(k))
        push_narrowed(edits, text, slot.end, gap_end, *separator);
    }
    // A chunk without edits is skipped rather than returned as an empty list, so no value can mean
    // the end.
    if (!edits.empty()) return edits;
  }
  return std::nullopt;
}

std::optional<std::vector<Edit>> assemble_band_edits(AssemblyCursor& cursor, const source::SourceView& source,
                                                     const AssemblyPlan& plan, const GapPolicy& separator) {
  return next_assembled_chunk(cursor, source, plan, separator);
}

std::optional<std::vector<Edit>> assemble_sort_edits(AssemblyCursor& cursor, const source::SourceView& source,
                                                     const AssemblyPlan& plan,
                                                     std::span<const size_t> collapse,
                                                     std::string_view line_break) {
  const GapPolicy collapsed = [&](size_t slot) -> std::optional<std::string> {
    // Binary search needs `collapse` in ascending order; an empty one keeps every gap.
    if (!std::binary_search(collapse.begin(), collapse.end(), slot)) return std::nullopt;
    return std::string(line_break);
  };
  return next_assembled_chunk(cursor, source, plan, collapsed);
}

}  // namespace velin::primitives::orderer

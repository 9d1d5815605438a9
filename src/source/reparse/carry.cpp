#include "source/reparse/carry.h"

#include <algorithm>
#include <mutex>

#include "support/carry_trace.h"

namespace velin::source::reparse {
namespace {

std::mutex& hooks_mutex() {
  static std::mutex mutex;
  return mutex;
}

CarryHooks& installed_hooks() {
  static CarryHooks hooks;
  return hooks;
}

bool overlaps_any(std::span<const TextRange> ranges, TextRange range) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) { return r.overlaps(range); });
}

/// A scope range: the whole old text becomes the whole new text, anything else slides.
std::optional<TextRange> map_scope(Deltas deltas, TextRange scope, uint32_t old_length, uint32_t new_length) {
  if (scope == TextRange(0, old_length)) return TextRange(0, new_length);
  return slide_range_checked(deltas, scope);
}

}  // namespace

std::string_view carry_outcome_name(CarryOutcome outcome) {
  switch (outcome) {
    case CarryOutcome::kAbsent: return "absent";
    case CarryOutcome::kCarried: return "carried";
    case CarryOutcome::kDeclined: return "declined";
    case CarryOutcome::kDropped: return "dropped";
  }
  return "absent";
}

void trace_carry(std::string_view rule_id, std::string_view facet, CarryOutcome outcome) {
  if (carry_trace_enabled()) write_trace_line({"carry", rule_id, facet, carry_outcome_name(outcome)});
}

void install_carry_hooks(const CarryHooks& hooks) {
  std::lock_guard guard(hooks_mutex());
  installed_hooks() = hooks;
}

CarryHooks carry_hooks() {
  std::lock_guard guard(hooks_mutex());
  return installed_hooks();
}

CarryOutcome carry_stranded(const std::optional<CarriedAnalysis>& old_slot, const SourceContext& model,
                            Deltas deltas, std::span<const TextRange> new_windows) {
  if (!old_slot.has_value() || old_slot->analysis == nullptr) return CarryOutcome::kAbsent;
  CarryHooks hooks = carry_hooks();
  if (hooks.build_stranded == nullptr) return CarryOutcome::kDropped;
  const auto& old_edits = *static_cast<const StrandedEdits*>(old_slot->analysis.get());
  StrandedEdits edits;
  edits.reserve(old_edits.size());
  for (const primitives::edit::Edit& edit : old_edits) {
    if (auto carried = carry_edit_through_deltas(edit, deltas, new_windows)) edits.push_back(std::move(*carried));
  }
  StrandedEdits found = hooks.build_stranded(old_slot->settings.get(), model, new_windows);
  for (primitives::edit::Edit& edit : found) edits.push_back(std::move(edit));
  std::stable_sort(edits.begin(), edits.end(), [](const primitives::edit::Edit& a, const primitives::edit::Edit& b) {
    return a.range.start < b.range.start;
  });
  model.slots().stranded.set(CarriedAnalysis{
      .settings = old_slot->settings,
      .analysis = std::make_shared<const StrandedEdits>(std::move(edits)),
  });
  return CarryOutcome::kCarried;
}

ColumnsCarry carry_columns(const std::optional<CarriedAnalysis>& old_slot, Statements old_top_level,
                           uint32_t old_length, uint32_t new_length, Deltas deltas,
                           std::span<const TextRange> old_windows, std::span<const TextRange> new_windows) {
  ColumnsCarry out;
  if (!old_slot.has_value() || old_slot->analysis == nullptr) return out;
  out.outcome = CarryOutcome::kDropped;
  CarryHooks hooks = carry_hooks();
  if (hooks.columns_lists == nullptr || hooks.remap_reservations_after_edit == nullptr) return out;
  const ColumnsLists* old_lists = hooks.columns_lists(old_slot->analysis.get());
  if (old_lists == nullptr) return out;

  const TextRange old_scope(0, old_length);
  std::vector<RemeasureSpan> pairs =
      hooks.remap_reservations_after_edit(old_top_level, old_scope, old_windows, old_lists->entries);

  auto carried = std::make_shared<CarriedColumns>();
  constexpr uint32_t kDroppedEntry = UINT32_MAX;
  std::vector<uint32_t> renumbered(old_lists->entries.size(), kDroppedEntry);
  for (size_t i = 0; i < old_lists->entries.size(); ++i) {
    const ReservationEntry& entry = old_lists->entries[i];
    bool drop = entry.flag != 0
                    ? std::any_of(pairs.begin(), pairs.end(),
                                  [&](const RemeasureSpan& p) { return p.scope == entry.second && p.span.overlaps(entry.first); })
                    : overlaps_any(old_windows, entry.second);
    if (drop) continue;
    std::optional<TextRange> first = map_range_through_deltas(entry.first, deltas);
    std::optional<TextRange> second = map_scope(deltas, entry.second, old_length, new_length);
    if (!first || !second) return out;
    renumbered[i] = static_cast<uint32_t>(carried->lists.entries.size());
    carried->lists.entries.push_back({*first, *second, entry.flag, entry.extra});
  }
  for (const ColumnSlot& slot : old_lists->slots) {
    if (slot.entry >= renumbered.size() || renumbered[slot.entry] == kDroppedEntry) continue;
    std::optional<TextRange> range = map_range_through_deltas(slot.range, deltas);
    if (!range) return out;
    carried->lists.slots.push_back({slot.shift, renumbered[slot.entry], *range});
  }
  for (const ReservationMark& mark : old_lists->marks) {
    if (mark.entry >= renumbered.size() || renumbered[mark.entry] == kDroppedEntry) continue;
    std::optional<TextRange> range = map_range_through_deltas(mark.range, deltas);
    if (!range || markers_at_or_before(deltas, mark.offset) % 2 != 0) return out;
    carried->lists.marks.push_back({renumbered[mark.entry], *range, shift_at_or_before(deltas, mark.offset), mark.value});
  }
  for (const RemeasureSpan& pair : pairs) {
    std::optional<TextRange> scope = map_scope(deltas, pair.scope, old_length, new_length);
    if (!scope) return out;
    carried->remeasure.push_back({*scope, map_window_range(deltas, pair.span)});
  }
  carried->windows.assign(new_windows.begin(), new_windows.end());
  out.outcome = CarryOutcome::kCarried;
  out.seed = CarriedAnalysis{.settings = old_slot->settings, .analysis = std::move(carried)};
  return out;
}

}  // namespace velin::source::reparse

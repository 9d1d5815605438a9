#include "pipeline/analysis_cache.h"

#include <algorithm>

namespace velin::pipeline {

using primitives::edit::EditDelta;

BatchCarry carry_through_batch(source::FacetId facet, std::string_view rule_id, bool keeps,
                               std::optional<source::StoredFacet> old_slot,
                               std::span<const primitives::edit::EditDelta> deltas) {
  BatchCarry carry;
  if (!old_slot.has_value() || old_slot->analysis == nullptr) {
    carry.outcome = keeps ? CarryOutcome::kAbsent : CarryOutcome::kDeclined;
  } else if (!keeps) {
    carry.outcome = CarryOutcome::kDeclined;
  } else if (old_slot->type->carry_through_batch != nullptr) {
    source::StoredFacet mapped;
    if (old_slot->type->carry_through_batch(*old_slot, deltas, mapped)) {
      carry.outcome = CarryOutcome::kCarried;
      carry.slot = std::move(mapped);
    } else {
      carry.outcome = CarryOutcome::kDropped;
    }
  } else {
    carry.outcome = CarryOutcome::kDropped;
  }
  source::trace_carry(rule_id, facet, carry.outcome);
  return carry;
}

BatchCarriedSlots take_batch_carried(const source::SourceContext& source) {
  BatchCarriedSlots taken;
  size_t at = 0;
  for (source::FacetId id : source::kFacetIds) {
    if (source::facet_carry(id) == source::FacetCarry::kAcrossBatch)
      taken.slots[at++] = source.facets().take(id);
  }
  return taken;
}

namespace {

bool is_layout_char(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n' || c == '\\' || c == ',';
}
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_closing_bracket(char c) { return c == ')' || c == ']' || c == '}'; }

/// Where [i, i_end) of `old_text` became [j, j_end) of `new_text`, two layout runs that differ:
/// true when the change keeps every token, false when it may join or split two tokens or add or
/// drop a comma that does not trail before a closing bracket.
bool layout_change_keeps_tokens(std::string_view old_text, uint32_t i, uint32_t i_end,
                                std::string_view new_text, uint32_t j, uint32_t j_end) {
  if (i == i_end || j == j_end) {
    // The characters on both sides of an empty run are the same in both texts.
    const std::string_view side = i == i_end ? old_text : new_text;
    const uint32_t at = i == i_end ? i : j;
    if (at > 0 && at < side.size() && is_word_char(side[at - 1]) && is_word_char(side[at])) return false;
  }
  const auto commas = [](std::string_view run) { return std::count(run.begin(), run.end(), ','); };
  if (commas(old_text.substr(i, i_end - i)) == commas(new_text.substr(j, j_end - j))) return true;
  return i_end < old_text.size() && is_closing_bracket(old_text[i_end]) && j_end < new_text.size() &&
         is_closing_bracket(new_text[j_end]);
}

/// Appends the refined markers of the edit [a, b) → [na, nb); false (nothing appended) when the
/// texts differ in more than layout runs.
bool refine_edit(std::string_view old_text, uint32_t a, uint32_t b, std::string_view new_text, uint32_t na,
                 uint32_t nb, std::vector<EditDelta>& out) {
  const size_t mark = out.size();
  uint32_t i = a;
  uint32_t j = na;
  for (;;) {
    uint32_t i_end = i;
    uint32_t j_end = j;
    while (i_end < b && is_layout_char(old_text[i_end])) ++i_end;
    while (j_end < nb && is_layout_char(new_text[j_end])) ++j_end;
    if (old_text.substr(i, i_end - i) != new_text.substr(j, j_end - j)) {
      if (!layout_change_keeps_tokens(old_text, i, i_end, new_text, j, j_end)) break;
      out.push_back(EditDelta{i, j});
      out.push_back(EditDelta{i_end, j_end});
    }
    if (i_end == b || j_end == nb) {
      if (i_end == b && j_end == nb) return true;
      break;
    }
    if (old_text[i_end] != new_text[j_end]) break;
    i = i_end + 1;
    j = j_end + 1;
  }
  out.resize(mark);
  return false;
}

}  // namespace

std::vector<EditDelta> refine_markers(std::string_view old_text, std::string_view new_text,
                                      std::span<const EditDelta> deltas) {
  std::vector<EditDelta> out;
  out.reserve(deltas.size());
  for (size_t k = 0; k + 1 < deltas.size(); k += 2) {
    const EditDelta start = deltas[k];
    const EditDelta end = deltas[k + 1];
    // An insertion or a deletion has nothing on one side to keep.
    const bool both_sides = start.old_offset < end.old_offset && start.new_offset < end.new_offset;
    if (both_sides && refine_edit(old_text, start.old_offset, end.old_offset, new_text, start.new_offset,
                                  end.new_offset, out)) {
      continue;
    }
    out.push_back(start);
    out.push_back(end);
  }
  return out;
}

void carry_batch_slots(BatchCarriedSlots old, const source::SourceContext& next, std::string_view rule_id,
                       bool keeps, std::span<const primitives::edit::EditDelta> deltas) {
  size_t at = 0;
  for (source::FacetId id : source::kFacetIds) {
    if (source::facet_carry(id) != source::FacetCarry::kAcrossBatch) continue;
    BatchCarry carry = carry_through_batch(id, rule_id, keeps, std::move(old.slots[at++]), deltas);
    if (carry.slot.has_value()) next.facets().put(std::move(*carry.slot));
  }
}

}  // namespace velin::pipeline

#include "pipeline/analysis_cache.h"

#include <algorithm>
#include <atomic>

#include "support/carry_trace.h"

namespace velin::pipeline {

namespace {

std::atomic<BindingsMapper> g_bindings_mapper{nullptr};

}  // namespace

void install_bindings_mapper(BindingsMapper mapper) { g_bindings_mapper.store(mapper, std::memory_order_release); }

std::optional<uint32_t> map_offset_through_markers(uint32_t offset,
                                                   std::span<const primitives::edit::EditDelta> deltas) {
  // Markers are ordered by old offset, so the count at or before `offset` is an upper bound.
  auto after = std::upper_bound(deltas.begin(), deltas.end(), offset,
                                [](uint32_t x, const primitives::edit::EditDelta& d) { return x < d.old_offset; });
  size_t count = static_cast<size_t>(after - deltas.begin());
  if (count % 2 == 1) return std::nullopt;
  if (count == 0) return offset;
  return offset + deltas[count - 1].shift();
}

BindingsCarry carried_bindings(std::string_view rule_id, bool keeps, std::optional<BindingsValue> old_slot,
                               std::span<const primitives::edit::EditDelta> deltas) {
  BindingsCarry carry;
  if (!old_slot.has_value() || *old_slot == nullptr) {
    carry.outcome = keeps ? CarryOutcome::kAbsent : CarryOutcome::kDeclined;
  } else if (!keeps) {
    carry.outcome = CarryOutcome::kDeclined;
  } else if (BindingsMapper mapper = g_bindings_mapper.load(std::memory_order_acquire)) {
    std::optional<BindingsValue> mapped = mapper(old_slot->get(), deltas);
    if (mapped.has_value()) {
      carry.outcome = CarryOutcome::kCarried;
      carry.slot = std::move(mapped);
    } else {
      carry.outcome = CarryOutcome::kDropped;
    }
  } else {
    carry.outcome = CarryOutcome::kDropped;
  }
  source::reparse::trace_carry(rule_id, "bindings", carry.outcome);
  return carry;
}

}  // namespace velin::pipeline

// Whether strip-stranded-padding will run over a file, and how much bracket padding it will take
// out of a span. Every rule that measures rows before that pass has run measures them as they will
// stand afterwards, so it subtracts this padding from its widths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rule_registry/registry.h"

namespace velin::source {
class SourceContext;
}  // namespace velin::source

namespace velin::primitives::padding {

/// Whether a later pass strips the whitespace written directly inside brackets on one line.
struct Stranding {
  bool enabled = false;  // strip-stranded-padding is selected
  rules::RuleId rule = rules::RuleId::kStripStrandedPadding;

  bool operator==(const Stranding&) const = default;

  /// The summed display width of the stranded bracket gaps of [a, b) (`bracket_gaps`), or 0 when
  /// the pass will not run.
  ///
  ///   foo( a, b )   -> 2 over the whole call, 0 over `foo`
  size_t inner_padding_width(const source::SourceContext& ctx, uint32_t a, uint32_t b) const;
};

}  // namespace velin::primitives::padding

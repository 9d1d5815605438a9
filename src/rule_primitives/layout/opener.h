// The width a line keeps up to a bracket that a later rule will break after.
//
//   x = {"a": 1, "b": 2}      reflow-collections explodes the dict: the measured line keeps
//   ^^^^^                     `x = {`, width 5
#pragma once

#include <cstdint>
#include <optional>

#include "rule_base/settings.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::layout {

/// The display width of the text from `start` through the opening bracket of `node`, less what
/// the settings' `rewrites` remove from it (saturating), when a later rule will break after that
/// bracket: `node` is a candidate call and reflow-calls runs (`rejoin.closes`), or a candidate
/// collection and reflow-collections explodes (`expands_literals`). None otherwise, and when the
/// bracket lies on a later line than `start` or inside a pending rewrite that lies wholly in the
/// measured span [lower, upper] (the bracket will not survive). `start` is at most one past the
/// bracket.
std::optional<uint64_t> opener_width(const source::SourceContext& ctx, const rules::OneRowSettings& settings,
                                     const syntax::Expr& node, uint32_t start, uint32_t lower,
                                     uint32_t upper);

}  // namespace velin::primitives::layout

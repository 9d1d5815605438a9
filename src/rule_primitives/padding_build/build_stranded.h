// The builder of the "stranded" analysis: the padding strip-stranded-padding will remove inside a
// set of ranges. It reads the colon runs of the aligner and so stands above it, while the aligner's
// row widths read the analysis it builds; strip-stranded-padding puts it into the forecasters
// (`strip_stranded_padding::add_forecasters`), through which the analysis' accessor
// (`pending::carried_stranded`) and its carry across the incremental reparse reach it.
//
//   foo( a, b )          the two bracket gaps are deleted
//   y   : int            a run of one colon: the gap before it goes
//   x: int = 1           two colons that can share a column: their padding stays
//   long_name: str = ""
#pragma once

#include <span>
#include <vector>

#include "primitives/padding/stranding.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/text_range.h"

namespace velin::primitives::padding {

/// The edits strip-stranded-padding will make inside `ranges` (sorted by start, disjoint) of
/// `ctx`, sorted by start (stably): none when `stranding` is off. Colon padding of the docstring
/// entry sections overlapping the ranges and of every colon run the padding collector forms in the
/// statements overlapping them, then the bracket gaps of every range; only edits wholly inside
/// one range are kept.
std::vector<edit::Edit> build_stranded(const Stranding& stranding, const source::SourceContext& ctx,
                                       std::span<const syntax::TextRange> ranges);

}  // namespace velin::primitives::padding

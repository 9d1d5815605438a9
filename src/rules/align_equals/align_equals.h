// align-equals: the `=` of assignments on directly following lines, of keyword arguments written
// one per line in a call, and of annotated parameters with defaults written one per line in a
// signature stand in one column; a statement run or keyword group that cannot align gets one
// space on each side of its `=`.
//
//   x = 1          ->   x      = 1
//   longer = 2          longer = 2
#pragma once

#include <optional>
#include <vector>

#include "rule_base/rule.h"
#include "rule_primitives/aligner/members.h"
#include "rule_primitives/aligner/walker.h"
#include "source/source_context.h"

namespace velin::rules::align_equals {

/// How much `member`'s line widens once its gap holds `buffer` spaces and its one-line tail one
/// space; nothing when it does not change.
///
///   name   =  value   ->   -3  (buffer 1: a gap of three and a tail of two shrink to one each)
std::optional<primitives::aligner::RowShift> equals_shift_edit(
    size_t buffer, const source::SourceContext& ctx, const primitives::aligner::AlignMember& member);

class AlignEquals final : public RuleBase<AlignEquals, RuleId::kAlignEquals> {
 public:
  using RuleBase::RuleBase;

  /// One fix per written run that changes, in collection order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::align_equals

// The rules that will re-space trailing comments, as the width-aware rules foresee them.
#pragma once

#include <optional>

#include "rule_registry/registry.h"

namespace velin::primitives::comments {

/// The later rules that re-space a trailing comment, each set only when selected.
struct Settling {
  std::optional<rules::RuleId> gap;  // align-comments: re-seats trailing comments two columns after the code
  std::optional<rules::RuleId> opener;  // normalize-comment-spacing: normalizes the blank after the '#' marks

  bool operator==(const Settling&) const = default;
};

}  // namespace velin::primitives::comments

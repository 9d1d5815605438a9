// Sections: runs of consecutive blocks that a reordering may permute among themselves. Blocks
// fall into different sections across a notebook cell boundary, across an own-line comment that
// stays in the gap between them (one indented differently, a divider or a directive), and, for
// rules that honour suppressions, around a block that is suppressed or marked for the rule.
//
//   b = 2
//   a = 1
//   # -------------      <- stays in the gap: [b, a] and [d, c] are sorted apart
//   d = 4
//   c = 3
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "primitives/orderer/blocks.h"
#include "rule_registry/registry.h"
#include "source/source_context.h"
#include "source/source_view.h"

namespace velin::primitives::sections {

using orderer::Block;
using rules::RuleId;

/// A half-open range [first, last) of block indices, first < last.
struct Section {
  size_t first = 0;
  size_t last = 0;
  bool operator==(const Section&) const = default;
};

/// The sections of `blocks` (in source order), split at cell boundaries and gap comments; none
/// for an empty list.
std::vector<Section> split_sections(const source::SourceView& source, std::span<const Block> blocks);

/// The state of `next_section`: the blocks, the rule whose suppressions count, and the position.
struct SectionCursor {
  const source::SourceContext& context;
  std::span<const Block> blocks;
  RuleId rule;
  size_t next = 0;
};

/// The next section of the cursor's blocks, each suppressed or marked block (for the rule) in a
/// section of its own; none when the blocks are used up.
std::optional<Section> next_section(SectionCursor& cursor);

/// Every section `next_section` yields; `split_sections` when the file holds no suppression.
std::vector<Section> collect_sections(const source::SourceContext& context, std::span<const Block> blocks,
                                      RuleId rule);

inline std::vector<Section> split_sections(const source::SourceContext& ctx, std::span<const Block> blocks) {
  return split_sections(source::view_of(ctx), blocks);
}

}  // namespace velin::primitives::sections

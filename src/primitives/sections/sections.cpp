/*
 * Cuts a block list into index ranges that follow on from each other without gaps. split_sections
 * does so in one pass, from cell boundaries and own-line comments alone. next_section yields one
 * range per call and also cuts around held blocks; collect_sections drains it, or takes the plain
 * split when the suppressions veto nothing.
 */
#include "primitives/sections/sections.h"

#include <algorithm>

#include "primitives/comments/comments.h"
#include "source/suppression/suppressions.h"

namespace velin::primitives::sections {

namespace {

// True when blocks i and i+1 may not share a section, suppressions aside.
bool separated(const source::SourceView& source, const Block& a, const Block& b) {
  if (orderer::cell_boundary_between(source.cells, a.start, b.start)) return true;
  return comments::own_line_comment_span(source.text, source.comments, a.end, b.start).has_value();
}

}  // namespace

std::vector<Section> split_sections(const source::SourceView& source, std::span<const Block> blocks) {
  std::vector<Section> sections;
  size_t first = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // The test for the last block comes first, which keeps blocks[i + 1] in range and closes the
    // final section.
    if (i + 1 == blocks.size() || separated(source, blocks[i], blocks[i + 1])) {
      sections.push_back({first, i + 1});
      first = i + 1;
    }
  }
  return sections;
}

std::optional<Section> next_section(SectionCursor& cursor) {
  const std::span<const Block> blocks = cursor.blocks;
  if (cursor.next >= blocks.size()) return std::nullopt;
  const source::SourceView source = source::view_of(cursor.context);
  const suppression::Suppressions& map = cursor.context.suppressions();
  const bool honour = !map.vetoes_nothing();
  auto held = [&](size_t i) {
    return honour && suppression::is_suppressed_or_marked(map, blocks[i].start, blocks[i].end, cursor.rule);
  };
  const size_t first = cursor.next;
  size_t i = first;
  // Both sides of the gap are tested, so a held block is cut off before and after. With four
  // blocks and only block 1 held, three calls give [0, 1), [1, 2) and [2, 4).
  while (i + 1 < blocks.size() && !separated(source, blocks[i], blocks[i + 1]) && !held(i) && !held(i + 1))
    ++i;
  cursor.next = i + 1;
  return Section{first, i + 1};
}

std::vector<Section> collect_sections(const source::SourceContext& context, std::span<const Block> blocks,
                                      RuleId rule) {
  if (context.suppressions().vetoes_nothing()) return split_sections(context, blocks);
  std::vector<Section> sections;
  SectionCursor cursor{context, blocks, rule};
  while (std::optional<Section> s = next_section(cursor)) sections.push_back(*s);
  return sections;
}

}  // namespace velin::primitives::sections

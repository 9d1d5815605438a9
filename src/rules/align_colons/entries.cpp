/*
 * Pads one docstring section in two dependent steps: the types are planned first, then the colons
 * are measured again as if those types had already moved. The colon edits are correct only
 * together with the type edits, so both go to the walker as one record.
 */
#include "rules/align_colons/entries.h"

#include <algorithm>
#include <vector>

#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"

namespace velin::rules::align_colons {

namespace aligner = primitives::aligner;
using primitives::edit::Edit;

syntax::TextRange whole_text_range(size_t size) { return syntax::TextRange(0, to_u32(size)); }

void write_entry_members(aligner::AlignWalker& walker, const AlignColonsSettings& settings,
                         const primitives::colon_targets::EntryMembers& section) {
  const source::SourceContext& ctx = *walker.context;
  std::vector<aligner::AlignMember> types;
  for (const auto& type : section.types) {
    if (type) types.push_back(*type);
  }
  // Absent types are dropped here, so `columns` has one entry per typed row, not per row; `next`
  // below walks it separately from `i`.
  std::vector<size_t> columns = aligner::plan_group_columns(ctx, types, settings.type_settings, {}, {},
                                                            aligner::is_alignable_run(types));
  std::vector<aligner::AlignMember> colons = section.colons;
  const primitives::future_layout::FutureLayout future(ctx);
  size_t next = 0;
  // A type moving from column 10 to column 18 pushes its colon 8 to the right, so 8 is added to
  // the colon's width. Untyped rows keep their measured width.
  for (size_t i = 0; i < colons.size() && i < section.types.size(); ++i) {
    if (!section.types[i]) continue;
    if (next >= columns.size()) VELIN_UNREACHABLE("invariant: one column per type-naming row");
    int64_t p = static_cast<int64_t>(columns[next++]);
    int64_t q = static_cast<int64_t>(future.written_column(section.types[i]->gap.end));
    int64_t widened = static_cast<int64_t>(colons[i].code_width) + p - q;
    // Clamped while still signed, since a negative width would wrap to a huge size_t.
    colons[i].compact_width = static_cast<size_t>(std::max<int64_t>(widened, 0));
  }
  std::vector<Edit> edits = aligner::run_is_alignable(types, walker)
                                ? aligner::pad_to_column(ctx, types, settings.type_settings, walker.shifts())
                                : aligner::pad_gaps_to_buffer(ctx, types, settings.type_settings.buffer);
  if (aligner::run_is_alignable(colons, walker)) {
    std::vector<Edit> colon_edits =
        aligner::pad_to_column(ctx, colons, settings.docstring_settings, walker.shifts());
    edits.insert(edits.end(), std::make_move_iterator(colon_edits.begin()),
                 std::make_move_iterator(colon_edits.end()));
  }
  aligner::record_run_edits(walker, std::move(edits));
}

}  // namespace velin::rules::align_colons

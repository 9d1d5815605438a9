// The docstring pass of align-colons: one section's entries, their types moved into one column
// and their colons planned where they will stand once the types have moved.
//
//   a (int): first               a         (int): first
//   long_name (str): second  ->  long_name (str): second    (colons one space after `(str)`)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rule_base/rule_settings.h"
#include "rule_primitives/aligner/walker.h"
#include "rule_primitives/colon_targets/docstring_entries.h"
#include "syntax/text_range.h"

namespace velin::rules::align_colons {

/// [0, size): the range the rule passes over a whole text. The source model refuses texts of
/// 4 GiB or more, so `size` always fits an offset.
syntax::TextRange whole_text_range(size_t size);

/// Writes one section: the present type members planned with `type_settings` (padded to their
/// column when they can share one, else set to one blank), each typed entry's colon member
/// widened by how far its type moves, the colons padded with `docstring_settings` when they can
/// share a column; type edits then colon edits as one fix of `walker`.
void write_entry_members(primitives::aligner::AlignWalker& walker, const AlignColonsSettings& settings,
                         const primitives::colon_targets::EntryMembers& section);

}  // namespace velin::rules::align_colons

// Assembly of reordered blocks: turning a `BlockOrder` into text. Member sequences inside one
// statement render as one replacement for the whole span; statement sequences become a stream of
// narrowed edits, one list per notebook cell chunk. Block texts move to their new slots; the gaps
// stay where they are unless a gap policy replaces them.
//
//   [b, a]        ->   one span edit "[a, b]"          (render_mapped_span)
//   y = 2 / x = 1 ->   two slot edits, gaps untouched  (assemble_sort_edits)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "primitives/orderer/blocks.h"
#include "primitives/orderer/permute.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/source_view.h"
#include "syntax/ast.h"

namespace velin::primitives::orderer {

using edit::Edit;

/// A rendered span: a view of the source when unchanged (no edit to make), else the owned
/// replacement; `range` runs from the smallest member start to the largest member end.
struct SpanRendering {
  edit::SpanText text;
  syntax::TextRange range;
  bool unchanged() const { return text.is_view(); }
};

/// Members ordered by `sort_mapped_members` over `keys`, each with the pending edits inside it
/// applied, the source gaps kept between slots.
SpanRendering render_mapped_span(std::string_view text, std::span<syntax::Expr* const> members,
                                 const KeyMap& keys, std::span<const Edit> pending);
/// The same with `sort_string_members`.
SpanRendering render_string_span(std::string_view text, std::span<syntax::Expr* const> members,
                                 std::span<const Edit> pending);

/// Inserts `edit` into `edits` (ordered by start) before every edit with the same start or later.
void insert_by_start(std::vector<Edit>& edits, Edit edit);
/// Removes every edit lying inside [start, end]; the others keep their order.
void drop_edits_within(std::vector<Edit>& edits, uint32_t start, uint32_t end);

/// A statement sequence to assemble: per slot its block's source range, the order, and per
/// member its rendered block text.
struct AssemblyPlan {
  std::span<const Block> slots;
  const BlockOrder& order;
  std::span<const edit::SpanText> texts;
};

/// The position of a statement assembly: the first slot not yet assembled.
struct AssemblyCursor {
  size_t next = 0;
};

/// The text a gap policy puts between slot k and k+1 of a chunk; none keeps the source gap.
using GapPolicy = std::function<std::optional<std::string>(size_t slot)>;

/// The edits of the next notebook cell chunk of `plan` that changes: each slot's narrowed
/// replacement by the block its member brings, then (inside the chunk) the narrowed gap edit
/// of `gap`, in source order. None when no slot is left.
std::optional<std::vector<Edit>> next_assembled_chunk(AssemblyCursor& cursor,
                                                      const source::SourceView& source,
                                                      const AssemblyPlan& plan, const GapPolicy& gap);

/// Band assembly: gaps take `separator(slot)`, or stay when it gives none.
std::optional<std::vector<Edit>> assemble_band_edits(AssemblyCursor& cursor, const source::SourceView& source,
                                                     const AssemblyPlan& plan, const GapPolicy& separator);
/// Sort assembly: the gap after each slot of `collapse` (sorted slot indices) becomes one line
/// break `line_break`; other gaps stay.
std::optional<std::vector<Edit>> assemble_sort_edits(AssemblyCursor& cursor, const source::SourceView& source,
                                                     const AssemblyPlan& plan,
                                                     std::span<const size_t> collapse,
                                                     std::string_view line_break);

}  // namespace velin::primitives::orderer

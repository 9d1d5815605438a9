// The entries of structured docstring sections as aligner members: per section, the colon of
// every entry and the opening parenthesis of its type, when it has one.
//
//   Args:
//       a (int): first          colons: at both `:`; types: at the `(` of `(int)` and
//       long_name (str): second  of `(str)`
//
// The sections come from the docstring grammar; the colon collectors and the docstring passes of
// align-colons and of the stranded analysis read them through this one entry point.
#pragma once

#include <span>
#include <vector>

#include "rule_primitives/aligner/members.h"
#include "rule_primitives/docstring/entries.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::colon_targets {

/// One section's entries: one colon member per entry, and per entry its optional type member.
using docstring::EntryMembers;

/// The entry members of every structured section of `docstrings`, in docstring order and, within
/// a docstring, in section order, measured under `stranding`.
std::vector<EntryMembers> docstring_entry_members(
    const source::SourceContext& ctx, std::span<const syntax::ExprStringLiteral* const> docstrings,
    const aligner::Stranding& stranding);

}  // namespace velin::primitives::colon_targets

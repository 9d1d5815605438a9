// The entries of structured docstring sections as aligner members: per section, the colon of
// every entry and the opening parenthesis of its type, when it has one.
//
//   Args:
//       a (int): first          colons: at both `:`; types: at the `(` of `(int)` and
//       long_name (str): second  of `(str)`
//
// The docstring grammar that finds the sections is built separately; until it is wired in here,
// `docstring_entry_members` answers no section, so the callers' docstring passes write nothing.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "primitives/aligner/members.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::colon_targets {

/// One section's entries: one colon member per entry, and per entry its optional type member.
struct EntryMembers {
  std::vector<aligner::AlignMember> colons;
  std::vector<std::optional<aligner::AlignMember>> types;  // same length as `colons`
};

/// The entry members of every structured section of `docstrings`, in docstring order, measured
/// under `stranding`. Seam for the docstring grammar: answers none until it is wired in.
std::vector<EntryMembers> docstring_entry_members(const source::SourceContext& ctx,
                                                  std::span<const syntax::ExprStringLiteral* const> docstrings,
                                                  const aligner::Stranding& stranding);

}  // namespace velin::primitives::colon_targets

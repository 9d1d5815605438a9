// The sections and entries of a docstring, and their colons and types as aligner members.
//
//   """Summary.
//
//   Args:                         a section headed "Args"
//       x (int): the value.       entry "x": colon, type range "(int)"
//           More about x.         lengthens entry "x"
//       **kwargs: the rest.       entry "kwargs", no type
//   """
//
// A section's entries sit exactly four characters deeper than the docstring's own indentation;
// a paragraph line back at that indentation ends the section. Typed entry lines at the
// docstring's own indentation after a blank line, under no header, form a section of "loose"
// entries. Everything here only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/padding/stranding.h"
#include "rule_primitives/aligner/members.h"
#include "rule_primitives/docstring/grammar.h"
#include "source/source_context.h"
#include "syntax/ast.h"
#include "syntax/text_range.h"

namespace velin::primitives::docstring {

using syntax::TextRange;

/// One entry of a section.
struct DocstringEntry {
  std::string_view name;                 // without leading stars, borrowed from the source text
  TextRange range;                       // first line's start to the end of its last line's text
  uint32_t colon = 0;                    // the entry's colon
  std::optional<TextRange> type_range;   // "(" to just after ")", when the head has a type

  bool operator==(const DocstringEntry&) const = default;
};

/// A run of entries, under a header or loose.
struct DocstringSection {
  std::vector<DocstringEntry> entries;   // in source order; never empty
  std::optional<std::string_view> header;  // "Args", "Keyword Args"; none for loose entries

  bool operator==(const DocstringSection&) const = default;
};

/// The state of the section parser over one docstring.
struct SectionParser {
  std::vector<DocstringSection> result;
  std::vector<DocstringEntry> pending;          // a run of loose typed entries
  std::optional<DocstringSection> open_section;
  std::optional<DocstringEntry> open_entry;
  bool blocked = false;                         // loose entries may not start here
};

/// The entry of a parsed head on the line [line_start, line_end) whose blanks take `indent_len`
/// bytes before `text`.
DocstringEntry push_docstring_entry(uint32_t line_start, uint32_t line_end, uint32_t indent_len,
                                    std::string_view text, const EntryHead& head);

/// Ends the open section: its open entry joins it, and it joins the result when it holds an
/// entry (a header without entries leaves nothing).
void close_docstring_section(SectionParser& parser);

/// The sections of a docstring literal in source order; empty when `docstring_body` is absent or
/// the body holds no line break.
std::vector<DocstringSection> docstring_sections(const source::SourceContext& ctx,
                                                 const syntax::ExprStringLiteral& literal);

/// `docstring_sections` without the headers.
std::vector<std::vector<DocstringEntry>> docstring_entries_of(const source::SourceContext& ctx,
                                                              const syntax::ExprStringLiteral& literal);

/// The aligner anchors of one section: each entry's colon, and the opening parenthesis of its
/// type where "name (type):" puts whitespace before it (none for "name(type):" or no type).
struct EntryMembers {
  std::vector<aligner::AlignMember> colons;
  std::vector<std::optional<aligner::AlignMember>> types;
};

/// Appends `entry`'s colon member and type member to `members`.
void next_docstring_entry(const source::SourceContext& ctx, const DocstringEntry& entry,
                          const padding::Stranding& stranding, EntryMembers& members);

/// One `EntryMembers` per section, over every docstring in the given order and each of its
/// sections, headed or loose.
std::vector<EntryMembers> all_docstring_entries(const source::SourceContext& ctx,
                                                std::span<const syntax::ExprStringLiteral* const> literals,
                                                const padding::Stranding& stranding);

}  // namespace velin::primitives::docstring

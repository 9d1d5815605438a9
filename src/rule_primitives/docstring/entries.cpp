/*
 * Splits a docstring into sections of entries and measures those entries as aligner members. A
 * line loop classifies each line and updates a SectionParser, which holds either an open section
 * under a header or a pending group of typed entries without one, never both. Finished sections
 * move to its result, and the end of the text must close whatever is still open. Offsets are kept
 * relative to the whole source, so the measuring step can use them directly.
 */
#include "rule_primitives/docstring/entries.h"

#include <utility>

#include "source/lines.h"

namespace velin::primitives::docstring {
namespace {

/// The first line feed or carriage return at or after `from`, or the text's length.
size_t next_line_break(std::string_view text, size_t from) {
  while (from < text.size() && text[from] != '\n' && text[from] != '\r') ++from;
  // A result equal to the text's length means the last line, which the section loop uses as its
  // end test.
  return from;
}

// Ends the headerless group: its entries become one section with no header. Does nothing for an
// empty group, so no empty section reaches the result.
void flush_pending(SectionParser& parser) {
  if (!parser.pending.empty()) {
    parser.result.push_back(DocstringSection{std::move(parser.pending), std::nullopt});
  }
  parser.pending.clear();
}

// Entries span several lines: each continuation line moves the end of the open entry's range to
// its own end.
void extend_open_entry(SectionParser& parser, uint32_t line_end) {
  if (parser.open_entry.has_value()) parser.open_entry->range.end = line_end;
}

/// One paragraph line's effect on the parser.
void take_paragraph(SectionParser& parser, const ClassifiedLine& line, size_t base_indent,
                    uint32_t line_start, uint32_t line_end) {
  // Offsets need the length of the indentation text, while nesting is judged by indent_width.
  const auto indent_len = static_cast<uint32_t>(line.indentation.size());
  // A line back at the base indentation ends the open section, whatever it holds.
  if (line.indent_width == base_indent) {
    close_docstring_section(parser);
    // The header test comes before the entry test, so a line that passes both opens a section. A
    // header also lifts a block left by earlier prose.
    if (std::optional<std::string_view> header = section_header(line.text)) {
      flush_pending(parser);
      parser.blocked = false;
      parser.open_section = DocstringSection{{}, header};
      return;
    }
    std::optional<EntryHead> head = parse_entry_head(line.text, false);
    if (head.has_value() && !parser.blocked) {
      DocstringEntry entry = push_docstring_entry(line_start, line_end, indent_len, line.text, *head);
      // Outside a section only an entry with a type counts. One without ends the group but does
      // not block, so a typed entry on the next line starts a new group.
      if (entry.type_range.has_value()) {
        parser.pending.push_back(entry);
      } else {
        flush_pending(parser);
      }
      return;
    }
    flush_pending(parser);
    // Prose at the base indentation keeps entry heads directly below it from being taken as
    // entries, until a blank line, a header or another line that resets the flag.
    parser.blocked = true;
    return;
  }
  if (!parser.open_section.has_value()) {
    flush_pending(parser);
    // Without an open section, a deeper line lifts the block and a shallower one sets it.
    parser.blocked = line.indent_width < base_indent;
    return;
  }
  // Entries stand exactly four columns below the base: with a base of 4, a head at 8 starts an
  // entry, while one at 12 only continues the open entry.
  if (line.indent_width == base_indent + 4) {
    if (std::optional<EntryHead> head = parse_entry_head(line.text, false)) {
      if (parser.open_entry.has_value()) parser.open_section->entries.push_back(*parser.open_entry);
      parser.open_entry = push_docstring_entry(line_start, line_end, indent_len, line.text, *head);
      return;
    }
  }
  extend_open_entry(parser, line_end);
}

}  // namespace

// Builds and returns the entry; storing it is left to the caller. Head offsets count from the end
// of the indentation: line_start 100, indent_len 4, paren 2, head_len 7 and colon 7 give the type
// range 106 to 111 and the colon at 111.
DocstringEntry push_docstring_entry(uint32_t line_start, uint32_t line_end, uint32_t indent_len,
                                    [[maybe_unused]] std::string_view text, const EntryHead& head) {
  DocstringEntry entry;
  entry.name = head.name;
  entry.range = TextRange(line_start, line_end);
  const uint32_t at = line_start + indent_len;
  entry.colon = at + static_cast<uint32_t>(head.colon);
  if (head.has_type) {
    entry.type_range =
        TextRange(at + static_cast<uint32_t>(head.paren), at + static_cast<uint32_t>(head.head_len));
  }
  return entry;
}

// The open entry must join its section before the emptiness test, or a section with a single entry
// would be dropped. A header that gathered no entries leaves no section.
void close_docstring_section(SectionParser& parser) {
  if (parser.open_entry.has_value() && parser.open_section.has_value()) {
    parser.open_section->entries.push_back(*parser.open_entry);
  }
  parser.open_entry.reset();
  if (parser.open_section.has_value() && !parser.open_section->entries.empty()) {
    parser.result.push_back(std::move(*parser.open_section));
  }
  parser.open_section.reset();
}

std::vector<DocstringSection> docstring_sections(const source::SourceContext& ctx,
                                                 const syntax::ExprStringLiteral& literal) {
  std::optional<DocstringBody> body = docstring_body(ctx, literal);
  if (!body.has_value()) return {};
  const std::string_view text = body->text;
  size_t brk = next_line_break(text, 0);
  // A docstring body on a single line has no sections.
  if (brk == text.size()) return {};
  // Every entry head and section header holds a colon: a body without one has no sections.
  if (text.find(':') == std::string_view::npos) return {};
  const uint32_t literal_start = literal.parts[0].range.start;
  LineClassifier classifier;
  // The base is the literal's distance from its line's start: a line starting at 40 with its
  // literal at 44 gives 4.
  classifier.base_indent = literal_start - source::line_start(ctx.text(), literal_start);
  SectionParser parser;

  size_t pos = 0;
  while (true) {
    const uint32_t line_start = body->start + static_cast<uint32_t>(pos);
    const uint32_t line_end = body->start + static_cast<uint32_t>(brk);
    const ClassifiedLine line = classify_docstring_line(classifier, text.substr(pos, brk - pos));
    switch (line.line_class) {
      case LineClass::kFence:
      case LineClass::kFenced:
      case LineClass::kItemContinuation:
      case LineClass::kListItem:
      case LineClass::kInBlock:
      case LineClass::kVerbatim:
        flush_pending(parser);
        parser.blocked = false;
        extend_open_entry(parser, line_end);
        break;
      // A blank line leaves the open entry open but does not extend it; a later continuation line
      // stretches the range across the blank.
      case LineClass::kBlank:
        flush_pending(parser);
        parser.blocked = false;
        break;
      case LineClass::kParagraph:
        take_paragraph(parser, line, classifier.base_indent, line_start, line_end);
        break;
    }
    if (brk == text.size()) break;
    // A carriage return and line feed pair counts as one break: in "a\r\nb" the break is at 1 and
    // the next line starts at 3.
    pos = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
    brk = next_line_break(text, pos);
  }
  close_docstring_section(parser);
  flush_pending(parser);
  // The result is a member of a local object, so without the explicit move it would be copied.
  return std::move(parser.result);
}

std::vector<std::vector<DocstringEntry>> docstring_entries_of(const source::SourceContext& ctx,
                                                              const syntax::ExprStringLiteral& literal) {
  std::vector<std::vector<DocstringEntry>> out;
  for (DocstringSection& section : docstring_sections(ctx, literal))
    out.push_back(std::move(section.entries));
  return out;
}

// Adds exactly one element to both lists, so index i in colons and types means the same entry. The
// type is null when the entry has none or when whitespace_before rejects the line's text before
// the parenthesis.
void next_docstring_entry(const source::SourceContext& ctx, const DocstringEntry& entry,
                          const padding::Stranding& stranding, EntryMembers& members) {
  members.colons.push_back(aligner::measure_member(ctx, entry.colon, stranding));
  std::optional<aligner::AlignMember> type;
  if (entry.type_range.has_value()) {
    const std::string_view text = ctx.text();
    const uint32_t paren = entry.type_range->start;
    const uint32_t line = source::line_start(text, paren);
    if (whitespace_before(text.substr(line, paren - line), paren - line)) {
      type = aligner::measure_member(ctx, paren, stranding);
    }
  }
  members.types.push_back(type);
}

// Yields one EntryMembers per section, none of them empty, because the parser emits only sections
// that hold entries.
std::vector<EntryMembers> all_docstring_entries(const source::SourceContext& ctx,
                                                std::span<const syntax::ExprStringLiteral* const> literals,
                                                const padding::Stranding& stranding) {
  std::vector<EntryMembers> out;
  if (literals.empty() || reads_docstrings(ctx)) return out;
  for (const syntax::ExprStringLiteral* literal : literals) {
    for (const DocstringSection& section : docstring_sections(ctx, *literal)) {
      EntryMembers members;
      members.colons.reserve(section.entries.size());
      members.types.reserve(section.entries.size());
      for (const DocstringEntry& entry : section.entries)
        next_docstring_entry(ctx, entry, stranding, members);
      out.push_back(std::move(members));
    }
  }
  return out;
}

}  // namespace velin::primitives::docstring

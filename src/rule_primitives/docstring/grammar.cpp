/*
 * Finds a module's docstrings and recognises the structure of their text, handing out views of the
 * source rather than copies. A caller gets the literals first, then the body between the quotes,
 * and then feeds the body's lines in order through one line classifier, because fences, verbatim
 * blocks and list items carry over from line to line. The shape test sees a single line; the
 * classifier decides whether state left by earlier lines overrides it. The header and entry-head
 * parsers keep no state. Whitespace is matched on UTF-8 bytes, so positions are byte offsets.
 */
#include "rule_primitives/docstring/grammar.h"

#include <algorithm>
#include <span>

#include "source/bracket_queries.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "source/token_queries.h"
#include "syntax/literals.h"

namespace velin::primitives::docstring {
namespace {

using source::is_line_whitespace;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || is_ascii_upper(c); }
bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.'; }

/// `text` without blanks at either end; `lead` receives how many were cut at the start.
std::string_view trim_blanks(std::string_view text, size_t& lead) {
  size_t b = 0;
  while (b < text.size() && is_line_whitespace(text[b])) ++b;
  size_t e = text.size();
  while (e > b && is_line_whitespace(text[e - 1])) --e;
  // A line of nothing but blanks leaves `b` at the end, so `lead` is the full length and the text
  // is empty: "  \t" gives 3.
  lead = b;
  return text.substr(b, e - b);
}

size_t skip_whitespace(std::string_view text, size_t i) {
  while (i < text.size()) {
    size_t n = whitespace_length_at(text, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

std::string_view trim_whitespace_end(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && whitespace_before(text, e)) {
    // Steps back one whole character: this lands on its last byte, and the loop below moves on to
    // its lead byte. For "x" followed by U+00A0 (C2 A0), `e` goes 3, 2, 1 and "x" remains.
    --e;
    while (e > 0 && (static_cast<unsigned char>(text[e]) & 0xC0) == 0x80) --e;
  }
  return text.substr(0, e);
}

std::string_view trim_whitespace(std::string_view text) {
  return trim_whitespace_end(text.substr(skip_whitespace(text, 0)));
}

/// Every character of `text` is `c`.
bool all_are(std::string_view text, char c) {
  return std::all_of(text.begin(), text.end(), [c](char x) { return x == c; });
}

/// True when the first "::" at or after `from` ends `text` or is followed by whitespace.
bool double_colon_closes(std::string_view text, size_t from) {
  // Only the first "::" counts: ".. a::b c::" is refused because "b" follows the first pair.
  size_t at = text.find("::", from);
  if (at == std::string_view::npos) return false;
  return at + 2 == text.size() || whitespace_length_at(text, at + 2) != 0;
}

}  // namespace

size_t whitespace_length_at(std::string_view text, size_t i) {
  if (i >= text.size()) return 0;
  const auto c0 = static_cast<unsigned char>(text[i]);
  if (c0 < 0x80) return (c0 == ' ' || (c0 >= '\t' && c0 <= '\r')) ? 1 : 0;
  // Bytes past the end read as 0, which matches no continuation byte below, so a sequence cut off
  // by the end of the text is not whitespace.
  auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  if (c0 == 0xC2) return (at(1) == 0x85 || at(1) == 0xA0) ? 2 : 0;
  if (c0 == 0xE1) return (at(1) == 0x9A && at(2) == 0x80) ? 3 : 0;  // U+1680
  if (c0 == 0xE2) {
    const unsigned c1 = at(1);
    const unsigned c2 = at(2);
    // Third bytes 80..8A are U+2000..U+200A, A8 and A9 are U+2028 and U+2029, and AF is U+202F.
    // The lower bound rejects the 0 of an absent byte, which `c2 <= 0x8A` alone would let through.
    if (c1 == 0x80) return (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) && c2 >= 0x80 ? 3 : 0;
    if (c1 == 0x81) return c2 == 0x9F ? 3 : 0;  // U+205F
    return 0;
  }
  if (c0 == 0xE3) return (at(1) == 0x80 && at(2) == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

bool whitespace_before(std::string_view text, size_t i) {
  if (i == 0 || i > text.size()) return false;
  size_t s = i - 1;
  while (s > 0 && i - s < 4 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
  // The lengths must agree so that the character found ends exactly at `i`. A non-whitespace
  // character gives 0, which cannot equal `i - s`, as that is at least 1.
  return whitespace_length_at(text, s) == i - s;
}

std::optional<std::string_view> literal_indentation(const source::SourceContext& ctx,
                                                    const syntax::ExprStringLiteral& literal) {
  const std::string_view text = ctx.text();
  const uint32_t start = literal.range.start;
  const uint32_t line = source::line_start(text, start);
  for (uint32_t i = line; i < start; ++i) {
    if (!is_line_whitespace(text[i])) return std::nullopt;
  }
  // A literal at column zero gives an empty view, which is a different answer from nothing.
  return text.substr(line, start - line);
}

std::optional<DocstringBody> docstring_body(const source::SourceContext& ctx,
                                            const syntax::ExprStringLiteral& literal) {
  if (literal.parts.size() != 1) return std::nullopt;
  const syntax::StringPart& part = literal.parts[0];
  const syntax::StringFlags flags = syntax::string_flags(part.flags);
  if (!flags.triple || part.interpolated || flags.prefix == syntax::StringPrefixKind::kBytes)
    return std::nullopt;
  if (!literal_indentation(ctx, literal).has_value()) return std::nullopt;
  const std::string_view text = ctx.text();
  // For r'''a\b''' at offset 0 the prefix takes 1 byte and the quotes 3, so the body starts at 4;
  // the part ends at 10, so the body ends at 7.
  const uint32_t start = part.range.start + syntax::prefix_length(flags) + 3;
  // An empty docstring just passes, with `start` 3 and a range end of 6. Anything shorter would
  // put `end` before `start`.
  if (part.range.end < start + 3) return std::nullopt;
  const uint32_t end = part.range.end - 3;
  return DocstringBody{text.substr(start, end - start), start, end, flags.raw};
}

std::vector<const syntax::ExprStringLiteral*> module_docstrings(const syntax::Module& module) {
  std::vector<const syntax::ExprStringLiteral*> out;
  // The module's own docstring is pushed first; the definitions' docstrings follow in the order
  // they were collected.
  if (!module.body.empty()) {
    if (const syntax::ExprStringLiteral* doc = source::docstring_literal(*module.body.front()))
      out.push_back(doc);
  }
  std::vector<source::DefinitionDocstring> found;
  source::collect_docstrings(source::statements_of(module.body), found);
  for (const source::DefinitionDocstring& d : found) out.push_back(d.literal);
  return out;
}

std::vector<const syntax::ExprStringLiteral*> module_docstrings(const source::SourceContext& ctx) {
  const syntax::Module& module = ctx.module();
  const std::vector<source::DefinitionDocstring>& found = source::definition_docstrings(ctx);
  std::vector<const syntax::ExprStringLiteral*> out;
  out.reserve(found.size() + 1);
  if (!module.body.empty()) {
    if (const syntax::ExprStringLiteral* doc = source::docstring_literal(*module.body.front()))
      out.push_back(doc);
  }
  for (const source::DefinitionDocstring& d : found)
    out.push_back(d.literal);
  return out;
}

bool reads_docstrings(const source::SourceContext& ctx) {
  const std::string_view text = ctx.text();
  const std::span<const syntax::Token> tokens = ctx.tokens();
  for (uint32_t at : source::token_summary(ctx).starts(source::TokenMark::kDocName)) {
    // The name, not a dedent or another empty token starting where it does.
    size_t i = source::token_scan_first(tokens, at);
    while (i < tokens.size() && tokens[i].range.start == at && tokens[i].kind != syntax::TokenKind::kName)
      ++i;
    if (i >= tokens.size() || tokens[i].range.start != at) continue;
    // A prefix test is enough only while the marks stand for whole names, since "getdocs" would
    // match here too. Any mention counts, an import included.
    if (text.substr(at, 6) == "getdoc") return true;
    // `__doc__ = ...` and `f.__doc__ = ...` only store; `+=` reads first, and so does any other use.
    size_t next = i + 1;
    while (next < tokens.size() && syntax::is_trivia(tokens[next].kind))
      ++next;
    // Running out of tokens also counts as a read, so a bare `__doc__` at the end gives true.
    if (next >= tokens.size() || tokens[next].kind != syntax::TokenKind::kEqual) return true;
  }
  return false;
}

LineShape is_verbatim_line(std::string_view text, bool prev_blank) {
  if (text.empty()) return LineShape::kPlain;
  // The order of the tests settles overlaps: a lone "-" is a bullet before the underline test can
  // take it, and "- - -" is one before the simple-table test can.
  const char first = text[0];
  // 1. Bullets and enumerations.
  if ((first == '-' || first == '*' || first == '+') && (text.size() == 1 || text[1] == ' ')) {
    return LineShape::kListItem;
  }
  if (is_ascii_digit(first)) {
    size_t i = 0;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    // "12. Then" stops at `i` = 2 and is an item; "3.5 units" fails because a digit follows the
    // dot.
    if (i < text.size() && text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' '))
      return LineShape::kListItem;
  }
  // 2. Line blocks, grid-table borders, underlines and rules.
  if (first == '|') return LineShape::kVerbatimLine;
  // Without the search for "-" or "=", a bare "+++" would pass as a table border.
  if (first == '+' && text.find_first_of("-=") != std::string_view::npos &&
      text.find_first_not_of("+-=") == std::string_view::npos) {
    return LineShape::kVerbatimLine;
  }
  if ((first == '~' || first == '-' || first == '=') && all_are(text, first)) return LineShape::kVerbatimLine;
  // 3. Literal structures, comments, directives and doctest prompts.
  if (first == '[' || first == '{') return LineShape::kBlockStart;
  if (text == "#" || text.starts_with("# ")) return LineShape::kBlockStart;
  if (text.starts_with(".. ") && double_colon_closes(text, 3)) return LineShape::kBlockStart;
  if (text.size() > 3 && text.starts_with(">>> ")) return LineShape::kBlockStart;
  // 4. A field list after a blank line.
  if (prev_blank && first == ':') {
    // In ":param x: the x" the second colon is at 8 with a space after it. In ":a:b" it is at 2
    // with "b" after it, so that line stays plain.
    size_t second = text.find(':', 1);
    if (second != std::string_view::npos &&
        (second + 1 == text.size() || whitespace_length_at(text, second + 1) != 0)) {
      return LineShape::kBlockStart;
    }
  }
  // 5. Simple-table borders.
  if ((first == '-' || first == '=') && text.find(' ') != std::string_view::npos &&
      std::all_of(text.begin(), text.end(), [first](char c) { return c == ' ' || c == first; })) {
    return LineShape::kBlockStart;
  }
  return LineShape::kPlain;
}

ClassifiedLine classify_docstring_line(LineClassifier& classifier, std::string_view line) {
  size_t lead = 0;
  ClassifiedLine out;
  out.text = trim_blanks(line, lead);
  out.indentation = line.substr(0, lead);
  out.indent_width = lead;
  const bool prev = classifier.prev_blank;
  // Updated ahead of the early returns, so fence and block lines count for the next line too;
  // `prev` keeps the old value for the shape test.
  classifier.prev_blank = out.text.empty();
  // Tested before the block state, so a fence inside a verbatim block still toggles, and the block
  // resumes once the fence closes.
  if (out.text.size() >= 3 && out.text.starts_with("```")) {
    classifier.in_fence = !classifier.in_fence;
    classifier.list_item.reset();
    out.line_class = LineClass::kFence;
    return out;
  }
  // Must precede the blank-line handling, or an empty line inside a fence would end the
  // surrounding block.
  if (classifier.in_fence) {
    out.line_class = LineClass::kFenced;
    return out;
  }
  if (classifier.in_block) {
    if (out.text.empty()) {
      classifier.in_block = false;
      classifier.list_item.reset();
      out.line_class = LineClass::kBlank;
    } else {
      out.line_class = LineClass::kInBlock;
    }
    return out;
  }
  if (out.text.empty()) {
    classifier.list_item.reset();
    out.line_class = LineClass::kBlank;
    return out;
  }
  // Strictly deeper: after an item at width 4, a line at width 6 continues it even when it looks
  // like a bullet, while a line at width 4 drops the item and is classified afresh.
  if (classifier.list_item.has_value() && out.indent_width > *classifier.list_item) {
    out.line_class = LineClass::kItemContinuation;
    return out;
  }
  classifier.list_item.reset();
  // Such a line is not tested for shape, so "- item" at width 2 under a base of 4 is a paragraph
  // and opens no list.
  if (out.indent_width < classifier.base_indent) {
    out.line_class = LineClass::kParagraph;
    return out;
  }
  switch (is_verbatim_line(out.text, prev)) {
    case LineShape::kListItem:
      classifier.list_item = out.indent_width;
      out.line_class = LineClass::kListItem;
      break;
    case LineShape::kBlockStart:
      classifier.in_block = true;
      out.line_class = LineClass::kVerbatim;
      break;
    case LineShape::kVerbatimLine: out.line_class = LineClass::kVerbatim; break;
    case LineShape::kPlain: out.line_class = LineClass::kParagraph; break;
  }
  return out;
}

std::optional<std::string_view> section_header(std::string_view text) {
  size_t i = 0;
  while (true) {
    // Reached once per word, so "Keyword  Args:" fails on its second space and "Other parameters:"
    // on its lowercase "p".
    if (i >= text.size() || !is_ascii_upper(text[i])) return std::nullopt;
    ++i;
    while (i < text.size() && is_ascii_letter(text[i])) ++i;
    if (i >= text.size()) return std::nullopt;
    if (text[i] == ':') {
      if (i + 1 < text.size() && text[i + 1] == ':') return std::nullopt;
      return text.substr(0, i);
    }
    if (text[i] != ' ') return std::nullopt;
    ++i;
  }
}

std::optional<EntryHead> parse_entry_head(std::string_view text, bool allow_empty) {
  size_t i = 0;
  while (i < text.size() && text[i] == '*') ++i;
  if (i > 2) return std::nullopt;
  const size_t name_start = i;
  if (i >= text.size() || text[i] == '.' || !is_name_char(text[i])) return std::nullopt;
  while (i < text.size() && is_name_char(text[i])) ++i;
  const size_t name_end = i;
  i = skip_whitespace(text, i);
  if (i >= text.size() || (text[i] != '(' && text[i] != ':')) return std::nullopt;

  // The first colon at bracket depth 0 that is not the start of ":=".
  size_t colon = std::string_view::npos;
  size_t depth = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      // An unmatched closer is ignored; decrementing at 0 would wrap the unsigned depth and hide
      // the later colons.
      if (depth > 0) --depth;
    } else if (c == ':' && depth == 0) {
      // In "n := 3: z" the colon at 2 is skipped and the one at 6 taken; the head is then refused
      // below, because ":= 3" is not parenthesized.
      if (k + 1 < text.size() && text[k + 1] == '=') {
        ++k;  // the walrus; the depth is already 0
        continue;
      }
      colon = k;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;

  EntryHead head;
  head.name = text.substr(name_start, name_end - name_start);
  head.colon = colon;
  const std::string_view before = trim_whitespace_end(text.substr(0, colon));
  head.head_len = before.size();
  // Keeps the `substr` below in range, as it throws when its start lies past the end of the view.
  if (head.head_len < name_end) return std::nullopt;
  const std::string_view rest = trim_whitespace(before.substr(name_end));
  if (!rest.empty()) {
    // Only the outer ends are checked: "x (a) (b): y" has the single type "(a) (b)", while "x
    // (int) extra: z" is refused.
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
    // Set for "x (): y" as well, where `has_type` stays false, so test `has_type` before using it.
    head.paren = before.find('(', name_end);
    head.has_type = !trim_whitespace(rest.substr(1, rest.size() - 2)).empty();
  }

  const size_t after = colon + 1;
  if (after == text.size()) {
    if (!allow_empty) return std::nullopt;
    head.description_start = text.size();
    return head;
  }
  const size_t space = whitespace_length_at(text, after);
  if (space == 0) return std::nullopt;
  // For "x:", U+00A0 and "nbsp", `after` is 2 and the space takes 2 bytes, so the description
  // starts at 4.
  head.description_start = skip_whitespace(text, after + space);
  if (head.description_start == text.size() && !allow_empty) return std::nullopt;
  return head;
}

}  // namespace velin::primitives::docstring

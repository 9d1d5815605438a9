#include "primitives/comments/statement_comments.h"

#include <algorithm>
#include <optional>

#include "primitives/comments/comments.h"
#include "source/blank_lines.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"

namespace velin::primitives::comments {

namespace {

using syntax::Token;
using syntax::TokenKind;

// Tokens a backwards scan for the header's colon passes over: comments, line breaks and
// indentation.
bool is_layout_token(TokenKind k) {
  return k == TokenKind::kComment || k == TokenKind::kNonLogicalNewline || k == TokenKind::kNewline ||
         k == TokenKind::kIndent || k == TokenKind::kDedent;
}

bool line_has_keep_comment(const source::SourceView& source, uint32_t offset) {
  const TextRange line = source::full_line_range(source.text, offset);
  for (const TextRange& c : source::comments_in(source.comments, line.start, line.end)) {
    if (source::is_own_line_offset(source.text, c.start)) continue;
    return has_keep_directive(c.slice(source.text));
  }
  return false;
}

}  // namespace

uint32_t member_tail_end(std::string_view text, uint32_t offset) {
  uint32_t q = offset;
  while (q < text.size() && (text[q] == ' ' || text[q] == '\t' || text[q] == ',')) ++q;
  return q < text.size() && text[q] == '#' ? source::line_end(text, offset) : q;
}

uint32_t block_content_end(std::string_view text, source::Statements statements, size_t index) {
  VELIN_CHECK(index < statements.size(), "invariant: statement index lies inside its list");
  const syntax::Stmt& s = *statements[index];
  if (index + 1 == statements.size()) return member_tail_end(text, s.range.end);
  return std::min(source::line_end(text, s.range.end), statements[index + 1]->range.start);
}

uint32_t block_end(const source::SourceView& source, source::Statements statements, size_t index) {
  const uint32_t end = block_content_end(source.text, statements, index);
  const bool last = index + 1 == statements.size();
  const uint32_t bound = last ? to_u32(source.text.size()) : statements[index + 1]->range.start;
  // Most statements have no comment after them before the next one: skip the tail scan.
  auto next_comment = std::partition_point(source.comments.begin(), source.comments.end(),
                                           [&](const TextRange& c) { return c.start < end; });
  if (next_comment == source.comments.end() || next_comment->start >= bound) return end;
  return indented_comment_tail(source, statements[index]->range.start, end, bound).value_or(end);
}

bool statement_leading_comments(const source::SourceView& source, source::Statements statements,
                                size_t index) {
  VELIN_CHECK(index < statements.size(), "invariant: statement index lies inside its list");
  const std::string_view text = source.text;
  const uint32_t s = source::line_start(text, statements[index]->range.start);
  const uint32_t p = source::blank_run_start(source, s);
  const uint32_t q = source::line_start(text, p);
  const uint32_t g = index > 0 ? block_end(source, statements, index - 1) : 0;
  const uint32_t from = std::max(q, g);
  if (from > s) return false;
  return own_line_comment_span(text, source.comments, from, s).has_value();
}

bool has_keep_comment(const source::SourceView& source, const syntax::StmtClassDef& class_def) {
  uint32_t colon = class_def.range.end;
  if (!class_def.body.empty()) {
    const uint32_t body_start = class_def.body.front()->range.start;
    auto it = std::partition_point(source.tokens.begin(), source.tokens.end(),
                                   [&](const Token& t) { return t.range.start < body_start; });
    while (it != source.tokens.begin() && is_layout_token((it - 1)->kind)) --it;
    VELIN_CHECK(it != source.tokens.begin(), "invariant: a token precedes the scanned offset");
    colon = (it - 1)->range.start;
  }
  const uint32_t name = class_def.name.range.start;
  VELIN_CHECK(name <= colon, "invariant: the class name precedes its header's colon");
  return line_has_keep_comment(source, name) || line_has_keep_comment(source, colon);
}

}  // namespace velin::primitives::comments

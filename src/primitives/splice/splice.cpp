#include "primitives/splice/splice.h"

#include "source/lines.h"
#include "source/statement_queries.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/comparable.h"

namespace velin::primitives::splice {

syntax::ParseResult<SplicedSnippet> parse_spliced_snippet(std::string_view text, TextRange span,
                                                          TextRange replaced, std::string_view replacement) {
  VELIN_CHECK(span.start <= replaced.start && replaced.end <= span.end && span.end <= text.size(),
              "assertion failed: start.raw <= end.raw");
  std::string snippet;
  snippet.reserve(span.length() - replaced.length() + replacement.size());
  snippet.append(text.substr(span.start, replaced.start - span.start));
  snippet.append(replacement);
  snippet.append(text.substr(replaced.end, span.end - replaced.end));
  auto parsed = syntax::parse_module(snippet, syntax::ParseMode::kModule);
  if (!parsed) return parsed.error();
  return SplicedSnippet{std::move(snippet), std::move(parsed).value()};
}

namespace {

// The blanks (spaces, tabs, form feeds) between the start of `offset`'s line and `offset`; empty
// when something else stands there (a statement after ";" or after a clause's ":").
std::string_view indentation_before(std::string_view text, uint32_t offset) {
  const uint32_t line_start = source::line_start(text, offset);
  std::string_view prefix = text.substr(line_start, offset - line_start);
  return prefix.find_first_not_of(" \t\f") == std::string_view::npos ? prefix : std::string_view();
}

// The header an indented statement is re-parsed under: its rows keep their indentation, which is
// then the body of this block rather than an unexpected indent.
constexpr std::string_view kIndentedHeader = "if 1:\n";

}  // namespace

bool rewrite_preserves_ast(std::string_view text, const syntax::Module& module, TextRange replaced,
                           std::string_view replacement) {
  const source::Statements top_level = source::statements_of(module.body);
  const syntax::Stmt* covering = source::innermost_statement_covering(top_level, replaced);
  if (covering == nullptr) {
    auto snippet = parse_spliced_snippet(text, TextRange(0, to_u32(text.size())), replaced, replacement);
    if (!snippet) return false;
    const syntax::List<syntax::Stmt*>& parsed = snippet->parsed.module->body;
    if (parsed.size() != top_level.size()) return false;
    for (uint32_t i = 0; i < parsed.size(); ++i) {
      if (!syntax::comparable_equal(*top_level[i], *parsed[i])) return false;
    }
    return true;
  }
  // A nested statement's later rows are indented relative to the file, not to the statement's
  // first token: re-parsed from that token alone, a compound statement's body and clauses would
  // read as indentation errors. Such a statement is re-parsed with its own indentation in front,
  // as the body of a one-line header.
  const std::string_view indent = indentation_before(text, covering->range.start);
  if (indent.empty()) {
    auto snippet = parse_spliced_snippet(text, covering->range, replaced, replacement);
    if (!snippet) return false;
    const syntax::List<syntax::Stmt*>& parsed = snippet->parsed.module->body;
    return parsed.size() == 1 && syntax::comparable_equal(*covering, *parsed[0]);
  }
  std::string snippet;
  snippet.reserve(kIndentedHeader.size() + indent.size() + covering->range.length() - replaced.length() +
                  replacement.size());
  snippet.append(kIndentedHeader);
  snippet.append(indent);
  snippet.append(text.substr(covering->range.start, replaced.start - covering->range.start));
  snippet.append(replacement);
  snippet.append(text.substr(replaced.end, covering->range.end - replaced.end));
  auto parsed = syntax::parse_module(snippet, syntax::ParseMode::kModule);
  if (!parsed) return false;
  const syntax::List<syntax::Stmt*>& body = parsed->module->body;
  // A replacement that closes the block early (a dedented row) or adds a clause to the header
  // yields more than the one statement in its body.
  if (body.size() != 1 || !body[0]->is<syntax::StmtIf>()) return false;
  const auto& header = body[0]->as<syntax::StmtIf>();
  return header.elif_else_clauses.size() == 0 && header.body.size() == 1 &&
         syntax::comparable_equal(*covering, *header.body[0]);
}

}  // namespace velin::primitives::splice

#include "primitives/splice/splice.h"

#include "source/statement_queries.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/comparable.h"

namespace velin::primitives::splice {

syntax::ParseResult<SplicedSnippet> parse_spliced_snippet(std::string_view text, TextRange span, TextRange replaced,
                                                          std::string_view replacement) {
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

bool rewrite_preserves_ast(std::string_view text, const syntax::Module& module, TextRange replaced,
                           std::string_view replacement) {
  const source::Statements top_level = source::statements_of(module.body);
  const syntax::Stmt* covering = source::innermost_statement_covering(top_level, replaced);
  const TextRange span = covering != nullptr ? covering->range : TextRange(0, to_u32(text.size()));
  const size_t expected = covering != nullptr ? 1 : top_level.size();

  auto snippet = parse_spliced_snippet(text, span, replaced, replacement);
  if (!snippet) return false;
  const syntax::List<syntax::Stmt*>& parsed = snippet->parsed.module->body;
  if (parsed.size() != expected) return false;
  if (covering != nullptr) return syntax::comparable_equal(*covering, *parsed[0]);
  for (uint32_t i = 0; i < parsed.size(); ++i) {
    if (!syntax::comparable_equal(*top_level[i], *parsed[i])) return false;
  }
  return true;
}

}  // namespace velin::primitives::splice

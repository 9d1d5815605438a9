#include "rules/expand_docstrings/expand_docstrings.h"

#include <optional>
#include <string>
#include <string_view>

#include "layout/later_fixes.h"
#include "rule_primitives/docstring/grammar.h"
#include "source/bracket_queries.h"
#include "source/edit/edit.h"
#include "source/facet.h"
#include "source/lines.h"

namespace velin::rules::expand_docstrings {
namespace {

std::string_view trim_blanks(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && source::is_line_whitespace(s[b])) ++b;
  size_t e = s.size();
  while (e > b && source::is_line_whitespace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

/// True when `s` ends in an odd run of backslashes: the last one would escape what follows it.
bool ends_in_escape(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

}  // namespace

void expand_docstring(const source::SourceContext& ctx, std::vector<diagnostics::Fix>& fixes,
                      const syntax::ExprStringLiteral& literal) {
  const std::optional<primitives::docstring::DocstringBody> body =
      primitives::docstring::docstring_body(ctx, literal);
  if (!body.has_value() || source::holds_line_break(body->text)) return;
  const std::string_view trimmed = trim_blanks(body->text);
  // A backslash left last by the trim (as in `"""x\ """`) would turn the new line break into a
  // line continuation.
  if (trimmed.empty() || ends_in_escape(trimmed)) return;
  // frame-docstrings keeps `'''` around a one-line text that ends in `"` (its new closing quotes
  // would run into it) but rewrites them once the text has its own line: expanding such a
  // docstring here would make a second run change the file again.
  const std::string_view text = ctx.text();
  if (text[body->end] == '\'' && body->text.back() == '"' &&
      body->text.find("\"\"\"") == std::string_view::npos) {
    return;
  }
  const std::string_view indentation = *primitives::docstring::literal_indentation(ctx, literal);
  const std::string_view line_break = source::line_break_text(ctx.line_ending());
  std::string expanded;
  expanded.reserve(trimmed.size() + 2 * (line_break.size() + indentation.size()));
  expanded.append(line_break).append(indentation).append(trimmed).append(line_break).append(indentation);
  if (std::optional<diagnostics::Edit> edit =
          primitives::edit::replacement_edit(text, body->start, body->end, expanded)) {
    fixes.push_back(diagnostics::Fix{{std::move(*edit)}});
  }
}

void expand_docstrings_in_body(const source::SourceContext& ctx, std::vector<diagnostics::Fix>& fixes,
                               source::Statements statements) {
  std::vector<source::DefinitionDocstring> docstrings;
  source::collect_docstrings(statements, docstrings);
  for (const source::DefinitionDocstring& doc : docstrings) expand_docstring(ctx, fixes, *doc.literal);
}

const std::vector<diagnostics::Fix>& init_expanded(const source::SourceContext& ctx) {
  return source::facet<ExpandedDocstrings>(ctx, [&] {
           ExpandedDocstrings expanded;
           if (primitives::docstring::reads_docstrings(ctx)) return expanded;
           for (const syntax::ExprStringLiteral* doc : primitives::docstring::module_docstrings(ctx)) {
             expand_docstring(ctx, expanded.fixes, *doc);
           }
           return expanded;
         }).fixes;
}

std::vector<diagnostics::Fix> ExpandDocstrings::rewrite(const source::SourceContext& source) const {
  return init_expanded(source);
}

void add_forecasters(source::Forecasters& table) {
  table.with<layout::ExpandedDocstringsSlot>(&init_expanded);
}

}  // namespace velin::rules::expand_docstrings

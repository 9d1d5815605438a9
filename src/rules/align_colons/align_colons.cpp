#include "rules/align_colons/align_colons.h"

#include <string_view>
#include <vector>

#include "rule_primitives/aligner/walker.h"
#include "rule_primitives/colon_targets/colon_runs.h"
#include "rule_primitives/colon_targets/docstring_entries.h"
#include "rule_primitives/reserve/reservations.h"
#include "rules/align_colons/entries.h"
#include "source/context_queries.h"

namespace velin::rules::align_colons {
namespace {

/// Every docstring of the file in source order that may hold a section entry: the module's, then
/// the definitions' from the model's list, which the docstring rules share. Every entry has a
/// colon in the docstring's text, and a section without entries writes nothing, so a docstring
/// whose text holds no colon (most of them) is not read for sections.
std::vector<const syntax::ExprStringLiteral*> file_docstrings(const source::SourceContext& source) {
  const std::vector<source::DefinitionDocstring>& definitions = source::definition_docstrings(source);
  const std::string_view text = source.text();
  auto may_hold_entries = [&](const syntax::ExprStringLiteral* doc) {
    return doc->range.slice(text).find(':') != std::string_view::npos;
  };
  std::vector<const syntax::ExprStringLiteral*> docstrings;
  const syntax::List<syntax::Stmt*>& body = source.module().body;
  if (!body.empty()) {
    const syntax::ExprStringLiteral* doc = source::docstring_literal(*body.front());
    if (doc != nullptr && may_hold_entries(doc)) docstrings.push_back(doc);
  }
  for (const source::DefinitionDocstring& definition : definitions) {
    if (may_hold_entries(definition.literal)) docstrings.push_back(definition.literal);
  }
  return docstrings;
}

}  // namespace

std::vector<diagnostics::Fix> AlignColons::rewrite(const source::SourceContext& source) const {
  const AlignColonsSettings& s = settings();
  // The columns later rules reserve are read only by a run the rule aligns: most files have none.
  // Only their gap shifts are read, which need no analysis of their own.
  primitives::aligner::AlignWalker walker{.settings = s.settings,
                                          .fixes = {},
                                          .edits = {},
                                          .row_shifts = {},
                                          .rule = RuleId::kAlignColons,
                                          .context = &source,
                                          .row_shifts_source = [&] {
                                            return primitives::reserve::scanned_column_shifts(source,
                                                                                              s.reservations);
                                          }};
  const syntax::TextRange whole = whole_text_range(source.text().size());
  const std::vector<const syntax::ExprStringLiteral*> docstrings = file_docstrings(source);
  if (!docstrings.empty()) {
    for (const auto& section :
         primitives::colon_targets::docstring_entry_members(source, docstrings, s.stranding)) {
      write_entry_members(walker, s, section);
    }
  }
  primitives::colon_targets::collect_colon_members(walker, s.stranding, source.module().body,
                                                   std::span(&whole, 1));
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(walker.fixes.size());
  for (auto& edits : walker.fixes) fixes.push_back(diagnostics::Fix{std::move(edits)});
  return fixes;
}

}  // namespace velin::rules::align_colons

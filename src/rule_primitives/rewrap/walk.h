// The "rewraps" analysis: what wrap-docstrings will make of every framed multi-line docstring of
// a file, and the budget each of its lines is fitted to. wrap-docstrings applies its edits;
// line-overflow reads it (`carried_rewraps`) to know which docstring lines will be rewritten.
//
// The walk refills running text and copies everything that reads as structure byte for byte:
//
//   """                                  description paragraph: refilled, optimal fit
//   Sum the values of the list and
//   return it.
//
//   Args:                                header: copied
//       xs (list): the values to sum     entry: head kept, description refilled with a
//           up.                          hanging indentation under its first character
//
//   Returns:
//       The total of all the values.     a line under a header: first fit, alone
//
//   >>> total([1, 2])                    doctest, lists, fences, directives, tables, deeper
//   3                                    indented code: copied
//   """
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rule_base/rule_settings.h"
#include "rule_primitives/docstring/grammar.h"
#include "source/edit/edit.h"
#include "source/facet.h"
#include "source/source_context.h"

namespace velin::primitives::rewrap {

/// One logical line of a docstring body: where it starts, and the budget its text was fitted to
/// (none for a line copied as written, a blank line and the closing line).
struct RewrapLine {
  uint32_t start = 0;
  std::optional<size_t> width;

  bool operator==(const RewrapLine&) const = default;
};

/// What one docstring yields: the replacement of its body (none when the rewrap changes nothing)
/// and one line per logical line of the content, then the closing line.
struct DocstringRewrap {
  std::optional<edit::Edit> edit;
  std::vector<RewrapLine> lines;

  bool operator==(const DocstringRewrap&) const = default;
};

/// The "rewraps" analysis of a file: the module docstring's element first, then every function's
/// and class's in walk order; docstrings that do not qualify have none. Edits lie inside their
/// bodies and never overlap; each element's line starts increase strictly.
struct RewrapsAnalysis {
  static constexpr source::FacetId kFacetId = source::FacetId::kRewraps;
  using Settings = rules::WrapDocstringsSettings;

  std::vector<DocstringRewrap> rewraps;
};

/// The rewrap of one docstring body, given the padding edits strip-stranded-padding will make
/// (sorted by start). None unless the body is framed: it starts with the file's line ending and
/// holds another, and every line break in it is the file's line ending.
std::optional<DocstringRewrap> rewrap_docstring(const docstring::DocstringBody& body,
                                                const rules::WrapDocstringsSettings& settings,
                                                const source::SourceContext& ctx,
                                                std::span<const edit::Edit> stranded);

/// The "rewraps" analysis of `ctx` built afresh for `settings`. Never fails.
RewrapsAnalysis build_docstring_rewraps(const rules::WrapDocstringsSettings& settings,
                                        const source::SourceContext& ctx);

/// The "rewraps" analysis of `ctx` for `settings`: built on first use (trace "build\trewraps")
/// and shared while the asked settings compare equal.
source::FacetRef<RewrapsAnalysis> carried_rewraps(const source::SourceContext& ctx,
                                                  const rules::WrapDocstringsSettings& settings);

}  // namespace velin::primitives::rewrap

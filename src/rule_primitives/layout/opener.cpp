#include "rule_primitives/layout/opener.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "rule_primitives/layout/candidates.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "support/check.h"

namespace velin::primitives::layout {
namespace {

/// True when the last rewrite starting at or before the bracket at `opener` covers it and lies
/// wholly inside [lower, upper].
bool rewrite_replaces_bracket(std::span<const edit::Edit> rewrites, uint32_t opener, uint32_t lower,
                              uint32_t upper) {
  auto it = std::upper_bound(rewrites.begin(), rewrites.end(), opener,
                             [](uint32_t offset, const edit::Edit& e) { return offset < e.range.start; });
  if (it == rewrites.begin()) return false;
  const syntax::TextRange covering = (it - 1)->range;
  return opener + 1 <= covering.end && lower <= covering.start && covering.end <= upper;
}

/// Whether an expression of `kind` may be a candidate collection: only a display is. Any other
/// expression is answered without the candidate list, which the first read fills for the whole file.
bool is_collection(syntax::ExprKind kind) {
  switch (kind) {
    case syntax::ExprKind::kDict:
    case syntax::ExprKind::kSet:
    case syntax::ExprKind::kList:
    case syntax::ExprKind::kTuple: return true;
    default: return false;
  }
}

}  // namespace

std::optional<uint64_t> opener_width(const source::SourceContext& ctx, const rules::OneRowSettings& settings,
                                     const syntax::Expr& node, uint32_t start, uint32_t lower,
                                     uint32_t upper) {
  uint32_t opener = 0;
  if (node.is<syntax::ExprCall>()) {
    if (!settings.rejoin.closes) return std::nullopt;
    const syntax::TextRange arguments = node.as<syntax::ExprCall>().arguments.range;
    if (!holds_candidate(reflowable_calls(ctx), arguments)) return std::nullopt;
    opener = arguments.start;
  } else {
    if (!settings.expands_literals || !is_collection(node.kind)) return std::nullopt;
    if (!holds_candidate(reflowable_collections(ctx), node.range)) return std::nullopt;
    opener = node.range.start;
  }
  VELIN_CHECK(start <= opener + 1, "assertion failed: start.raw <= end.raw");
  const std::span<const edit::Edit> rewrites = settings.rewrites.edits();
  if (rewrite_replaces_bracket(rewrites, opener, lower, upper)) return std::nullopt;
  const std::string_view text = ctx.text().substr(start, opener + 1 - start);
  if (text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  return edit::width_less_removed(source::display_width(text),
                                  edit::width_removed_by_edits(ctx.text(), rewrites, start, opener + 1));
}

}  // namespace velin::primitives::layout

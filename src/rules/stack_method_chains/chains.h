// The "chains" analysis behind stack-method-chains: the spine of a method chain (its receiver and
// its links), the stacked layout of one chain, and the per-file list of replacement fixes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "primitives/walk/parented_walk.h"
#include "rule_base/rule_settings.h"
#include "rule_primitives/future_layout/seating_record.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/facet.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::rules::stack_method_chains {

using primitives::edit::Edit;
using primitives::future_layout::Placement;
using syntax::TextRange;

/// A method chain, receiver side first. A link is a call whose callee is an attribute access; its
/// range runs from the "." that opens it (plain attribute accesses before it belong to it) to the
/// "." of the next link, or to the end of the root for the last link; the receiver's range runs
/// from the root's start to the first link's ".". Ranges end before trailing white space.
struct Chain {
  const syntax::Expr* root = nullptr;
  const syntax::Expr* receiver = nullptr;
  TextRange receiver_range;
  std::vector<const syntax::ExprCall*> links;
  std::vector<TextRange> link_ranges;
};

/// The "chains" analysis: one replacement fix per stacked chain, sorted by start.
struct ChainsAnalysis {
  static constexpr source::FacetId kFacetId = source::FacetId::kChains;
  using Settings = StackMethodChainsSettings;

  std::vector<diagnostics::Fix> fixes;
};

/// The parent a parenthesized range is taken against, for a walk's ancestor entry.
inline source::ParenParent paren_parent(const primitives::walk::NodeRef& parent) {
  if (parent.is_arguments()) return source::ParenParent::of(parent.arguments());
  if (parent.is_stmt()) return source::ParenParent::of(parent.stmt());
  if (parent.is_expr()) return source::ParenParent::of(parent.expr());
  return source::ParenParent{parent.module().range, false};
}

/// True when a comment of `ctx` starts inside `range`.
bool comment_inside(const source::SourceContext& ctx, TextRange range);

/// The offset of the "." between an attribute's value and its name.
uint32_t attribute_dot_offset(const source::SourceContext& ctx, const syntax::ExprAttribute& attribute);

/// The chain rooted at `root`, or none when it has fewer than two links. A call whose "." lies
/// inside a pending f-string rewrite (`fstrings`, sorted by start) that starts within the chain
/// ends the links: it and everything before it form the receiver.
std::optional<Chain> chain_spine(const source::SourceContext& ctx, const syntax::Expr& root,
                                 std::span<const Edit> fstrings);

/// The display width of the chain on one row, with `rejoin` (sorted by start) applied.
uint64_t chain_one_row_width(const Chain& chain, const source::SourceContext& ctx,
                             std::span<const Edit> rejoin);

/// What one file's stacking reads: the settings, the module's function references in
/// `rejoin.targets`, the pending f-string rewrites and the file.
struct ChainContext {
  const StackMethodChainsSettings& settings;
  const RejoinSettings& rejoin;
  std::span<const Edit> fstrings;
  const source::SourceContext& ctx;
};

/// The pieces of a chain (its receiver, then each link) as they read once reflow-calls has
/// rejoined the calls in them, and their width on one row.
struct ChainPieces {
  std::vector<Edit> rejoin;        // the rejoin edits, sorted by start
  std::vector<std::string> texts;  // the receiver, then each link
  uint64_t one_row = 0;
};

/// The pieces of `chain` (whose stack would replace `span`); none when the span holds a comment
/// or a piece keeps a line break after rejoining: the chain then stays at any placement.
std::optional<ChainPieces> chain_pieces(const ChainContext& shared, const Chain& chain, TextRange span);

/// The stacked text of `chain`, whose `pieces` these are, at `placement`; none when it neither
/// has more links than max-links nor overflows the budget on one row.
std::optional<std::string> stack_pieces(const ChainContext& shared, const Chain& chain, ChainPieces pieces,
                                        const Placement& placement);

/// The stacked text of `chain` replacing [span.start, span.end) at `placement`; none when the
/// chain holds a comment, a piece keeps a line break after rejoining, or it neither has more
/// links than max-links nor overflows the budget on one row.
std::optional<std::string> stack_chain(const ChainContext& shared, const Chain& chain, TextRange span,
                                       const Placement& placement);

/// The analysis of `ctx`: every chain to stack, as fixes sorted by start.
std::vector<diagnostics::Fix> build_chains(const StackMethodChainsSettings& settings,
                                           const source::SourceContext& ctx);

/// The "chains" analysis of `ctx` for `settings`, built once per model and record.
source::FacetRef<ChainsAnalysis> carried_chains(const source::SourceContext& ctx,
                                                const StackMethodChainsSettings& settings);

}  // namespace velin::rules::stack_method_chains

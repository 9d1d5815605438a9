/*
 * Decides whether a method chain must become a parenthesized stack and writes the rows of that
 * stack. `chain_pieces` cuts the source into a receiver and its links, then `stack_pieces` weighs
 * link count and width, settles the indentation and renders the pieces in order. Chains nested
 * inside a piece are handed back to `stack_chain`, so the work recurses from the outside in.
 * `StackState` carries the rejoin edits, texts and cached seatings through one run, and must be
 * complete before the first piece is rendered. A null result means that the chain is left
 * unstacked.
 */
#include <algorithm>

#include "layout/seating.h"
#include "primitives/walk/parented_walk.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/layout/pack.h"
#include "rules/stack_method_chains/chains.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::rules::stack_method_chains {
namespace {

namespace walk = primitives::walk;
using layout::last_row;
using layout::saturating_add;
using primitives::future_layout::FutureLayout;

/// The first edit of `edits` (sorted by start) that starts at or after `offset`.
std::span<const Edit>::iterator first_edit_from(std::span<const Edit> edits, uint32_t offset) {
  // The search looks at starts alone, so an edit that begins before `offset` is passed over even
  // when it reaches beyond it.
  return std::lower_bound(edits.begin(), edits.end(), offset,
                          [](const Edit& e, uint32_t value) { return e.range.start < value; });
}

/// A chain found inside a piece: its spine, its parenthesized range and the argument lists that
/// enclose it inside the piece.
struct NestedChain {
  Chain chain;
  TextRange span;
  std::vector<const syntax::Arguments*> enclosing;
};

/// Collects the outermost chain roots inside a piece, never entering an f-string or a t-string
/// and never looking inside a chain once found.
class NestedChainSearch {
 public:
  NestedChainSearch(const source::SourceContext& ctx, std::span<const Edit> fstrings)
      : ctx_(ctx), fstrings_(fstrings) {}

  bool visit_expr(const syntax::Expr& expr, std::span<const walk::NodeRef> ancestors) {
    if (expr.is<syntax::ExprFString>() || expr.is<syntax::ExprTString>()) return false;
    // The parent is read without an emptiness check, so the walk has to be seeded with a node, as
    // `nested_chains` does.
    const walk::NodeRef& parent = ancestors.back();
    // A callee or an attribute's value is the inner part of a spine, not its root; only its
    // subtree can still hold a root, for instance in the arguments of `f(a.b().c())`.
    if (parent.is(syntax::ExprKind::kCall) || parent.is(syntax::ExprKind::kAttribute)) return true;
    if (!expr.is<syntax::ExprCall>() && !expr.is<syntax::ExprAttribute>()) return true;
    std::optional<Chain> chain = chain_spine(ctx_, expr, fstrings_);
    if (!chain) return true;
    NestedChain found{std::move(*chain), source::parenthesized_range(ctx_, expr, paren_parent(parent)), {}};
    // The parent is the last ancestor, so the enclosing lists are collected from the outermost to
    // the innermost.
    for (const walk::NodeRef& ancestor : ancestors) {
      if (ancestor.is_arguments()) found.enclosing.push_back(&ancestor.arguments());
    }
    chains.push_back(std::move(found));
    // Chains deeper inside this one are found later, when `stack_chain` renders its pieces and
    // searches each of them again.
    return false;
  }

  std::vector<NestedChain> chains;

 private:
  const source::SourceContext& ctx_;
  std::span<const Edit> fstrings_;
};

/// One `stack_chain` run: the chain, its placement, its rejoin edits and rejoined piece texts,
/// whether it hangs, and each piece's seating once asked for.
struct StackState {
  const ChainContext& shared;
  const Chain& chain;
  Placement placement;
  std::vector<Edit> rejoin;
  std::vector<std::string> texts;  // the receiver, then each link
  bool hang = false;
  std::vector<std::optional<layout::SeatingRecord>> seatings;
  // Set before a seating is computed and not cleared, so a computation that asks for its own
  // result trips the check.
  std::vector<bool> seating_started;

  // Pieces are numbered from the receiver at 0, so link `i - 1` is piece `i` here, in `texts` and
  // in `seatings`.
  TextRange piece_range(size_t i) const { return i == 0 ? chain.receiver_range : chain.link_ranges[i - 1]; }
};

/// reflow-calls' seating of piece `i` written at column `k` on a row based at `g`: computed at
/// most once per piece.
const layout::SeatingRecord& chain_seating(StackState& state, size_t i, uint64_t k, uint64_t g) {
  // The cache is keyed by piece alone: `k` and `g` count on the first request only, so every
  // request for a piece must pass the same pair.
  if (state.seatings[i]) return *state.seatings[i];
  VELIN_CHECK(!state.seating_started[i], "reentrant init");
  state.seating_started[i] = true;
  layout::SeatingQuery query;
  query.span = state.piece_range(i);
  query.start_column = saturating_add(k, state.placement.shift);
  query.fixed_base = g;
  query.shift = state.placement.shift;
  if (i == 0) {
    query.kind = layout::SeatingQuery::kVisitExpr;
    query.expr = state.chain.receiver;
    // In a hanging stack the first link follows the receiver on its row, so its width has to be
    // reserved behind the receiver.
    if (state.hang) query.extra_tail = source::display_width(state.texts[1]);
  } else {
    query.kind = layout::SeatingQuery::kRenderCall;
    query.call = state.chain.links[i - 1];
  }
  layout::SeatingCell cell;
  (void)layout::plan_call_reflows(state.shared.settings.reflow_calls, state.shared.ctx, query, &cell);
  state.seatings[i] = std::move(cell).take();
  return *state.seatings[i];
}

/// Writes one piece: its source with the rejoin edits applied, each nested chain stacked where
/// the row asks for it. A rejoin edit that holds a nested chain is written argument by argument so
/// that the chain inside it can be stacked in place.
class PieceWriter {
 public:
  PieceWriter(StackState& state, size_t piece, uint64_t k, uint64_t g, std::vector<NestedChain> nested)
      : state_(state), ctx_(state.shared.ctx), piece_(piece), k_(k), g_(g),
        w_(saturating_add(k, state.placement.shift)), nested_(std::move(nested)) {
    // The piece's text holds no line break, so start column plus width is where its row would end.
    // With a limit of 88, a piece 80 wide at column 12 reaches 92 and overflows; at column 8 it
    // ends at exactly 88 and does not.
    overflow_ = state.shared.rejoin.closes &&
                w_ + source::display_width(state.texts[piece]) > state.shared.settings.code_line_length;
  }

  std::string out;

  // Copies `range` from left to right, stopping at whichever comes first, the next edit or the
  // next nested chain. `edits` must be sorted by start, and `nested_` must be in source order
  // because the first match is taken.
  void write(TextRange range, std::span<const Edit> edits) {
    const std::string_view text = ctx_.text();
    uint32_t pos = range.start;
    while (pos < range.end) {
      auto edit = first_edit_from(edits, pos);
      const Edit* next_edit = edit != edits.end() && edit->range.start < range.end ? &*edit : nullptr;
      const NestedChain* next_chain = nullptr;
      for (const NestedChain& n : nested_) {
        if (n.span.start >= pos && n.span.start < range.end) {
          next_chain = &n;
          break;
        }
      }
      // On equal starts the edit wins. Once an edit is written, `pos` moves to its end, so chains
      // inside it are behind `pos` and are not written twice.
      if (next_chain != nullptr &&
          (next_edit == nullptr || next_chain->span.start < next_edit->range.start)) {
        out += text.substr(pos, next_chain->span.start - pos);
        write_nested(*next_chain, edits);
        pos = next_chain->span.end;
      } else if (next_edit != nullptr) {
        out += text.substr(pos, next_edit->range.start - pos);
        // A rejoin edit replaces a whole argument list with flat text, which would leave no place
        // for a stack; a list that holds a chain is therefore rebuilt instead of copied.
        if (const syntax::Arguments* arguments = arguments_holding_chain(next_edit->range)) {
          write_arguments(*arguments);
        } else {
          out += next_edit->content_text();
        }
        pos = std::max(pos, next_edit->range.end);
      } else {
        out += text.substr(pos, range.end - pos);
        pos = range.end;
      }
    }
  }

 private:
  /// The argument list with `range` that encloses a nested chain, or null.
  const syntax::Arguments* arguments_holding_chain(TextRange range) const {
    for (const NestedChain& n : nested_) {
      for (const syntax::Arguments* arguments : n.enclosing) {
        // The match is on the exact range, since the edit must cover this very list and not merely
        // overlap it.
        if (arguments->range == range) return arguments;
      }
    }
    return nullptr;
  }

  bool holds_chain(TextRange range) const {
    return std::any_of(nested_.begin(), nested_.end(),
                       [&](const NestedChain& n) { return range.contains_range(n.span); });
  }

  /// The rejoined argument list, as `rejoin_call_edits` writes it, with the arguments that hold
  /// a nested chain written through `write`.
  void write_arguments(const syntax::Arguments& arguments) {
    const RejoinSettings& rejoin = state_.shared.rejoin;
    out.push_back('(');
    bool first = true;
    primitives::call_keywords::for_each_argument(
        arguments, [&](const syntax::Keyword* keyword, const syntax::Expr& value) {
          // Separators are written before each argument but the first, so a trailing comma in the
          // source is dropped: `(a, b,)` becomes `(a, b)`.
          if (!first) out += ", ";
          first = false;
          // A keyword without a name is a `**` unpacking. It is written as one unit over its whole
          // range, and a chain inside it stays unstacked.
          const bool unpacking = keyword != nullptr && !keyword->arg.present();
          const source::ParenParent parent = keyword != nullptr ? source::ParenParent{keyword->range, false}
                                                                : source::ParenParent::of(arguments);
          const TextRange span =
              unpacking ? keyword->range : source::multiline_parenthesized_range(ctx_, value, parent);
          if (unpacking || !holds_chain(span)) {
            out += primitives::layout::rejoined_argument_text(ctx_, rejoin, arguments, keyword, value).text();
            return true;
          }
          if (keyword != nullptr) {
            out += keyword->arg.view();
            out.push_back('=');
          }
          // The outer edit swallowed the edits inside this argument, so they are computed afresh
          // for the value alone. `write` then recurses on the smaller span and appends to the same
          // `out`, which keeps `column_reached` right for later chains.
          const std::vector<Edit> inner = primitives::layout::rejoin_call_edits(ctx_, rejoin, value);
          write(span, inner);
          return true;
        });
    out.push_back(')');
  }

  /// The column the text written so far reaches.
  uint64_t column_reached() const {
    // After a line break the last row already contains its own indentation, so its width is the
    // column. Before one, the text continues from `w_`: with `w_` at 12 and `f(a, ` written, the
    // column is 17.
    if (source::holds_line_break(out)) return source::display_width(last_row(out));
    return saturating_add(w_, static_cast<int64_t>(source::display_width(out)));
  }

  void write_nested(const NestedChain& n, std::span<const Edit> edits) {
    const ChainContext& shared = state_.shared;
    const StackMethodChainsSettings& settings = shared.settings;
    const int64_t shift = state_.placement.shift;
    std::optional<std::string> stacked;
    // Where reflow-calls seats the chain once this piece is written at column `k_`.
    std::optional<FutureLayout> future;
    const Placement* seated = nullptr;
    // Only an overflowing piece asks for a seating, because a piece that fits keeps its row and
    // its chains are judged at the column they have now.
    if (overflow_) {
      future.emplace(FutureLayout::before_alignment(ctx_, shared.fstrings)
                         .with_seating(chain_seating(state_, piece_, k_, g_)));
      seated = future->placement(n.chain.root->range.start, n.chain.root->range.end);
      if (seated != nullptr) {
        // The seat supplies the column and what follows the chain, while the indentation and shift
        // come from the row being written, so that the nested closing bracket lines up with that
        // row.
        Placement placement = *seated;
        placement.base_indent = g_;
        placement.shift = shift;
        stacked = stack_chain(shared, n.chain, n.span, placement);
      }
    }
    // Reached without a seat. A seated chain that `stack_chain` declined skips this, as it already
    // fits where it will stand.
    if (!stacked && seated == nullptr) {
      bool keep = false;
      if (overflow_) {
        const bool within_links = !settings.max_links || n.chain.links.size() <= *settings.max_links;
        std::vector<Edit> own;
        if (shared.rejoin.closes)
          own = primitives::layout::rejoin_call_edits(ctx_, shared.rejoin, *n.chain.root);
        // Measures the chain on a row of its own, one level of 4 deeper. With `g_` at 12, no shift
        // and a chain 60 wide the row is 76, which fits a limit of 88, so the chain is kept.
        const uint64_t row = saturating_add(chain_one_row_width(n.chain, ctx_, own) + g_ + 4, shift);
        keep = within_links && row <= settings.code_line_length;
      }
      if (!keep) stacked = stack_chain(shared, n.chain, n.span, Placement{column_reached(), g_, shift, 0});
    }
    // Inside a pending f-string rewrite that reflow-calls keeps on one row, the chain stays.
    const TextRange root = n.chain.root->range;
    if (stacked && future && future->inside_rewrite(root) && future->kept_on_one_row(root)) stacked.reset();
    if (stacked) {
      out += *stacked;
    } else {
      // An unstacked chain still receives the rejoin edits that fall inside its span.
      out += primitives::edit::apply_edits_to_span(ctx_.text(), n.span.start, n.span.end, edits).text();
    }
  }

  StackState& state_;
  const source::SourceContext& ctx_;
  size_t piece_;
  uint64_t k_;
  uint64_t g_;
  uint64_t w_;
  bool overflow_ = false;
  std::vector<NestedChain> nested_;
};

/// The nested chains of piece `i`: inside the receiver, or inside the link call's arguments.
std::vector<NestedChain> nested_chains(const StackState& state, size_t i) {
  const ChainContext& shared = state.shared;
  NestedChainSearch search(shared.ctx, shared.fstrings);
  if (i == 0) {
    // The receiver is the value of the first link's callee: seeded so, it is inside the chain.
    walk::ParentedWalk<NestedChainSearch> walk(walk::NodeRef::of(*state.chain.links.front()->func), search);
    walk.visit_expr(*state.chain.receiver);
  } else {
    // Only the arguments are searched, because the callee side of this call belongs to the earlier
    // pieces.
    const syntax::ExprCall& call = *state.chain.links[i - 1];
    walk::ParentedWalk<NestedChainSearch> walk(walk::NodeRef::of(call), search);
    walk.visit_arguments(call.arguments);
  }
  return std::move(search.chains);
}

/// Piece `i` written at column `k` on a row whose indentation is `g`.
std::string render_chain_piece(StackState& state, size_t i, uint64_t k, uint64_t g) {
  std::vector<NestedChain> nested = nested_chains(state, i);
  // Without nested chains the prepared text is final, and neither `k` nor `g` matters.
  if (nested.empty()) return state.texts[i];
  PieceWriter writer(state, i, k, g, std::move(nested));
  writer.write(state.piece_range(i), state.rejoin);
  return std::move(writer.out);
}

}  // namespace

uint64_t chain_one_row_width(const Chain& chain, const source::SourceContext& ctx,
                             std::span<const Edit> rejoin) {
  const std::string_view text = ctx.text();
  // Sums the pieces as if joined, so white space between them does not count: `a`, `.b()` and
  // `.c()` give 1 + 4 + 4 = 9. Unlike `chain_pieces`, it does not turn down a piece that spans
  // rows.
  uint64_t width =
      source::display_width(primitives::edit::apply_edits_to_span(text, chain.receiver_range.start,
                                                                  chain.receiver_range.end, rejoin)
                                .text());
  for (const TextRange& link : chain.link_ranges) {
    width += source::display_width(
        primitives::edit::apply_edits_to_span(text, link.start, link.end, rejoin).text());
  }
  return width;
}

std::optional<ChainPieces> chain_pieces(const ChainContext& shared, const Chain& chain, TextRange span) {
  const source::SourceContext& ctx = shared.ctx;
  // Joining rows could make a comment swallow the code after it, so a chain with a comment
  // anywhere in its span is turned down.
  if (comment_inside(ctx, span)) return std::nullopt;
  ChainPieces out;
  if (shared.rejoin.closes)
    out.rejoin = primitives::layout::rejoin_call_edits(ctx, shared.rejoin, *chain.root);
  const size_t pieces = chain.links.size() + 1;
  out.texts.reserve(pieces);
  for (size_t i = 0; i < pieces; ++i) {
    const TextRange range = i == 0 ? chain.receiver_range : chain.link_ranges[i - 1];
    std::string piece(
        primitives::edit::apply_edits_to_span(ctx.text(), range.start, range.end, out.rejoin).text());
    // The test comes after the edits: a call spread over several rows passes if rejoining closes
    // it, but a piece that still breaks cannot be one row of a stack.
    if (source::holds_line_break(piece)) return std::nullopt;
    out.one_row += source::display_width(piece);
    out.texts.push_back(std::move(piece));
  }
  return out;
}

std::optional<std::string> stack_chain(const ChainContext& shared, const Chain& chain, TextRange span,
                                       const Placement& placement) {
  std::optional<ChainPieces> pieces = chain_pieces(shared, chain, span);
  if (!pieces) return std::nullopt;
  return stack_pieces(shared, chain, std::move(*pieces), placement);
}

std::optional<std::string> stack_pieces(const ChainContext& shared, const Chain& chain, ChainPieces pieces,
                                        const Placement& placement) {
  const source::SourceContext& ctx = shared.ctx;
  const StackMethodChainsSettings& settings = shared.settings;
  // Too many links force a stack whatever the width. An unset `max_links` sets no bound, and a
  // count equal to it is still allowed.
  const bool too_many = settings.max_links && chain.links.size() > *settings.max_links;
  // A row that ends exactly at the limit fits: 20 before, 1 after and 67 for the chain make 88.
  if (!too_many && placement.prefix + placement.suffix + pieces.one_row <= settings.code_line_length)
    return std::nullopt;
  StackState state{shared, chain, placement, std::move(pieces.rejoin), std::move(pieces.texts),
                   false,  {},    {}};

  // Measured with the pending f-string edits in view, so the links are aligned to the receiver's
  // coming width and not to its present one.
  const uint64_t receiver_width = FutureLayout::before_alignment(ctx, shared.fstrings)
                                      .row_width(chain.receiver_range.start, chain.receiver_range.end);
  switch (settings.max_shift.kind) {
    case config::MaxShift::Kind::kCap: state.hang = receiver_width <= settings.max_shift.cap; break;
    case config::MaxShift::Kind::kNoShift: state.hang = false; break;
    case config::MaxShift::Kind::kUnlimited: state.hang = true; break;
  }
  VELIN_CHECK(!state.hang || chain.links.size() >= 1, "a hanging stack has at least one link");
  const size_t count = chain.links.size() + 1;
  state.seatings.resize(count);
  state.seating_started.assign(count, false);

  const std::string_view brk = source::line_break_text(ctx.line_ending());
  const uint64_t indent = placement.base_indent;
  // With a base indentation of 4 the receiver starts at column 8. If it is 5 wide and hangs, the
  // later links start at column 13; if it does not hang, every link starts at 8.
  const uint64_t pad = indent + 4;
  const uint64_t hang_spaces = state.hang ? receiver_width : 0;
  std::string out = "(";
  out += brk;
  out.append(pad, ' ');
  const std::string receiver = render_chain_piece(state, 0, pad, pad);
  out += receiver;
  size_t next = 1;
  if (state.hang) {
    // A nested stack may have broken the receiver into rows, and the first link then continues
    // from the last of them. The receiver must therefore be rendered before this column is known.
    const uint64_t column = source::holds_line_break(receiver) ? source::display_width(last_row(receiver))
                                                               : pad + source::display_width(receiver);
    // The link shares the receiver's row, so its base stays `pad` although it is written further
    // right.
    out += render_chain_piece(state, 1, column, pad);
    next = 2;
  }
  for (size_t i = next; i < count; ++i) {
    out += brk;
    out.append(pad + hang_spaces, ' ');
    // Each remaining link opens its own row, so column and indentation are the same value.
    out += render_chain_piece(state, i, pad + hang_spaces, pad + hang_spaces);
  }
  out += brk;
  out.append(indent, ' ');
  out.push_back(')');
  return out;
}

}  // namespace velin::rules::stack_method_chains

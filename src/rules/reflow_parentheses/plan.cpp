#include "rules/reflow_parentheses/plan.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "primitives/inline/inline.h"
#include "primitives/splice/splice.h"
#include "primitives/travel/travel.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "source/context_queries.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "support/check.h"
#include "syntax/token.h"

namespace velin::rules::reflow_parentheses {
namespace {

using syntax::Expr;
using syntax::ExprKind;
using syntax::Token;
using syntax::TokenKind;

/// One operand of the broken form: the operator before it ("" for the first) and its range.
struct Operand {
  std::string_view op;
  TextRange range;
};

bool opens(TokenKind k) { return k == TokenKind::kLpar || k == TokenKind::kLsqb || k == TokenKind::kLbrace; }
bool closes(TokenKind k) { return k == TokenKind::kRpar || k == TokenKind::kRsqb || k == TokenKind::kRbrace; }

std::span<const Token>::iterator first_token_at(std::span<const Token> tokens, uint32_t offset) {
  return std::lower_bound(tokens.begin(), tokens.end(), offset,
                          [](const Token& t, uint32_t at) { return t.range.start < at; });
}

// `edits` sorted by start without overlaps, so their ends ascend too: the only edit that may hold
// `offset` is the first one ending after it.
bool inside_any(std::span<const Edit> edits, uint32_t offset) {
  auto e =
      std::partition_point(edits.begin(), edits.end(), [&](const Edit& x) { return x.range.end <= offset; });
  return e != edits.end() && e->range.start <= offset;
}

// The first of `edits` (sorted by start) starting at or after `offset`.
std::span<const Edit>::iterator first_edit_at(std::span<const Edit> edits, uint32_t offset) {
  return std::partition_point(edits.begin(), edits.end(),
                              [&](const Edit& e) { return e.range.start < offset; });
}

class Planner {
 public:
  Planner(const source::SourceContext& ctx, std::span<const Edit> inner) : ctx_(ctx), inner_(inner) {}

  // The parenthesized range of `node` inside `parent`, or its own range when the parentheses
  // are going away with an inner edit.
  TextRange operand_range(const Expr& node, const Expr& parent) const {
    const TextRange r = source::parenthesized_range(ctx_, node, source::ParenParent::of(parent));
    const auto at = first_edit_at(inner_, r.start);
    const bool going = at != inner_.end() && at->range.start == r.start;
    return going ? node.range : r;
  }

  void collect_operands(const Expr* node, const Expr* parent, std::string_view op, int cls,
                        std::vector<Operand>& out) const {
    while (true) {
      const TextRange r = operand_range(*node, *parent);
      if (node->kind == ExprKind::kBinOp && node->range == r &&
          precedence_class(node->as<syntax::ExprBinOp>().op) == cls) {
        const auto& bin = node->as<syntax::ExprBinOp>();
        collect_operands(bin.left, node, op, cls, out);
        op = syntax::operator_text(bin.op);
        parent = node;
        node = bin.right;
        continue;
      }
      out.push_back(Operand{op, r});
      return;
    }
  }

  // The operands of the candidate's node; none for a kind the layout does not break.
  std::optional<std::vector<Operand>> operands(const Expr& node) const {
    std::vector<Operand> out;
    switch (node.kind) {
      case ExprKind::kBoolOp: {
        const auto& b = node.as<syntax::ExprBoolOp>();
        for (size_t i = 0; i < b.values.size(); ++i) {
          out.push_back(Operand{i == 0 ? std::string_view() : syntax::operator_text(b.op),
                                operand_range(*b.values[i], node)});
        }
        return out;
      }
      case ExprKind::kBinOp: {
        const auto& b = node.as<syntax::ExprBinOp>();
        const int cls = precedence_class(b.op);
        collect_operands(b.left, &node, {}, cls, out);
        collect_operands(b.right, &node, syntax::operator_text(b.op), cls, out);
        return out;
      }
      case ExprKind::kCompare: {
        const auto& c = node.as<syntax::ExprCompare>();
        out.push_back(Operand{{}, operand_range(*c.left, node)});
        const size_t n = std::min(c.ops.size(), c.comparators.size());
        for (size_t i = 0; i < n; ++i) {
          out.push_back(Operand{syntax::operator_text(c.ops[i]), operand_range(*c.comparators[i], node)});
        }
        return out;
      }
      default: return std::nullopt;
    }
  }

  // The operand's text for a row at `indent` + 4: a hanging block keeps its contents at
  // indent + 8, other continuation rows move so the shallowest stands at indent + 8.
  std::string operand_text(TextRange range, uint64_t indent) const {
    const std::string_view text = ctx_.text();
    const primitives::edit::SpanText edited =
        primitives::edit::apply_edits_to_span(text, range.start, range.end, inner_);
    std::vector<bool> rows = source::string_continuation_lines(ctx_, range.start, range.end);
    // An inner edit that removes line breaks joins rows: their flags merge into the first.
    const source::LineIndex& lines = ctx_.line_index();
    const size_t first_line = lines.line_number(range.start);
    const std::span<const Edit> within(first_edit_at(inner_, range.start),
                                       first_edit_at(inner_, range.end + 1));
    for (auto e = within.rbegin(); e != within.rend(); ++e) {
      if (e->range.end > range.end) continue;
      const size_t from = lines.line_number(e->range.start) - first_line;
      const size_t to = lines.line_number(e->range.end) - first_line;
      if (to <= from || to >= rows.size()) continue;
      const bool any =
          std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(from),
                      rows.begin() + static_cast<std::ptrdiff_t>(to) + 1, [](bool b) { return b; });
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                 rows.begin() + static_cast<std::ptrdiff_t>(to) + 1);
      rows[from] = any;
    }
    // std::vector<bool> has no contiguous storage: copy into a span-able buffer.
    std::unique_ptr<bool[]> row_flags(new bool[rows.size()]);
    std::copy(rows.begin(), rows.end(), row_flags.get());
    const std::span<const bool> string_rows(row_flags.get(), rows.size());
    const std::string_view snippet = edited.text();
    const size_t row_end = snippet.find_first_of("\r\n");
    std::string_view first_row = snippet.substr(0, row_end);
    while (!first_row.empty() &&
           (first_row.back() == ' ' || first_row.back() == '\t' || first_row.back() == '\f')) {
      first_row.remove_suffix(1);
    }
    using primitives::travel::TravelKind;
    using primitives::travel::TravelPlan;
    if (!first_row.empty() &&
        (first_row.back() == '(' || first_row.back() == '[' || first_row.back() == '{')) {
      const TravelPlan plan = primitives::travel::plan_hanging_rows(snippet, string_rows, indent + 4);
      if (plan.kind == TravelKind::kStay || (plan.kind == TravelKind::kShift && plan.delta == 0)) {
        return std::string(snippet);
      }
      return primitives::travel::apply_row_travel(snippet, plan, string_rows);
    }
    const std::optional<uint64_t> least = primitives::travel::min_continuation_indent(snippet, string_rows);
    if (!least || *least == indent + 8) return std::string(snippet);
    // reflow-calls leads a row with the ")" of a call it breaks at the indentation of the rows
    // around the call, which may stand left of the rows it closes: rows otherwise in place stay.
    if (primitives::travel::min_indent_before_closers(snippet, string_rows) == indent + 8) {
      return std::string(snippet);
    }
    const TravelPlan shift{TravelKind::kShift, 0,
                           static_cast<int64_t>(indent + 8) - static_cast<int64_t>(*least)};
    return primitives::travel::apply_row_travel(snippet, shift, string_rows);
  }

  // True when a line break inside the node lies outside its nested brackets (the brackets of
  // parentheses going away not counted).
  bool breaks_at_top_level(TextRange node) const {
    const std::span<const Token> tokens = ctx_.tokens();
    int64_t depth = 0;
    for (auto it = first_token_at(tokens, node.start); it != tokens.end() && it->range.start < node.end;
         ++it) {
      if ((opens(it->kind) || closes(it->kind)) && inside_any(inner_, it->range.start)) continue;
      if (opens(it->kind)) ++depth;
      if (closes(it->kind)) --depth;
      if (it->kind == TokenKind::kNonLogicalNewline && depth == 0) return true;
    }
    return false;
  }

  // The indentation of the logical line starting at `start` and holding `open`.
  uint64_t statement_indent(uint32_t start, uint32_t open) const {
    const std::span<const Token> tokens = ctx_.tokens();
    uint32_t first = open;
    for (auto it = first_token_at(tokens, start); it != tokens.end() && it->range.start <= open; ++it) {
      if (!syntax::is_trivia(it->kind)) {
        first = it->range.start;
        break;
      }
    }
    return source::line_indent_chars(ctx_, first);
  }

 private:
  const source::SourceContext& ctx_;
  std::span<const Edit> inner_;
};

}  // namespace

std::vector<Edit> nested_removals(const ParenCandidate& candidate,
                                  std::span<const ParenCandidate> candidates) {
  std::vector<Edit> edits;
  const TextRange node = candidate.node_range;
  auto c = std::lower_bound(candidates.begin(), candidates.end(), node.start,
                            [](const ParenCandidate& p, uint32_t o) { return p.open() < o; });
  for (; c != candidates.end() && c->open() < node.end; ++c) {
    if (!c->removable || c->close_end() > node.end) continue;
    auto [opening, closing] =
        paren_removal_edits(c->space_after, c->space_before, TextRange(c->open(), c->node_range.start),
                            TextRange(c->node_range.end, c->close_end()));
    edits.push_back(std::move(opening));
    edits.push_back(std::move(closing));
  }
  return primitives::edit::sort_edits_drop_overlaps(std::move(edits));
}

size_t candidate_index(std::span<const ParenCandidate> candidates, const ParenCandidate& candidate) {
  VELIN_CHECK(&candidate >= candidates.data() && &candidate < candidates.data() + candidates.size(),
              "invariant: the candidate is one of the sorted candidates");
  return static_cast<size_t>(&candidate - candidates.data());
}

void learn_candidate_lines(ParenReflowState& state, std::span<const ParenCandidate> candidates) {
  if (state.logical_starts.size() == candidates.size()) return;
  state.logical_starts.assign(candidates.size(), 0);
  state.outside_staying.assign(candidates.size(), false);
  const std::span<const Token> tokens = state.context.tokens();
  // The open brackets of the logical line scanned so far, each marked when it stays (it is not
  // the "(" of a removable candidate); the tokens before `next` are scanned.
  std::vector<bool> staying_stack;
  size_t staying = 0;
  size_t next = 0;
  uint32_t line_start = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const uint32_t open = candidates[i].open();
    const auto end = static_cast<size_t>(first_token_at(tokens, open) - tokens.begin());
    // A newline token between the scanned tokens and the "(" starts another logical line: the
    // tokens before it need no scan.
    size_t from = std::max(end, next);
    while (from > next && tokens[from - 1].kind != TokenKind::kNewline) --from;
    if (from > next) {
      line_start = tokens[from - 1].range.end;
      staying_stack.clear();
      staying = 0;
      next = from;
    }
    for (; next < end; ++next) {
      const Token& t = tokens[next];
      if (opens(t.kind)) {
        auto c = std::lower_bound(candidates.begin(), candidates.end(), t.range.start,
                                  [](const ParenCandidate& p, uint32_t o) { return p.open() < o; });
        bool going = false;
        for (; c != candidates.end() && c->open() == t.range.start; ++c) going = going || c->removable;
        staying_stack.push_back(!going);
        staying += !going;
      } else if (closes(t.kind) && !staying_stack.empty()) {
        staying -= staying_stack.back();
        staying_stack.pop_back();
      }
    }
    state.logical_starts[i] = line_start;
    state.outside_staying[i] = staying == 0;
  }
}

namespace {

std::optional<std::string> layout_of(ParenReflowState& state, const ParenCandidate& candidate,
                                     std::span<const ParenCandidate> candidates) {
  if (candidate.in_operator) return std::nullopt;
  learn_candidate_lines(state, candidates);
  const size_t at = candidate_index(candidates, candidate);
  // Only a parenthesized expression standing outside every other bracket of its statement, but
  // for parentheses going away, is laid out.
  if (!state.outside_staying[at]) return std::nullopt;
  const source::SourceContext& ctx = state.context;
  const std::vector<Edit> inner = nested_removals(candidate, candidates);
  const Planner planner(ctx, inner);
  const TextRange node = candidate.node_range;
  const std::string_view text = ctx.text();
  if (source::holds_line_break(text.substr(node.start, node.length())) &&
      !planner.breaks_at_top_level(node)) {
    return std::nullopt;
  }
  const std::optional<std::vector<Operand>> operands = planner.operands(*candidate.node);
  if (!operands) return std::nullopt;
  const uint64_t indent = planner.statement_indent(state.logical_starts[at], candidate.open());
  const std::string_view eol = source::line_break_text(ctx.line_ending());
  const std::string outer(indent, ' ');
  const std::string inner_indent(indent + 4, ' ');

  std::string out = "(";
  const primitives::edit::SpanText content =
      primitives::edit::apply_edits_to_span(text, node.start, node.end, inner);
  const std::optional<SpanText> one_row =
      primitives::inlining::inline_text(ctx, *candidate.node, content.text());
  // The joined content meets the pending stranded-padding deletions inside it but those a removed
  // pair touches (its removal takes their blanks already): a second run measures it without them.
  const primitives::future_layout::FutureLayout future =
      primitives::future_layout::FutureLayout::before_alignment(ctx, state.forecast.get());
  if (one_row && future.joined_width(one_row->text(), node.start, node.end, inner) + indent + 4 <=
                     state.code_line_length) {
    out += eol;
    out += inner_indent;
    out += one_row->text();
  } else {
    for (const Operand& operand : *operands) {
      out += eol;
      out += inner_indent;
      if (!operand.op.empty()) {
        out += operand.op;
        out += ' ';
      }
      out += planner.operand_text(operand.range, indent);
    }
  }
  out += eol;
  out += outer;
  out += ')';
  if (!primitives::splice::rewrite_preserves_ast(ctx, candidate.paren_range, out)) return std::nullopt;
  return out;
}

}  // namespace

const std::optional<std::string>& plan_parenthesized_layout(ParenReflowState& state,
                                                            const ParenCandidate& candidate,
                                                            std::span<const ParenCandidate> candidates) {
  if (state.layouts.size() != candidates.size()) state.layouts.assign(candidates.size(), std::nullopt);
  std::optional<std::optional<std::string>>& slot = state.layouts[candidate_index(candidates, candidate)];
  if (!slot) slot = layout_of(state, candidate, candidates);
  return *slot;
}

}  // namespace velin::rules::reflow_parentheses

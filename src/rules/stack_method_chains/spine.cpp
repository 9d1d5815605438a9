/*
 * Finds the spine of a method chain and cuts its source into a receiver range and one range per
 * link. `chain_spine` walks from the root expression inwards through calls and attributes, taking
 * each cut from the token list by way of `attribute_dot_offset`. Cuts inside a pending f-string
 * rewrite end the walk, and a spine with fewer than two links is no chain.
 */
#include <algorithm>

#include "rules/stack_method_chains/chains.h"
#include "source/display_width.h"
#include "support/check.h"

namespace velin::rules::stack_method_chains {
namespace {

/// `end` moved back over white space and line continuations (never into `start`).
uint32_t trimmed_end(std::string_view text, uint32_t start, uint32_t end) {
  while (end > start) {
    const char c = text[end - 1];
    // The backslash counts as blank so that a continued row leaves nothing behind: `a \` followed
    // by a row with `.b()` gives the piece `a`.
    if (c != ' ' && c != '\t' && c != '\f' && c != '\r' && c != '\n' && c != '\\') break;
    --end;
  }
  return end;
}

/// The callee attribute of `expr` when it is a call of an attribute access, else null.
const syntax::ExprAttribute* called_attribute(const syntax::Expr& expr) {
  if (!expr.is<syntax::ExprCall>()) return nullptr;
  const syntax::Expr& func = *expr.as<syntax::ExprCall>().func;
  return func.is<syntax::ExprAttribute>() ? &func.as<syntax::ExprAttribute>() : nullptr;
}

/// True when `dot` lies inside a pending rewrite that starts at or after `from` and before it.
bool inside_pending_rewrite(std::span<const Edit> fstrings, uint32_t from, uint32_t dot) {
  auto it = std::lower_bound(fstrings.begin(), fstrings.end(), from,
                             [](const Edit& e, uint32_t value) { return e.range.start < value; });
  for (; it != fstrings.end() && it->range.start < dot; ++it) {
    // Ranges are half open, so a dot right at the end of a rewrite is outside it.
    if (dot < it->range.end) return true;
  }
  return false;
}

}  // namespace

bool comment_inside(const source::SourceContext& ctx, TextRange range) {
  std::span<const TextRange> comments = ctx.comment_ranges();
  // Comments are sorted, so if the first one starting at or after the range's start lies beyond
  // its end, no later one can be inside.
  auto it = std::lower_bound(comments.begin(), comments.end(), range.start,
                             [](const TextRange& c, uint32_t offset) { return c.start < offset; });
  return it != comments.end() && it->start < range.end;
}

uint32_t attribute_dot_offset(const source::SourceContext& ctx, const syntax::ExprAttribute& attribute) {
  std::span<const syntax::Token> tokens = ctx.tokens();
  // Starting at the end of the value skips the dots within it. In `(a.b()).c` the closing bracket
  // comes first and is passed over, then the dot is found.
  auto it = std::lower_bound(tokens.begin(), tokens.end(), attribute.value->range.end,
                             [](const syntax::Token& t, uint32_t value) { return t.range.start < value; });
  for (; it != tokens.end() && it->range.start < attribute.attr.range.start; ++it) {
    if (it->kind == syntax::TokenKind::kDot) return it->range.start;
  }
  VELIN_CHECK(false, "an attribute carries a `.` between its value and its name");
  return attribute.attr.range.start;
}

std::optional<Chain> chain_spine(const source::SourceContext& ctx, const syntax::Expr& root,
                                 std::span<const Edit> fstrings) {
  // Most expressions are no chain: count the called attributes along the spine first.
  size_t calls = 0;
  // Stops at two, which is enough to go on. `a.b.c()` counts one, as `.b` is not called.
  for (const syntax::Expr* e = &root; e != nullptr && calls < 2;) {
    if (const syntax::ExprAttribute* attribute = called_attribute(*e)) {
      ++calls;
      e = attribute->value;
    } else if (e->is<syntax::ExprAttribute>()) {
      e = e->as<syntax::ExprAttribute>().value;
    } else {
      e = nullptr;
    }
  }
  if (calls < 2) return std::nullopt;

  Chain chain;
  chain.root = &root;
  std::vector<uint32_t> dots;
  const syntax::Expr* current = &root;
  while (true) {
    if (const syntax::ExprAttribute* attribute = called_attribute(*current)) {
      const uint32_t dot = attribute_dot_offset(ctx, *attribute);
      // The link being cut and everything to its left then stay in the receiver.
      if (inside_pending_rewrite(fstrings, root.range.start, dot)) break;
      chain.links.push_back(&current->as<syntax::ExprCall>());
      dots.push_back(dot);
      current = attribute->value;
    } else if (current->is<syntax::ExprAttribute>()) {
      const auto& attribute = current->as<syntax::ExprAttribute>();
      // An uncalled attribute joins the link to its right by moving that link's start left:
      // `q.a().b.c()` gives `.a()` and `.b.c()`. With no link yet, it trails the last call and
      // stays in the last link's range.
      if (!dots.empty()) dots.back() = attribute_dot_offset(ctx, attribute);
      current = attribute.value;
    } else {
      break;
    }
  }
  // The early count ignores pending rewrites, so the walk may have stopped with fewer links.
  if (chain.links.size() < 2) return std::nullopt;
  chain.receiver = current;
  // Both lists were filled from the root inwards and must be reversed together, so that `dots[i]`
  // still opens `links[i]`.
  std::reverse(chain.links.begin(), chain.links.end());
  std::reverse(dots.begin(), dots.end());
  const std::string_view text = ctx.text();
  // Starts at the root and not at the receiver node, which keeps brackets around the receiver.
  chain.receiver_range = TextRange(root.range.start, trimmed_end(text, root.range.start, dots.front()));
  chain.link_ranges.reserve(dots.size());
  for (size_t i = 0; i < dots.size(); ++i) {
    // Each link runs to the next dot. For `a.b().c()` the dots are at 1 and 5 and the end at 9,
    // giving 1 to 5 and 5 to 9.
    const uint32_t end = i + 1 < dots.size() ? dots[i + 1] : root.range.end;
    chain.link_ranges.emplace_back(dots[i], trimmed_end(text, dots[i], end));
  }
  return chain;
}

}  // namespace velin::rules::stack_method_chains

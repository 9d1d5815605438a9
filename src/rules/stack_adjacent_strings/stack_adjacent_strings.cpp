/*
 * Finds implicitly concatenated string literals with at least two parts sharing a row and rebuilds
 * them one part per row. A token scan decides whether the module is walked at all; the visitor
 * then takes each literal expression through a series of early exits, ordered so that the column
 * computation and the reparse come late. What survives becomes one edit, laid out either as bare
 * rows inside a bracket that is already broken or as a parenthesized stack. The visitor collects
 * edits during the walk, and the rule turns them into fixes afterwards.
 */
#include "rules/stack_adjacent_strings/stack_adjacent_strings.h"

#include <algorithm>
#include <optional>

#include "primitives/splice/splice.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/layout/pack.h"
#include "rule_primitives/reserve/reservations.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit.h"
#include "source/lines.h"
#include "support/check.h"
#include "syntax/ast.h"

namespace velin::rules::stack_adjacent_strings {
namespace {

using diagnostics::Edit;
using primitives::walk::NodeRef;
using syntax::TextRange;

/// The parts of an implicitly concatenated literal; empty for any other expression.
std::span<const syntax::StringPart> run_parts(const syntax::Expr& expr) {
  // The four literal kinds are separate node types that share one part-list type, so a single
  // pointer serves them all. The default case returns first, which keeps the pointer from being
  // null when the span is built.
  const syntax::List<syntax::StringPart>* parts = nullptr;
  switch (expr.kind) {
    case syntax::ExprKind::kStringLiteral: parts = &expr.as<syntax::ExprStringLiteral>().parts; break;
    case syntax::ExprKind::kBytesLiteral: parts = &expr.as<syntax::ExprBytesLiteral>().parts; break;
    case syntax::ExprKind::kFString: parts = &expr.as<syntax::ExprFString>().parts; break;
    case syntax::ExprKind::kTString: parts = &expr.as<syntax::ExprTString>().parts; break;
    default: return {};
  }
  return std::span<const syntax::StringPart>(parts->begin(), parts->size());
}

// Must name the same kinds as run_parts: a kind missing here would be walked into and its parts
// never examined.
bool is_literal(syntax::ExprKind kind) {
  return kind == syntax::ExprKind::kStringLiteral || kind == syntax::ExprKind::kBytesLiteral ||
         kind == syntax::ExprKind::kFString || kind == syntax::ExprKind::kTString;
}


source::ParenParent paren_parent(const NodeRef& parent) {
  if (parent.is_arguments()) return source::ParenParent::of(parent.arguments());
  if (parent.is_stmt()) return source::ParenParent::of(parent.stmt());
  if (parent.is_expr()) return source::ParenParent::of(parent.expr());
  return source::ParenParent{parent.module().range, false};
}

/// True when a comment (sorted ranges) starts inside `range`.
bool comment_inside(std::span<const TextRange> comments, TextRange range) {
  // The ranges are sorted, so the first comment starting at or after the range's start settles the
  // question. One starting exactly at the range's end counts as outside.
  auto it = std::lower_bound(comments.begin(), comments.end(), range.start,
                             [](const TextRange& c, uint32_t offset) { return c.start < offset; });
  return it != comments.end() && it->start < range.end;
}

/// True when a literal ends and the next token starts another on the same row: a run is stacked
/// only when two of its parts are joined on one row, so a file without such a pair is not walked.
bool holds_joined_literals(const source::SourceContext& ctx) {
  const std::string_view text = ctx.text();
  const std::span<const syntax::Token> tokens = ctx.tokens();
  for (size_t i = 1; i < tokens.size(); ++i) {
    const syntax::TokenKind before = tokens[i - 1].kind;
    const syntax::TokenKind after = tokens[i].kind;
    if (before != syntax::TokenKind::kString && before != syntax::TokenKind::kFStringEnd &&
        before != syntax::TokenKind::kTStringEnd) {
      continue;
    }
    if (after != syntax::TokenKind::kString && after != syntax::TokenKind::kFStringStart &&
        after != syntax::TokenKind::kTStringStart) {
      continue;
    }
    const uint32_t gap = tokens[i - 1].range.end;
    // The order test comes first because the offsets are unsigned: if the ranges overlapped, the
    // subtraction would wrap to a huge length.
    if (tokens[i].range.start >= gap &&
        !source::holds_line_break(text.substr(gap, tokens[i].range.start - gap)))
      return true;
  }
  return false;
}

/// Walks the module and records one replacement for every run to stack.
class AdjacentStringsVisitor {
 public:
  AdjacentStringsVisitor(const source::SourceContext& ctx, const StackAdjacentStringsSettings& settings)
      : ctx_(ctx), settings_(settings) {}

  bool visit_expr(const syntax::Expr& expr, std::span<const NodeRef> ancestors) {
    if (!is_literal(expr.kind)) return true;
    // Literals have no children worth a visit: an f-string's fields are never examined.
    std::span<const syntax::StringPart> parts = run_parts(expr);
    if (parts.size() >= 2) examine(expr, parts, ancestors);
    return false;
  }

  std::vector<Edit> edits;

 private:
  void examine(const syntax::Expr& run, std::span<const syntax::StringPart> parts,
               std::span<const NodeRef> ancestors) {
    const std::string_view text = ctx_.text();
    for (const syntax::StringPart& part : parts) {
      if (source::holds_line_break(text.substr(part.range.start, part.range.length()))) return;
    }
    // One joined gap is enough. In "a" "b" followed by "c" on the next row, the first gap holds no
    // line break, so the run goes on. A backslash continuation does hold one and counts as
    // separate rows.
    bool joined_gap = false;
    for (size_t i = 1; i < parts.size() && !joined_gap; ++i) {
      const uint32_t a = parts[i - 1].range.end;
      joined_gap = !source::holds_line_break(text.substr(a, parts[i].range.start - a));
    }
    if (!joined_gap) return;
    VELIN_CHECK(!ancestors.empty(), "seeded with the module node");
    // The span takes in parentheses already around the run, so a new stack replaces them instead
    // of nesting inside them, and a comment between parenthesis and literal is noticed too.
    const TextRange span = source::parenthesized_range(ctx_, run, paren_parent(ancestors.back()));
    if (comment_inside(ctx_.comment_ranges(), span)) return;
    if (is_docstring(run.range)) return;
    const std::string_view own = text.substr(run.range.start, run.range.length());
    // The width test applies just to a run written wholly on one row; a partly broken run is
    // stacked whatever its width. With a limit of 88, a run 78 wide at column 10 stays (88 <= 88),
    // while at column 11 it is stacked.
    if (!source::holds_line_break(own)) {
      const uint64_t column =
          primitives::future_layout::FutureLayout(ctx_, columns().slots).column_of(run.range.start);
      if (column + source::display_width(own) <= settings_.code_line_length) return;
    }
    const uint64_t indent = source::line_indent_chars(ctx_, span.start);
    std::vector<std::string> rows;
    rows.reserve(parts.size());
    for (const syntax::StringPart& part : parts)
      rows.emplace_back(text.substr(part.range.start, part.range.length()));
    std::string replacement;
    // An unequal span means the run has parentheses of its own, and these go through
    // stack_strings. Bare rows need a surrounding bracket, or the line breaks would end the
    // statement. With "a" "b" on a row indented by 4 inside an open call, "b" moves to its own row
    // at indent 4.
    if (span == run.range && inside_broken_bracket(ctx_, run.range.start, ancestors)) {
      const std::string separator =
          std::string(source::line_break_text(ctx_.line_ending())) + std::string(indent, ' ');
      for (size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) replacement += separator;
        replacement += rows[i];
      }
    } else {
      replacement = stack_strings(ctx_.line_ending(), indent, rows);
    }
    std::optional<Edit> edit = primitives::edit::replacement_edit(text, span.start, span.end, replacement);
    if (!edit) return;
    // A stack is kept only where the statement still parses to the same tree: a mapping-pattern
    // key, for one, takes no parentheses.
    if (!primitives::splice::rewrite_preserves_ast(ctx_, span, replacement)) return;
    edits.push_back(std::move(*edit));
  }

  // Matches by exact range. The list is built on the first call and reused for the rest of the
  // walk.
  bool is_docstring(TextRange range) {
    if (!docstrings_) docstrings_ = source::docstring_ranges(ctx_.module());
    return std::find(docstrings_->begin(), docstrings_->end(), range) != docstrings_->end();
  }

  // Computed on first need, so a file whose runs all exit earlier never pays for it. The returned
  // reference relies on columns_ holding the facet, hence on the visitor staying alive.
  const primitives::reserve::ReservedColumns& columns() {
    if (!columns_) columns_.emplace(primitives::reserve::carried_columns(ctx_, settings_.reservations));
    return **columns_;
  }

  const source::SourceContext& ctx_;
  const StackAdjacentStringsSettings& settings_;
  std::optional<std::vector<TextRange>> docstrings_;
  std::optional<source::FacetRef<primitives::reserve::ReservedColumns>> columns_;
};

}  // namespace

// Replays the statement's tokens up to the offset with a stack of opener positions; whatever
// remains on top is the innermost open bracket.
bool inside_broken_bracket(const source::SourceContext& ctx, uint32_t offset,
                           std::span<const NodeRef> ancestors) {
  const NodeRef* statement = nullptr;
  // Ancestors run from the module inward, so the reverse search meets the nearest statement first.
  for (auto it = ancestors.rbegin(); it != ancestors.rend() && statement == nullptr; ++it) {
    if (it->is_stmt()) statement = &*it;
  }
  VELIN_CHECK(statement != nullptr, "an expression is visited inside a statement");
  std::span<const syntax::Token> tokens = ctx.tokens();
  const uint32_t from = statement->stmt().range.start;
  auto it = std::lower_bound(tokens.begin(), tokens.end(), from,
                             [](const syntax::Token& t, uint32_t value) { return t.range.start < value; });
  std::vector<uint32_t> open;
  // The strict comparison leaves out a bracket that starts at the offset itself.
  for (; it != tokens.end() && it->range.start < offset; ++it) {
    switch (it->kind) {
      case syntax::TokenKind::kLpar:
      case syntax::TokenKind::kLsqb:
      case syntax::TokenKind::kLbrace: open.push_back(it->range.start); break;
      case syntax::TokenKind::kRpar:
      case syntax::TokenKind::kRsqb:
      case syntax::TokenKind::kRbrace:
        if (!open.empty()) open.pop_back();
        break;
      default: break;
    }
  }
  if (open.empty()) return false;
  // Just the innermost bracket counts. For a run in g( on the same row, itself inside an f( broken
  // after its opener, the answer is false and the run gets its own parentheses.
  return source::holds_line_break(ctx.text().substr(open.back(), offset - open.back()));
}

std::string stack_strings(source::LineEnding ending, uint64_t indent, std::span<const std::string> parts) {
  return primitives::layout::stacked_rows(parts, indent, ending);
}

std::vector<diagnostics::Fix> StackAdjacentStrings::rewrite(const source::SourceContext& source) const {
  if (!holds_joined_literals(source)) return {};
  AdjacentStringsVisitor visitor(source, settings());
  primitives::walk::walk_module(source.module(), visitor);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(visitor.edits.size());
  // Each edit is moved into a fix of its own, keeping the order in which the walk recorded them.
  for (Edit& edit : visitor.edits) fixes.push_back(diagnostics::Fix{{std::move(edit)}});
  return fixes;
}

}  // namespace velin::rules::stack_adjacent_strings

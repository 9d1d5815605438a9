/*
 * Removes `-> None` from function definitions that are not stubs. The rule first asks the token
 * summary whether the source holds an arrow, then walks the bodies from the top-level statements
 * down. For each definition the walk meets, one helper checks the annotation and the body, finds
 * the text to cut by scanning backwards, and returns an edit or nothing. The edits collect in one
 * vector in walk order and are then wrapped one by one into fixes.
 */
#include "rules/strip_none_return/strip_none_return.h"

#include <cstdint>
#include <optional>

#include "source/body_walk.h"
#include "source/context_queries.h"
#include "source/source_context.h"
#include "syntax/token_scan.h"

namespace velin::rules::strip_none_return {
namespace {

using diagnostics::Edit;
using syntax::TokenKind;

/// The deletion of `def`'s `-> None`, or none when the annotation stays.
std::optional<Edit> none_return_deletion(const source::SourceContext& source, const syntax::Stmt& stmt) {
  // The cast relies on the caller: `examine` passes only function definitions on to here.
  const auto& def = stmt.as<syntax::StmtFunctionDef>();
  if (def.returns == nullptr || !def.returns->is<syntax::ExprNoneLiteral>()) return std::nullopt;
  if (is_stub_body(source::statements_of(def.body))) return std::nullopt;
  const syntax::TextRange annotation =
      source::parenthesized_range(source, *def.returns, source::ParenParent::of(stmt));
  // Backwards from the annotation: its `->`, then the parameter list's `)`.
  syntax::BackwardsScanner scanner(source.text(), annotation.start, source.comment_ranges());
  // Each `previous()` call steps one token further back, so the order of the two calls matters:
  // the arrow is read first, then the parenthesis before it. Any other token means no edit.
  if (scanner.previous().kind != TokenKind::kRarrow) return std::nullopt;
  const syntax::ScannedToken closer = scanner.previous();
  if (closer.kind != TokenKind::kRpar) return std::nullopt;
  // In `def f(x) -> None:` the `)` ends at offset 8 and `None` at 16, so [8, 16) goes, leading
  // blank included, and `def f(x):` is left.
  const syntax::TextRange deleted(closer.range.end, annotation.end);
  // Parentheses let an annotation span lines with a comment inside; deleting the range would lose
  // that comment, so the annotation stays.
  if (source.any_comment_overlaps(deleted.start, deleted.end)) return std::nullopt;
  return Edit::deletion(deleted);
}

// Holds references only, so the edit vector and the source must outlive the walk. All the work
// happens in `examine`; `enter` and `leave` do nothing because no state depends on nesting.
class NoneReturnWalk {
 public:
  NoneReturnWalk(std::vector<Edit>& edits, const source::SourceContext& source)
      : edits_(edits), source_(source) {}

  void examine(const syntax::Stmt& stmt) {
    if (!stmt.is<syntax::StmtFunctionDef>()) return;
    if (std::optional<Edit> deletion = none_return_deletion(source_, stmt))
      edits_.push_back(std::move(*deletion));
  }
  void enter(const syntax::Stmt&) {}
  void leave(const syntax::Stmt&) {}

 private:
  std::vector<Edit>& edits_;
  const source::SourceContext& source_;
};

}  // namespace

bool is_stub_body(source::Statements body) {
  auto value_of = [](const syntax::Stmt* stmt) -> const syntax::Expr* {
    return stmt->is<syntax::StmtExpr>() ? stmt->as<syntax::StmtExpr>().value : nullptr;
  };
  // Index of the first statement after the docstring: 1 when the body opens with a string literal,
  // otherwise 0.
  size_t first = 0;
  if (!body.empty()) {
    const syntax::Expr* value = value_of(body.front());
    if (value != nullptr && value->is<syntax::ExprStringLiteral>()) first = 1;
  }
  // This test also guards `body[first]` below. An empty body gives 0 against 1 and a lone
  // docstring 1 against 2, so neither is a stub; a docstring followed by `...` gives 2 against 2
  // and goes on.
  if (body.size() != first + 1) return false;
  const syntax::Expr* value = value_of(body[first]);
  return value != nullptr && value->is<syntax::ExprEllipsisLiteral>();
}

void strip_none_returns(std::vector<Edit>& edits, const source::SourceContext& source,
                        source::Statements body) {
  NoneReturnWalk walk(edits, source);
  source::walk_bodies(body, walk);
}

std::vector<diagnostics::Fix> StripNoneReturn::rewrite(const source::SourceContext& source) const {
  // Every return annotation follows a `->`.
  if (!source::token_summary(source).any(source::TokenMark::kArrow)) return {};
  std::vector<Edit> deletions;
  strip_none_returns(deletions, source, source::top_level_statements(source));
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(deletions.size());
  // Moves the edits out, so `deletions` is spent after this loop.
  for (Edit& deletion : deletions) fixes.push_back(diagnostics::Fix{{std::move(deletion)}});
  return fixes;
}

}  // namespace velin::rules::strip_none_return

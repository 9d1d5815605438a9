#include "rules/strip_trailing_commas/strip_trailing_commas.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "source/source_context.h"
#include "syntax/token_scan.h"
#include "syntax/visitor.h"

namespace velin::rules::strip_trailing_commas {
namespace {

using diagnostics::Edit;

/// Walks the module and records a deletion for each trailing comma before a qualifying closer.
class TrailingCommaVisitor : public syntax::SourceOrderVisitor<TrailingCommaVisitor> {
 public:
  explicit TrailingCommaVisitor(const source::SourceContext& context) : context(context) {}

  void visit_stmt(const syntax::Stmt& stmt) {
    if (stmt.kind == syntax::StmtKind::kFunctionDef) {
      const auto& def = stmt.as<syntax::StmtFunctionDef>();
      if (def.parameters != nullptr) strip_at_closer(def.parameters->range);
    }
    walk_stmt(stmt);
  }

  void visit_expr(const syntax::Expr& expr) {
    switch (expr.kind) {
      case syntax::ExprKind::kList:
      case syntax::ExprKind::kSet:
      case syntax::ExprKind::kDict: strip_at_closer(expr.range); break;
      default: break;
    }
    walk_expr(expr);
  }

  /// A call's argument list (reached after its callee) and a class's base list.
  void visit_arguments(const syntax::Arguments& args) {
    strip_at_closer(args.range);
    walk_arguments(args);
  }

  void visit_type_params(const syntax::TypeParams& params) {
    strip_at_closer(params.range);
    walk_type_params(params);
  }

  std::vector<Edit> deletions;
  const source::SourceContext& context;

 private:
  /// `range` ends with its closing bracket; when the last token before that bracket (past
  /// blanks, line breaks, continuations and comments) is a comma, that comma goes. A range that
  /// does not end in a closer (a bare construct) is left alone.
  void strip_at_closer(syntax::TextRange range) {
    std::string_view text = context.text();
    if (range.is_empty() || range.end > text.size()) return;
    char closer = text[range.end - 1];
    if (closer != ')' && closer != ']' && closer != '}') return;
    syntax::BackwardsScanner scanner(text, range.end - 1, context.comment_ranges());
    syntax::ScannedToken token = scanner.previous();
    if (token.kind == syntax::TokenKind::kComma && token.range.start >= range.start) {
      deletions.push_back(Edit::deletion(token.range));
    }
  }
};

/// True when a "," is the last token before a ")", "]" or "}" (comments and line breaks
/// between): only such a comma is ever deleted, so a file without one is not walked.
bool holds_comma_before_closer(std::span<const syntax::Token> tokens) {
  bool after_comma = false;
  for (const syntax::Token& token : tokens) {
    if (syntax::is_trivia(token.kind)) continue;
    if (after_comma && (token.kind == syntax::TokenKind::kRpar || token.kind == syntax::TokenKind::kRsqb ||
                        token.kind == syntax::TokenKind::kRbrace)) {
      return true;
    }
    after_comma = token.kind == syntax::TokenKind::kComma;
  }
  return false;
}

}  // namespace

std::vector<diagnostics::Fix> StripTrailingCommas::rewrite(const source::SourceContext& source) const {
  if (!holds_comma_before_closer(source.tokens())) return {};
  TrailingCommaVisitor visitor(source);
  visitor.visit_body(source.module().body);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(visitor.deletions.size());
  for (Edit& deletion : visitor.deletions) fixes.push_back(diagnostics::Fix{{std::move(deletion)}});
  return fixes;
}

}  // namespace velin::rules::strip_trailing_commas

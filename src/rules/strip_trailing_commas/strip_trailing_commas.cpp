#include "rules/strip_trailing_commas/strip_trailing_commas.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "source/bracket_queries.h"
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

/// True when a "," is the last token before the closer of a bracket the walk strips at (comments
/// and line breaks between): a call's arguments or a definition's parameters ("(" after a value),
/// a list or type parameters ("[" not after a value, or after a soft keyword or a name that a
/// `def`, `class` or `type` names), a dict or set ("{"). Only such a comma is ever deleted, so a
/// file without one (say with trailing commas in tuples and subscripts only) is not walked.
bool holds_comma_before_closer(const source::SourceContext& source) {
  using syntax::TokenKind;
  const std::string_view text = source.text();
  std::vector<bool> strips;  // one per open bracket: whether the walk strips at its closer
  TokenKind previous = TokenKind::kNewline;
  TokenKind before_previous = TokenKind::kNewline;
  syntax::TextRange previous_range;  // the previous token's, read as a name only before a "["
  for (const syntax::Token& token : source.tokens()) {
    if (syntax::is_trivia(token.kind)) continue;
    switch (token.kind) {
      case TokenKind::kLpar:
        strips.push_back(source::ends_value(previous) || previous == TokenKind::kUnknown);
        break;
      case TokenKind::kLsqb: {
        const std::string_view previous_name =
            previous == TokenKind::kName ? previous_range.slice(text) : std::string_view();
        const bool soft_keyword =
            previous_name == "match" || previous_name == "case" || previous_name == "type";
        const bool defined = before_previous == TokenKind::kDef || before_previous == TokenKind::kClass ||
                             before_previous == TokenKind::kName;
        strips.push_back(!source::ends_value(previous) ||
                         (previous == TokenKind::kName && (soft_keyword || defined)));
        break;
      }
      case TokenKind::kLbrace: strips.push_back(true); break;
      case TokenKind::kRpar: case TokenKind::kRsqb: case TokenKind::kRbrace: {
        const bool stripped = strips.empty() || strips.back();
        if (!strips.empty()) strips.pop_back();
        if (stripped && previous == TokenKind::kComma) return true;
        break;
      }
      default: break;
    }
    before_previous = previous;
    previous = token.kind;
    previous_range = token.range;
  }
  return false;
}

}  // namespace

std::vector<diagnostics::Fix> StripTrailingCommas::rewrite(const source::SourceContext& source) const {
  if (!holds_comma_before_closer(source)) return {};
  TrailingCommaVisitor visitor(source);
  visitor.visit_body(source.module().body);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(visitor.deletions.size());
  for (Edit& deletion : visitor.deletions) fixes.push_back(diagnostics::Fix{{std::move(deletion)}});
  return fixes;
}

}  // namespace velin::rules::strip_trailing_commas

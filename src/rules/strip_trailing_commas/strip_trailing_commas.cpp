#include "rules/strip_trailing_commas/strip_trailing_commas.h"

#include <cstddef>
#include <cstdint>
#include <span>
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
  TrailingCommaVisitor(const source::SourceContext& context, std::span<const uint32_t> closers)
      : context(context), closers_(closers) {}

  /// A statement that holds none of the closers the token scan found is not walked: no comma in
  /// it can go. Statements come in source order, so one cursor over the closers serves them all.
  void visit_stmt(const syntax::Stmt& stmt) {
    while (next_closer_ < closers_.size() && closers_[next_closer_] < stmt.range.start)
      ++next_closer_;
    if (next_closer_ == closers_.size() || closers_[next_closer_] >= stmt.range.end) return;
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
  std::span<const uint32_t> closers_;  // sorted starts of the closers a comma may go before
  size_t next_closer_ = 0;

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

constexpr auto kFirstBracket = static_cast<unsigned>(syntax::TokenKind::kLpar);
static_assert(static_cast<unsigned>(syntax::TokenKind::kRbrace) - kFirstBracket == 5,
              "the six bracket kinds are adjacent");

/// The index of the first bracket token of `tokens` at or after `i`, else the token count. A
/// loop of its own, so that passing over a token costs one comparison and nothing is spilled:
/// this loop is the rule's cost on most files.
size_t next_bracket(std::span<const syntax::Token> tokens, size_t i) {
  const syntax::Token* p = tokens.data() + i;
  const syntax::Token* const end = tokens.data() + tokens.size();
  while (p != end && static_cast<unsigned>(p->kind) - kFirstBracket > 5u)
    ++p;
  return static_cast<size_t>(p - tokens.data());
}

/// The starts, in source order, of the closers with a "," as the last token before them (comments
/// and line breaks between) whose bracket the walk may strip at: a call's arguments or a
/// definition's parameters ("(" after a value), a list or type parameters ("[" not after a value,
/// or after a soft keyword or a name that a `def`, `class` or `type` names), a dict or set ("{").
/// Only a comma before one of them is ever deleted, so a file without one (say with trailing
/// commas in tuples and subscripts only) is not walked, and a statement without one is skipped.
std::vector<uint32_t> closers_after_comma(const source::SourceContext& source) {
  using syntax::TokenKind;
  const std::string_view text = source.text();
  const std::span<const syntax::Token> tokens = source.tokens();
  // The index one past the significant token before `i` (comments and non-logical newlines
  // passed over); 0 when none precedes, which reads as a line break.
  auto significant_end = [&](size_t i) {
    while (i > 0 && syntax::is_trivia(tokens[i - 1].kind))
      --i;
    return i;
  };
  auto kind_before = [&](size_t end) { return end == 0 ? TokenKind::kNewline : tokens[end - 1].kind; };
  std::vector<uint32_t> closers;
  std::vector<bool> strips;  // one per open bracket: whether the walk strips at its closer
  // Only brackets matter: the tokens before a bracket are read back from it.
  for (size_t i = next_bracket(tokens, 0); i < tokens.size(); i = next_bracket(tokens, i + 1)) {
    const TokenKind kind = tokens[i].kind;
    const size_t previous_end = significant_end(i);
    const TokenKind previous = kind_before(previous_end);
    switch (kind) {
      case TokenKind::kLpar:
        strips.push_back(source::ends_value(previous) || previous == TokenKind::kUnknown);
        break;
      case TokenKind::kLsqb: {
        const std::string_view previous_name =
            previous == TokenKind::kName ? tokens[previous_end - 1].range.slice(text) : std::string_view();
        const bool soft_keyword =
            previous_name == "match" || previous_name == "case" || previous_name == "type";
        const TokenKind before_previous =
            previous_end == 0 ? TokenKind::kNewline : kind_before(significant_end(previous_end - 1));
        const bool defined = before_previous == TokenKind::kDef || before_previous == TokenKind::kClass ||
                             before_previous == TokenKind::kName;
        strips.push_back(!source::ends_value(previous) ||
                         (previous == TokenKind::kName && (soft_keyword || defined)));
        break;
      }
      case TokenKind::kLbrace: strips.push_back(true); break;
      default: {  // a closer
        const bool stripped = strips.empty() || strips.back();
        if (!strips.empty()) strips.pop_back();
        if (stripped && previous == TokenKind::kComma) closers.push_back(tokens[i].range.start);
        break;
      }
    }
  }
  return closers;
}

}  // namespace

std::vector<diagnostics::Fix> StripTrailingCommas::rewrite(const source::SourceContext& source) const {
  const std::vector<uint32_t> closers = closers_after_comma(source);
  if (closers.empty()) return {};
  TrailingCommaVisitor visitor(source, closers);
  visitor.visit_body(source.module().body);
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(visitor.deletions.size());
  for (Edit& deletion : visitor.deletions) fixes.push_back(diagnostics::Fix{{std::move(deletion)}});
  return fixes;
}

}  // namespace velin::rules::strip_trailing_commas

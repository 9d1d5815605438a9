#include "rules/strip_trailing_commas/strip_trailing_commas.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "source/bracket_queries.h"
#include "source/sorted_offsets.h"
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
    if (!source::holds_offset(closers_, next_closer_, stmt.range)) return;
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

bool is_closer(syntax::TokenKind kind) {
  return kind == syntax::TokenKind::kRpar || kind == syntax::TokenKind::kRsqb ||
         kind == syntax::TokenKind::kRbrace;
}

/// The index of the opening bracket that the closing bracket at `closer` closes, brackets of the
/// three kinds nesting together; none when no opener is left for it or when it lies more than
/// `limit` tokens back.
std::optional<size_t> opener_of(std::span<const syntax::Token> tokens, size_t closer, size_t limit) {
  size_t depth = 0;
  const size_t floor = closer > limit ? closer - limit : 0;
  for (size_t j = closer; j-- > floor;) {
    const unsigned offset = static_cast<unsigned>(tokens[j].kind) - kFirstBracket;
    if (offset > 5u) continue;
    if (offset % 2 == 1) {  // ")", "]" and "}" stand at the odd offsets
      ++depth;
    } else if (depth == 0) {
      return j;
    } else {
      --depth;
    }
  }
  return std::nullopt;
}

/// The offset of the first character from `at` that is no blank, line break, backslash or part
/// of a comment: where the next token after a comma at `at - 1` starts, when the comma is one.
size_t past_trivia(std::string_view text, size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\\') {
      ++at;
    } else if (c == '#') {
      while (at < text.size() && text[at] != '\n' && text[at] != '\r')
        ++at;
    } else {
      break;
    }
  }
  return at;
}

/// The starts, in source order, of the closers with a "," as the last token before them (comments
/// and line breaks between) whose bracket the walk may strip at: a call's arguments or a
/// definition's parameters ("(" after a value), a list or type parameters ("[" not after a value,
/// or after a soft keyword or a name that a `def`, `class` or `type` names), a dict or set ("{").
/// Only a comma before one of them is ever deleted, so a file without one (say with trailing
/// commas in tuples and subscripts only) is not walked, and a statement without one is skipped.
///
/// Commas are far fewer than tokens: the text is searched for a "," followed by a closing
/// bracket with only blanks, line breaks, continuations and comments between, and only there are
/// the tokens read. A comma inside a string or a comment may lead to such a bracket too; the
/// tokens then tell (no closer token starts there, or the token before it is no comma). A closer
/// whose opener lies far back is kept unjudged: the walk of its statement judges it.
std::vector<uint32_t> closers_after_comma(const source::SourceContext& source) {
  using syntax::TokenKind;
  constexpr size_t kMatchLimit = 64;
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
  // Whether the walk strips at the closer of the bracket opened at `opener`, judged by the
  // tokens before it.
  auto strips_at = [&](size_t opener) {
    const size_t previous_end = significant_end(opener);
    const TokenKind previous = kind_before(previous_end);
    switch (tokens[opener].kind) {
      case TokenKind::kLpar: return source::ends_value(previous) || previous == TokenKind::kUnknown;
      case TokenKind::kLsqb: {
        const std::string_view previous_name =
            previous == TokenKind::kName ? tokens[previous_end - 1].range.slice(text) : std::string_view();
        const bool soft_keyword =
            previous_name == "match" || previous_name == "case" || previous_name == "type";
        const TokenKind before_previous =
            previous_end == 0 ? TokenKind::kNewline : kind_before(significant_end(previous_end - 1));
        const bool defined = before_previous == TokenKind::kDef || before_previous == TokenKind::kClass ||
                             before_previous == TokenKind::kName;
        return !source::ends_value(previous) || (previous == TokenKind::kName && (soft_keyword || defined));
      }
      default: return true;  // "{"
    }
  };
  std::vector<uint32_t> closers;
  size_t from = 0;  // the closers found ascend: no token before this one is asked about again
  for (size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', comma + 1)) {
    const size_t at = past_trivia(text, comma + 1);
    if (at >= text.size() || (text[at] != ')' && text[at] != ']' && text[at] != '}')) continue;
    if (!closers.empty() && closers.back() == at) continue;
    auto token =
        source::gallop_partition_point(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end(),
                                       [&](const syntax::Token& t) { return t.range.start < at; });
    from = static_cast<size_t>(token - tokens.begin());
    while (token != tokens.end() && token->range.start == at && !is_closer(token->kind))
      ++token;
    if (token == tokens.end() || token->range.start != at) continue;
    const auto closer = static_cast<size_t>(token - tokens.begin());
    if (kind_before(significant_end(closer)) != TokenKind::kComma) continue;
    // A long bracket is not matched: its closer is kept, and the walk of its statement decides.
    const std::optional<size_t> opener = opener_of(tokens, closer, kMatchLimit);
    if (!opener || strips_at(*opener)) closers.push_back(static_cast<uint32_t>(at));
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

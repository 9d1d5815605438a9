#include "rules/reflow_parentheses/flush.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "primitives/inline/inline.h"
#include "primitives/splice/splice.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/layout/candidates.h"
#include "rule_primitives/one_row/one_row.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/lines.h"
#include "source/sorted_offsets.h"
#include "syntax/token.h"
#include "syntax/visitor.h"

namespace velin::rules::reflow_parentheses {
namespace {

using primitives::walk::NodeRef;
using syntax::Expr;
using syntax::ExprKind;

bool is_operator_kind(ExprKind kind) {
  return kind == ExprKind::kBoolOp || kind == ExprKind::kBinOp || kind == ExprKind::kCompare;
}

source::ParenParent paren_parent(const source::SourceContext& ctx, const NodeRef& parent) {
  if (parent.is_arguments()) return source::ParenParent::of(parent.arguments());
  if (parent.is_stmt()) return source::ParenParent::of(parent.stmt());
  if (parent.is_expr()) return source::ParenParent::of(parent.expr());
  return {TextRange(0, static_cast<uint32_t>(ctx.text().size())), false};
}

// The code point starting at `offset` (a lone or broken byte reads as itself).
char32_t char_at(std::string_view text, uint32_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t cp = lead & (0x3F >> extra);
  for (int i = 1; i <= extra && offset + i < text.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[offset + i]) & 0x3F);
  }
  return cp;
}

bool ident_char_at(std::string_view text, uint32_t offset) {
  return offset < text.size() && primitives::edit::is_ident_char(char_at(text, offset));
}

// True when every line break inside `range` lies inside a bracket pair opened within it.
bool breaks_only_in_brackets(const source::SourceContext& ctx, TextRange range) {
  const std::span<const syntax::Token> tokens = ctx.tokens();
  auto it = std::lower_bound(tokens.begin(), tokens.end(), range.start,
                             [](const syntax::Token& t, uint32_t offset) { return t.range.start < offset; });
  int64_t depth = 0;
  for (; it != tokens.end() && it->range.start < range.end; ++it) {
    switch (it->kind) {
      case syntax::TokenKind::kLpar:
      case syntax::TokenKind::kLsqb:
      case syntax::TokenKind::kLbrace: ++depth; break;
      case syntax::TokenKind::kRpar:
      case syntax::TokenKind::kRsqb:
      case syntax::TokenKind::kRbrace: --depth; break;
      case syntax::TokenKind::kNonLogicalNewline:
        if (depth <= 0) return false;
        break;
      default: break;
    }
  }
  return true;
}

// The other boolean operator directly inside a boolean operation: `(a and b) or c` keeps its
// parentheses for the reader although the tree would not change.
bool mixes_boolean_operators(const Expr& expr, const NodeRef& parent) {
  return expr.kind == ExprKind::kBoolOp && parent.is(ExprKind::kBoolOp) &&
         parent.expr().as<syntax::ExprBoolOp>().op != expr.as<syntax::ExprBoolOp>().op;
}

// True when taking the parentheses from `expr` under `parent` surely regroups the operands or
// breaks the syntax: a looser operation under a tighter one. Such pairs skip the re-parse; any
// other pair is judged by it.
bool surely_regroups(const Expr& expr, const NodeRef& parent) {
  const ExprKind kind = expr.kind;
  const bool loose = kind == ExprKind::kBinOp || kind == ExprKind::kBoolOp || kind == ExprKind::kCompare ||
                     kind == ExprKind::kUnaryOp || kind == ExprKind::kIf || kind == ExprKind::kLambda ||
                     kind == ExprKind::kAwait;
  if (!loose || !parent.is_expr()) return false;
  const bool loosest = kind == ExprKind::kBoolOp || kind == ExprKind::kIf || kind == ExprKind::kLambda;
  const bool negation =
      kind == ExprKind::kUnaryOp && expr.as<syntax::ExprUnaryOp>().op == syntax::UnaryOperator::kNot;
  const Expr& p = parent.expr();
  switch (p.kind) {
    case ExprKind::kAttribute: return p.as<syntax::ExprAttribute>().value == &expr;
    case ExprKind::kSubscript: return p.as<syntax::ExprSubscript>().value == &expr;
    case ExprKind::kCall: return p.as<syntax::ExprCall>().func == &expr;
    case ExprKind::kBinOp:
      if (loosest || negation || kind == ExprKind::kCompare) return true;
      return kind == ExprKind::kBinOp && precedence_class(expr.as<syntax::ExprBinOp>().op) <
                                             precedence_class(p.as<syntax::ExprBinOp>().op);
    case ExprKind::kCompare: return loosest || negation || kind == ExprKind::kCompare;
    case ExprKind::kBoolOp: return loosest;
    case ExprKind::kUnaryOp:
      if (loosest) return true;
      if (p.as<syntax::ExprUnaryOp>().op == syntax::UnaryOperator::kNot) return false;
      return kind == ExprKind::kCompare ||
             (kind == ExprKind::kBinOp && expr.as<syntax::ExprBinOp>().op != syntax::Operator::kPow);
    default: return false;
  }
}

// True when taking the parentheses from `expr` under `parent` surely leaves the tree as it is, so
// that no re-parse is needed: an operation of a tighter class as an operand of a looser one,
// written on one row (`a + (b * c)`, `(b * c) + a`).
bool surely_keeps_tree(const Expr& expr, const NodeRef& parent, std::string_view test) {
  if (expr.kind != ExprKind::kBinOp || !parent.is(ExprKind::kBinOp)) return false;
  if (source::holds_line_break(test)) return false;
  return precedence_class(expr.as<syntax::ExprBinOp>().op) >
         precedence_class(parent.expr().as<syntax::ExprBinOp>().op);
}

// True when the "(" just before `start` (only blanks and line breaks between) opens the parent
// call's argument list: the expression then has no parentheses of its own, without a token scan.
// (A tuple's "(" cannot be told from its first element's own without a scan: `(a), b`.)
bool opened_by_parent(std::string_view text, uint32_t start, const NodeRef& parent) {
  uint32_t at = start;
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n' ||
                    text[at - 1] == '\r' || text[at - 1] == '\f')) {
    --at;
  }
  if (at == 0 || text[at - 1] != '(') return false;
  const uint32_t open = at - 1;
  return parent.is_arguments() && parent.arguments().range.start == open;
}

// False when the first thing after `end` is no ")" (only blanks and line breaks skipped): the
// expression then has no parentheses of its own. A comment or a backslash answers true, for the
// token scan to decide.
bool may_close_after(std::string_view text, uint32_t end) {
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n' ||
                               text[end] == '\r' || text[end] == '\f')) {
    ++end;
  }
  return end < text.size() && (text[end] == ')' || text[end] == '#' || text[end] == '\\');
}

// The one-row text of a string literal whose parts stand on rows of their own inside the
// argument list of a call reflow-calls lays out, when the literal's line breaks are the only ones
// of its logical line and that line joined onto one row fits `budget`: reflow-calls then writes
// the call on one row, its parts joined as here.
std::optional<SpanText> strings_joined_in_call(const source::SourceContext& ctx, const Expr& expr,
                                               TextRange paren, std::string_view own, uint64_t budget) {
  if (expr.kind != ExprKind::kStringLiteral && expr.kind != ExprKind::kBytesLiteral) return std::nullopt;
  const std::span<const syntax::Token> tokens = ctx.tokens();
  auto it = std::lower_bound(tokens.begin(), tokens.end(), expr.range.start,
                             [](const syntax::Token& t, uint32_t offset) { return t.range.start < offset; });
  for (; it != tokens.end() && it->range.start < expr.range.end; ++it) {
    const std::string_view token = ctx.text().substr(it->range.start, it->range.length());
    if (it->kind != syntax::TokenKind::kNonLogicalNewline && source::holds_line_break(token)) {
      return std::nullopt;
    }
  }
  const std::span<const TextRange> calls = primitives::layout::reflowable_calls(ctx);
  if (std::none_of(calls.begin(), calls.end(),
                   [&](const TextRange& r) { return r.start < paren.start && paren.end < r.end; })) {
    return std::nullopt;
  }
  const uint32_t start = source::logical_line_start(ctx, paren.start).start;
  const uint32_t end = source::logical_line_end(ctx, paren.end).end;
  if (ctx.any_comment_overlaps(start, end)) return std::nullopt;
  const std::string_view line = ctx.text().substr(start, end - start);
  if (primitives::inlining::has_backslash_continuation(line)) return std::nullopt;
  // Rows broken elsewhere in the line may stay as they are: only the literal's own breaks count.
  const std::string_view before = line.substr(0, paren.start - start);
  const std::string_view after = ctx.text().substr(paren.end, end - paren.end);
  if (source::holds_line_break(before) || source::holds_line_break(after)) {
    return std::nullopt;
  }
  // The joined line is measured as written: no later rule's edit is asked.
  const primitives::future_layout::FutureLayout written(ctx);
  if (written.joined_width(primitives::inlining::join_line_break_runs(line), start, end) > budget) {
    return std::nullopt;
  }
  return SpanText::owned(primitives::inlining::join_line_break_runs(own));
}

bool is_multiline_return_annotation(const Expr& expr, const NodeRef& parent, std::string_view paren_text) {
  return parent.is(syntax::StmtKind::kFunctionDef) &&
         parent.stmt().as<syntax::StmtFunctionDef>().returns == &expr && source::holds_line_break(paren_text);
}

/// Every call expression that no other call holds and that overlaps the window, in source
/// order; replacement fields of f-strings and t-strings are not entered, nor are the calls
/// found. A node's range holds its children's, so a statement or expression outside the window
/// holds no call inside it and is stepped over.
class CallCollector : public syntax::SourceOrderVisitor<CallCollector> {
 public:
  explicit CallCollector(TextRange window) : window_(window) {}

  std::vector<TextRange> ranges;

  void visit_body(const syntax::List<syntax::Stmt*>& body) {
    // A body's statements follow one another: those past the window end the search.
    for (const syntax::Stmt* stmt : body) {
      if (stmt->range.start >= past()) break;
      if (overlaps(stmt->range)) walk_stmt(*stmt);
    }
  }

  void visit_expr(const syntax::Expr& expr) {
    if (!overlaps(expr.range)) return;
    if (expr.kind == syntax::ExprKind::kFString || expr.kind == syntax::ExprKind::kTString) return;
    if (expr.kind == syntax::ExprKind::kCall) {
      // A call inside this one is never an outermost call.
      ranges.push_back(expr.range);
      return;
    }
    walk_expr(expr);
  }

 private:
  // True when `range` overlaps the window; an empty window's offset counts inside a range that
  // holds it.
  bool overlaps(TextRange range) const { return range.start < past() && range.end > window_.start; }
  uint32_t past() const { return std::max(window_.end, window_.start + 1); }

  TextRange window_;
};

// The model's tables, out of line: asked once per walk, they keep the lazy build off the
// cursors' path.
[[gnu::noinline]] const std::vector<uint32_t>* paren_starts_of(const source::SourceContext& ctx) {
  return &source::paren_starts(ctx);
}
[[gnu::noinline]] const std::vector<uint32_t>* grouping_opens_of(const source::SourceContext& ctx) {
  return &source::grouping_opens(ctx);
}

}  // namespace

int precedence_class(syntax::Operator op) {
  using syntax::Operator;
  switch (op) {
    case Operator::kBitOr: return 10;
    case Operator::kBitXor: return 11;
    case Operator::kBitAnd: return 12;
    case Operator::kLShift:
    case Operator::kRShift: return 13;
    case Operator::kAdd:
    case Operator::kSub: return 14;
    case Operator::kMult:
    case Operator::kMatMult:
    case Operator::kDiv:
    case Operator::kMod:
    case Operator::kFloorDiv: return 15;
    case Operator::kPow: return 17;
  }
  return 0;
}

void ParenReflowState::add_edit(Edit edit) {
  auto at = std::lower_bound(edits.begin(), edits.end(), edit.range.start,
                             [](const Edit& e, uint32_t offset) { return e.range.start < offset; });
  edits.insert(at, std::move(edit));
}

std::pair<Edit, Edit> paren_removal_edits(bool space_after, bool space_before, TextRange opening,
                                          TextRange closing) {
  auto edit = [](bool blank, TextRange range) {
    return blank ? Edit::replacement(range, " ") : Edit::deletion(range);
  };
  return {edit(space_before, opening), edit(space_after, closing)};
}

bool ParenthesisVisitor::visit_expr(const Expr& expr, std::span<const NodeRef> ancestors) {
  // Replacement fields keep their text: the layout of an f-string is the string's own.
  if (expr.kind == ExprKind::kFString || expr.kind == ExprKind::kTString) return false;
  // Most expressions the walk meets follow no "(": the table answers before the full test.
  if (may_be_parenthesized(expr.range.start)) consider(expr, ancestors);
  // The parentheses of an expression below this one open inside its range: without a grouping
  // "(" there, none of them is a candidate.
  // The walk meets expressions in source order, after their statement: the statements' cursor
  // answers in amortised constant time.
  if (groups_ == nullptr) groups_ = grouping_opens_of(ctx_);
  return source::holds_offset(*groups_, group_cursor_, expr.range);
}

void ParenthesisVisitor::consider(const Expr& expr, std::span<const NodeRef> ancestors) {
  if (expr.kind == ExprKind::kNamed) return;
  const NodeRef& parent = ancestors.back();
  // An expression starting where its parent starts (the left operand of an operation, the value
  // of an attribute) has no parentheses of its own.
  if (parent.is_expr() && parent.expr().range.start == expr.range.start) return;
  if (parent.is_stmt() && parent.stmt().range.start == expr.range.start) return;
  if (!may_close_after(ctx_.text(), expr.range.end)) return;
  if (opened_by_parent(ctx_.text(), expr.range.start, parent)) return;
  const TextRange paren = source::parenthesized_range(ctx_, expr, paren_parent(ctx_, parent));
  if (paren == expr.range) return;
  const std::string_view text = ctx_.text();
  const std::string_view paren_text = text.substr(paren.start, paren.length());
  if (is_multiline_return_annotation(expr, parent, paren_text)) return;
  if (ctx_.any_comment_overlaps(paren.start, paren.end - 1)) return;
  if (primitives::inlining::has_backslash_continuation(paren_text)) return;

  const std::string_view own = text.substr(expr.range.start, expr.range.length());
  std::optional<SpanText> one_row = primitives::inlining::inline_text(ctx_, expr, own);
  const bool operator_kind = is_operator_kind(expr.kind);
  if (!one_row && !operator_kind && joined_calls_ != nullptr) one_row = text_with_calls_joined(expr, own);
  if (!one_row && joined_calls_ != nullptr) {
    one_row = strings_joined_in_call(ctx_, expr, paren, own, joined_calls_->code_line_length);
  }
  if (!operator_kind && !one_row && !breaks_only_in_brackets(ctx_, expr.range)) return;

  ParenCandidate candidate;
  candidate.node = &expr;
  candidate.node_range = expr.range;
  candidate.paren_range = paren;
  candidate.space_after = ident_char_at(text, paren.end);
  candidate.space_before = primitives::edit::ident_char_before(text, paren.start);
  std::string test;
  if (candidate.space_before) test += ' ';
  test += one_row ? one_row->text() : own;
  if (candidate.space_after) test += ' ';
  const bool preserving =
      surely_keeps_tree(expr, parent, test) ||
      (!surely_regroups(expr, parent) && primitives::splice::rewrite_preserves_ast(ctx_, paren, test));
  candidate.removable = preserving && !mixes_boolean_operators(expr, parent);
  if (!preserving && !operator_kind) return;
  candidate.in_operator = std::any_of(ancestors.begin(), ancestors.end(), [](const NodeRef& a) {
    return a.is(ExprKind::kBoolOp) || a.is(ExprKind::kBinOp) || a.is(ExprKind::kCompare);
  });
  candidate.inline_text = std::move(one_row);
  candidates_.push_back(std::move(candidate));
}

bool holds_start(std::span<const uint32_t> starts, size_t& cursor, TextRange range) {
  return source::holds_offset(starts, cursor, range);
}

bool may_hold_parenthesis(std::span<const uint32_t> starts, size_t& cursor, const syntax::Stmt& stmt) {
  // Every "(" is followed by a token inside the statement: the table's entry for it. A compound
  // statement's range holds its decorators and its suites, so a definition or block without
  // one is stepped over whole.
  return source::holds_offset(starts, cursor, stmt.range);
}

bool ParenthesisVisitor::enter_stmt(const syntax::Stmt& stmt) {
  // A statement's parenthesized expressions open inside its range; the "(" of its calls do not
  // count, and most statements that hold a "(" hold only those.
  if (groups_ == nullptr) groups_ = grouping_opens_of(ctx_);
  return may_hold_parenthesis(*groups_, group_cursor_, stmt);
}

bool inside_parenthesis(std::span<const syntax::Token> tokens, uint32_t start, uint32_t offset) {
  // Without the token table nothing is known: the caller asks the argument lists.
  if (tokens.empty()) return true;
  auto token = std::lower_bound(tokens.begin(), tokens.end(), start,
                                [](const syntax::Token& t, uint32_t at) { return t.range.start < at; });
  int64_t depth = 0;
  for (; token != tokens.end() && token->range.start < offset; ++token) {
    if (token->kind == syntax::TokenKind::kLpar) ++depth;
    if (token->kind == syntax::TokenKind::kRpar) --depth;
  }
  return depth > 0;
}

bool ParenthesisVisitor::may_be_parenthesized(uint32_t start) {
  // The walk meets starts in source order almost always: a cursor answers in amortised constant
  // time, and a step back searches again.
  if (starts_ == nullptr) starts_ = paren_starts_of(ctx_);
  const std::span<const uint32_t> starts(*starts_);
  cursor_ = source::first_offset_at_or_after(starts, cursor_, start);
  return cursor_ < starts.size() && starts[cursor_] == start;
}

const rules::OneRowSettings& ParenthesisVisitor::joined_settings() {
  if (!joined_) {
    joined_ = *joined_calls_;
    if (!joined_->rejoin.targets) joined_->rejoin.targets = primitives::call_keywords::rejoin_targets(ctx_);
  }
  return *joined_;
}

std::optional<SpanText> ParenthesisVisitor::text_with_calls_joined(const Expr& expr, std::string_view own) {
  // Every line break must lie in the argument list of a call reflow-calls lays out, and the
  // joined text must be the one-row text reflow-calls writes: then joining here leaves what
  // reflow-calls would have left, and a second run finds the pair on one row.
  const size_t first_break = own.find_first_of("\r\n");
  if (first_break != std::string_view::npos &&
      !inside_parenthesis(ctx_.tokens(), expr.range.start,
                          static_cast<uint32_t>(expr.range.start + first_break))) {
    return std::nullopt;
  }
  const std::span<const TextRange> all_calls = primitives::layout::reflowable_calls(ctx_);
  // Only the argument lists that open inside the expression count: they follow its start.
  const std::span<const TextRange> calls(
      std::lower_bound(all_calls.begin(), all_calls.end(), expr.range.start,
                       [](const TextRange& r, uint32_t at) { return r.start < at; }),
      all_calls.end());
  for (size_t at = own.find_first_of("\r\n"); at != std::string_view::npos;
       at = own.find_first_of("\r\n", at + 1)) {
    const auto offset = static_cast<uint32_t>(expr.range.start + at);
    const auto past = std::lower_bound(calls.begin(), calls.end(), offset,
                                       [](const TextRange& r, uint32_t o) { return r.start < o; });
    const bool in_call = std::any_of(calls.begin(), past, [&](const TextRange& r) {
      return r.start < offset && offset < r.end && expr.range.start <= r.start && r.end <= expr.range.end;
    });
    if (!in_call) return std::nullopt;
  }
  const std::optional<SpanText> rendered =
      primitives::one_row::one_row_text(primitives::one_row::OneRowRenderer{joined_settings(), ctx_}, expr,
                                        expr.range.start, expr.range.end, false);
  if (!rendered) return std::nullopt;
  std::string joined = primitives::inlining::join_line_break_runs(own);
  if (joined != rendered->text()) return std::nullopt;
  return SpanText::owned(std::move(joined));
}

std::vector<ParenCandidate> collect_candidates(const source::SourceContext& ctx,
                                               const rules::OneRowSettings* joined_calls) {
  ParenthesisVisitor visitor(ctx, joined_calls);
  primitives::walk::walk_module(ctx.module(), visitor);
  std::vector<ParenCandidate>& found = visitor.candidates();
  std::stable_sort(found.begin(), found.end(), [](const ParenCandidate& a, const ParenCandidate& b) {
    return a.open() != b.open() ? a.open() < b.open() : a.close_end() > b.close_end();
  });
  return std::move(found);
}

std::vector<TextRange> collect_call_ranges(const source::SourceContext& ctx, TextRange window) {
  CallCollector collector(window);
  collector.visit_body(ctx.module().body);
  std::vector<TextRange>& all = collector.ranges;
  // The walk meets the calls in source order: the sort is there for a tree that does not.
  const auto before = [](const TextRange& a, const TextRange& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  };
  if (!std::is_sorted(all.begin(), all.end(), before)) std::stable_sort(all.begin(), all.end(), before);
  std::vector<TextRange> outermost;
  for (const TextRange& r : all) {
    if (outermost.empty() || r.start >= outermost.back().end) outermost.push_back(r);
  }
  return outermost;
}

std::vector<TextRange> OutermostCalls::over(uint32_t start, uint32_t end) const {
  if (context_ != nullptr) return collect_call_ranges(*context_, TextRange(start, end));
  std::vector<TextRange> out;
  for (const TextRange& r : ranges_) {
    if (r.start < std::max(end, start + 1) && r.end > start) out.push_back(r);
  }
  return out;
}

}  // namespace velin::rules::reflow_parentheses

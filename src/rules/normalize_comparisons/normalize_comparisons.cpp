#include "rules/normalize_comparisons/normalize_comparisons.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "primitives/walk/parented_walk.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "syntax/token_scan.h"

namespace velin::rules::normalize_comparisons {
namespace {

using diagnostics::Edit;
using diagnostics::Fix;
using primitives::walk::NodeRef;
using syntax::CmpOperator;
using syntax::Expr;
using syntax::ExprKind;
using syntax::TextRange;
using syntax::TokenKind;

bool is_literal(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::kStringLiteral: case ExprKind::kBytesLiteral: case ExprKind::kNumberLiteral:
    case ExprKind::kBooleanLiteral: case ExprKind::kNoneLiteral: case ExprKind::kEllipsisLiteral:
      return true;
    default: return false;
  }
}

/// True when the identifier holds at least one upper-case and no lower-case character (Unicode
/// properties): `MAX_SIZE`, `X1`, `RED`; not `Foo`, `_`, `value`.
bool is_constant_case(std::string_view identifier) {
  bool upper = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(identifier.data());
  const auto length = static_cast<int32_t>(identifier.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') return false;
      upper = upper || (c >= 'A' && c <= 'Z');
    } else if (u_hasBinaryProperty(c, UCHAR_LOWERCASE) != 0) {
      return false;
    } else {
      upper = upper || u_hasBinaryProperty(c, UCHAR_UPPERCASE) != 0;
    }
  }
  return upper;
}

/// The operator that keeps the comparison's meaning once its operands change places; none for
/// the identity and membership tests.
std::optional<CmpOperator> mirror(CmpOperator op) {
  switch (op) {
    case CmpOperator::kEq: return CmpOperator::kEq;
    case CmpOperator::kNotEq: return CmpOperator::kNotEq;
    case CmpOperator::kLt: return CmpOperator::kGt;
    case CmpOperator::kLtE: return CmpOperator::kGtE;
    case CmpOperator::kGt: return CmpOperator::kLt;
    case CmpOperator::kGtE: return CmpOperator::kLtE;
    default: return std::nullopt;
  }
}

/// The token that spells the operator as written (its first token for `is not` / `not in`).
TokenKind written_token(CmpOperator op) {
  static constexpr std::array<TokenKind, 10> kTokens = {
      TokenKind::kEqEqual, TokenKind::kNotEqual, TokenKind::kLess, TokenKind::kLessEqual, TokenKind::kGreater,
      TokenKind::kGreaterEqual, TokenKind::kIs, TokenKind::kIs, TokenKind::kIn, TokenKind::kIn};
  return kTokens[static_cast<size_t>(op)];
}

/// A literal, or a tuple display whose elements are all constants at any depth (`()` included).
bool is_constant(const Expr& expr) {
  if (is_literal(expr)) return true;
  if (expr.kind != ExprKind::kTuple) return false;
  const auto& elts = expr.as<syntax::ExprTuple>().elts;
  return std::all_of(elts.begin(), elts.end(), [](const Expr* e) { return is_constant(*e); });
}

/// Whether `other`, compared with `None` by equality, may be tested by identity instead. A
/// string, bytes or number literal and a constant tuple are left alone (identity with a literal
/// is a compile-time warning).
bool identity_allowed(const Expr& other) {
  switch (other.kind) {
    case ExprKind::kBooleanLiteral: case ExprKind::kNoneLiteral: case ExprKind::kEllipsisLiteral: return true;
    case ExprKind::kStringLiteral: case ExprKind::kBytesLiteral: case ExprKind::kNumberLiteral: return false;
    case ExprKind::kTuple: return !is_constant(other);
    default: return true;
  }
}

/// True for an operand that may move to the right of a comparison: a literal, a signed number
/// literal, or a tuple or list display made only of such. Evaluating it reads nothing, runs
/// nothing and cannot fail, so it may be evaluated after the other operand; and its type's
/// comparison methods answer `NotImplemented` for any other type, so Python asks the other
/// operand's reflected method first either way (`3 < x` calls `x.__gt__(3)`, as `x > 3` does).
/// A constant-case name is no such operand: it may hold any object (`A > x` calls `A.__gt__`,
/// `x < A` calls `x.__lt__`).
bool is_literal_operand(const Expr& expr) {
  if (is_literal(expr)) return true;
  switch (expr.kind) {
    case ExprKind::kTuple: case ExprKind::kList: {
      const auto& elts = expr.kind == ExprKind::kTuple ? expr.as<syntax::ExprTuple>().elts
                                                       : expr.as<syntax::ExprList>().elts;
      return std::all_of(elts.begin(), elts.end(), [](const Expr* e) { return is_literal_operand(*e); });
    }
    case ExprKind::kUnaryOp: {
      const auto& unary = expr.as<syntax::ExprUnaryOp>();
      return (unary.op == syntax::UnaryOperator::kUSub || unary.op == syntax::UnaryOperator::kUAdd) &&
             unary.operand->kind == ExprKind::kNumberLiteral;
    }
    default: return false;
  }
}

bool is_word_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

/// One of the comprehension's `if` clauses is `expr`.
template <class Comp>
bool is_comprehension_condition(const Expr& expr, const Expr& parent) {
  for (const syntax::Comprehension& generator : parent.as<Comp>().generators) {
    for (const Expr* condition : generator.ifs) {
      if (condition == &expr) return true;
    }
  }
  return false;
}

/// Whether `parent` tests `expr` for its truth directly: the test of `if` / `elif` / `while`, of
/// a conditional expression or of an `assert`, or a comprehension's `if` clause.
bool tests_truth_of(const Expr& expr, const NodeRef& parent) {
  if (parent.is(syntax::StmtKind::kIf)) {
    const auto& stmt = parent.stmt().as<syntax::StmtIf>();
    if (stmt.test == &expr) return true;
    return std::any_of(stmt.elif_else_clauses.begin(), stmt.elif_else_clauses.end(),
                       [&](const syntax::ElifElseClause& clause) { return clause.test == &expr; });
  }
  if (parent.is(syntax::StmtKind::kWhile)) return parent.stmt().as<syntax::StmtWhile>().test == &expr;
  if (parent.is(syntax::StmtKind::kAssert)) return parent.stmt().as<syntax::StmtAssert>().test == &expr;
  if (!parent.is_expr()) return false;
  const Expr& node = parent.expr();
  switch (node.kind) {
    case ExprKind::kIf: return node.as<syntax::ExprIf>().test == &expr;
    case ExprKind::kListComp: return is_comprehension_condition<syntax::ExprListComp>(expr, node);
    case ExprKind::kSetComp: return is_comprehension_condition<syntax::ExprSetComp>(expr, node);
    case ExprKind::kDictComp: return is_comprehension_condition<syntax::ExprDictComp>(expr, node);
    case ExprKind::kGenerator: return is_comprehension_condition<syntax::ExprGenerator>(expr, node);
    default: return false;
  }
}

/// Whether the value of `expr` (whose ancestors are `ancestors`, its parent last) is only ever
/// tested for its truth. Through `and` / `or` and `not` the question passes to the enclosing
/// expression: their operands are tested for truth only when they are themselves.
///
/// This gates `== None` -> `is None`: the two agree as truth values for any `__eq__` that follows
/// the ordinary convention, but an overloaded `==` may return something else entirely (an
/// element-wise array), so `y = a == None` and `f(a == None)` keep their `==`.
bool in_truth_position(const Expr& expr, std::span<const NodeRef> ancestors) {
  const Expr* node = &expr;
  for (size_t i = ancestors.size(); i-- > 0;) {
    const NodeRef& parent = ancestors[i];
    const bool passes = parent.is(ExprKind::kBoolOp) ||
                        (parent.is(ExprKind::kUnaryOp) &&
                         parent.expr().as<syntax::ExprUnaryOp>().op == syntax::UnaryOperator::kNot);
    if (!passes) return tests_truth_of(*node, parent);
    node = &parent.expr();
  }
  return false;
}

/// `replacement` for the text of `range`, with a space put on either side where it would
/// otherwise run into a neighbouring word (`x==None` becomes `x is None`, not `xisNone`).
std::string separated(std::string_view text, TextRange range, std::string replacement) {
  replacement = primitives::edit::separate_from_preceding_word(text, range.start, std::move(replacement));
  if (!replacement.empty() && range.end < text.size() && is_word_byte(replacement.back()) &&
      is_word_byte(text[range.end])) {
    replacement += ' ';
  }
  return replacement;
}

/// The first token of the written operator's kind in [from, to).
std::optional<TextRange> operator_token(std::span<const syntax::Token> tokens, CmpOperator written,
                                        uint32_t from, uint32_t to) {
  const TokenKind kind = written_token(written);
  for (size_t i = syntax::first_token_at(tokens, from); i < tokens.size() && tokens[i].range.start < to;
       ++i) {
    if (tokens[i].range.start >= from && tokens[i].kind == kind) return tokens[i].range;
  }
  return std::nullopt;
}

/// One rewritten comparison before its edits are assembled.
struct Planned {
  TextRange comparison;             // the comparison's own range
  std::optional<TextRange> not_cut;  // the `not` to delete
  TextRange left;                   // the operands, widened to their parentheses
  TextRange right;
  bool swapped = false;
  std::optional<Edit> operator_edit;
  std::vector<Edit> edits;  // assembled
  bool absorbed = false;    // carried inside an enclosing comparison's fix
};

/// False when no comparison operator stands in the statement's range (its decorators and
/// suites included): no comparison node lies in it.
bool may_compare(const source::SourceContext& context, const syntax::Stmt& stmt) {
  return source::token_summary(context).any(source::TokenMark::kComparison, stmt.range.start, stmt.range.end);
}

class ComparisonVisitor {
 public:
  ComparisonVisitor(const source::SourceContext& context, const NormalizeComparisonsSettings& settings)
      : context_(context), settings_(settings) {}

  /// A statement without a comparison operator among its tokens holds no comparison.
  bool enter_stmt(const syntax::Stmt& stmt) const { return may_compare(context_, stmt); }

  bool visit_expr(const Expr& expr, std::span<const NodeRef> ancestors) {
    if (expr.kind == ExprKind::kFString || expr.kind == ExprKind::kTString) return false;
    if (expr.kind == ExprKind::kCompare) comparison_visit_expr(expr.as<syntax::ExprCompare>(), ancestors);
    return true;
  }

  /// The fixes in source order of their comparisons.
  std::vector<Fix> take_fixes() {
    assemble();
    std::vector<Fix> fixes;
    for (Planned& plan : planned_) {
      if (!plan.absorbed) fixes.push_back(Fix{std::move(plan.edits)});
    }
    return fixes;
  }

 private:
  void comparison_visit_expr(const syntax::ExprCompare& compare, std::span<const NodeRef> ancestors) {
    const NodeRef& parent = ancestors.back();
    if (compare.ops.size() != 1 || compare.comparators.size() != 1) return;
    const Expr* left = compare.left;
    const Expr* right = compare.comparators[0];
    const CmpOperator written = compare.ops[0];
    CmpOperator op = written;

    const syntax::ExprUnaryOp* negated = nullptr;
    if (parent.is(ExprKind::kUnaryOp)) {
      const auto& unary = parent.expr().as<syntax::ExprUnaryOp>();
      if (unary.op == syntax::UnaryOperator::kNot) negated = &unary;
    }

    std::string_view text = context_.text();
    std::span<const TextRange> comments = context_.comment_ranges();

    bool swapped = false;
    if (settings_.operand_order && mirror(op) && is_literal_operand(*left) && constness_rank(*right) < 2 &&
        source::comments_in(comments, compare.range.start, compare.range.end).empty()) {
      op = *mirror(op);
      swapped = true;
    }
    // `== None` is never rewritten to `is None` here: `==` runs the operand's `__eq__`, which a
    // class may define to answer otherwise. The lint reports it with an unsafe fix instead.

    std::optional<TextRange> not_cut;
    if (settings_.negation && negated != nullptr && (op == CmpOperator::kIs || op == CmpOperator::kIn)) {
      uint32_t start =
          source::parenthesized_range(context_, compare, source::ParenParent::of(*negated)).start;
      // A comment between `not` and the comparison would go with the deleted text.
      if (source::comments_in(comments, negated->range.start, start).empty()) {
        op = op == CmpOperator::kIs ? CmpOperator::kIsNot : CmpOperator::kNotIn;
        not_cut = TextRange{negated->range.start, start};
      }
    }

    if (!swapped && op == written) return;

    const source::ParenParent within = source::ParenParent::of(compare);
    TextRange left_range = source::parenthesized_range(context_, *left, within);
    TextRange right_range = source::parenthesized_range(context_, *right, within);

    std::optional<Edit> operator_edit;
    if (op != written) {
      std::optional<TextRange> token =
          operator_token(context_.tokens(), written, left_range.end, right_range.start);
      if (!token) return;
      operator_edit =
          Edit::replacement(*token, separated(text, *token, std::string(syntax::operator_text(op))));
    }
    planned_.push_back(Planned{.comparison = compare.range,
                               .not_cut = not_cut,
                               .left = left_range,
                               .right = right_range,
                               .swapped = swapped,
                               .operator_edit = std::move(operator_edit)});
  }

  /// Builds each plan's edits, innermost first: a comparison nested in an operand that moves is
  /// applied to the moved text and its own fix is absorbed, so the rule's edits never overlap.
  void assemble() {
    std::string_view text = context_.text();
    for (size_t i = planned_.size(); i-- > 0;) {
      Planned& plan = planned_[i];
      if (plan.not_cut) plan.edits.push_back(Edit::deletion(*plan.not_cut));
      if (plan.swapped) {
        std::vector<Edit> inner;
        for (size_t j = i + 1; j < planned_.size() && planned_[j].comparison.start < plan.right.end; ++j) {
          Planned& nested = planned_[j];
          if (nested.absorbed || nested.edits.empty()) continue;
          if (nested.edits.front().range.start < plan.left.start ||
              nested.edits.back().range.end > plan.right.end) {
            continue;
          }
          nested.absorbed = true;
          for (Edit& edit : nested.edits) inner.push_back(std::move(edit));
        }
        std::stable_sort(inner.begin(), inner.end(),
                         [](const Edit& a, const Edit& b) { return a.range.start < b.range.start; });
        std::string left_text =
            primitives::edit::apply_edits_to_span(text, plan.left.start, plan.left.end, inner).into_string();
        std::string right_text =
            primitives::edit::apply_edits_to_span(text, plan.right.start, plan.right.end, inner)
                .into_string();
        plan.edits.push_back(Edit::replacement(plan.left, separated(text, plan.left, std::move(right_text))));
        plan.edits.push_back(
            Edit::replacement(plan.right, separated(text, plan.right, std::move(left_text))));
      }
      if (plan.operator_edit) plan.edits.push_back(std::move(*plan.operator_edit));
    }
  }

  const source::SourceContext& context_;
  const NormalizeComparisonsSettings& settings_;
  std::vector<Planned> planned_;
};

/// The lint's walk over every expression; f-string replacement fields are not entered.
class ComparisonFindings {
 public:
  explicit ComparisonFindings(const source::SourceContext& context) : context_(context) {}

  bool enter_stmt(const syntax::Stmt& stmt) const { return may_compare(context_, stmt); }

  bool visit_expr(const Expr& expr, std::span<const NodeRef> ancestors) {
    if (expr.kind == ExprKind::kFString || expr.kind == ExprKind::kTString) return false;
    if (expr.kind == ExprKind::kCompare) {
      const auto& compare = expr.as<syntax::ExprCompare>();
      boolean_comparison_visit_expr(compare);
      none_comparison_visit_expr(compare, ancestors);
    }
    return true;
  }

  std::vector<diagnostics::Diagnostic> findings;

 private:
  void boolean_comparison_visit_expr(const syntax::ExprCompare& compare) {
    if (compare.ops.size() != 1 || compare.comparators.size() != 1) return;
    if (compare.ops[0] != CmpOperator::kEq && compare.ops[0] != CmpOperator::kNotEq) return;
    const Expr* literal = compare.left->kind == ExprKind::kBooleanLiteral ? compare.left
                          : compare.comparators[0]->kind == ExprKind::kBooleanLiteral ? compare.comparators[0]
                                                                                      : nullptr;
    if (literal == nullptr) return;
    std::string message = "Comparison against the `";
    message += literal->as<syntax::ExprBooleanLiteral>().value ? "True" : "False";
    message += "` literal. Test the operand directly, or compare with `is` to check identity";
    findings.push_back(diagnostics::Diagnostic{.message = std::move(message),
                                               .fix = std::nullopt,
                                               .rule = RuleId::kNormalizeComparisons,
                                               .range = literal->range,
                                               .severity = diagnostics::Severity::kLint});
  }

  /// An equality test against `None` whose value is only tested for truth: reported with the
  /// identity test as its fix, marked unsafe, since `==` runs the operand's `__eq__` (an ORM
  /// column builds `IS NULL` from it, a sentinel may answer True) and `is` runs nothing.
  void none_comparison_visit_expr(const syntax::ExprCompare& compare, std::span<const NodeRef> ancestors) {
    if (compare.ops.size() != 1 || compare.comparators.size() != 1) return;
    const CmpOperator op = compare.ops[0];
    if (op != CmpOperator::kEq && op != CmpOperator::kNotEq) return;
    const Expr* left = compare.left;
    const Expr* right = compare.comparators[0];
    const Expr* other = left->kind == ExprKind::kNoneLiteral    ? right
                        : right->kind == ExprKind::kNoneLiteral ? left
                                                                : nullptr;
    if (other == nullptr || !identity_allowed(*other) || !in_truth_position(compare, ancestors)) return;
    const source::ParenParent within = source::ParenParent::of(compare);
    const uint32_t from = source::parenthesized_range(context_, *left, within).end;
    const uint32_t to = source::parenthesized_range(context_, *right, within).start;
    std::optional<TextRange> token = operator_token(context_.tokens(), op, from, to);
    if (!token) return;
    const bool equal = op == CmpOperator::kEq;
    const CmpOperator identity = equal ? CmpOperator::kIs : CmpOperator::kIsNot;
    diagnostics::DiagnosticFix fix{
        .edits = {Edit::replacement(
            *token, separated(context_.text(), *token, std::string(syntax::operator_text(identity))))},
        .applicability = diagnostics::Applicability::kUnsafe};
    std::string message =
        equal ? "Comparison against `None` with `==`. Compare with `is` to check identity; "
                "`==` runs the operand's `__eq__`"
              : "Comparison against `None` with `!=`. Compare with `is not` to check identity; "
                "`!=` runs the operand's `__ne__`";
    findings.push_back(diagnostics::Diagnostic{.message = std::move(message),
                                               .fix = std::move(fix),
                                               .rule = RuleId::kNormalizeComparisons,
                                               .range = compare.range,
                                               .severity = diagnostics::Severity::kLint});
  }

  const source::SourceContext& context_;
};

}  // namespace

uint8_t constness_rank(const Expr& expr) {
  if (is_literal(expr)) return 2;
  auto min_over = [](const syntax::List<Expr*>& elts) {
    uint8_t rank = 2;
    for (const Expr* e : elts) rank = std::min(rank, constness_rank(*e));
    return rank;
  };
  switch (expr.kind) {
    case ExprKind::kName: return is_constant_case(expr.as<syntax::ExprName>().id.view()) ? 1 : 0;
    case ExprKind::kAttribute: return is_constant_case(expr.as<syntax::ExprAttribute>().attr.view()) ? 1 : 0;
    case ExprKind::kBinOp: {
      const auto& binary = expr.as<syntax::ExprBinOp>();
      return std::min(constness_rank(*binary.left), constness_rank(*binary.right));
    }
    case ExprKind::kUnaryOp: {
      const auto& unary = expr.as<syntax::ExprUnaryOp>();
      return unary.op == syntax::UnaryOperator::kNot ? 0 : constness_rank(*unary.operand);
    }
    case ExprKind::kList: return min_over(expr.as<syntax::ExprList>().elts);
    case ExprKind::kTuple: return min_over(expr.as<syntax::ExprTuple>().elts);
    case ExprKind::kDict: {
      uint8_t rank = 2;
      for (const syntax::DictItem& item : expr.as<syntax::ExprDict>().items) {
        if (item.key != nullptr) rank = std::min(rank, constness_rank(*item.key));
        rank = std::min(rank, constness_rank(*item.value));
      }
      return rank;
    }
    default: return 0;
  }
}

std::vector<diagnostics::Fix> NormalizeComparisons::rewrite(const source::SourceContext& source) const {
  const NormalizeComparisonsSettings& s = settings();
  if (!s.identity && !s.negation && !s.operand_order) return {};
  ComparisonVisitor visitor(source, s);
  primitives::walk::walk_module(source.module(), visitor);
  return visitor.take_fixes();
}

std::vector<diagnostics::Diagnostic> NormalizeComparisons::lint(const source::SourceContext& source) const {
  if (!settings().identity) return {};
  ComparisonFindings visitor(source);
  primitives::walk::walk_module(source.module(), visitor);
  return std::move(visitor.findings);
}

}  // namespace velin::rules::normalize_comparisons

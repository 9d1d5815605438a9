#include "rule_primitives/equal_targets/equal_targets.h"

#include <algorithm>
#include <optional>
#include <span>

#include "primitives/walk/merge.h"
#include "rule_primitives/aligner/collectors.h"
#include "rule_primitives/aligner/statement_runs.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/lines.h"
#include "source/sorted_offsets.h"
#include "syntax/suites.h"
#include "syntax/visitor.h"

namespace velin::primitives::equal_targets {
namespace {

using syntax::TokenKind;

bool is_augmented_operator(TokenKind k) {
  switch (k) {
    case TokenKind::kPlusEqual:
    case TokenKind::kMinusEqual:
    case TokenKind::kStarEqual:
    case TokenKind::kAtEqual:
    case TokenKind::kSlashEqual:
    case TokenKind::kPercentEqual:
    case TokenKind::kAmperEqual:
    case TokenKind::kVbarEqual:
    case TokenKind::kCircumflexEqual:
    case TokenKind::kLeftShiftEqual:
    case TokenKind::kRightShiftEqual:
    case TokenKind::kDoubleStarEqual:
    case TokenKind::kDoubleSlashEqual:
      return true;
    default:
      return false;
  }
}

size_t width_of(const source::SourceContext& ctx, uint32_t start, uint32_t end) {
  return source::display_width(ctx, start, end);
}

bool spans_lines(std::string_view text, TextRange range) {
  return aligner::holds_line_break(range.slice(text));
}

/// Whether [start, end) may hold bracket padding: a blank inside it next to a bracket, which
/// stands inside it or just outside either end (a gap of the span may open right after the
/// bracket before `start` or close right before the bracket at `end`). Most targets are names,
/// or tuples of names, that hold no bracket: the token walk of the padding is spared them.
bool may_hold_bracket_padding(std::string_view text, uint32_t start, uint32_t end) {
  bool blank = false;
  for (uint32_t i = start; i < end && !blank; ++i)
    blank = source::is_line_whitespace(text[i]);
  if (!blank) return false;
  const uint32_t last = std::min<uint32_t>(end + 1, static_cast<uint32_t>(text.size()));
  for (uint32_t i = start > 0 ? start - 1 : 0; i < last; ++i) {
    switch (text[i]) {
      case '(':
      case ')':
      case '[':
      case ']':
      case '{':
      case '}': return true;
      default: break;
    }
  }
  return false;
}

/// `code_width` less the bracket padding of [start, end), never below zero.
size_t compact(const source::SourceContext& ctx, const Stranding& stranding, size_t code_width,
               uint32_t start, uint32_t end) {
  if (!stranding.enabled || !may_hold_bracket_padding(ctx.text(), start, end)) return code_width;
  size_t padding = stranding.inner_padding_width(ctx, start, end);
  return code_width - std::min(padding, code_width);
}

/// The member of an augmented assignment, anchored at its operator.
std::optional<AlignMember> augmented_member(const source::SourceContext& ctx, const syntax::StmtAugAssign& s,
                                            const Stranding& stranding) {
  auto parent = source::ParenParent::of(s);
  TextRange target = source::parenthesized_range(ctx, *s.target, parent);
  TextRange value = source::parenthesized_range(ctx, *s.value, parent);
  const syntax::Token* op = aligner::first_token_within(
      ctx, target.end, value.start, [](const syntax::Token& t) { return is_augmented_operator(t.kind); });
  std::string_view text = ctx.text();
  if (op == nullptr || aligner::holds_line_break(text.substr(target.start, op->range.start - target.start))) {
    return std::nullopt;
  }
  uint32_t line_start = source::line_start(text, op->range.start);
  size_t code_width = width_of(ctx, target.start, target.end) + op->range.length() - 1;
  AlignMember member{
      .indent_width = width_of(ctx, line_start, target.start),
      .gap = TextRange(target.end, op->range.start),
      .shift = 0,
      .compact_width = compact(ctx, stranding, code_width, target.start, target.end),
      .code_width = code_width,
      .line_start = line_start,
      .tail = TextRange(op->range.end, value.start),
  };
  aligner::check_member(text, member);
  return member;
}

/// Where the `=` of [from, to) stands when the text alone tells, sparing the token search: a
/// slice between tokens that holds only blanks, line continuations and a single "=" holds exactly
/// one token, a plain `=`. Nothing when the slice holds anything else, or when the "=" touches a
/// character it could join into a longer operator (a bound that splits a token); the token search
/// decides then.
std::optional<uint32_t> lone_equal_sign(std::string_view text, uint32_t from, uint32_t to) {
  // Most often " = ", whose "=" touches no other character.
  if (to - from == 3 && text[from] == ' ' && text[from + 1] == '=' && text[from + 2] == ' ') return from + 1;
  std::optional<uint32_t> at;
  for (uint32_t i = from; i < to; ++i) {
    char c = text[i];
    if (c == '=') {
      if (at) return std::nullopt;
      at = i;
    } else if (!source::is_line_whitespace(c) && c != '\\' && c != '\n' && c != '\r') {
      return std::nullopt;
    }
  }
  if (!at) return std::nullopt;
  constexpr std::string_view kJoins = "=<>!:+-*/%&|^@";
  if (*at == from && from > 0 && kJoins.find(text[from - 1]) != std::string_view::npos) return std::nullopt;
  if (*at + 1 == to && to < text.size() && text[to] == '=') return std::nullopt;
  return at;
}

/// True for a name, or an attribute chain over one written without parentheses (`self.x`):
/// a target that holds no bracket, so no bracket padding, when nothing encloses it.
bool bracket_free(const syntax::Expr& expr) {
  const syntax::Expr* e = &expr;
  while (e->kind == syntax::ExprKind::kAttribute) {
    const syntax::Expr& value = *e->as<syntax::ExprAttribute>().value;
    if (value.range.start != e->range.start) return false;
    e = &value;
  }
  return e->kind == syntax::ExprKind::kName;
}

/// `equals_target`; without `may_pad` the caller knows [start, end) holds no bracket padding.
std::optional<AlignMember> target_member(const source::SourceContext& ctx, uint32_t start, uint32_t end,
                                         uint32_t from, uint32_t to, const Stranding& stranding,
                                         bool may_pad) {
  std::string_view text = ctx.text();
  std::optional<uint32_t> equal = lone_equal_sign(text, from, to);
  if (!equal) {
    const syntax::Token* token = aligner::first_token_within(
        ctx, from, to, [](const syntax::Token& t) { return t.kind == TokenKind::kEqual; });
    if (token == nullptr) return std::nullopt;
    equal = token->range.start;
  }
  if (start > *equal || end > *equal) return std::nullopt;
  // The `=` shares the target's line when its line starts at or before the target.
  uint32_t line_start = source::line_start(text, *equal);
  if (line_start > start) return std::nullopt;
  size_t code_width = width_of(ctx, start, end);
  AlignMember member{
      .indent_width = width_of(ctx, line_start, start),
      .gap = TextRange(end, *equal),
      .shift = 0,
      .compact_width = may_pad ? compact(ctx, stranding, code_width, start, end) : code_width,
      .code_width = code_width,
      .line_start = line_start,
      .tail = std::nullopt,
  };
  aligner::check_member(text, member);
  return member;
}

/// `value_equals_member`, the target's padding told as to `target_member`.
std::optional<AlignMember> value_member(const source::SourceContext& ctx, const syntax::Stmt& statement,
                                        uint32_t line_pos, uint32_t lhs_end, const Stranding& stranding,
                                        bool may_pad) {
  const syntax::Expr* value = nullptr;
  switch (statement.kind) {
    case syntax::StmtKind::kTypeAlias:
      value = statement.as<syntax::StmtTypeAlias>().value;
      break;
    case syntax::StmtKind::kAssign:
      value = statement.as<syntax::StmtAssign>().value;
      break;
    case syntax::StmtKind::kAnnAssign:
      value = statement.as<syntax::StmtAnnAssign>().value;
      break;
    default:
      break;
  }
  if (value == nullptr) return std::nullopt;
  uint32_t value_start = source::parenthesized_range(ctx, *value, source::ParenParent::of(statement)).start;
  auto member = target_member(ctx, line_pos, lhs_end, lhs_end, value_start, stranding, may_pad);
  if (member) member->tail = TextRange(member->gap.end + 1, value_start);
  return member;
}

}  // namespace

std::optional<AlignMember> equals_target(const source::SourceContext& ctx, uint32_t start, uint32_t end,
                                         uint32_t from, uint32_t to, const Stranding& stranding) {
  return target_member(ctx, start, end, from, to, stranding, true);
}

std::optional<AlignMember> value_equals_member(const source::SourceContext& ctx,
                                               const syntax::Stmt& statement, uint32_t line_pos,
                                               uint32_t lhs_end, const Stranding& stranding) {
  return value_member(ctx, statement, line_pos, lhs_end, stranding, true);
}

std::optional<AlignMember> equals_member(const source::SourceContext& ctx, const syntax::Stmt& statement,
                                         const Stranding& stranding) {
  auto parent = source::ParenParent::of(statement);
  switch (statement.kind) {
    case syntax::StmtKind::kTypeAlias: {
      const auto& s = statement.as<syntax::StmtTypeAlias>();
      uint32_t lhs_end = s.type_params != nullptr ? s.type_params->range.end : s.name->range.end;
      return value_equals_member(ctx, statement, statement.range.start, lhs_end, stranding);
    }
    case syntax::StmtKind::kAssign: {
      const auto& s = statement.as<syntax::StmtAssign>();
      if (s.targets.size() != 1) return std::nullopt;
      // A target that starts its statement has no parenthesis of the statement before it.
      const syntax::Expr& target = *s.targets[0];
      if (target.range.start == statement.range.start) {
        // Nothing encloses such a target: a name or a plain attribute chain holds no padding.
        return value_member(ctx, statement, target.range.start, target.range.end, stranding,
                            !bracket_free(target));
      }
      TextRange lhs = source::parenthesized_range(ctx, target, parent);
      return value_equals_member(ctx, statement, lhs.start, lhs.end, stranding);
    }
    case syntax::StmtKind::kAnnAssign: {
      const auto& s = statement.as<syntax::StmtAnnAssign>();
      if (s.value == nullptr) return std::nullopt;
      TextRange annotation = source::parenthesized_range(ctx, *s.annotation, parent);
      uint32_t start = std::min(s.target->range.start, annotation.start);
      uint32_t end = std::max(s.target->range.end, annotation.end);
      return value_equals_member(ctx, statement, start, end, stranding);
    }
    case syntax::StmtKind::kAugAssign:
      return augmented_member(ctx, statement.as<syntax::StmtAugAssign>(), stranding);
    default:
      return std::nullopt;
  }
}

std::vector<Group> group_rows(const source::SourceContext& ctx, rules::RuleId rule,
                              const syntax::Arguments& arguments, const Stranding& stranding) {
  std::vector<Group> groups;
  std::string_view text = ctx.text();
  if (arguments.keywords.empty() || !spans_lines(text, arguments.range)) return groups;
  auto merged = walk::merge_in_source_order(arguments);
  auto start_of = [&](size_t i) {
    return merged[i].from_second ? merged[i].second->range.start : (*merged[i].first)->range.start;
  };
  // An argument starts on a shared line when a neighbour starts on the same line (arguments are
  // in source order, so the arguments of one line are neighbours).
  auto same_line = [&](size_t i, size_t j) {
    return !aligner::holds_line_break(text.substr(start_of(i), start_of(j) - start_of(i)));
  };
  auto parent = source::ParenParent::of(arguments);
  std::vector<aligner::GroupItem> items;
  items.reserve(merged.size());
  // `same_line(i, i + 1)` when a keyword at i asked it: the keyword after it asks it again.
  std::optional<bool> shares_next;
  for (size_t i = 0; i < merged.size(); ++i) {
    std::optional<bool> shares_previous = shares_next;
    shares_next.reset();
    if (!merged[i].from_second) {
      items.push_back({.range = (*merged[i].first)->range, .outcome = aligner::ItemOutcome::kNone});
      continue;
    }
    const syntax::Keyword& keyword = *merged[i].second;
    aligner::GroupItem item{.range = keyword.range, .outcome = aligner::ItemOutcome::kNone};
    if (i > 0 && !shares_previous) shares_previous = same_line(i - 1, i);
    bool shared_start = i > 0 && *shares_previous;
    if (!shared_start && i + 1 < merged.size()) {
      shares_next = same_line(i, i + 1);
      shared_start = *shares_next;
    }
    if (keyword.arg.present() && !shared_start) {
      uint32_t value_start = source::parenthesized_range(ctx, *keyword.value, parent).start;
      TextRange name = keyword.arg.range;
      if (auto member = equals_target(ctx, name.start, name.end, name.end, value_start, stranding)) {
        member->tail = TextRange(member->gap.end + 1, value_start);
        item.outcome = aligner::line_suppressed(ctx, member->line_start, rule)
                           ? aligner::ItemOutcome::kSkipped
                           : aligner::ItemOutcome::kMember;
        item.member = *member;
        item.ends_group = spans_lines(text, keyword.range);
      }
    }
    items.push_back(item);
  }
  aligner::group_items(ctx, items, groups);
  return groups;
}

std::vector<Group> group_equal_targets(const source::SourceContext& ctx, rules::RuleId rule,
                                       const syntax::Parameters& params, const Stranding& stranding) {
  // Most signatures have no annotated parameter with a default: no member, no groups.
  bool any_member = false;
  aligner::for_each_parameter(
      params, [&](const syntax::Parameter& parameter, const syntax::ParameterWithDefault* p) {
        any_member =
            any_member || (p != nullptr && parameter.annotation != nullptr && p->default_value != nullptr);
      });
  if (!any_member) return {};
  std::string_view text = ctx.text();
  std::vector<aligner::GroupItem> items;
  aligner::for_each_parameter(
      params, [&](const syntax::Parameter& parameter, const syntax::ParameterWithDefault* p) {
        TextRange range = p != nullptr ? p->range : parameter.range;
        aligner::GroupItem item{.range = range, .outcome = aligner::ItemOutcome::kNone};
        if (p != nullptr && parameter.annotation != nullptr && p->default_value != nullptr) {
          source::ParenParent parent{range, false};
          uint32_t annotation_end = source::parenthesized_range(ctx, *parameter.annotation, parent).end;
          uint32_t default_start = source::parenthesized_range(ctx, *p->default_value, parent).start;
          if (auto member = equals_target(ctx, parameter.name.range.start, annotation_end, annotation_end,
                                          default_start, stranding)) {
            member->tail = TextRange(member->gap.end + 1, default_start);
            item.outcome = aligner::ItemOutcome::kMember;
            item.member = *member;
            item.ends_group = spans_lines(text, range);
          }
        }
        items.push_back(item);
      });
  std::vector<Group> grouped;
  aligner::group_items(ctx, items, grouped);
  std::vector<Group> groups;
  groups.reserve(grouped.size());
  for (Group& group : grouped) {
    aligner::retain_unsuppressed(ctx, group, rule);
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace velin::primitives::equal_targets

namespace velin::primitives::equal_targets {
namespace {

class EqualsCollector : public syntax::SourceOrderVisitor<EqualsCollector> {
 public:
  EqualsCollector(const source::SourceContext& ctx, rules::RuleId rule, const Stranding& stranding)
      : ctx_(ctx), rule_(rule), stranding_(stranding) {}

  void visit_body(const syntax::List<syntax::Stmt*>& body) {
    aligner::cut_statement_runs(
        ctx_, rule_, body,
        [&](const syntax::Stmt& statement) -> std::optional<aligner::StatementRow> {
          // Only an assignment of some kind has a member: most statements are passed over here.
          switch (statement.kind) {
            case syntax::StmtKind::kTypeAlias:
            case syntax::StmtKind::kAssign:
            case syntax::StmtKind::kAnnAssign:
            case syntax::StmtKind::kAugAssign: break;
            default: return std::nullopt;
          }
          auto member = equals_member(ctx_, statement, stranding_);
          if (!member) return std::nullopt;
          return aligner::StatementRow{.member = *member};
        },
        [&](Group&& run) {
          runs.push_back({std::move(run), RunWriter::kAlignRun});
        });
    for (const syntax::Stmt* statement : body) visit_stmt(*statement);
  }

  void visit_stmt(const syntax::Stmt& statement) {
    if (!holds_call(statement)) return;
    if (statement.kind == syntax::StmtKind::kFunctionDef) {
      const auto& def = statement.as<syntax::StmtFunctionDef>();
      if (def.parameters != nullptr) {
        for (Group& group : group_equal_targets(ctx_, rule_, *def.parameters, stranding_)) {
          runs.push_back({std::move(group), RunWriter::kFlushAlignedRun});
        }
      }
    }
    // A compound statement without an "=" inside brackets holds no keyword argument at any
    // depth: its expressions are not walked, only the bodies it holds.
    bool skipping = skip_exprs_;
    if (!skipping && syntax::has_suites(statement.kind)) {
      skip_exprs_ = !source::holds_offset(bracketed_equals(), equals_cursor_, statement.range);
    }
    walk_stmt(statement);
    skip_exprs_ = skipping;
  }

  void visit_expr(const syntax::Expr& expr) {
    // An expression without an "=" inside brackets holds no call with a keyword argument.
    if (skip_exprs_ || !source::holds_offset(bracketed_equals(), equals_cursor_, expr.range)) return;
    if (expr.kind == syntax::ExprKind::kCall && interpolated_depth_ == 0) {
      for (Group& group : group_rows(ctx_, rule_, expr.as<syntax::ExprCall>().arguments, stranding_)) {
        runs.push_back({std::move(group), RunWriter::kAlignRun});
      }
    }
    aligner::walk_counting_interpolations(*this, expr, interpolated_depth_);
  }

  std::vector<EqualsRun> runs;

 private:
  // False for a statement without a suite that holds no "(", so no call, or no "=" inside
  // brackets, so no keyword argument: a walk into it finds nothing.
  bool holds_call(const syntax::Stmt& statement) {
    if (syntax::has_suites(statement.kind)) return true;
    if (!source::holds_offset(bracketed_equals(), equals_cursor_, statement.range)) return false;
    // Every "(" is followed by a token inside the statement: the table's entry for it.
    if (starts_ == nullptr) starts_ = &source::paren_starts(ctx_);
    return source::holds_offset(*starts_, cursor_, statement.range);
  }

  // Where the `=` inside brackets stand, ascending.
  std::span<const uint32_t> bracketed_equals() {
    if (!equals_loaded_) {
      equals_ = source::token_summary(ctx_).starts(source::TokenMark::kBracketedEqual);
      equals_loaded_ = true;
    }
    return equals_;
  }

  const source::SourceContext& ctx_;
  rules::RuleId rule_;
  const Stranding& stranding_;
  size_t interpolated_depth_ = 0;
  const std::vector<uint32_t>* starts_ = nullptr;
  size_t cursor_ = 0;
  std::span<const uint32_t> equals_;  // where the `=` inside brackets stand, read on first use
  bool equals_loaded_ = false;
  bool skip_exprs_ = false;  // inside a compound statement without an "=" inside brackets
  size_t equals_cursor_ = 0;
};

}  // namespace

std::vector<EqualsRun> collect_equals_members(const source::SourceContext& ctx, rules::RuleId rule,
                                              const syntax::List<syntax::Stmt*>& body,
                                              const Stranding& stranding) {
  EqualsCollector collector(ctx, rule, stranding);
  collector.visit_body(body);
  return std::move(collector.runs);
}

}  // namespace velin::primitives::equal_targets

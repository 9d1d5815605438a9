#include "rule_primitives/siblings/siblings.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/assemble.h"
#include "primitives/orderer/members.h"
#include "primitives/orderer/permute.h"
#include "primitives/orderer/runtime_keys.h"
#include "primitives/orderer/separated.h"
#include "primitives/walk/effects.h"
#include "rule_primitives/reorder_plan/reorder_plan.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "syntax/parenthesized_range.h"
#include "syntax/parser.h"
#include "syntax/suites.h"
#include "syntax/visitor.h"

namespace velin::primitives::siblings {

using namespace syntax;
using orderer::BlockOrder;

namespace {

/// Takes a sequence's replacement into the edit list: the edits inside it are part of its text.
void take_in(SiblingReorderer& reorderer, std::optional<edit::Edit> produced) {
  if (!produced) return;
  orderer::drop_edits_within(reorderer.edits, produced->range.start, produced->range.end);
  orderer::insert_by_start(reorderer.edits, std::move(*produced));
}

void reorder_sequence(SiblingReorderer& reorderer, std::span<const TextRange> ranges,
                      const BlockOrder& order) {
  take_in(reorderer, orderer::reorder_member_sequence(reorderer.source, ranges, order, reorderer.edits,
                                                      reorderer.code_width));
}

TextRange range_of(Expr* expr) { return expr->range; }
template <class T>
TextRange range_of(const T& member) {
  return member.range;
}

/// Sorts `members` with `sort` (a permutation step over a `BlockOrder`) and takes in the
/// sequence's replacement; nothing for fewer than two members.
template <class T, class Sort>
void reorder_sorted(SiblingReorderer& reorderer, std::span<const T> members, Sort&& sort) {
  if (members.size() < 2) return;
  BlockOrder order = orderer::identity_order(members.size());
  sort(order, members);
  std::vector<TextRange> ranges;
  ranges.reserve(members.size());
  for (const T& member : members) ranges.push_back(range_of(member));
  reorder_sequence(reorderer, ranges, order);
}

void reorder_dunder_list(SiblingReorderer& reorderer, const StmtAssign& assign) {
  if (!reorderer.sort_dunder_lists || assign.targets.size() != 1 || !assign.targets[0]->is<ExprName>())
    return;
  // `__slots__` keeps its order: it is the order of the instance's slots, which code reads back
  // (`zip(self.__slots__, args)` in a constructor, pickling, `repr`).
  if (assign.targets[0]->as<ExprName>().id.view() != "__all__") return;
  const Expr& value = *assign.value;
  if (!value.is<ExprList>() && !value.is<ExprTuple>()) return;
  if (orderer::keep_comment_on_node_lines(source::view_of(reorderer.source), value.range)) return;
  const List<Expr*>& elts = value.is<ExprList>() ? value.as<ExprList>().elts : value.as<ExprTuple>().elts;
  reorder_sorted(reorderer, std::span<Expr* const>(elts.items, elts.count), orderer::sort_string_members);
}

void reorder_set(SiblingReorderer& reorderer, const ExprSet& set) {
  if (set.elts.size() < 2) return;
  const std::string_view text = reorderer.source.text();
  std::vector<const Expr*> values;
  orderer::KeyMap keys;
  for (const Expr* element : set.elts) {
    values.push_back(element->is<ExprStarred>() ? nullptr : element);
    if (!reorder_plan::set_element_key(text, *element)) continue;
    const edit::SpanText edited =
        edit::apply_edits_to_span(text, element->range.start, element->range.end, reorderer.edits);
    keys.emplace(element->range.start, std::string(orderer::one_line_text(edited.text()).text()));
  }
  if (orderer::runtime_keys_collide(values)) return;  // equal elements: the first one is kept
  reorder_sorted(reorderer, std::span<Expr* const>(set.elts.items, set.elts.count),
                 [&](BlockOrder& order, std::span<Expr* const> elements) {
                   return orderer::sort_mapped_members(order, elements, keys);
                 });
}

/// True for a `dict(...)` call with a comment among its arguments: whether such a call is
/// rewritten as a display depends on where its comments stand, so moving them could make that
/// rewrite appear only on the next run.
bool commented_dict_call(const SiblingReorderer& reorderer, const ExprCall& call) {
  if (!call.func->is<ExprName>() || call.func->as<ExprName>().id.view() != "dict") return false;
  return reorderer.source.any_comment_overlaps(call.arguments.range.start, call.arguments.range.end);
}

/// True when two named keywords stand next to each other: the shortest run the sort reorders.
bool has_keyword_pair(const List<Keyword>& keywords) {
  for (uint32_t i = 1; i < keywords.size(); ++i) {
    if (keywords[i - 1].arg.present() && keywords[i].arg.present()) return true;
  }
  return false;
}

void reorder_keyword_runs(SiblingReorderer& reorderer, const ExprCall& call) {
  const Arguments& arguments = call.arguments;
  const List<Keyword>& keywords = arguments.keywords;
  if (!has_keyword_pair(keywords)) return;
  if (commented_dict_call(reorderer, call) || !reorder_plan::keywords_sortable(reorderer.source, call))
    return;
  uint32_t first = 0;
  for (uint32_t i = 0; i <= keywords.size(); ++i) {
    if (i < keywords.size() && keywords[i].arg.present()) continue;
    reorder_sorted(reorderer, std::span<const Keyword>(keywords.items + first, i - first),
                   orderer::sort_keywords);
    first = i + 1;
  }
}

/// The last notebook cell boundary at or before `offset` (0 outside notebooks).
uint32_t cell_start(std::span<const uint32_t> cells, uint32_t offset) {
  uint32_t start = 0;
  for (uint32_t boundary : cells) {
    if (boundary <= offset) start = boundary;
  }
  return start;
}

/// True when the last token before the dict's closing brace, trivia left out, is a comma.
bool comma_before_close(std::span<const Token> tokens, const ExprDict& dict) {
  auto it = std::partition_point(tokens.begin(), tokens.end(),
                                 [&](const Token& t) { return t.range.start < dict.range.end - 1; });
  while (it != tokens.begin()) {
    --it;
    switch (it->kind) {
      case TokenKind::kComment: case TokenKind::kNonLogicalNewline: case TokenKind::kNewline: continue;
      default: return it->kind == TokenKind::kComma;
    }
  }
  return false;
}

}  // namespace

std::optional<edit::Edit> sort_dict_entries(const ExprDict& dict, const source::SourceContext& context,
                                            std::span<const edit::Edit> pending, size_t code_width) {
  const std::string_view text = context.text();
  const source::SourceView view = source::view_of(context);
  const size_t n = dict.items.size();
  if (n < 2 || orderer::keep_comment_on_dict_lines(view, dict.range.start, dict.range.end))
    return std::nullopt;
  // Entry ranges, each value widened over the parentheses that wrap it inside the dict.
  std::vector<TextRange> entries;
  for (const DictItem& item : dict.items) {
    TextRange range = orderer::dict_item_range(text, item);
    if (auto widened = parenthesized_range(context.tokens(), item.value->range, dict.range.end - 1)) {
      range = TextRange(range.start, std::max(range.end, widened->end));
    }
    entries.push_back(range);
  }
  const TextRange hull(entries.front().start, entries.back().end);
  const bool spans_lines = source::holds_line_break(text, hull.start, hull.end);
  const uint32_t first_line = source::line_start(text, hull.start);
  const bool first_begins_line =
      text.substr(first_line, hull.start - first_line).find_first_not_of(" \t\f") == std::string_view::npos;
  if (spans_lines) {
    const std::span<const DictItem> items(dict.items.items, dict.items.count);
    if (orderer::items_share_a_line(text, items)) return std::nullopt;
    if (!first_begins_line && orderer::comment_within_items(view, items)) return std::nullopt;
  }
  const bool blocks = spans_lines && first_begins_line;

  auto keys = reorder_plan::dict_keys(text, dict);
  if (!keys) return std::nullopt;  // keys equal at run time: the last one wins, so nothing moves
  BlockOrder order = orderer::identity_order(n);
  orderer::sort_flagged_runs(order, *keys, reorder_plan::dict_runs(dict));

  std::vector<orderer::Block> spans;
  for (size_t i = 0; i < n; ++i) {
    if (!blocks) {
      spans.push_back({entries[i].start, entries[i].end});
      continue;
    }
    const uint32_t bound = std::max(i == 0 ? dict.range.start + 1 : entries[i - 1].end,
                                    cell_start(view.cells, entries[i].start));
    const uint32_t start =
        std::max(bound, source::line_start_with_comments(text, view.comments, entries[i].start, bound));
    const uint32_t end = i + 1 < n ? std::min(source::line_end(text, entries[i].end), entries[i + 1].start)
                                   : orderer::member_tail_end(text, entries[i].end);
    spans.push_back({start, end});
  }
  std::vector<edit::SpanText> texts;
  bool edited = false;
  for (const orderer::Block& span : spans) {
    texts.push_back(edit::apply_edits_to_span(text, span.start, span.end, pending));
    edited = edited || !texts.back().is_view();
  }
  if (!blocks && spans_lines && orderer::moved_member_spans_lines(text, order, entries)) return std::nullopt;

  std::string rendered;
  TextRange replaced = hull;
  if (blocks) {
    if (!orderer::gaps_hold_only_blanks(text, spans)) return std::nullopt;  // a lone comment would be lost
    std::vector<uint32_t> ends;
    for (const TextRange& entry : entries) ends.push_back(entry.end);
    const auto multi_line = [&](uint32_t m) {
      return (*keys)[m].has_value() && source::holds_line_break(text, entries[m].start, entries[m].end);
    };
    size_t multi_line_count = 0;
    for (uint32_t m = 0; m < n; ++m) multi_line_count += multi_line(m);
    std::vector<size_t> blank_slots;
    if (multi_line_count >= 2) {
      for (size_t k = 0; k + 1 < n; ++k) {
        if (multi_line(order[k]) || multi_line(order[k + 1])) blank_slots.push_back(k);
      }
    }
    rendered =
        orderer::render_separated_list(source::line_break_text(context.line_ending()), ends, spans, texts,
                                       order, blank_slots, comma_before_close(context.tokens(), dict));
    replaced = TextRange(spans.front().start, spans.back().end);
  } else {
    for (size_t k = 0; k < n; ++k) {
      rendered.append(texts[order[k]].text());
      if (k + 1 < n) rendered.append(text.substr(spans[k].end, spans[k + 1].start - spans[k].end));
    }
  }
  if (orderer::is_identity(order) && !edited && rendered == text.substr(replaced.start, replaced.length())) {
    return std::nullopt;
  }
  if (!blocks && spans_lines &&
      !orderer::fits_widest_line(text, replaced.start, replaced.end, rendered, code_width)) {
    return std::nullopt;
  }
  std::string candidate(text.substr(dict.range.start, replaced.start - dict.range.start));
  candidate += rendered;
  candidate.append(text.substr(replaced.end, dict.range.end - replaced.end));
  if (!parse_expression(candidate)) return std::nullopt;
  return edit::Edit::replacement(replaced, std::move(rendered));
}

namespace {

class Walk : public SourceOrderVisitor<Walk> {
 public:
  explicit Walk(SiblingReorderer& reorderer) : reorderer_(reorderer) {}

  void visit_stmt(const Stmt& stmt) {
    if (mark_free_) {
      // Inside a compound statement that holds nothing the expression walk reorders: only the
      // statements' own lists can move.
      visit_suites(stmt);
    } else if (may_reorder_inside(stmt)) {
      walk_stmt(stmt);
    } else if (has_suites(stmt.kind)) {
      mark_free_ = true;
      visit_suites(stmt);
      mark_free_ = false;
    }
    switch (stmt.kind) {
      case StmtKind::kFunctionDef: {
        const auto& def = stmt.as<StmtFunctionDef>();
        if (def.parameters != nullptr && sorts_keyword_only_parameters(reorderer_.source))
          reorder_keyword_only_parameters(reorderer_, def.parameters->kwonlyargs);
        break;
      }
      // `del` keeps its order: the names go one by one, so a name that is not bound stops the
      // statement with the names before it gone, and the objects they held are finalized in turn.
      case StmtKind::kAssign: reorder_dunder_list(reorderer_, stmt.as<StmtAssign>()); break;
      case StmtKind::kImport: reorder_import_names(reorderer_, stmt, stmt.as<StmtImport>().names); break;
      case StmtKind::kImportFrom:
        reorder_import_names(reorderer_, stmt, stmt.as<StmtImportFrom>().names);
        break;
      case StmtKind::kGlobal: reorder_global_names(reorderer_, stmt.as<StmtGlobal>().names); break;
      case StmtKind::kNonlocal: reorder_global_names(reorderer_, stmt.as<StmtNonlocal>().names); break;
      default: break;
    }
  }

  // The work on one node stays out of the descent's frame: a long chain recurses once per link.
  void visit_expr(const Expr& expr) {
    note_lookup(expr);
    walk_expr(expr);
    reorder_children(expr);
  }

 private:
  [[gnu::noinline]] void reorder_children(const Expr& expr) {
    switch (expr.kind) {
      case ExprKind::kLambda: {
        const Parameters* parameters = expr.as<ExprLambda>().parameters;
        if (parameters != nullptr && sorts_keyword_only_parameters(reorderer_.source))
          reorder_keyword_only_parameters(reorderer_, parameters->kwonlyargs);
        break;
      }
      case ExprKind::kSet:
        if (membership_sets_.contains(&expr.as<ExprSet>())) reorder_set(reorderer_, expr.as<ExprSet>());
        break;
      case ExprKind::kDict: {
        const auto& dict = expr.as<ExprDict>();
        const auto parent = lookups_.find(&dict);
        if (reorderer_.sort_dict_keys && parent != lookups_.end() &&
            reorder_plan::dict_order_free(reorderer_.source, dict, parent->second)) {
          take_in(reorderer_,
                  sort_dict_entries(dict, reorderer_.source, reorderer_.edits, reorderer_.code_width));
        }
        break;
      }
      case ExprKind::kCall: reorder_keyword_runs(reorderer_, expr.as<ExprCall>()); break;
      default: break;
    }
  }

  /// Remembers a dict display that `expr` looks up in place (`{...}[k]`, `{...}.get`,
  /// `k in {...}`), and a set display whose membership it tests (`k in {...}`), its children being
  /// walked next: only such a display's order cannot be observed.
  [[gnu::noinline]] void note_lookup(const Expr& expr) {
    const Expr* child = nullptr;
    if (expr.is<ExprSubscript>()) child = expr.as<ExprSubscript>().value;
    if (expr.is<ExprAttribute>()) child = expr.as<ExprAttribute>().value;
    if (expr.is<ExprCompare>() && expr.as<ExprCompare>().comparators.size() == 1) {
      child = expr.as<ExprCompare>().comparators[0];
    }
    if (child != nullptr && child->is<ExprSet>() &&
        reorder_plan::tests_membership(expr, child->as<ExprSet>()))
      membership_sets_.insert(&child->as<ExprSet>());
    if (child == nullptr || !child->is<ExprDict>()) return;
    if (reorder_plan::looks_up_in_place(expr, child->as<ExprDict>()))
      lookups_.emplace(&child->as<ExprDict>(), &expr);
  }

  /// Visits the statements of the suites of `stmt` (none for a simple statement), not its
  /// expressions.
  void visit_suites(const Stmt& stmt) {
    switch (stmt.kind) {
      case StmtKind::kFunctionDef: visit_body(stmt.as<StmtFunctionDef>().body); break;
      case StmtKind::kClassDef: visit_body(stmt.as<StmtClassDef>().body); break;
      case StmtKind::kFor:
        visit_body(stmt.as<StmtFor>().body);
        visit_body(stmt.as<StmtFor>().orelse);
        break;
      case StmtKind::kWhile:
        visit_body(stmt.as<StmtWhile>().body);
        visit_body(stmt.as<StmtWhile>().orelse);
        break;
      case StmtKind::kIf:
        visit_body(stmt.as<StmtIf>().body);
        for (const ElifElseClause& clause : stmt.as<StmtIf>().elif_else_clauses)
          visit_body(clause.body);
        break;
      case StmtKind::kWith: visit_body(stmt.as<StmtWith>().body); break;
      case StmtKind::kMatch:
        for (const MatchCase& match_case : stmt.as<StmtMatch>().cases)
          visit_body(match_case.body);
        break;
      case StmtKind::kTry: {
        const auto& s = stmt.as<StmtTry>();
        visit_body(s.body);
        for (const ExceptHandler& handler : s.handlers)
          visit_body(handler.body);
        visit_body(s.orelse);
        visit_body(s.finalbody);
        break;
      }
      default: break;
    }
  }

  /// False for a statement whose expressions, and those of every statement nested in it, hold
  /// nothing the walk reorders: no "{" (a dict or set display), no `lambda` (keyword-only
  /// parameters) and fewer than two "=" inside brackets (a call's run of keywords). A compound
  /// statement's range holds its decorators and its suites, so one look answers for all of them.
  bool may_reorder_inside(const Stmt& stmt) const {
    const source::TokenSummary& marks = source::token_summary(reorderer_.source);
    const uint32_t start = stmt.range.start;
    const uint32_t end = stmt.range.end;
    return marks.any(source::TokenMark::kOpenBrace, start, end) ||
           marks.any(source::TokenMark::kLambda, start, end) ||
           marks.count(source::TokenMark::kBracketedEqual, start, end) >= 2;
  }

  SiblingReorderer& reorderer_;
  /// Set while visiting the statements inside a compound statement `may_reorder_inside` turned
  /// down: they hold nothing for the expression walk either.
  bool mark_free_ = false;
  std::unordered_map<const ExprDict*, const Expr*> lookups_;
  std::unordered_set<const ExprSet*> membership_sets_;
};

}  // namespace

void reorder_blocks(SiblingReorderer& reorderer, const List<Stmt*>& statements) {
  Walk(reorderer).visit_body(statements);
}

void reorder_members(SiblingReorderer& reorderer, const Expr& expr) { Walk(reorderer).visit_expr(expr); }

void reorder_in_parameters(SiblingReorderer& reorderer, const Parameters& parameters) {
  Walk walk(reorderer);
  const auto defaults = [&](const List<ParameterWithDefault>& list) {
    for (const ParameterWithDefault& p : list) {
      if (p.default_value != nullptr) walk.visit_expr(*p.default_value);
    }
  };
  const auto annotations = [&](const List<ParameterWithDefault>& list) {
    for (const ParameterWithDefault& p : list) {
      if (p.parameter.annotation != nullptr) walk.visit_expr(*p.parameter.annotation);
    }
  };
  defaults(parameters.posonlyargs);
  defaults(parameters.args);
  defaults(parameters.kwonlyargs);
  annotations(parameters.posonlyargs);
  annotations(parameters.args);
  if (parameters.vararg != nullptr && parameters.vararg->annotation != nullptr)
    walk.visit_expr(*parameters.vararg->annotation);
  annotations(parameters.kwonlyargs);
  if (parameters.kwarg != nullptr && parameters.kwarg->annotation != nullptr)
    walk.visit_expr(*parameters.kwarg->annotation);
}

void reorder_in_interpolation(SiblingReorderer& reorderer, const InterpolatedElement& element) {
  Walk(reorderer).visit_fstring_element(element);
}

bool sorts_keyword_only_parameters(const source::SourceContext& source) {
  return source.source_kind() == source::SourceKind::kStub;
}

void reorder_keyword_only_parameters(SiblingReorderer& reorderer, const List<ParameterWithDefault>& kwonly) {
  reorder_sorted(reorderer, std::span<const ParameterWithDefault>(kwonly.items, kwonly.count),
                 orderer::sort_parameters);
}

void reorder_import_names(SiblingReorderer& reorderer, const Stmt& statement, const List<Alias>& names) {
  if (names.size() < 2) return;
  if (!reorderer.isort_regions) reorderer.isort_regions = imports::isort_regions(reorderer.source);
  if (imports::import_names_kept(reorderer.source, *reorderer.isort_regions, statement,
                                 reorderer.first_party))
    return;
  reorder_sorted(reorderer, std::span<const Alias>(names.items, names.count), orderer::sort_import_aliases);
}

void reorder_global_names(SiblingReorderer& reorderer, const List<Identifier>& names) {
  reorder_sorted(reorderer, std::span<const Identifier>(names.items, names.count),
                 orderer::sort_global_names);
}

}  // namespace velin::primitives::siblings

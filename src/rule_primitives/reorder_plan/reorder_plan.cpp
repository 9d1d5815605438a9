/*
 * Predicts the sorted order of one collection's elements without touching the source.
 * `reorder_collection` picks a branch by node kind, and each branch first asks a predicate whether
 * a new order could be noticed, then derives keys and sorts an identity permutation. Elements
 * without a key and the borders between runs limit what may move. `order` and `ranges` are both
 * indexed from the source order, which is how the last element's range is found at the end.
 */
#include "rule_primitives/reorder_plan/reorder_plan.h"

#include <algorithm>
#include <array>

#include "primitives/binding/binding_table.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/runtime_keys.h"
#include "primitives/walk/effects.h"
#include "primitives/walk/merge.h"
#include "rule_registry/registry.h"
#include "source/context_queries.h"
#include "source/suppression/suppressions.h"

namespace velin::primitives::reorder_plan {

using namespace syntax;
using orderer::BlockOrder;
using orderer::FlaggedKey;

namespace {

bool is_collection_display(const Expr& expr) {
  return expr.is<ExprDict>() || expr.is<ExprSet>() || expr.is<ExprList>() || expr.is<ExprTuple>();
}

// The caller must pass a list or a tuple: anything that is not a list is read as a tuple. The span
// points into the syntax tree and owns nothing.
std::span<Expr* const> elements_of(const Expr& expr) {
  const List<Expr*>& elts = expr.is<ExprList>() ? expr.as<ExprList>().elts : expr.as<ExprTuple>().elts;
  return {elts.items, elts.count};
}

}  // namespace

std::optional<FlaggedKey> dict_entry_key(std::string_view text, const DictItem& item) {
  // Must come first, since a `**` unpacking has no key expression and the next line dereferences
  // it.
  if (item.key == nullptr) return std::nullopt;
  if (walk::expr_has_effects(*item.key) || walk::expr_has_effects(*item.value)) return std::nullopt;
  return FlaggedKey{is_collection_display(*item.value),
                    std::string(orderer::node_key_text(text, *item.key).text())};
}

std::optional<std::string> set_element_key(std::string_view text, const Expr& element) {
  if (element.is<ExprStarred>() || walk::expr_has_effects(element)) return std::nullopt;
  return std::string(orderer::node_key_text(text, element).text());
}

std::optional<std::vector<std::optional<FlaggedKey>>> dict_keys(std::string_view text, const ExprDict& dict) {
  std::vector<const Expr*> key_expressions;
  std::vector<std::optional<FlaggedKey>> keys;
  for (const DictItem& item : dict.items) {
    key_expressions.push_back(item.key);
    keys.push_back(dict_entry_key(text, item));
  }
  // One possible collision gives up the whole dict, not just the two entries. Unpackings are
  // passed as null, which keeps the positions aligned with the items.
  if (orderer::runtime_keys_collide(key_expressions)) return std::nullopt;
  return keys;
}

std::optional<std::vector<std::optional<std::string>>> set_keys(std::string_view text, const ExprSet& set) {
  std::vector<const Expr*> elements;
  std::vector<std::optional<std::string>> keys;
  for (const Expr* element : set.elts) {
    // A starred element stands for an unknown number of values, so it goes to the collision test
    // as null, as a `**` entry does in `dict_keys`.
    elements.push_back(element->is<ExprStarred>() ? nullptr : element);
    keys.push_back(set_element_key(text, *element));
  }
  if (orderer::runtime_keys_collide(elements)) return std::nullopt;
  return keys;
}

bool looks_up_in_place(const Expr& parent, const ExprDict& dict) {
  // Compares node addresses, so only this very display counts, and only in the right position: in
  // `x[{...}]` the dict is the index, not the subscripted value, and the answer is false.
  const auto is_dict = [&](const Expr* expr) { return expr == static_cast<const Expr*>(&dict); };
  switch (parent.kind) {
    case ExprKind::kSubscript: return is_dict(parent.as<ExprSubscript>().value);
    case ExprKind::kAttribute: {
      const auto& attribute = parent.as<ExprAttribute>();
      return is_dict(attribute.value) && attribute.attr.view() == "get";
    }
    case ExprKind::kCompare: {
      const auto& compare = parent.as<ExprCompare>();
      // A chain such as `k in {...} == y` has two operators and is refused, because the display
      // then takes part in a second comparison.
      return compare.ops.size() == 1 &&
             (compare.ops[0] == CmpOperator::kIn || compare.ops[0] == CmpOperator::kNotIn) &&
             is_dict(compare.comparators[0]);
    }
    default: return false;
  }
}

bool tests_membership(const Expr& parent, const ExprSet& set) {
  if (!parent.is<ExprCompare>()) return false;
  const auto& compare = parent.as<ExprCompare>();
  // Only the right-hand side counts; in `{1} in x` the set is the element being looked for.
  return compare.ops.size() == 1 &&
         (compare.ops[0] == CmpOperator::kIn || compare.ops[0] == CmpOperator::kNotIn) &&
         compare.comparators[0] == static_cast<const Expr*>(&set);
}

bool dict_order_free(const source::SourceContext& context, const ExprDict& dict, const Expr* parent) {
  if (parent == nullptr || !looks_up_in_place(*parent, dict)) return false;
  for (const DictItem& item : dict.items) {
    // An unpacking has a null key and is let through here; `dict_runs` later keeps entries from
    // crossing it.
    if (item.key != nullptr && !item.key->is<ExprStringLiteral>()) return false;
  }
  return !context.any_comment_overlaps(dict.range.start, dict.range.end);
}

bool keywords_sortable(const source::SourceContext& context, const ExprCall& call) {
  const Arguments& arguments = call.arguments;
  // The callee must be a bare name, so `obj.f(b=1, a=2)` is refused whatever `obj` is.
  if (arguments.keywords.size() < 2 || !call.func->is<ExprName>()) return false;
  // Positional arguments written before the first keyword run before every keyword whatever
  // their order; any other argument that runs code could run at another time.
  const uint32_t first_keyword = arguments.keywords[0].range.start;
  for (const Expr* argument : arguments.args) {
    // In `f(g(), b=1, a=2)` the call `g()` starts before `b=1` and does not block sorting; an
    // argument with effects placed after `b=1` does.
    if (argument->range.start > first_keyword && walk::expr_has_effects(*argument)) return false;
  }
  for (const Keyword& keyword : arguments.keywords) {
    if (walk::expr_has_effects(*keyword.value)) return false;
  }
  const std::string_view name = call.func->as<ExprName>().id.view();
  const binding::BindingTable& table = binding::carried_bindings(context);
  if (const StmtFunctionDef* def =
          binding::module_function_read(table, context.module(), name, call.func->range.start)) {
    // Once the name resolves to a module function, its signature decides alone and the builtin
    // list is not consulted. A null `parameters` means there is no `**` parameter to worry about.
    return def->decorators.empty() && (def->parameters == nullptr || def->parameters->kwarg == nullptr);
  }
  // Builtins whose keywords are all named parameters: none collects a `**` mapping.
  static constexpr std::array<std::string_view, 5> kBuiltins = {"max", "min", "open", "print", "sorted"};
  return std::find(kBuiltins.begin(), kBuiltins.end(), name) != kBuiltins.end() &&
         binding::names_builtin(table, name);
}

std::vector<std::pair<size_t, size_t>> dict_runs(const ExprDict& dict) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t first = 0;
  // Runs one step past the end so that the final run is closed by the same code. For `{b: 1, **m,
  // d: 2, c: 3}` the unpacking at 1 closes [0, 1) and the end closes [2, 4).
  for (size_t i = 0; i <= dict.items.size(); ++i) {
    // The end test has to stand first, as it keeps the index from going out of bounds.
    if (i == dict.items.size() || dict.items[static_cast<uint32_t>(i)].key == nullptr) {
      if (i > first) runs.emplace_back(first, i);
      first = i + 1;
    }
  }
  return runs;
}

bool is_dunder_list(walk::NodeRef node, walk::NodeRef parent) {
  if (!node.is(ExprKind::kList) && !node.is(ExprKind::kTuple)) return false;
  if (!parent.is(StmtKind::kAssign)) return false;
  const auto& assign = parent.stmt().as<StmtAssign>();
  // `a = __all__ = [...]` has two targets and is refused, since the list can also be reached
  // through the other name.
  if (assign.targets.size() != 1 || !assign.targets[0]->is<ExprName>()) return false;
  // The address check accepts only the assigned value itself, not a list nested deeper inside it.
  return assign.targets[0]->as<ExprName>().id.view() == "__all__" && assign.value == &node.expr();
}

std::optional<ReorderPlan> reorder_collection(const rules::Reorders& reorders,
                                              const source::SourceContext& context, walk::NodeRef node,
                                              walk::NodeRef parent) {
  if (!reorders.enabled) return std::nullopt;
  const std::string_view text = context.text();
  TextRange range;
  if (node.is_arguments()) {
    range = node.arguments().range;
  } else if (node.is_expr()) {
    range = node.expr().range;
  } else {
    return std::nullopt;
  }
  // The whole range of the collection is tested, so the plan is dropped as a unit, never for
  // single elements.
  if (suppression::is_suppressed(context.suppressions(), range.start, range.end,
                                 rules::RuleId::kAlphabetizeSiblings)) {
    return std::nullopt;
  }
  const source::SourceView view = source::view_of(context);
  BlockOrder order;
  std::vector<TextRange> ranges;
  if (node.is(ExprKind::kDict)) {
    const auto& dict = node.expr().as<ExprDict>();
    if (!reorders.sort_dict_keys || dict.items.size() < 2) return std::nullopt;
    // A parent that is not an expression is passed as null, which `dict_order_free` refuses; an
    // assigned dict ends here.
    if (!dict_order_free(context, dict, parent.is_expr() ? &parent.expr() : nullptr)) return std::nullopt;
    if (orderer::keep_comment_on_dict_lines(view, range.start, range.end)) return std::nullopt;
    auto keys = dict_keys(text, dict);
    if (!keys) return std::nullopt;
    order = orderer::identity_order(dict.items.size());
    const auto runs = dict_runs(dict);
    // Sorting works within each run, so no entry moves across an unpacking, where it could change
    // which of two equal keys wins.
    orderer::sort_flagged_runs(order, *keys, runs);
    for (const DictItem& item : dict.items) ranges.push_back(orderer::dict_item_range(text, item));
  } else if (node.is(ExprKind::kSet)) {
    const auto& set = node.expr().as<ExprSet>();
    if (set.elts.size() < 2 || !parent.is_expr() || !tests_membership(parent.expr(), set))
      return std::nullopt;
    auto keys = set_keys(text, set);
    if (!keys) return std::nullopt;
    order = orderer::identity_order(set.elts.size());
    // The whole set is one run; starred elements have no key but do not split it.
    orderer::sort_keyed_run(order, *keys, 0, order.size());
    for (const Expr* element : set.elts) ranges.push_back(element->range);
  } else if (node.is(ExprKind::kList) || node.is(ExprKind::kTuple)) {
    if (!reorders.sort_dunder_lists || !is_dunder_list(node, parent)) return std::nullopt;
    const std::span<Expr* const> elements = elements_of(node.expr());
    if (elements.size() < 2 || orderer::keep_comment_on_node_lines(view, range)) return std::nullopt;
    order = orderer::identity_order(elements.size());
    orderer::sort_string_members(order, elements);
    for (const Expr* element : elements) ranges.push_back(element->range);
  } else if (node.is_arguments()) {
    const Arguments& arguments = node.arguments();
    if (!parent.is(ExprKind::kCall) || !keywords_sortable(context, parent.expr().as<ExprCall>()))
      return std::nullopt;
    // Positional and keyword arguments are merged by source position, so indexes in `order` count
    // both kinds. For `f(x, c=1, b=2, a=3)` the keys are none, c, b, a in the single run [0, 4),
    // giving order 0, 3, 2, 1.
    const auto merged = walk::merge_in_source_order(arguments);
    if (merged.size() < 2) return std::nullopt;
    std::vector<std::optional<std::string>> keys;
    std::vector<std::pair<size_t, size_t>> runs;
    size_t first = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
      // A positional argument gets an empty key and leaves `first` alone, so it does not end the
      // run around it.
      if (!merged[i].from_second) {
        keys.emplace_back();
        ranges.push_back((*merged[i].first)->range);
        continue;
      }
      const Keyword& keyword = *merged[i].second;
      ranges.push_back(keyword.range);
      if (!keyword.arg.present()) {  // a `**` unpacking ends a run
        keys.emplace_back();
        if (i > first) runs.emplace_back(first, i);
        // The next run starts after the unpacking. `f(b=1, **m, d=2, c=3)` gives [0, 1) and [2,
        // 4); only the second is long enough to sort, so the order is 0, 1, 3, 2.
        first = i + 1;
        continue;
      }
      if (walk::expr_has_effects(*keyword.value)) {
        keys.emplace_back();
      } else {
        keys.emplace_back(std::string(keyword.arg.view()));
      }
    }
    if (merged.size() > first) runs.emplace_back(first, merged.size());
    order = orderer::identity_order(merged.size());
    for (const auto& [run_first, run_last] : runs) {
      if (run_last - run_first >= 2) orderer::sort_keyed_run(order, keys, run_first, run_last);
    }
  } else {
    return std::nullopt;
  }
  if (order.size() < 2) return std::nullopt;
  // `order.back()` is a source index, hence the lookup in `ranges`; in the last example it is 2,
  // the range of `d=2`. It is read before `order` is moved into the result.
  const TextRange last = ranges[order.back()];
  return ReorderPlan{std::move(order), last};
}

}  // namespace velin::primitives::reorder_plan

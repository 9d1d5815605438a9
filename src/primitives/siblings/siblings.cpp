/*
 * Reorders the members of sibling lists such as set elements, keyword arguments and imported
 * names, and records the results as edits. Walk visits children before their parent, so the edits
 * of inner lists exist when an outer list is put together. The reorder functions start from the
 * identity order, let a sort change it, and pass it with the member ranges to reorder_sequence.
 * The edit list in the reorderer is the state they share: a new replacement takes the place of the
 * edits inside it.
 */
#include "primitives/siblings/siblings.h"

#include <optional>
#include <string>

#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/assemble.h"
#include "primitives/orderer/members.h"
#include "primitives/orderer/permute.h"
#include "primitives/orderer/runtime_keys.h"
#include "primitives/walk/effects.h"
#include "source/context_queries.h"
#include "syntax/visitor.h"

namespace velin::primitives::siblings {

using namespace syntax;
using orderer::BlockOrder;

namespace {

/// Takes a sequence's replacement into the edit list: the edits inside it are part of its text.
void take_in(SiblingReorderer& reorderer, std::optional<edit::Edit> produced) {
  if (!produced) return;
  // The drop must come before the insert, since the new edit covers this same range and would be
  // dropped with the rest. An inner edit at 12 to 15 gives way to a sequence edit at 10 to 30,
  // which already contains its text.
  orderer::drop_edits_within(reorderer.edits, produced->range.start, produced->range.end);
  orderer::insert_by_start(reorderer.edits, std::move(*produced));
}

// `ranges` and `order` describe the same members by index, so both must be built from the same
// list. The current edits are passed along so that the moved text includes inner changes.
void reorder_sequence(SiblingReorderer& reorderer, std::span<const TextRange> ranges, const BlockOrder& order) {
  take_in(reorderer, orderer::reorder_member_sequence(reorderer.source, ranges, order, reorderer.edits,
                                                      reorderer.code_width));
}

template <class T, class RangeOf>
std::vector<TextRange> ranges_of(std::span<const T> items, RangeOf&& range_of) {
  std::vector<TextRange> ranges;
  ranges.reserve(items.size());
  for (const T& item : items) ranges.push_back(range_of(item));
  return ranges;
}

void reorder_del(SiblingReorderer& reorderer, const StmtDelete& del) {
  if (del.targets.size() < 2) return;
  const std::span<Expr* const> targets(del.targets.items, del.targets.count);
  BlockOrder order = orderer::identity_order(targets.size());
  orderer::sort_name_members(order, targets);
  reorder_sequence(reorderer, ranges_of(std::span<Expr* const>(targets), [](const Expr* e) { return e->range; }), order);
}

// Handles a plain assignment to one bare name. `__all__ = names = [...]` has two targets and
// `obj.__slots__ = [...]` has an attribute as its target, so both are left alone.
void reorder_dunder_list(SiblingReorderer& reorderer, const StmtAssign& assign) {
  if (!reorderer.sort_dunder_lists || assign.targets.size() != 1 || !assign.targets[0]->is<ExprName>()) return;
  const std::string_view name = assign.targets[0]->as<ExprName>().id.view();
  if (name != "__all__" && name != "__slots__") return;
  const Expr& value = *assign.value;
  if (!value.is<ExprList>() && !value.is<ExprTuple>()) return;
  if (orderer::keep_comment_on_node_lines(source::view_of(reorderer.source), value.range)) return;
  const List<Expr*>& elts = value.is<ExprList>() ? value.as<ExprList>().elts : value.as<ExprTuple>().elts;
  if (elts.size() < 2) return;
  const std::span<Expr* const> elements(elts.items, elts.count);
  BlockOrder order = orderer::identity_order(elements.size());
  orderer::sort_string_members(order, elements);
  reorder_sequence(reorderer, ranges_of(elements, [](const Expr* e) { return e->range; }), order);
}

// Sorts by the text of the elements, in a map keyed by their start offsets. Starred elements and
// those with effects get no key, and sort_mapped_members receives them that way.
void reorder_set(SiblingReorderer& reorderer, const ExprSet& set) {
  if (set.elts.size() < 2) return;
  const std::string_view text = reorderer.source.text();
  std::vector<const Expr*> values;
  orderer::KeyMap keys;
  for (const Expr* element : set.elts) {
    // The null keeps a place for a starred element, which stands for an unknown number of values
    // and has no single one to compare.
    values.push_back(element->is<ExprStarred>() ? nullptr : element);
    if (element->is<ExprStarred>() || walk::expr_has_effects(*element)) continue;
    // The key is taken from the text with the inner edits applied. With the source text, the order
    // would follow a spelling that those edits replace.
    const edit::SpanText edited =
        edit::apply_edits_to_span(text, element->range.start, element->range.end, reorderer.edits);
    keys.emplace(element->range.start, std::string(orderer::one_line_text(edited.text()).text()));
  }
  // In Python 1 equals True, so `{1, True}` holds 1 but `{True, 1}` holds True. One collision
  // therefore leaves the whole set as it is.
  if (orderer::runtime_keys_collide(values)) return;  // equal elements: the first one is kept
  const std::span<Expr* const> elements(set.elts.items, set.elts.count);
  BlockOrder order = orderer::identity_order(elements.size());
  orderer::sort_mapped_members(order, elements, keys);
  reorder_sequence(reorderer, ranges_of(elements, [](const Expr* e) { return e->range; }), order);
}

// Sorts the named keywords between `**` arguments, which have no name and are not crossed. In
// `f(b=1, a=2, **kw, d=3, c=4)` the runs are [0, 2) and [3, 5). The loop runs one step past the
// end to close the last run.
void reorder_keyword_runs(SiblingReorderer& reorderer, const Arguments& arguments) {
  const List<Keyword>& keywords = arguments.keywords;
  uint32_t first = 0;
  for (uint32_t i = 0; i <= keywords.size(); ++i) {
    if (i < keywords.size() && keywords[i].arg.present()) continue;
    if (i - first >= 2) {
      const std::span<const Keyword> run(keywords.items + first, i - first);
      BlockOrder order = orderer::identity_order(run.size());
      orderer::sort_keywords(order, run);
      reorder_sequence(reorderer, ranges_of(run, [](const Keyword& k) { return k.range; }), order);
    }
    // After a separator at i the next run starts at i + 1, so `first` never exceeds i and the
    // unsigned subtraction above cannot wrap; two `**` in a row give a length of 0.
    first = i + 1;
  }
}

class Walk : public SourceOrderVisitor<Walk> {
 public:
  explicit Walk(SiblingReorderer& reorderer) : reorderer_(reorderer) {}

  void visit_stmt(const Stmt& stmt) {
    // Children go first: their edits must be in the list before this statement's own members are
    // assembled.
    walk_stmt(stmt);
    switch (stmt.kind) {
      case StmtKind::kFunctionDef: {
        const Parameters* parameters = stmt.as<StmtFunctionDef>().parameters;
        // Only keyword-only parameters are sorted. The others can be passed by position, so moving
        // them would change what existing calls mean.
        if (parameters != nullptr) reorder_keyword_only_parameters(reorderer_, parameters->kwonlyargs);
        break;
      }
      case StmtKind::kDelete: reorder_del(reorderer_, stmt.as<StmtDelete>()); break;
      case StmtKind::kAssign: reorder_dunder_list(reorderer_, stmt.as<StmtAssign>()); break;
      case StmtKind::kImport: reorder_import_names(reorderer_, stmt.as<StmtImport>().names); break;
      case StmtKind::kImportFrom: reorder_import_names(reorderer_, stmt.as<StmtImportFrom>().names); break;
      case StmtKind::kGlobal: reorder_global_names(reorderer_, stmt.as<StmtGlobal>().names); break;
      case StmtKind::kNonlocal: reorder_global_names(reorderer_, stmt.as<StmtNonlocal>().names); break;
      default: break;
    }
  }

  void visit_expr(const Expr& expr) {
    walk_expr(expr);
    switch (expr.kind) {
      case ExprKind::kLambda: {
        const Parameters* parameters = expr.as<ExprLambda>().parameters;
        if (parameters != nullptr) reorder_keyword_only_parameters(reorderer_, parameters->kwonlyargs);
        break;
      }
      case ExprKind::kSet: reorder_set(reorderer_, expr.as<ExprSet>()); break;
      case ExprKind::kCall: reorder_keyword_runs(reorderer_, expr.as<ExprCall>().arguments); break;
      default: break;
    }
  }

 private:
  SiblingReorderer& reorderer_;
};

}  // namespace

void reorder_blocks(SiblingReorderer& reorderer, const List<Stmt*>& statements) { Walk(reorderer).visit_body(statements); }

void reorder_members(SiblingReorderer& reorderer, const Expr& expr) { Walk(reorderer).visit_expr(expr); }

// Reorders inside the defaults and annotations but leaves the parameters in place. If the
// keyword-only list is to be sorted too, this has to run first, so that its edits become part of
// the moved text. Defaults are visited before annotations, against source order, which the list
// tolerates because edits are inserted by start.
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
  // A `*` or `**` parameter has no default, so only its annotation is visited; the pointer is null
  // when the signature has none.
  if (parameters.vararg != nullptr && parameters.vararg->annotation != nullptr) walk.visit_expr(*parameters.vararg->annotation);
  annotations(parameters.kwonlyargs);
  if (parameters.kwarg != nullptr && parameters.kwarg->annotation != nullptr) walk.visit_expr(*parameters.kwarg->annotation);
}

void reorder_in_interpolation(SiblingReorderer& reorderer, const InterpolatedElement& element) {
  Walk(reorderer).visit_fstring_element(element);
}

void reorder_keyword_only_parameters(SiblingReorderer& reorderer, const List<ParameterWithDefault>& kwonly) {
  if (kwonly.size() < 2) return;
  const std::span<const ParameterWithDefault> parameters(kwonly.items, kwonly.count);
  BlockOrder order = orderer::identity_order(parameters.size());
  orderer::sort_parameters(order, parameters);
  // The range is that of the whole entry and not of the bare name, so what belongs to a parameter
  // moves with it.
  reorder_sequence(reorderer, ranges_of(parameters, [](const ParameterWithDefault& p) { return p.range; }), order);
}

// Serves both `import a, b` and `from m import a, b`. A star import has a single alias and leaves
// at the size test.
void reorder_import_names(SiblingReorderer& reorderer, const List<Alias>& names) {
  if (names.size() < 2) return;
  const std::span<const Alias> aliases(names.items, names.count);
  BlockOrder order = orderer::identity_order(aliases.size());
  orderer::sort_import_aliases(order, aliases);
  reorder_sequence(reorderer, ranges_of(aliases, [](const Alias& a) { return a.range; }), order);
}

// Shared by `global` and `nonlocal`, which only declare names, so the order of the names has no
// effect at run time.
void reorder_global_names(SiblingReorderer& reorderer, const List<Identifier>& names) {
  if (names.size() < 2) return;
  const std::span<const Identifier> identifiers(names.items, names.count);
  BlockOrder order = orderer::identity_order(identifiers.size());
  orderer::sort_global_names(order, identifiers);
  reorder_sequence(reorderer, ranges_of(identifiers, [](const Identifier& n) { return n.range; }), order);
}

}  // namespace velin::primitives::siblings

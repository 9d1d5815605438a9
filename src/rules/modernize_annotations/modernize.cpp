/*
 * Rewrites typing names in annotations to builtin generics and `|` unions, `List[int]` to
 * `list[int]` and `Optional[int]` to `int | None`. resolve_typing_names has to run first, since it
 * fills the bindings that the rewriting indexes. visit_expr then picks out the annotations, and
 * modernize_annotation builds each new text recursively from the texts of its children. Finished
 * edits go to one of two groups, depending on whether Python evaluates the annotation at run time.
 * `context.used` carries the typing names a rewrite consumed, from which the counts for import
 * dropping are taken.
 */
#include "rules/modernize_annotations/modernize.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "primitives/walk/name_assignments.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"

namespace velin::rules::modernize_annotations {
namespace {

using primitives::binding::Binding;
using primitives::binding::BindingKind;
using primitives::edit::SpanText;
using primitives::edit::SplicePiece;
using primitives::walk::NodeRef;
using syntax::Expr;
using syntax::ExprKind;
using syntax::TextRange;

/// The builtin a typing generic alias becomes, or empty.
std::string_view builtin_of(std::string_view member) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kBuiltins = {{
      {"Dict", "dict"}, {"FrozenSet", "frozenset"}, {"List", "list"},
      {"Set", "set"}, {"Tuple", "tuple"}, {"Type", "type"},
  }};
  for (const auto& [name, builtin] : kBuiltins) {
    if (name == member) return builtin;
  }
  return {};
}

/// True when a comment lies in (or touches the inside of) `range`.
bool comment_inside(const source::SourceContext& source, TextRange range) {
  const std::span<const TextRange> comments = source.comment_ranges();
  // Comments are in source order and do not overlap, so their ends ascend and can be searched. The
  // first one ending after `range.start` is the only candidate: for range 10 to 30, a comment at 2
  // to 8 is passed over and one at 12 to 20 matches.
  auto it = std::ranges::upper_bound(comments, range.start, {}, &TextRange::end);
  return it != comments.end() && it->start < range.end;
}


SpanText own_text(const source::SourceContext& source, const Expr& expr) {
  return SpanText::view(expr.range.slice(source.text()));
}

// Sets the text alone; callers rely on `changed` and `union_form` being false by default.
ModernText unchanged(const source::SourceContext& source, const Expr& expr) {
  return {own_text(source, expr)};
}

/// The innermost name of a dotted chain.
const syntax::ExprName* root_name(const Expr& expr) {
  // Follows `a.b.c` down to `a`; a chain that starts with something else, such as a call, gives
  // null.
  const Expr* at = &expr;
  while (at->is<syntax::ExprAttribute>()) at = at->as<syntax::ExprAttribute>().value;
  return at->is<syntax::ExprName>() ? &at->as<syntax::ExprName>() : nullptr;
}

/// The member `expr` names when it is read through a typing name whose read at this very place
/// resolves to the typing import (a parameter, local or later rebinding of the same name does
/// not); none otherwise.
std::optional<std::pair<std::string_view, std::string_view>> resolved_member(const AnnotationContext& context,
                                                                             const Expr& expr) {
  if (expr.ctx != syntax::ExprContext::kLoad) return std::nullopt;
  auto member = typing_member(context.imports, expr);
  if (!member) return std::nullopt;
  const TypingName* name = context.imports.find(member->first);
  // `bindings` runs parallel to `imports.names`, so the position of the found name in that vector
  // is also the index of its binding.
  const Binding* binding = context.bindings[static_cast<size_t>(name - context.imports.names.data())];
  if (binding == nullptr) return std::nullopt;
  const syntax::ExprName* root = root_name(expr);
  // References are kept sorted by offset. The read counts as the typing import only if its root
  // name starts at one of them; for `typing.List` that is the offset of `typing`.
  if (root == nullptr || !std::ranges::binary_search(binding->references.span(), root->range.start)) {
    return std::nullopt;
  }
  return member;
}

/// `text`, parenthesized when it is a new union standing where its parent binds tighter.
SpanText guarded(ModernText modern, bool tight, bool wrapped) {
  // Parentheses already in the source stay there, because only the child's own range is replaced;
  // adding a second pair would double them.
  if (!modern.union_form || !tight || wrapped) return std::move(modern.text);
  std::string text;
  text.reserve(modern.text.text().size() + 2);
  text.append("(").append(modern.text.text()).append(")");
  return SpanText::owned(std::move(text));
}

/// The expression's own text with each child replaced by its modern text; `tight(child)` says
/// whether the expression binds that child tighter than `|`.
template <class Tight>
ModernText splice_children(AnnotationContext& context, const Expr& expr,
                           std::span<const Expr* const> children, Tight tight) {
  // The children must be given in source order, as the pieces are spliced into the parent's text
  // from left to right.
  std::vector<SplicePiece> pieces;
  pieces.reserve(children.size());
  bool changed = false;
  for (const Expr* child : children) {
    ModernText modern = modernize_annotation(context, *child);
    changed = changed || modern.changed;
    pieces.push_back(SplicePiece{guarded(std::move(modern), tight(*child), child->wrapped()), child->range});
  }
  // Without a changed child the parent also reports no change, which is how visit_expr learns that
  // there is nothing to edit.
  if (!changed) return unchanged(context.source, expr);
  const std::string_view text = context.source.text();
  // The result is not marked as a new union: in `list[int | None]` the `|` is inside brackets, and
  // an expression that was a `|` chain before already has the parentheses its place needs.
  return ModernText{primitives::edit::splice_replacements(text, expr.range.start, expr.range.end, pieces),
                    true, false};
}

ModernText modernize_name(AnnotationContext& context, const Expr& expr) {
  if (!context.generics) return unchanged(context.source, expr);
  auto member = resolved_member(context, expr);
  if (!member) return unchanged(context.source, expr);
  const std::string_view builtin = builtin_of(member->second);
  if (builtin.empty()) return unchanged(context.source, expr);
  // `(typing  # why\n.List)`: the comment would be lost with the dotted name.
  if (expr.is<syntax::ExprAttribute>() && comment_inside(context.source, expr.range)) {
    return unchanged(context.source, expr);
  }
  // Recorded only once the rewrite is certain, one entry for each read it removes.
  context.used.push_back(member->first);
  return ModernText{SpanText::owned(std::string(builtin)), true, false};
}

/// The `|` form of a `Union` or `Optional` subscript, or none when it must keep its form.
std::optional<ModernText> union_text(AnnotationContext& context, const syntax::ExprSubscript& subscript) {
  if (!context.unions || subscript.ctx != syntax::ExprContext::kLoad) return std::nullopt;
  auto member = resolved_member(context, *subscript.value);
  if (!member || (member->second != "Union" && member->second != "Optional")) return std::nullopt;
  const bool optional = member->second == "Optional";
  if (comment_inside(context.source, subscript.range)) return std::nullopt;
  // A subscript without a comma is treated as a list of one member, pointing straight at the
  // slice.
  std::span<const Expr* const> members(&subscript.slice, 1);
  if (subscript.slice->is<syntax::ExprTuple>()) {
    // `Optional[a, b]` fails when evaluated; a union would not.
    if (optional) return std::nullopt;
    const auto& elts = subscript.slice->as<syntax::ExprTuple>().elts;
    members = std::span<const Expr* const>(elts.items, elts.count);
  }
  // An empty tuple, as in `Union[()]`, leaves nothing to join.
  if (members.empty()) return std::nullopt;
  // `Optional` brings a None of its own, so `Optional[None]` counts two and is turned down below,
  // while `Union[int, None]` counts one and becomes `int | None`.
  size_t nones = optional ? 1 : 0;
  for (const Expr* m : members) {
    if (!is_union_member(*m)) return std::nullopt;
    if (m->is<syntax::ExprNoneLiteral>()) ++nones;
  }
  // `None | None` fails when evaluated; `Union[None]` is the type of None, not None.
  if (nones > 1 || (members.size() == 1 && nones == 1 && !optional)) return std::nullopt;
  // Members add to `context.used` as they are rewritten. If a later member makes the union give
  // up, their texts are thrown away, and the entries must go too or reads still in the source
  // would be counted as removed.
  const size_t used_before = context.used.size();
  std::string joined;
  // `Union[int]` becomes plain `int`, which needs no parentheses anywhere, whereas
  // `Union[Optional[int]]` becomes `int | None` and takes over the mark from its member.
  bool union_form = optional || members.size() > 1;
  for (const Expr* m : members) {
    ModernText modern = modernize_annotation(context, *m);
    // A member written over several lines would stand outside any bracket once joined.
    if (source::holds_line_break(modern.text.text())) {
      context.used.resize(used_before);
      return std::nullopt;
    }
    if (!joined.empty()) joined += " | ";
    joined += modern.text.text();
    union_form = union_form || modern.union_form;
  }
  // Goes last whatever the members were: `Optional[Union[int, str]]` gives `int | str | None`.
  if (optional) joined += " | None";
  context.used.push_back(member->first);
  return ModernText{SpanText::owned(std::move(joined)), true, union_form};
}

}  // namespace

// Leaves a null binding for each name that cannot be tied to its import, and resolved_member turns
// null into no rewrite. Every name starts as null, so the early return on a foreign star import
// switches off rewriting for the whole module.
void resolve_typing_names(AnnotationContext& context) {
  const primitives::binding::BindingTable& table = context.table;
  context.bindings.assign(context.imports.names.size(), nullptr);
  // A star import of another module may rebind any name.
  if (const Binding* star = table.module_binding("*")) {
    for (uint32_t site : star->definitions) {
      if (!std::ranges::binary_search(context.imports.typing_star_sites, site)) return;
    }
  }
  for (size_t i = 0; i < context.imports.names.size(); ++i) {
    const TypingName& name = context.imports.names[i];
    const Binding* binding = table.module_binding(name.local);
    // The sole definition must be the typing import itself; a second import, an assignment or a
    // definition elsewhere under the same name rules it out.
    if (binding == nullptr || binding->definitions.size() != 1 || binding->definitions[0] != name.site)
      continue;
    // One definition is not enough if the name can also be deleted or written through `global`,
    // since a read might then not see the import.
    if (table.deleted_names.contains(name.local) || table.global_writes.contains(name.local)) continue;
    context.bindings[i] = binding;
  }
}

// Limits members to forms that can stand beside `|`. A string is refused because `"Node" | None`
// raises TypeError when evaluated; an existing `|` chain is accepted if both of its sides are.
bool is_union_member(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::kName: case ExprKind::kAttribute: case ExprKind::kSubscript: case ExprKind::kNoneLiteral:
      return true;
    case ExprKind::kBinOp: {
      const auto& op = expr.as<syntax::ExprBinOp>();
      return op.op == syntax::Operator::kBitOr && is_union_member(*op.left) && is_union_member(*op.right);
    }
    default: return false;
  }
}

ModernText modernize_annotation(AnnotationContext& context, const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::kName: case ExprKind::kAttribute: return modernize_name(context, expr);
    case ExprKind::kSubscript: {
      const auto& subscript = expr.as<syntax::ExprSubscript>();
      // When the union has to keep its form, its parts are still rewritten: `Union["A",
      // List[int]]` becomes `Union["A", list[int]]`.
      if (std::optional<ModernText> joined = union_text(context, subscript)) return std::move(*joined);
      const Expr* children[] = {subscript.value, subscript.slice};
      // Only the subscripted value binds tighter than `|`; the slice is enclosed by its brackets
      // and never needs parentheses.
      return splice_children(context, expr, children,
                             [&](const Expr& child) { return &child == subscript.value; });
    }
    case ExprKind::kBinOp: {
      const auto& op = expr.as<syntax::ExprBinOp>();
      const Expr* children[] = {op.left, op.right};
      // Python's other binary operators all bind tighter than `|`, so a new union under one of
      // them must be parenthesized, while under `|` it joins the chain.
      return splice_children(context, expr, children,
                             [&](const Expr&) { return op.op != syntax::Operator::kBitOr; });
    }
    case ExprKind::kStarred: {
      const Expr* children[] = {expr.as<syntax::ExprStarred>().value};
      return splice_children(context, expr, children, [](const Expr&) { return false; });
    }
    case ExprKind::kList: {
      const auto& elts = expr.as<syntax::ExprList>().elts;
      return splice_children(context, expr, std::span<const Expr* const>(elts.items, elts.count),
                             [](const Expr&) { return false; });
    }
    case ExprKind::kTuple: {
      const auto& elts = expr.as<syntax::ExprTuple>().elts;
      return splice_children(context, expr, std::span<const Expr* const>(elts.items, elts.count),
                             [](const Expr&) { return false; });
    }
    // Strings, calls and other forms are kept as written, along with everything inside them.
    default: return unchanged(context.source, expr);
  }
}

// Answers for the outermost rewritten expression what the `tight` callbacks answer for children.
// Operands are compared by address, because a slice or a call argument has the same parent as the
// value or function but stands inside brackets.
bool binds_tighter_than_union(const Expr& expr, const NodeRef& parent) {
  if (!parent.is_expr()) return false;
  const Expr& p = parent.expr();
  switch (p.kind) {
    case ExprKind::kAttribute: return p.as<syntax::ExprAttribute>().value == &expr;
    case ExprKind::kSubscript: return p.as<syntax::ExprSubscript>().value == &expr;
    case ExprKind::kCall: return p.as<syntax::ExprCall>().func == &expr;
    case ExprKind::kAwait: return true;
    // `not` is the one unary operator that binds looser than `|`.
    case ExprKind::kUnaryOp: return p.as<syntax::ExprUnaryOp>().op != syntax::UnaryOperator::kNot;
    case ExprKind::kBinOp: return p.as<syntax::ExprBinOp>().op != syntax::Operator::kBitOr;
    default: return false;
  }
}

bool AnnotationVisitor::in_debug_field(TextRange range) {
  // Expressions come in source order: a field that ends before this one starts is done with.
  while (debug_done_ < debug_fields_.size() && debug_fields_[debug_done_].end <= range.start) ++debug_done_;
  // The front field alone does not decide: one field may enclose another, so all remaining ones
  // are checked.
  return std::any_of(debug_fields_.begin() + static_cast<std::ptrdiff_t>(debug_done_), debug_fields_.end(),
                     [&](TextRange field) { return field.contains_range(range); });
}

// Records the fields written with `=`, such as `f"{x=}"`. It has to run before the expressions
// inside the string are visited, or they would be rewritten and change the printed text.
void AnnotationVisitor::note_debug_fields(const Expr& expr) {
  const syntax::List<syntax::StringPart>& parts = expr.is<syntax::ExprFString>()
                                                      ? expr.as<syntax::ExprFString>().parts
                                                      : expr.as<syntax::ExprTString>().parts;
  for (const syntax::StringPart& part : parts) {
    if (!part.interpolated) continue;
    for (const syntax::InterpolatedElement& element : part.elements) {
      if (element.kind == syntax::ElementKind::kInterpolation && element.debug_text.present()) {
        debug_fields_.push_back(element.range);
      }
    }
  }
}

bool AnnotationVisitor::in_annotation(const Expr& expr, std::span<const NodeRef> ancestors) const {
  // A stub is never run: every expression in it is read as a type.
  if (context_.source.source_kind() == source::SourceKind::kStub) return true;
  size_t at = ancestors.size();
  while (at > 0 && !ancestors[at - 1].is_stmt()) --at;
  if (at == 0) return false;
  const syntax::Stmt& holder = ancestors[at - 1].stmt();
  // The outermost expression of the statement on the way down to `expr`.
  const Expr* top = &expr;
  // For `int` in `x: List[int]` this finds `List[int]`, the node the statement itself points to.
  // The comparisons below are by address and would fail on an inner expression.
  for (size_t i = at; i < ancestors.size(); ++i) {
    if (ancestors[i].is_expr()) {
      top = &ancestors[i].expr();
      break;
    }
  }
  // The assigned value is under the same statement but is a different node, so `x: T = List`
  // leaves the value alone.
  if (holder.kind == syntax::StmtKind::kAnnAssign)
    return top == holder.as<syntax::StmtAnnAssign>().annotation;
  if (holder.kind != syntax::StmtKind::kFunctionDef) return false;
  const auto& def = holder.as<syntax::StmtFunctionDef>();
  if (top == def.returns) return true;
  const syntax::Parameters* parameters = def.parameters;
  if (parameters == nullptr) return false;
  auto annotates = [&](const syntax::Parameter* parameter) {
    return parameter != nullptr && parameter->annotation == top;
  };
  // Only annotations are compared, so a default such as the one in `def f(a=List)` is not taken
  // for a type. The star parameters are checked separately and may be null.
  for (const auto* list : {&parameters->posonlyargs, &parameters->args, &parameters->kwonlyargs}) {
    for (const syntax::ParameterWithDefault& p : *list) {
      if (annotates(&p.parameter)) return true;
    }
  }
  return annotates(parameters->vararg) || annotates(parameters->kwarg);
}

bool AnnotationVisitor::evaluated(const Expr& expr, std::span<const NodeRef> ancestors) const {
  // Postponed annotations and stubs are not run, so where the expression stands no longer matters.
  if (context_.postponed || context_.source.source_kind() == source::SourceKind::kStub) return false;
  const syntax::Stmt* holder = nullptr;
  for (size_t i = ancestors.size(); i > 0; --i) {
    if (!ancestors[i - 1].is_stmt()) continue;
    const syntax::Stmt& statement = ancestors[i - 1].stmt();
    // The first statement met is the one that carries the annotation; the tests below apply to the
    // statements around it.
    if (holder == nullptr) {
      holder = &statement;
      continue;
    }
    // A variable annotated in a function body is never evaluated; a definition's own
    // annotations are, wherever it stands.
    if (holder->kind == syntax::StmtKind::kAnnAssign && statement.kind == syntax::StmtKind::kFunctionDef)
      return false;
    if (holder->kind == syntax::StmtKind::kAnnAssign && statement.kind == syntax::StmtKind::kClassDef) {
      // Replacing the holder ends the function test above: in `def f():` with a nested `class C:`,
      // the annotation `x: List[int]` in the class body does run when `f` is called.
      holder = &statement;  // the class body runs: look further out only for `TYPE_CHECKING`
    }
    if (statement.kind == syntax::StmtKind::kIf) {
      const auto& branch = statement.as<syntax::StmtIf>();
      // The offsets confine this to the `if` body. An annotation in the `else` branch lies after
      // the last body statement and still counts as evaluated.
      if (primitives::walk::is_type_checking_test(*branch.test) && !branch.body.empty() &&
          expr.range.start >= branch.body.front()->range.start &&
          expr.range.end <= branch.body.back()->range.end) {
        return false;
      }
    }
  }
  return true;
}

// Returning false keeps the walk from going below the expression; true lets it look for
// annotations further down.
bool AnnotationVisitor::visit_expr(const Expr& expr, std::span<const NodeRef> ancestors) {
  // A class's bases and keywords stay as written: a `typing` generic base makes the class generic
  // (`Generic` joins its MRO and it gains `__parameters__`), the builtin one does not.
  if (ancestors.size() >= 2 && ancestors.back().is_arguments()) {
    const NodeRef& holder = ancestors[ancestors.size() - 2];
    if (holder.is_stmt() && holder.stmt().kind == syntax::StmtKind::kClassDef) return false;
  }
  switch (expr.kind) {
    case ExprKind::kFString: case ExprKind::kTString:
      // An f-string nested in a `=` field is itself printed as source, so nothing in it may
      // change. The cursor test skips the search when no field is left.
      if (debug_done_ < debug_fields_.size() && in_debug_field(expr.range)) return false;
      note_debug_fields(expr);
      return true;
    case ExprKind::kName: case ExprKind::kAttribute: case ExprKind::kSubscript: case ExprKind::kBinOp:
    case ExprKind::kStarred: case ExprKind::kList: case ExprKind::kTuple:
      break;
    default: return true;
  }
  // A field printed with `=` shows its own source text.
  if (debug_done_ < debug_fields_.size() && in_debug_field(expr.range)) return false;
  if (!in_annotation(expr, ancestors)) return true;
  // Drops names left by an earlier expression whose rewrite did not become an edit.
  context_.used.clear();
  ModernText modern = modernize_annotation(context_, expr);
  if (!modern.changed) return true;
  const source::SourceContext& source = context_.source;
  const std::string_view text = source.text();
  const NodeRef& parent = ancestors.back();
  const source::ParenParent paren_parent = parent.is_stmt() ? source::ParenParent::of(parent.stmt())
                                           : parent.is_arguments()
                                               ? source::ParenParent::of(parent.arguments())
                                           : parent.is_expr() ? source::ParenParent::of(parent.expr())
                                                              : source::ParenParent{expr.range, false};
  // Equal to the expression's own range when no parentheses enclose it, which is how the code
  // below tells the two cases apart.
  const TextRange widened = source::parenthesized_range(source, expr, paren_parent);
  TextRange range = expr.range;
  std::string replacement;
  if (modern.union_form && binds_tighter_than_union(expr, parent)) {
    // `(Optional[int]).__args__` keeps its parentheses; `Optional[int].__args__` gains them.
    replacement = std::string(guarded(std::move(modern), true, widened != expr.range).text());
  } else {
    replacement = std::string(modern.text.text());
    // The enclosing parentheses go with the old text unless a comment sits between them and the
    // expression, or the new text breaks lines outside brackets of its own.
    if (widened != expr.range && !source::holds_line_break(replacement) &&
        !comment_inside(source, TextRange(widened.start, expr.range.start)) &&
        !comment_inside(source, TextRange(expr.range.end, widened.end))) {
      range = widened;
    }
  }
  std::optional<primitives::edit::NarrowedReplacement> narrowed =
      primitives::edit::narrow_replacement(replacement, range.start, range.end, range.slice(text));
  if (!narrowed) return true;
  // Tested on the narrowed range, and before any counting, so a suppressed rewrite leaves its
  // typing names in use and their import in place.
  if (suppression::is_suppressed(source.suppressions(), narrowed->range.start, narrowed->range.end, rule_))
    return false;
  primitives::edit::Edit edit =
      primitives::edit::Edit::replacement(narrowed->range, std::move(narrowed->text));
  // These edits are kept apart and their names are not added to `rewritten`, so the imports they
  // read are not considered free. The two vectors grow together, index for index.
  if (evaluated(expr, ancestors)) {
    evaluated_edits.push_back(std::move(edit));
    evaluated_ranges.push_back(expr.range);
    return false;
  }
  // Adds one for each removed read: a rewritten `Dict[str, Dict[str, int]]` adds two for `Dict`,
  // to be compared with the reference count of its binding.
  for (std::string_view local : context_.used)
    ++rewritten[local];
  edits.push_back(std::move(edit));
  // `edit_names` runs parallel to `edits`. The move must follow the counting loop, and the clear
  // puts the moved-from vector back into a known state.
  edit_names.push_back(std::move(context_.used));
  context_.used.clear();
  // The replacement already includes the rewritten children; visiting them too would produce
  // overlapping edits.
  return false;
}

}  // namespace velin::rules::modernize_annotations

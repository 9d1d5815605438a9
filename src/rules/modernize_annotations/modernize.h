// The rewrite of one expression to its modern text, and the walk that keeps the outermost
// rewritten expression of each subtree as one edit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "primitives/binding/binding_table.h"
#include "primitives/walk/parented_walk.h"
#include "rule_registry/registry.h"
#include "rules/modernize_annotations/typing_imports.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::rules::modernize_annotations {

/// What the rewrite of one expression reads and writes.
struct AnnotationContext {
  const TypingImports& imports;
  const source::SourceContext& source;
  const primitives::binding::BindingTable& table;
  bool generics = false;
  bool unions = false;
  /// `from __future__ import annotations` leads the module: no annotation is evaluated.
  bool postponed = false;
  /// The local names the rewrites made while rendering the current expression went through.
  std::vector<std::string_view> used;
  /// Per entry of `imports.names`: its module binding when reads of it may be rewritten (the
  /// import is its only definition, nothing deletes it or writes it through `global`, and no
  /// star import of another module could rebind it), else null. Filled by `resolve_typing_names`.
  std::vector<const primitives::binding::Binding*> bindings;
};

/// Fills `context.bindings`.
void resolve_typing_names(AnnotationContext& context);

/// The modern text of an expression: its own source text (`changed` false) or a new text that
/// covers exactly its own range. `union_form` is set when the new text is a `|` union the source
/// did not write as one, which needs parentheses where its parent binds tighter than `|`.
struct ModernText {
  primitives::edit::SpanText text = primitives::edit::SpanText::view({});
  bool changed = false;
  bool union_form = false;
};

/// The modern text of `expr`, appending to `context.used` the local name of every typing name
/// the new text no longer reads.
ModernText modernize_annotation(AnnotationContext& context, const syntax::Expr& expr);

/// A name, an attribute access, a subscript, `None`, or a `|` of two such.
bool is_union_member(const syntax::Expr& expr);

/// True when `parent` binds its operand `expr` tighter than `|` does: attribute and subscript
/// values, callees, `await` and unary operands (`not` aside), operands of any binary operator
/// but `|`.
bool binds_tighter_than_union(const syntax::Expr& expr, const primitives::walk::NodeRef& parent);

/// The walk hook: keeps the edit of the outermost rewritten expression of each subtree, with the
/// local names it no longer reads, and counts the uses of each local name the kept edits that
/// `format` applies remove.
class AnnotationVisitor {
 public:
  AnnotationVisitor(AnnotationContext& context, rules::RuleId rule) : context_(context), rule_(rule) {}

  bool visit_expr(const syntax::Expr& expr, std::span<const primitives::walk::NodeRef> ancestors);

  std::vector<primitives::edit::Edit> edits;
  std::vector<std::vector<std::string_view>> edit_names;  // per entry of `edits`
  std::unordered_map<std::string_view, uint32_t> rewritten;
  /// The rewrites of annotations Python evaluates, which `format` leaves as written.
  std::vector<primitives::edit::Edit> evaluated_edits;
  std::vector<syntax::TextRange> evaluated_ranges;  // per entry: the rewritten expression

 private:
  // Whether `expr` lies in an annotation (of a parameter, a return or an annotated assignment),
  // or anywhere in a stub. Elsewhere the program uses the object itself: `List[int]` and
  // `list[int]` print differently, and an alias of `Union[a, b]` is not one of `a | b` to
  // `typing.get_origin`; there the text stays.
  bool in_annotation(const syntax::Expr& expr, std::span<const primitives::walk::NodeRef> ancestors) const;
  // Whether Python evaluates the annotation holding `expr` when it runs the statement, and
  // stores the object (in `__annotations__`, read by dataclasses, pydantic, `get_type_hints`):
  // the annotations of a definition's parameters and return, and of a variable of a module or
  // class body. A rewrite there changes that object (`typing.List[int]` is not `list[int]`;
  // `typing.get_origin` tells `Optional[int]` from `int | None` and their reprs differ). Not
  // evaluated: anything in a stub or under `from __future__ import annotations`, a local
  // variable's annotation, and whatever lies in the body of `if TYPE_CHECKING:`.
  bool evaluated(const syntax::Expr& expr, std::span<const primitives::walk::NodeRef> ancestors) const;
  bool in_debug_field(syntax::TextRange range);
  void note_debug_fields(const syntax::Expr& expr);

  AnnotationContext& context_;
  rules::RuleId rule_;
  std::vector<syntax::TextRange> debug_fields_;  // replacement fields with `=`, in source order
  size_t debug_done_ = 0;                        // the fields that end before the walk's place
};

}  // namespace velin::rules::modernize_annotations

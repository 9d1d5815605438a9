// The rewrite of one expression to its modern text, and the walk that keeps the outermost
// rewritten expression of each subtree as one edit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/binding/binding_table.h"
#include "primitives/edit/edit.h"
#include "primitives/walk/parented_walk.h"
#include "rules/registry/registry.h"
#include "rules/modernize_annotations/typing_imports.h"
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

/// The modern text of `expr`.
ModernText modernize_annotation(AnnotationContext& context, const syntax::Expr& expr);

/// A name, an attribute access, a subscript, `None`, or a `|` of two such.
bool is_union_member(const syntax::Expr& expr);

/// True when `parent` binds its operand `expr` tighter than `|` does: attribute and subscript
/// values, callees, `await` and unary operands (`not` aside), operands of any binary operator
/// but `|`.
bool binds_tighter_than_union(const syntax::Expr& expr, const primitives::walk::NodeRef& parent);

/// The walk hook: keeps the edit of the outermost rewritten expression of each subtree.
class AnnotationVisitor {
 public:
  AnnotationVisitor(AnnotationContext& context, rules::RuleId rule) : context_(context), rule_(rule) {}

  bool visit_expr(const syntax::Expr& expr, std::span<const primitives::walk::NodeRef> ancestors);

  std::vector<primitives::edit::Edit> edits;

 private:
  // Whether `expr` lies in an annotation (of a parameter, a return or an annotated assignment),
  // or anywhere in a stub. Elsewhere the program uses the object itself: `List[int]` and
  // `list[int]` print differently, and an alias of `Union[a, b]` is not one of `a | b` to
  // `typing.get_origin`; there the text stays.
  bool in_annotation(const syntax::Expr& expr, std::span<const primitives::walk::NodeRef> ancestors) const;
  bool in_debug_field(syntax::TextRange range);
  void note_debug_fields(const syntax::Expr& expr);

  AnnotationContext& context_;
  rules::RuleId rule_;
  std::vector<syntax::TextRange> debug_fields_;  // replacement fields with `=`, in source order
  size_t debug_done_ = 0;                        // the fields that end before the walk's place
};

}  // namespace velin::rules::modernize_annotations

// The member pass of alphabetize-siblings: one walk over a module that finds the sibling
// sequences inside statements and expressions and collects the edits that put them in order.
// Children are reordered before the sequence holding them, and a sequence's edit replaces the
// edits inside it (their text is already part of its own), so nested reorders fold into the
// outermost one:
//
//   {f(c=1, b={"b": 1, "a": 2}), a}   ->   one edit for the set, holding the call's and the
//                                           dict's reorders
//
// Sequences: keyword-only parameters (defs and lambdas), import names, `global`/`nonlocal` names,
// `del` targets, the string items of `__all__`/`__slots__`, set elements and keyword-argument runs
// between `**` unpackings. A member whose value may run code keeps its place; a set whose
// elements may be equal at run time is left alone.
#pragma once

#include <cstddef>
#include <vector>

#include "primitives/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::siblings {

/// The state of one member pass: the edits so far (sorted by start, none inside another) and
/// the switches that reach the walk.
struct SiblingReorderer {
  std::vector<edit::Edit> edits;
  const source::SourceContext& source;
  size_t code_width = 88;
  bool sort_dict_keys = true;
  bool sort_dunder_lists = true;
};

/// Walks a suite (a module body or any nested body) and everything in it.
void reorder_blocks(SiblingReorderer& reorderer, const syntax::List<syntax::Stmt*>& statements);
/// Walks one expression and everything below it.
void reorder_members(SiblingReorderer& reorderer, const syntax::Expr& expr);
/// Walks a parameter list: every default, then every annotation.
void reorder_in_parameters(SiblingReorderer& reorderer, const syntax::Parameters& parameters);
/// Walks an f-string or t-string element: an interpolation's expression, then its format
/// specification's elements.
void reorder_in_interpolation(SiblingReorderer& reorderer, const syntax::InterpolatedElement& element);

/// The hooks on one node, its children already walked.
void reorder_keyword_only_parameters(SiblingReorderer& reorderer, const syntax::List<syntax::ParameterWithDefault>& kwonly);
void reorder_import_names(SiblingReorderer& reorderer, const syntax::List<syntax::Alias>& names);
void reorder_global_names(SiblingReorderer& reorderer, const syntax::List<syntax::Identifier>& names);

}  // namespace velin::primitives::siblings

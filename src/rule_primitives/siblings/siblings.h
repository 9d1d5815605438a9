// The member pass of alphabetize-siblings: one walk over a module that finds the sibling
// sequences inside statements and expressions and collects the edits that put them in order.
// Children are reordered before the sequence holding them, and a sequence's edit replaces the
// edits inside it (their text is already part of its own), so nested reorders fold into the
// outermost one:
//
//   {f(c=1, b={"b": 1, "a": 2}), a}   ->   one edit for the set, holding the call's and the
//                                           dict's reorders
//
// Sequences: keyword-only parameters (in a stub only: a running program may read a signature),
// import names, `global`/`nonlocal` names, `del` targets, the string items of
// `__all__` (never `__slots__`), set elements, keyword-argument runs between `**` unpackings and
// dict entries. A member whose value may run code keeps its place; a set or dict whose elements
// or keys may be equal at run time is left alone. A dict's entries are sorted only where its
// order cannot be observed (`reorder_plan::dict_order_free`: looked up in place, string keys, no
// comment), a call's keywords only where its callee cannot collect them
// in a mapping and no argument runs code (`reorder_plan::keywords_sortable`), and the names of
// an import only where their order cannot change which modules run first
// (`imports::import_names_kept`: pinned by isort or noqa, or local).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "primitives/imports/fences/fences.h"
#include "source/edit/edit.h"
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
  /// First-party packages: their imports keep the order of their names.
  std::span<const std::string> first_party = {};
  /// The file's isort regions, found at the first import with two names.
  std::optional<imports::IsortRegions> isort_regions = std::nullopt;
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

/// True when the member pass sorts keyword-only parameters (of defs and lambdas) in `source`: only
/// in a stub, which never runs. Elsewhere the order as written is part of what a program sees:
/// `inspect.signature` lists them so, and dispatchers that check two signatures agree, command-line,
/// validation and property-testing decorators build from it.
bool sorts_keyword_only_parameters(const source::SourceContext& source);

/// The hooks on one node, its children already walked.
void reorder_keyword_only_parameters(SiblingReorderer& reorderer,
                                     const syntax::List<syntax::ParameterWithDefault>& kwonly);
void reorder_import_names(SiblingReorderer& reorderer, const syntax::Stmt& statement,
                          const syntax::List<syntax::Alias>& names);
void reorder_global_names(SiblingReorderer& reorderer, const syntax::List<syntax::Identifier>& names);

/// The replacement that sorts a dict display's entries: within each run between `**`
/// unpackings, by (the value is a collection display, the key's source text), entries whose key
/// or value may run code in place. None when the dict has one entry, carries the keep directive
/// on its first or last line, has keys that may be equal at run time, spans lines with two
/// entries on one line (or a comment among entries not set out one per line), would lose a lone
/// comment between entries, would move a multi-line entry or widen a line (inline), or does not
/// parse afterwards. Entries set out one per line are rendered one per line, multi-line ones set
/// apart by blank lines when there are two or more. Whether the dict's order may change at all
/// is the caller's question (`reorder_plan::dict_order_free`).
std::optional<edit::Edit> sort_dict_entries(const syntax::ExprDict& dict,
                                            const source::SourceContext& context,
                                            std::span<const edit::Edit> pending, size_t code_width);

}  // namespace velin::primitives::siblings

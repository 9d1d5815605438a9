// Collection reorder plans: the order in which alphabetize-siblings will put the elements of one
// collection, for the layout rules that run before it and lay the elements out in that order.
//
//   f(x, c=1, b=2, a=3)   ->   order 0, 3, 2, 1; last: the range of `c=1`
//
// The keys, the elements that keep their place, the runs between `**` unpackings and the
// switches are the rule's own; its layout refusals (shared lines, comments, widths, re-parses)
// are not applied, so a plan may predict an order the rule then declines to write. Works on the
// unedited source and makes no edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/orderer/permute.h"
#include "primitives/walk/parented_walk.h"
#include "rule_base/settings.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::reorder_plan {

struct ReorderPlan {
  /// Position i holds the source index of the element that will stand there.
  std::vector<uint32_t> order;
  /// The range of the element that will stand last.
  syntax::TextRange last;
};

/// The sort key of a dict entry: (the value is a dict, set, list or tuple display; the key's
/// one-line source text). None for a `**` unpacking and for an entry whose key or value may run
/// code: moving it would change the order in which the code runs.
std::optional<orderer::FlaggedKey> dict_entry_key(std::string_view text, const syntax::DictItem& item);

/// The sort key of a set element: its one-line source text; none for a starred element and for
/// one that may run code.
std::optional<std::string> set_element_key(std::string_view text, const syntax::Expr& element);

/// The keys of every entry of `dict` (in order), or none when two entries have keys that may be
/// equal at run time: the last of equal keys wins, so such a dict keeps its order.
std::optional<std::vector<std::optional<orderer::FlaggedKey>>> dict_keys(std::string_view text,
                                                                        const syntax::ExprDict& dict);

/// The keys of every element of `set`, or none when two elements may be equal at run time.
std::optional<std::vector<std::optional<std::string>>> set_keys(std::string_view text,
                                                                const syntax::ExprSet& set);

/// True when `parent` looks `dict` up in place and drops it: `{...}[key]`, `{...}.get`, or
/// `key in {...}` / `key not in {...}` (a single comparison). Nothing else ever sees the display,
/// so the order of its entries cannot be observed.
bool looks_up_in_place(const syntax::Expr& parent, const syntax::ExprDict& dict);

/// True when `parent` tests membership in `set` and drops it: `key in {...}` / `key not in {...}`
/// (a single comparison). Any other set display keeps its order: a set iterates in the order its
/// elements went in wherever two of them share a hash slot (`{8, 0}` prints as written), and of
/// two equal elements the first is kept.
bool tests_membership(const syntax::Expr& parent, const syntax::ExprSet& set);

/// True when the entries of `dict` may be sorted: its order cannot be observed (`looks_up_in_place`
/// with `parent`, which may be null), every entry but the `**` unpackings has a string-literal key,
/// and no comment lies inside the display. A dict that is assigned, returned, passed to a call
/// (`json.dumps({...})`), iterated or kept in a collection keeps its order: iteration, `.items()`,
/// `repr` and serialisation all follow it.
bool dict_order_free(const source::SourceContext& context, const syntax::ExprDict& dict,
                     const syntax::Expr* parent);

/// True when the keyword arguments of `call` may be sorted without the program telling: the
/// callee is a module-level `def` without decorators and without a `**` parameter, read where
/// nothing else can answer to its name, or one of the builtins `print`, `sorted`, `min`, `max`
/// and `open` where nothing in the file binds that name; and no keyword value, nor a positional
/// argument written after the first keyword, may run code. Any other callee may collect its
/// keywords in a `**` mapping, whose order is theirs (`dict(b=1, a=2)`, `Model(name=..., id=...)`,
/// a wrapper passing them on), and an argument that runs code would run at another time.
bool keywords_sortable(const source::SourceContext& context, const syntax::ExprCall& call);

/// The runs [first, last) of consecutive entries with a key expression (no `**` unpacking).
std::vector<std::pair<size_t, size_t>> dict_runs(const syntax::ExprDict& dict);

/// True when `node` is the value of `__all__ = ...` (one plain-name target; `__slots__` keeps its order)
/// and `parent` is that assignment.
bool is_dunder_list(walk::NodeRef node, walk::NodeRef parent);

/// The order alphabetize-siblings will give the elements of `node` (a dict, a set, the list or
/// tuple assigned to `__all__`, or a call's argument list), `parent` being its parent
/// in the parented walk; none when the rule does not run, is suppressed there, would not sort
/// that node, or the node has fewer than 2 elements.
std::optional<ReorderPlan> reorder_collection(const rules::Reorders& reorders,
                                              const source::SourceContext& context, walk::NodeRef node,
                                              walk::NodeRef parent);

}  // namespace velin::primitives::reorder_plan

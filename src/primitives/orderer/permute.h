// Block order and the permutation steps: a reordering is an order over the members of a
// sequence; each step sorts the members that carry a key while every other member keeps its
// slot. Keys compare by unsigned bytes, a proper prefix first; every sort is stable and is
// skipped (returning false) when the keys already never decrease.
//
//   keys  b, -, a     (the member in slot 1 has no key)   ->   order 2, 1, 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "source/edit/edit.h"
#include "syntax/ast.h"

namespace velin::primitives::orderer {

/// Slot k holds the member `order[k]`; always a permutation of 0 .. n-1.
using BlockOrder = std::vector<uint32_t>;

/// The identity order of `n` members.
BlockOrder identity_order(size_t n);
/// True when slot k holds member k for every k.
bool is_identity(const BlockOrder& order);

/// A composite key: its flag first (false before true), then its text.
struct FlaggedKey {
  bool flag = false;
  std::string text;
  bool operator==(const FlaggedKey&) const = default;
};

/// Member start offset -> key text (`sort_mapped_members`).
using KeyMap = std::unordered_map<uint32_t, std::string>;

/// Sorts the keyed members of slots [first, last) by `keys[member]`; absent keys stay.
bool sort_keyed_run(BlockOrder& order, std::span<const std::optional<std::string>> keys, size_t first,
                    size_t last);
/// Sorts each run [first, last) of slots on its own by `keys[member]`; keys never cross runs.
void sort_flagged_runs(BlockOrder& order, std::span<const std::optional<FlaggedKey>> keys,
                       std::span<const std::pair<size_t, size_t>> runs);
/// The names of a `global` or `nonlocal` statement.
bool sort_global_names(BlockOrder& order, std::span<const syntax::Identifier> names);
/// Parameters by `parameter_sort_key`; "self", "cls" and defaults that may run code stay.
bool sort_parameters(BlockOrder& order, std::span<const syntax::ParameterWithDefault> parameters);
/// Import aliases by the imported name (not the `as` name).
bool sort_import_aliases(BlockOrder& order, std::span<const syntax::Alias> aliases);
/// Keyword arguments by name; "**" unpackings and values that may run code stay.
bool sort_keywords(BlockOrder& order, std::span<const syntax::Keyword> keywords);
/// Members by the text `keys` maps their start offset to; unmapped members stay.
bool sort_mapped_members(BlockOrder& order, std::span<syntax::Expr* const> members, const KeyMap& keys);
/// Plain-name members by identifier; other members stay.
bool sort_name_members(BlockOrder& order, std::span<syntax::Expr* const> members);
/// String-literal members by value (implicitly joined parts as one); other members stay.
bool sort_string_members(BlockOrder& order, std::span<syntax::Expr* const> members);

/// (has a default, name), or none for "self" and "cls" and for a default that may run code.
std::optional<std::pair<bool, std::string_view>> parameter_sort_key(
    const syntax::ParameterWithDefault& parameter);

/// The expression's source text on one line (`one_line_text`).
edit::SpanText node_key_text(std::string_view text, const syntax::Expr& expr);

/// `text` itself when it holds no line break; otherwise its words (runs of non-white-space) on
/// one line: a word opening with ")", "]" or "}" follows directly after the commas before it are
/// dropped, any other word follows one blank unless it opens the text or follows "(", "[", "{".
///
///   f(\n    a,\n    b,\n)   ->   f(a, b)
edit::SpanText one_line_text(std::string_view text);

}  // namespace velin::primitives::orderer

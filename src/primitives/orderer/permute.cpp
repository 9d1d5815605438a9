/*
 * Rearranges a BlockOrder, a list in which position k holds the index of the member that goes
 * there. Each sorter supplies a key function and leaves the work to sort_slots; a member without a
 * key stays in its slot while the others are sorted around it. The sorters that return a bool
 * report whether they changed the order. Many keys are views, so the strings behind them must
 * outlive the call. The functions at the end reduce an expression's source to one line of text.
 */
#include "primitives/orderer/permute.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <numeric>

#include "primitives/walk/effects.h"
#include "support/check.h"

namespace velin::primitives::orderer {

namespace {

// The one step behind every sort: remember the keyed slots of [first, last), give up when fewer
// than two or when the keys never decrease, else sort (key, member) stably and write the members
// back into the remembered slots. `key_of(member)` gives an optional key with `<`.
template <class KeyOf>
bool sort_slots(BlockOrder& order, size_t first, size_t last, KeyOf&& key_of) {
  VELIN_CHECK(first <= last && last <= order.size(), "invariant: a sorted run lies inside the order");
  using Key = typename std::invoke_result_t<KeyOf, uint32_t>::value_type;
  // The two lists run in parallel. With order {0, 1, 2} and keys "c", none, "a", slots is {0, 2}
  // and keyed is (c, 0), (a, 2); sorting and writing back gives {2, 1, 0}, with member 1
  // untouched.
  std::vector<size_t> slots;
  std::vector<std::pair<Key, uint32_t>> keyed;
  for (size_t slot = first; slot < last; ++slot) {
    auto key = key_of(order[slot]);
    if (!key) continue;
    slots.push_back(slot);
    keyed.emplace_back(std::move(*key), order[slot]);
  }
  if (keyed.size() < 2) return false;
  // Compares keys only, so members with equal keys keep their current order under the stable sort
  // and count as sorted in the test before it.
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(keyed.begin(), keyed.end(), by_key)) return false;
  std::stable_sort(keyed.begin(), keyed.end(), by_key);
  for (size_t k = 0; k < slots.size(); ++k) order[slots[k]] = keyed[k].second;
  return true;
}

template <class KeyOf>
bool sort_all(BlockOrder& order, KeyOf&& key_of) {
  return sort_slots(order, 0, order.size(), std::forward<KeyOf>(key_of));
}

// The key functions use the order's entries to index the member list, so the two sizes must match
// before any sort.
void check_sized(const BlockOrder& order, size_t members) {
  VELIN_CHECK(order.size() == members, "invariant: an order names every member");
}

// U8_NEXT yields a negative value for malformed UTF-8; such bytes count as part of a word and are
// copied unchanged.
bool is_word_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

BlockOrder identity_order(size_t n) {
  BlockOrder order(n);
  std::iota(order.begin(), order.end(), 0u);
  return order;
}

bool is_identity(const BlockOrder& order) {
  for (size_t k = 0; k < order.size(); ++k) {
    if (order[k] != k) return false;
  }
  return true;
}

// Keys are looked up by member index, not by slot: with order {2, 0, 1}, slot 0 reads keys[2].
bool sort_keyed_run(BlockOrder& order, std::span<const std::optional<std::string>> keys, size_t first,
                    size_t last) {
  return sort_slots(order, first, last, [&](uint32_t m) -> std::optional<std::string_view> {
    if (!keys[m]) return std::nullopt;
    return std::string_view(*keys[m]);
  });
}

// Each run is a half-open range of slots sorted by itself, so no member leaves its run. False
// sorts before true, which puts unflagged members first.
void sort_flagged_runs(BlockOrder& order, std::span<const std::optional<FlaggedKey>> keys,
                       std::span<const std::pair<size_t, size_t>> runs) {
  for (const auto& [first, last] : runs) {
    sort_slots(order, first, last, [&](uint32_t m) -> std::optional<std::pair<bool, std::string_view>> {
      if (!keys[m]) return std::nullopt;
      return std::pair<bool, std::string_view>(keys[m]->flag, keys[m]->text);
    });
  }
}

bool sort_global_names(BlockOrder& order, std::span<const syntax::Identifier> names) {
  check_sized(order, names.size());
  return sort_all(order, [&](uint32_t m) { return std::optional<std::string_view>(names[m].view()); });
}

// Parameters without a default sort before those with one, then by name: `b=1, a, c` becomes `a,
// c, b=1`. `self` and `cls` get no key, nor does a default with effects, because Python evaluates
// defaults in the order written.
std::optional<std::pair<bool, std::string_view>> parameter_sort_key(
    const syntax::ParameterWithDefault& parameter) {
  const std::string_view name = parameter.parameter.name.view();
  if (name == "self" || name == "cls") return std::nullopt;
  if (parameter.default_value != nullptr && walk::expr_has_effects(*parameter.default_value))
    return std::nullopt;
  return std::pair<bool, std::string_view>(parameter.default_value != nullptr, name);
}

bool sort_parameters(BlockOrder& order, std::span<const syntax::ParameterWithDefault> parameters) {
  check_sized(order, parameters.size());
  return sort_all(order, [&](uint32_t m) { return parameter_sort_key(parameters[m]); });
}

// Sorts by the imported name and ignores the `as` name, so `b as a, a as b` becomes `a as b, b as
// a`.
bool sort_import_aliases(BlockOrder& order, std::span<const syntax::Alias> aliases) {
  check_sized(order, aliases.size());
  return sort_all(order, [&](uint32_t m) { return std::optional<std::string_view>(aliases[m].name.view()); });
}

// A `**` argument has no name and keeps its slot, as does a value with effects, since call
// arguments are evaluated in the order written.
bool sort_keywords(BlockOrder& order, std::span<const syntax::Keyword> keywords) {
  check_sized(order, keywords.size());
  return sort_all(order, [&](uint32_t m) -> std::optional<std::string_view> {
    const syntax::Keyword& k = keywords[m];
    if (!k.arg.present() || walk::expr_has_effects(*k.value)) return std::nullopt;
    return k.arg.view();
  });
}

// The map is keyed by the start offset of each member; one that is missing from it keeps its slot.
bool sort_mapped_members(BlockOrder& order, std::span<syntax::Expr* const> members, const KeyMap& keys) {
  check_sized(order, members.size());
  return sort_all(order, [&](uint32_t m) -> std::optional<std::string_view> {
    auto it = keys.find(members[m]->range.start);
    if (it == keys.end()) return std::nullopt;
    return std::string_view(it->second);
  });
}

bool sort_name_members(BlockOrder& order, std::span<syntax::Expr* const> members) {
  check_sized(order, members.size());
  return sort_all(order, [&](uint32_t m) -> std::optional<std::string_view> {
    if (members[m]->kind != syntax::ExprKind::kName) return std::nullopt;
    return members[m]->as<syntax::ExprName>().id.view();
  });
}

bool sort_string_members(BlockOrder& order, std::span<syntax::Expr* const> members) {
  check_sized(order, members.size());
  return sort_all(order, [&](uint32_t m) -> std::optional<std::string_view> {
    if (members[m]->kind != syntax::ExprKind::kStringLiteral) return std::nullopt;
    return members[m]->as<syntax::ExprStringLiteral>().value.view();
  });
}

edit::SpanText node_key_text(std::string_view text, const syntax::Expr& expr) {
  return one_line_text(expr.range.slice(text));
}

// Splits the text at Unicode white space and joins the words again with single spaces, but with
// none after an opening bracket or before a closing one. A call written as `foo(`, `a,`, `b,`, `)`
// on four lines becomes `foo(a, b)`. Text without a line break is returned as a view, its inner
// spacing kept.
edit::SpanText one_line_text(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return edit::SpanText::view(text);
  std::string out;
  out.reserve(text.size());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    int32_t next = i;
    U8_NEXT(text.data(), next, n, c);
    if (is_word_space(c)) {
      i = next;
      continue;
    }
    // The character at `i` is known not to be a space, so the loop advances at least once and the
    // word is never empty, which front() below relies on.
    const int32_t word_start = i;
    while (i < n) {
      next = i;
      U8_NEXT(text.data(), next, n, c);
      if (is_word_space(c)) break;
      i = next;
    }
    const std::string_view word =
        text.substr(static_cast<size_t>(word_start), static_cast<size_t>(i - word_start));
    const char head = word.front();
    // A closing bracket that starts a word also removes the commas before it, so a trailing comma
    // in a split list does not change the key.
    if (head == ')' || head == ']' || head == '}') {
      while (!out.empty() && out.back() == ',') out.pop_back();
    } else if (!out.empty() && out.back() != '(' && out.back() != '[' && out.back() != '{') {
      out.push_back(' ');
    }
    out.append(word);
  }
  return edit::SpanText::owned(std::move(out));
}

}  // namespace velin::primitives::orderer

// Two node sequences, each in source order, merged into one ordered by node start: a call's
// positional arguments and its keywords are kept apart by the parser, and the walk and call
// rendering need them as they stand in the text.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/ast.h"

namespace velin::primitives::walk {

/// The start offset of a node of either sequence.
inline uint32_t node_start(const syntax::Expr* expr) { return expr->range.start; }
inline uint32_t node_start(const syntax::Keyword& keyword) { return keyword.range.start; }

/// Calls `on_first` and `on_second` with the items of `first` and `second` in order of start; on
/// equal starts the item of `first` goes first. Allocates nothing.
template <class A, class B, class OnFirst, class OnSecond>
void for_each_in_source_order(const syntax::List<A>& first, const syntax::List<B>& second, OnFirst&& on_first,
                              OnSecond&& on_second) {
  uint32_t i = 0;
  uint32_t k = 0;
  while (i < first.size() || k < second.size()) {
    if (k == second.size() || (i < first.size() && node_start(first[i]) <= node_start(second[k]))) {
      on_first(first[i++]);
    } else {
      on_second(second[k++]);
    }
  }
}

/// One entry of a merged list: the item of the first sequence, or (`from_second`) of the second.
template <class A, class B>
struct MergedNode {
  bool from_second = false;
  const A* first = nullptr;
  const B* second = nullptr;
};

/// `first` and `second` merged into one list ordered by start, an item of `first` before one of
/// `second` on equal starts.
template <class A, class B>
std::vector<MergedNode<A, B>> merge_in_source_order(const syntax::List<A>& first,
                                                    const syntax::List<B>& second) {
  std::vector<MergedNode<A, B>> merged;
  merged.reserve(first.size() + second.size());
  for_each_in_source_order(
      first, second, [&](const A& a) { merged.push_back({false, &a, nullptr}); },
      [&](const B& b) { merged.push_back({true, nullptr, &b}); });
  return merged;
}

/// A call's or class's arguments in source order: positional arguments (`first`, each an
/// `Expr*`) and keywords (`second`).
inline std::vector<MergedNode<syntax::Expr*, syntax::Keyword>> merge_in_source_order(
    const syntax::Arguments& args) {
  return merge_in_source_order(args.args, args.keywords);
}

}  // namespace velin::primitives::walk

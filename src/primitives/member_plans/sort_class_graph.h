// Applying member plans to the order of a body: each plan sorts its movable members by its key
// and writes them back into the places they held; then the strand check looks for a reader now
// above what it reads (or two bindings of one name swapped). Members whose move breaks a strand
// are held in place and the plan is tried again; a plan that cannot settle changes nothing.
//
//   plan     key (ascending)                         entries
//   classes  (tier, name)                            nested classes
//   fields   (tier, has default, name)               annotated fields after the positional limit
//   class v. (tier, name)                            `x = v`, `x: ClassVar[T] = v`
//   methods  (tier, group, name)                     defs
//   defs     (is a def, tier, group, name)           module defs and classes, classes first
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/member_plans/member_plans.h"

namespace velin::primitives::member_plans {

struct SortEntry {
  uint64_t tier = 0;
  uint8_t flag = 0;
  uint8_t group = 0;
  std::string_view name;
  size_t statement = 0;
};

/// Stable sorts by (flag, tier, group, name), (tier, name) and (tier, flag, name); in the last
/// the methods plan puts the group in the flag's place. Names compare byte by byte.
void sort_definition_entries(std::vector<SortEntry>& entries);
void sort_tier_name_entries(std::vector<SortEntry>& entries);
void sort_tier_flag_name_entries(std::vector<SortEntry>& entries);

/// Applies the plans of `run` (classes, attributes, methods, definitions) to `order` (position →
/// statement index, rewritten in place). Statements whose start is in `pinned_starts` (sorted)
/// keep their place; so do fields starting before `positional_limit` and, outside class bodies,
/// decorated definitions. The positions of every run hold the run's statements on entry, as in
/// any order the body's plans made from the identity.
///
/// True when every plan left its members in their plain sort (no member held for a strand).
/// The plans move statements of disjoint kinds among their own places, and the passes of one
/// plan too, so each pass's members then stay sorted: applying the plans again to the order
/// this leaves changes nothing.
bool sort_class_graph(const SectionRun& run, std::span<size_t> order, BodyStatements statements,
                      bool class_body, std::span<const uint32_t> pinned_starts, uint32_t positional_limit);

}  // namespace velin::primitives::member_plans

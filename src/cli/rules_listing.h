// The `rules` listing: every registered rule in pipeline order, as an aligned table or as one
// compact JSON array.
#pragma once

#include <string>

namespace velin::cli {

/// One line per rule: the 1-based position right-aligned to the width of the rule count, two
/// spaces, the id padded to the longest id, two spaces, the description.
std::string render_rules_table();

/// `[{"after":[…],"imperative":…,"position":…,"preserves_tree":…,"slug":…},…]` and a newline.
std::string render_rules_json();

}  // namespace velin::cli

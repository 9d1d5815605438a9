// Deep copy of a syntax tree into another arena.
#pragma once

#include "syntax/arena.h"
#include "syntax/ast.h"

namespace velin::syntax {

/// A copy of `module` and every node, list and string below it, allocated in `arena`: it shares
/// nothing with the original, so either may be changed (the reparse slides ranges in place) or
/// freed without the other.
Module* copy_tree(const Module& module, Arena& arena);

}  // namespace velin::syntax

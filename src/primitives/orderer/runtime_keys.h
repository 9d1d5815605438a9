// Keys that are one key at run time. A dict display keeps the last value of equal keys and a
// set display the first of equal elements, so reordering two of them changes the program:
//
//   {'a': 1, "a": 2}    value 2        {1, True}    element 1
//   {"a": 2, 'a': 1}    value 1        {True, 1}    element True
//
// Equal means: string and bytes literals of one kind and decoded value, numbers and booleans of
// one numeric value (1, 1.0, True, 0j + 1 are not all literals, but 1, 1.0 and True are), `None`
// with `None`, or any two expressions of one comparable form (same shape and literals).
#pragma once

#include <span>

#include "syntax/ast.h"

namespace velin::primitives::orderer {

/// True when two of `keys` (null entries skipped) may be equal at run time in the sense above.
bool runtime_keys_collide(std::span<const syntax::Expr* const> keys);

}  // namespace velin::primitives::orderer

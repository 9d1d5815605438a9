#include "syntax/text_range.h"

#include "syntax/arena.h"

namespace velin::syntax::detail {

void reversed_range() { fatal_invariant("assertion failed: start.raw <= end.raw"); }

}  // namespace velin::syntax::detail

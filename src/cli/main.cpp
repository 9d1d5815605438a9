// Program entry: everything lives in velin_cli; main only hands over the arguments.
#include "cli/entry.h"
#include "rules/all/factory.h"

#if defined(VELIN_USE_MIMALLOC)
#include <mimalloc.h>
#endif

int main(int argc, char** argv) {
#if defined(VELIN_USE_MIMALLOC)
  // Referencing the allocator keeps the linker from dropping it as unneeded.
  (void)mi_version();
#endif
  return velin::cli::run_main(argc, argv, velin::rules::all::make_rule);
}

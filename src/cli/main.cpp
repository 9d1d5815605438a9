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
  // Memory freed by one file's work is reused by the next file's, so handing it back to the
  // system only to fault it in again costs page faults and zeroing on every file; the process
  // keeps what it reached instead (the peak stays the peak either way).
  mi_option_disable(mi_option_allow_decommit);
#endif
  return velin::cli::run_main(argc, argv, velin::rules::all::make_rule);
}

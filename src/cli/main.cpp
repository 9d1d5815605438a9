// Program entry. Until the command line is built out, it answers `--version` only.
#include <cstdio>
#include <cstring>

#include "support/version.h"

#if defined(VELIN_USE_MIMALLOC)
#include <mimalloc.h>
#endif

int main(int argc, char** argv) {
#if defined(VELIN_USE_MIMALLOC)
  // Referencing the allocator keeps the linker from dropping it as unneeded.
  (void)mi_version();
#endif
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::printf("velin %s\n", velin::kVersion);
    return 0;
  }
  std::fprintf(stderr, "error: velin: no command given (try `velin --version`)\n");
  return 4;
}

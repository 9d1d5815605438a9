// Linked into every benchmark: the program runs under mimalloc, so its benchmarks do too (a
// benchmark timed under another allocator would time that allocator's costs, not the program's).
#include <mimalloc.h>

// Referencing the allocator keeps the linker from dropping it as unneeded.
[[maybe_unused]] static const int kBenchAllocatorVersion = mi_version();

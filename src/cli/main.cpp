// Program entry: everything lives in velin_cli; main only hands over the arguments.
#include "cli/entry.h"
#include "rules/all/factory.h"

#if defined(VELIN_USE_MIMALLOC)
#include <mimalloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace {

// Gives the allocator one large region of address space, marked for transparent huge pages,
// to carve the heap from. Every page of a heap is faulted in once (memory is kept, not handed
// back), and with several workers each keeping its own heap the run touches several times
// the memory of one worker: in 2 MiB pages that costs a fault per 2 MiB instead of one per
// 4 KiB, and the workers' page walks stay short. Nothing is touched up front; the region is
// address space until used, and the allocator takes further memory from the system as usual
// once it is used up. Where the system refuses the region or huge pages, nothing changes.
// The region is handed over as not yet committed, so that the allocator commits what it hands
// out as it goes: given it committed, a one-file run of a 10 MB file peaked 40 MB (a seventh)
// higher, for the same work.
void give_allocator_huge_page_region() {
  // Well above the peak of a run on many cores, and of one very large file: past the region the
  // heap grows in small pages, each faulted in on its own, and a file of some tens of megabytes
  // then spends more time in faults than in its rules.
  constexpr size_t kRegion = size_t{2048} << 20;
  constexpr size_t kAlign = size_t{64} << 20;  // a multiple of the allocator's segment size
  void* mapped = ::mmap(nullptr, kRegion + kAlign, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return;
  auto start = (reinterpret_cast<uintptr_t>(mapped) + kAlign - 1) & ~(kAlign - 1);
  void* region = reinterpret_cast<void*>(start);
  (void)::madvise(region, kRegion, MADV_HUGEPAGE);
  if (!mi_manage_os_memory(region, kRegion, /*is_committed=*/false, /*is_large=*/false, /*is_zero=*/true,
                           /*numa_node=*/-1)) {
    ::munmap(mapped, kRegion + kAlign);
  }
}

}  // namespace
#endif

int main(int argc, char** argv) {
#if defined(VELIN_USE_MIMALLOC)
  // Referencing the allocator keeps the linker from dropping it as unneeded.
  (void)mi_version();
  // Memory freed by one file's work is reused by the next file's, so handing it back to the
  // system only to fault it in again costs page faults and zeroing on every file; the process
  // keeps what it reached instead (the peak stays the peak either way).
  mi_option_disable(mi_option_allow_decommit);
  give_allocator_huge_page_region();
#endif
  return velin::cli::run_main(argc, argv, velin::rules::all::factory());
}

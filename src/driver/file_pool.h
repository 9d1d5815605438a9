// The worker pool of a `check` or `format` run over paths: the walk hands each entry to the pool
// as soon as it reaches it, and the files are processed while the walk goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "driver/file_io.h"
#include "walk/walk.h"

namespace velin::driver {

/// A file at least this large is started before the files walked ahead of it, when the pool has
/// more than one thread. Its work is long enough that, started in walk order, it may run past the
/// others at the end of the run (every other core idle), and while it runs the texts of the files
/// after it wait to be printed. The standard library holds a handful of them.
inline constexpr uintmax_t kEarlyFileBytes = uintmax_t{256} << 10;

/// Whether `entry` is a file started early; its size, asked for here, is kept with it.
bool starts_early(walk::WalkEntry& entry);

/// The threads a run processes files on: one per CPU of the process's affinity mask (which
/// `taskset` narrows), at least one.
size_t pool_concurrency();

/// The walk settings of the process; each file tells whether its directory's listing holds a
/// configuration candidate's name (the first component of its relative path).
walk::WalkSettings walk_settings();

/// Walks `paths` on this thread and hands each entry to a pool of worker threads
/// (`pool_concurrency()` threads in all, this one included) as soon as the walk reaches it, so
/// that the files are processed while the walk goes on. Each time a thread is free it takes the
/// oldest large file not yet taken (`kEarlyFileBytes`) if `may_start_early()` allows, else the
/// oldest entry not yet taken: entries start in walk order but for those few. This thread takes
/// its share once the walk is done; on one core it alone takes every entry, then, in walk order.
/// `task(i, entry, early)` gets the entry's walk position and whether it started ahead of its
/// turn, and returns what it leaves, if anything (an optional); once every task is done,
/// `collect` gets those values in walk order, on the walking thread. Returns the number of file
/// and error entries the walk found (the entries that are not symbolic links passed over).
///
/// The pool is the run's own: a worker waiting for an entry sleeps rather than spins, and no
/// library of its own is loaded, nor memory of its own faulted in, at start-up or per thread.
template <typename Task, typename MayStartEarly, typename Collect>
size_t walk_on_pool(std::span<const std::filesystem::path> paths, const Task& task,
                    const MayStartEarly& may_start_early, const Collect& collect) {
  using Item = typename std::invoke_result_t<const Task&, size_t, const walk::WalkEntry&, bool>::value_type;
  struct Slot {
    walk::WalkEntry entry;
    std::optional<Item> result;
    bool taken = false;
  };
  std::mutex lock;
  std::condition_variable entry_walked;  // an entry to take, or the end of the walk
  std::deque<Slot> slots;                // grows at the back only, so a slot stays where it is
  std::deque<size_t> early;              // positions of large files not yet taken, oldest first
  size_t oldest = 0;                     // no slot before it is left to take
  size_t waiting = 0;                    // slots walked and not yet taken
  size_t idle = 0;                       // workers asleep until an entry is walked
  bool walk_over = false;
  size_t walked_with_outcome = 0;
  // Takes and processes entries while any is left; a worker (`until_walk_over`) then sleeps
  // until another is walked, and returns once the walk is over and nothing is left.
  auto drain = [&](bool until_walk_over) {
    std::unique_lock guard(lock);
    for (;;) {
      if (waiting == 0) {
        if (walk_over || !until_walk_over) return;
        ++idle;
        entry_walked.wait(guard, [&] { return waiting > 0 || walk_over; });
        --idle;
        continue;
      }
      size_t index = 0;
      bool started_early = false;
      // A large file may have been taken in walk order while early starts were held back.
      while (!early.empty() && slots[early.front()].taken)
        early.pop_front();
      if (!early.empty() && may_start_early()) {
        index = early.front();
        early.pop_front();
        started_early = true;
      } else {
        while (slots[oldest].taken)
          ++oldest;
        index = oldest;
      }
      Slot& slot = slots[index];
      slot.taken = true;
      --waiting;
      guard.unlock();
      slot.result = task(index, slot.entry, started_early);
      guard.lock();
    }
  };

  // The walk and this thread's share of the tasks run on a thread of their own. The
  // allocator's option to keep freed memory (set in `main`) holds for the heap memory of threads
  // started after it, not for what the main thread's heap took before `main`: work done on the
  // main thread would hand its freed pages back to the system and fault them in again.
  std::jthread([&] {
    // The workers start at the second entry: a walk that finds one file (as an editor's run on
    // the file it shows) starts none. This thread starts them all, one after the other, rather
    // than each worker the next: a thread can start another only once the system has run it,
    // which on a busy machine leaves the last worker of such a chain far behind the first.
    std::vector<std::thread> workers;
    auto start_workers = [&](size_t count) {
      workers.reserve(count);
      for (size_t at = 0; at < count; ++at) {
        try {
          workers.emplace_back([&] { drain(true); });
        } catch (const std::system_error&) {
          break;  // a thread the system refuses: the threads started take every entry
        }
      }
    };
    // On one thread the order changes no end time: there, entries start in walk order.
    size_t concurrency = 1;
    bool any_early = false;
    size_t walked = 0;
    size_t with_outcome = 0;
    walk::for_each_walk_entry(
        paths, [](const std::filesystem::path& path) { return source_kind_of_path(path); }, walk_settings(),
        [&](walk::WalkEntry entry) {
          if (walked == 0) {
            concurrency = pool_concurrency();
            any_early = concurrency > 1;
          } else if (walked == 1) {
            start_workers(concurrency - 1);
          }
          ++walked;
          if (!std::holds_alternative<walk::WalkSymlink>(entry)) ++with_outcome;
          bool large = any_early && starts_early(entry);
          bool wake = false;
          {
            std::lock_guard guard(lock);
            if (large) early.push_back(slots.size());
            slots.push_back(Slot{std::move(entry), std::nullopt});
            ++waiting;
            wake = idle > 0;
          }
          if (wake) entry_walked.notify_one();
        });
    {
      std::lock_guard guard(lock);
      walk_over = true;
    }
    entry_walked.notify_all();
    drain(false);
    for (std::thread& worker : workers)
      worker.join();
    // Collected here, not on the main thread, for the same reason: what `collect` keeps (for
    // the standard library, a megabyte and more of tallies) is memory the main thread would
    // fault in page by page.
    for (Slot& slot : slots) {
      if (slot.result) collect(std::move(*slot.result));
    }
    walked_with_outcome = with_outcome;
  }).join();
  return walked_with_outcome;
}

}  // namespace velin::driver

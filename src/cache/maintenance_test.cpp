/*
 * Exercises eviction, the root sweep, the info, clean and compact commands and the opening and
 * upkeep of a run's cache, against an in-memory file system. A test lays out files with chosen
 * sizes and ages, runs an operation with sinks that collect its text, and compares the output, the
 * counts or the names left behind. The helpers tie a number to an entry's name and age, so an
 * expected list such as e0, e1 reads as the newest survivors. Expected byte totals are in whole
 * 4,096-byte blocks, not in the bytes the files hold.
 */
#include "cache/maintenance.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cache/cache_settings.h"
#include "support/memory_file_system.h"

namespace velin::cache {
namespace {

using namespace std::chrono_literals;

// Must equal what `/c` as VELIN_CACHE_DIR resolves to: entries are put here and the commands then
// look for them through the environment.
const CacheLocation kLocation{.version_dir = "/c/48c7416509def1a1", .root = "/c"};
// One tebibyte, far above what these files add up to, so the count cap alone decides.
constexpr uint64_t kLargeBytes = uint64_t{1} << 40;

// Other variables read as unset, so the real environment cannot affect where the cache root lands.
EnvLookup cache_dir_env(std::string dir) {
  return [dir = std::move(dir)](std::string_view name) -> std::optional<std::string> {
    if (name == "VELIN_CACHE_DIR") return dir;
    return std::nullopt;
  };
}

// The sinks hold a pointer to this object and append to it, so it must stay in place for as long
// as a sink is in use.
struct Captured {
  std::string out;
  std::string err;
  OutputSink out_sink() {
    return [this](std::string_view text) -> Result<void> {
      out += text;
      return {};
    };
  }
  ErrorSink err_sink() {
    return [this](std::string_view text) { err += text; };
  }
};

// The name of entry i: a cache key's 64 hex digits, ending in i.
std::string entry(int i) {
  // Eight hex digits after 56 zeros make the 64 a key needs: entry(12) ends in 0000000c.
  std::string hex = fmt::format("{:08x}", i);
  return std::string(56, '0') + hex;
}

// Entry i is i hours old, so entry 0 is the newest.
void put_entries(MemoryFileSystem& fs, int count, size_t size = 1) {
  for (int i = 0; i < count; ++i) {
    fs.put_file(kLocation.version_dir + "/" + entry(i), std::string(size, 'x'), fs.now() - std::chrono::hours(i));
  }
}

// The names left in the version directory, entries shown as "e<i>".
std::vector<std::string> entries_left(const MemoryFileSystem& fs) {
  std::vector<std::string> names = fs.children(kLocation.version_dir);
  for (std::string& name : names) {
    // The length test leaves out temporary files, which also pass `is_entry_name` but have no
    // index to parse. A name ending in 0000000c becomes e12.
    if (is_entry_name(name) && name.size() == 64) name = "e" + std::to_string(std::stoul(name.substr(56), nullptr, 16));
  }
  return names;
}

TEST(EntryNames, WhatCountsAsAnEntry) {
  EXPECT_TRUE(is_entry_name(entry(12)));
  EXPECT_TRUE(is_entry_name(".tmpAb12Cd"));
  // Only names the cache makes: a root pointed at a directory of other files loses none of them.
  EXPECT_FALSE(is_entry_name("0123abcd"));
  EXPECT_FALSE(is_entry_name("Makefile"));
  EXPECT_FALSE(is_entry_name(std::string(64, 'A')));
  EXPECT_TRUE(is_version_dir_name("48c7416509def1a1"));
  EXPECT_FALSE(is_version_dir_name("projects"));
  EXPECT_TRUE(is_cache_file_name("own-output"));
  EXPECT_FALSE(is_entry_name("notes.txt"));
  EXPECT_FALSE(is_entry_name(".tmp.x"));
  EXPECT_FALSE(is_entry_name("own-output"));
  EXPECT_EQ(rounded_size(0), 0u);
  EXPECT_EQ(rounded_size(1), 4096u);
  EXPECT_EQ(rounded_size(4096), 4096u);
  EXPECT_EQ(rounded_size(4097), 8192u);
}

TEST(Eviction, CountCaps) {
  struct Case {
    std::string name;
    int entries;
    uint64_t max_entries;
    std::vector<std::string> left;  // newest entries e0, e1, ...
  };
  // The count target is max(1, cap / 5 * 4): 10 gives 8, while 0 and 4 both give 0, raised to 1. A
  // cap of 5 would give 4, but five entries do not exceed it, so nothing is evicted.
  const Case cases[] = {
      {"12 with cap 10 leave 8", 12, 10, {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7"}},
      {"cap 0 leaves the newest", 3, 0, {"e0"}},
      {"cap 4 with 5 leaves 1", 5, 4, {"e0"}},
      {"within the caps nothing goes", 5, 5, {"e0", "e1", "e2", "e3", "e4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    put_entries(fs, c.entries);
    Captured io;
    RemovalCounts removed = enforce_cache_caps(fs, kLocation, c.max_entries, kLargeBytes, io.err_sink());
    std::vector<std::string> left = entries_left(fs);
    // Sorting as text matches the expected order while the indexes have one digit; e10 would come
    // before e2.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    uint64_t gone = c.entries - c.left.size();
    EXPECT_EQ(removed, (RemovalCounts{.bytes = gone * 4096, .entries = gone}));
    EXPECT_EQ(io.err, "");
  }
}

TEST(Eviction, ByteCapKeepsFourFifths) {
  MemoryFileSystem fs;
  put_entries(fs, 10, 5000);  // 8 KiB each once rounded: 80 KiB
  Captured io;
  // Ten entries are far below the count cap, so bytes alone start the eviction. Going from 81,920
  // to 40,960 takes five removals of 8,192, from e9 to e5.
  RemovalCounts removed = enforce_cache_caps(fs, kLocation, 10000, 50 * 1024, io.err_sink());
  // Down to 40 KiB (four fifths of 50 KiB rounds 51,200 / 5 * 4 = 40,960): five entries stay.
  EXPECT_EQ(removed, (RemovalCounts{.bytes = 5 * 8192, .entries = 5}));
  EXPECT_EQ(entries_left(fs), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));
}

TEST(Eviction, EqualTimesKeepListingOrderAndOwnOutputSurvives) {
  MemoryFileSystem fs;
  // No time is given, so the five entries tie and go in listing order: cap 4 gives a target of 1,
  // which removes e0 to e3.
  for (int i = 0; i < 5; ++i) fs.put_file(kLocation.version_dir + "/" + entry(i), "x");
  fs.put_file(kLocation.version_dir + "/own-output", std::string(64, 'k'), fs.now() - 1000h);
  fs.put_file(kLocation.version_dir + "/notes.txt", "x", fs.now() - 1000h);
  Captured io;
  enforce_cache_caps(fs, kLocation, 4, kLargeBytes, io.err_sink());
  EXPECT_EQ(entries_left(fs), (std::vector<std::string>{"e4", "notes.txt", "own-output"}));
}

TEST(Eviction, FailuresWarnAndGoOn) {
  MemoryFileSystem fs;
  put_entries(fs, 3);
  // e2 is the oldest, so the refused removal comes first. The total stays at 3, then e1 and e0
  // bring it to the target of 1; had the failure been subtracted, e0 would have stayed.
  fs.fail(MemoryFileSystem::Op::kRemove, kLocation.version_dir + "/" + entry(2));
  Captured io;
  RemovalCounts removed = enforce_cache_caps(fs, kLocation, 0, kLargeBytes, io.err_sink());
  EXPECT_EQ(io.err, "warning: cache eviction: failed to remove file `/c/48c7416509def1a1/" + entry(2) +
                        "`: Permission denied\n");
  // The entry that stays still counts, so eviction goes on to the newer ones.
  EXPECT_EQ(removed, (RemovalCounts{.bytes = 2 * 4096, .entries = 2}));
  EXPECT_EQ(entries_left(fs), (std::vector<std::string>{"e2"}));
}

TEST(Sweep, StrayFilesAndOtherVersions) {
  MemoryFileSystem fs;
  // An empty version directory leaves nothing to evict, so the counts come from the sweep alone.
  fs.put_directory(kLocation.version_dir);
  fs.put_file("/c/" + entry(7), "x");  // a stray entry
  fs.put_file("/c/.tmpAAAAAA", "x");
  fs.put_file("/c/keep.txt", "x");
  fs.put_file("/c/own-output", "x");
  fs.put_file("/c/Makefile", "x");     // not a name the cache makes: kept
  // The sweep does take links, but just those with an entry's name, so this one stays.
  fs.put_symlink("/c/link");
  // Three other versions around the one-hour limit: 30 minutes old, two hours old and two hours
  // ahead of the clock. The sweep reads the directory's own time, not that of the entry inside.
  const std::string recent = "/c/0000000000000001", old = "/c/0000000000000002", future = "/c/0000000000000003";
  fs.put_file(recent + "/" + entry(1), "x");
  fs.put_directory(recent, fs.now() - 30min);
  fs.put_file(old + "/" + entry(1), "x");
  fs.put_file(old + "/own-output", "");
  fs.put_directory(old, fs.now() - 2h);
  fs.put_file(future + "/" + entry(1), "x");
  fs.put_directory(future, fs.now() + 2h);
  fs.put_file("/c/projects/" + entry(1), "x");  // an old directory that is no version directory
  fs.put_directory("/c/projects", fs.now() - 2h);
  Captured io;
  RemovalCounts removed = enforce_cache_caps(fs, kLocation, 10, kLargeBytes, io.err_sink());
  EXPECT_EQ(fs.children("/c"),
            (std::vector<std::string>{"0000000000000001", "0000000000000003", "48c7416509def1a1", "Makefile", "keep.txt",
                                      "link", "own-output", "projects"}));
  // The stray entry, .tmpAAAAAA, the old version's entry and its own-output (empty: 0 bytes).
  EXPECT_EQ(removed, (RemovalCounts{.bytes = 3 * 4096, .entries = 4}));
}

TEST(Ages, Format) {
  struct Case {
    std::chrono::seconds age;
    std::string expected;
  };
  // The cases sit on both sides of each unit change, at 60, 3,600 and 86,400 seconds; the last is
  // a time one second after now.
  const Case cases[] = {
      {0s, "0s ago"},        {59s, "59s ago"},       {60s, "1m ago"},     {3599s, "59m ago"},
      {3600s, "1h ago"},     {86399s, "23h ago"},    {86400s, "1d ago"},  {-1s, "in the future"},
  };
  FileTime now = FileTime(std::chrono::seconds(1'800'000'000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_age(now - c.age, now), c.expected);
  }
  EXPECT_EQ(format_age(now - 1500ms, now), "1s ago");
}

TEST(Info, EmptyCache) {
  MemoryFileSystem fs;
  Captured io;
  auto status = cache_info(fs, cache_dir_env("/c"), io.out_sink(), io.err_sink());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, CommandStatus::kDone);
  EXPECT_EQ(io.out, "path: /c\nentries: 0\nbytes: 0\n");
}

TEST(Info, CountsOneLevelDeep) {
  MemoryFileSystem fs;
  fs.put_file("/c/48c7416509def1a1/" + entry(1), "x", fs.now() - 90s);
  fs.put_file("/c/48c7416509def1a1/" + entry(2), "", fs.now() - 5s);
  fs.put_file("/c/48c7416509def1a1/own-output", std::string(64, 'k'));
  fs.put_file("/c/00000000000000aa/" + entry(3), std::string(5000, 'x'), fs.now() - 2h);
  // Two levels below the root, so it is neither counted nor reported as the oldest in spite of its
  // 300 hours.
  fs.put_file("/c/00000000000000aa/deeper/" + entry(5), "x", fs.now() - 300h);
  fs.put_file("/c/" + entry(4), "x", fs.now() - 10s);
  fs.put_file("/c/notes.txt", "x", fs.now() - 900h);
  Captured io;
  auto status = cache_info(fs, cache_dir_env("/c"), io.out_sink(), io.err_sink());
  ASSERT_TRUE(status.ok());
  // The bytes are 4,096 + 0 + 8,192 + 4,096 = 16,384. The empty entry(2) adds none but is the
  // newest, and entry(3) in another version's directory is the oldest.
  EXPECT_EQ(io.out, "path: /c\nentries: 4\nbytes: 16384\noldest: 2h ago\nnewest: 5s ago\n");
}

// After a clean, info finds nothing left: it counts only what clean removes.
TEST(Info, CountsWhatCleanRemoves) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::string before;
  };
  const std::vector<Case> cases = {
      {"version directories", {"/c/48c7416509def1a1/" + entry(1), "/c/00000000000000aa/" + entry(2)}, "entries: 2"},
      {"root entry", {"/c/" + entry(1)}, "entries: 1"},
      {"foreign subdirectory", {"/c/projects/" + entry(1)}, "entries: 0"},
      {"foreign subdirectory beside a version directory",
       {"/c/projects/" + entry(1), "/c/48c7416509def1a1/" + entry(2)},
       "entries: 1"},
      {"nested below a version directory", {"/c/00000000000000aa/deeper/" + entry(1)}, "entries: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    for (const std::string& file : c.files) fs.put_file(file, "x");
    Captured before;
    ASSERT_TRUE(cache_info(fs, cache_dir_env("/c"), before.out_sink(), before.err_sink()).ok());
    EXPECT_NE(before.out.find(c.before + "\n"), std::string::npos) << before.out;
    Captured cleaned;
    ASSERT_TRUE(cache_clean(fs, cache_dir_env("/c"), cleaned.out_sink(), cleaned.err_sink()).ok());
    // Skipping the nine characters of "entries: " reuses the number: "entries: 2" becomes "removed
    // 2 entries".
    EXPECT_NE(cleaned.out.find("removed " + c.before.substr(9) + " entries"), std::string::npos) << cleaned.out;
    Captured after;
    ASSERT_TRUE(cache_info(fs, cache_dir_env("/c"), after.out_sink(), after.err_sink()).ok());
    EXPECT_EQ(after.out, "path: /c\nentries: 0\nbytes: 0\n");
  }
}

TEST(Info, Failures) {
  MemoryFileSystem fs;
  // The location cannot be set up, which the command prints itself: the result is ok and holds
  // kFailed.
  fs.fail(MemoryFileSystem::Op::kCreateDirs, "/c/48c7416509def1a1");
  Captured io;
  auto status = cache_info(fs, cache_dir_env("/c"), io.out_sink(), io.err_sink());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, CommandStatus::kFailed);
  EXPECT_EQ(io.err, "error: failed to create directory `/c/48c7416509def1a1`: Permission denied\n");

  MemoryFileSystem ok_fs;
  // A failing output takes the other path, an error value. Its message is the added context, and
  // the broken pipe beneath is still recognisable.
  OutputSink broken = [](std::string_view) -> Result<void> { return Error::io(std::make_error_code(std::errc::broken_pipe)); };
  auto failed = cache_info(ok_fs, cache_dir_env("/c"), broken, io.err_sink());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "writing stdout");
  EXPECT_TRUE(failed.error().is_broken_pipe());
}

TEST(Clean, RemovesEveryCacheFileAndRecreatesTheVersionDirectory) {
  MemoryFileSystem fs;
  fs.put_file("/c/48c7416509def1a1/" + entry(1), "x");
  fs.put_file("/c/48c7416509def1a1/own-output", std::string(64, 'k'));
  fs.put_file("/c/48c7416509def1a1/.tmpAAAAAA", "");
  fs.put_file("/c/00000000000000aa/" + entry(2), std::string(5000, 'x'));
  fs.put_file("/c/" + entry(3), "x");
  // A cache root pointed at a directory with other files in it keeps them.
  fs.put_file("/c/notes.txt", "x");
  // The file has an entry's name, but its directory does not have a version directory's, so the
  // clean does not go in.
  fs.put_file("/c/projects/" + entry(4), "x");
  Captured io;
  auto status = cache_clean(fs, cache_dir_env("/c"), io.out_sink(), io.err_sink());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, CommandStatus::kDone);
  // 4,096 each for entry(1), own-output and entry(3), 8,192 for entry(2) and none for the empty
  // temporary file make 20,480.
  EXPECT_EQ(io.out, "removed 5 entries (20480 bytes)\n");
  EXPECT_EQ(fs.children("/c"), (std::vector<std::string>{"48c7416509def1a1", "notes.txt", "projects"}));
  EXPECT_TRUE(fs.children("/c/48c7416509def1a1").empty());

  Captured again;
  ASSERT_TRUE(cache_clean(fs, cache_dir_env("/c"), again.out_sink(), again.err_sink()).ok());
  // The empty version directory is removed and made again, but directories are not counted.
  EXPECT_EQ(again.out, "removed 0 entries (0 bytes)\n");
  EXPECT_TRUE(fs.exists("/c/48c7416509def1a1"));
}

TEST(Clean, Failures) {
  MemoryFileSystem fs;
  fs.put_directory("/c/48c7416509def1a1");
  // Just the listing fails, after the location has been resolved, so the command stops before
  // removing anything and prints no report.
  fs.fail(MemoryFileSystem::Op::kList, "/c");
  Captured io;
  auto status = cache_clean(fs, cache_dir_env("/c"), io.out_sink(), io.err_sink());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, CommandStatus::kFailed);
  EXPECT_EQ(io.err, "error: failed to read directory `/c`: Permission denied\n");
  EXPECT_EQ(io.out, "");
}

TEST(Compact, UsesTheConfiguredCaps) {
  MemoryFileSystem fs;
  put_entries(fs, 12);
  Captured io;
  // `enabled = false` must not stop a compact. Cap 10 gives a target of 8, so 4 of the 12
  // one-block entries go.
  auto status = cache_compact(fs, cache_dir_env("/c"), config::CacheConfig{.enabled = false, .max_entries = 10},
                              io.out_sink(), io.err_sink());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(io.out, "removed 4 entries (16384 bytes)\n");
  EXPECT_EQ(entries_left(fs).size(), 8u);
}

TEST(RunCache, OpensOnlyWhenOnAndMaintainsOnlyAfterAStore) {
  MemoryFileSystem fs;
  Captured io;
  // Neither call gives a cache: the first because of its `true` argument, the second because the
  // settings turn it off. No warning is printed and the root is not created.
  EXPECT_EQ(open_run_cache(config::CacheConfig{}, true, fs, cache_dir_env("/c"), io.err_sink()), nullptr);
  EXPECT_EQ(open_run_cache(config::CacheConfig{.enabled = false}, false, fs, cache_dir_env("/c"), io.err_sink()), nullptr);
  EXPECT_EQ(io.err, "");
  EXPECT_FALSE(fs.exists("/c"));

  auto settings = open_run_cache(config::CacheConfig{.max_entries = 0, .max_size_mib = 3}, false, fs,
                                 cache_dir_env("/c"), io.err_sink());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->location(), kLocation);
  EXPECT_EQ(settings->max_bytes(), 3u * 1'048'576);
  put_entries(fs, 3);
  // No store has been marked yet, so even a cap of 0 evicts nothing; after the mark below, the
  // same call goes down to the target of 1.
  maintain_after_run(*settings, fs, io.err_sink());
  EXPECT_EQ(entries_left(fs).size(), 3u);
  settings->mark_entry_written();
  maintain_after_run(*settings, fs, io.err_sink());
  EXPECT_EQ(entries_left(fs), std::vector<std::string>{"e0"});

  // The first call reads these 32 bytes as one item; the longer file written afterwards must not
  // change that.
  fs.put_file(kLocation.version_dir + "/own-output", std::string(32, 'k'));
  EXPECT_EQ(settings->own_output(fs).size(), 1u);
  fs.put_file(kLocation.version_dir + "/own-output", std::string(64, 'k') + std::string(32, 'j'));
  EXPECT_EQ(settings->own_output(fs).size(), 1u);  // loaded once per run

  MemoryFileSystem denied;
  // Where a subcommand prints an error and fails, opening the run's cache warns and returns null.
  denied.fail(MemoryFileSystem::Op::kCreateDirs, "/c/48c7416509def1a1");
  Captured warned;
  EXPECT_EQ(open_run_cache(config::CacheConfig{}, false, denied, cache_dir_env("/c"), warned.err_sink()), nullptr);
  EXPECT_EQ(warned.err, "warning: cache disabled: failed to create directory `/c/48c7416509def1a1`: Permission denied\n");
}

}  // namespace
}  // namespace velin::cache

// The result cache across runs of the real binary: each test runs `velin` (or the entry with
// scripted rules, tests/test_rules) several times in one fresh directory whose `cache`
// subdirectory is VELIN_CACHE_DIR, and looks at stderr, the files and the cache between runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program; `start` copies the child's
// environment from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Has to equal the directory name the tested binary uses. With another value `entries` would find
// nothing, and the checks for an empty cache would pass without proving anything. The warning
// expected in `CacheThatCannotBeMadeOrIsOff` spells the same name out and must change with it.
constexpr std::string_view kVersionDir = "48c7416509def1a1";

// What one finished run left behind. `code` is the exit status, or 128 plus the signal number if a
// signal ended the run.
struct RunResult {
  std::string out;
  std::string err;
  int code = -1;
};

// A file that cannot be opened reads as empty, without an error, so a test that compares two
// readings should first make sure the text is not empty.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file. Binary mode matters here: cache entries and the invalid UTF-8 sample
// must reach the disk byte for byte.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Accepts exactly 64 lower-case hex digits, so `entries` counts entry files and passes over any
// other name in the directory.
bool is_key_name(const std::string& name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Each test gets its own directory, and the runs have it as their working directory, so relative
// arguments and the cache path `cache` resolve there. The test process itself stays where it is
// and reaches the files through `path`.
class CacheRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velin-cache-runs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(std::string_view relative) const { return dir_ / relative; }
  fs::path version_dir() const { return dir_ / "cache" / kVersionDir; }

  // The entry files of this version's directory, by name.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // Before a run has stored anything the directory may not exist, and iterating over it would
    // throw.
    if (!fs::is_directory(version_dir())) return names;
    for (const auto& item : fs::directory_iterator(version_dir())) {
      std::string name = item.path().filename().string();
      if (is_key_name(name)) names.push_back(name);
    }
    // Directory iteration has no fixed order; sorting keeps the result the same from call to call.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Starts the binary in the directory; `env` adds to an environment without VELIN_* variables
  // in which VELIN_CACHE_DIR is `cache` unless `env` names it. Stdout and stderr go to files named after `tag`.
  pid_t start(std::vector<std::string> args, std::vector<std::string> env, bool test_rules,
              const std::string& tag) const {
    std::vector<std::string> argv_text = {test_rules ? VELIN_TEST_RULES_BINARY : VELIN_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      // Keeps settings in the caller's shell from changing what the runs do.
      if (!std::string_view(*e).starts_with("VELIN_")) env_text.emplace_back(*e);
    }
    // The default is added only when the test gives no value of its own, so the variable never
    // stands in the environment twice.
    if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("VELIN_CACHE_DIR="); })) {
      env_text.emplace_back("VELIN_CACHE_DIR=cache");
    }
    // Matters only to a binary built with AddressSanitizer: leak detection is off unless the
    // caller has set options.
    if (std::getenv("ASAN_OPTIONS") == nullptr) env_text.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    env_text.insert(env_text.end(), env.begin(), env.end());
    // `argv` and `envp` hold pointers into the strings above, so they are filled only once those
    // vectors are complete; adding a string later could move the others and leave pointers
    // dangling.
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input ends at once, so a run that reads it, such as `check -`, sees an empty text
    // and does not wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string out_path = (dir_ / (".out" + tag)).string();
    std::string err_path = (dir_ / (".err" + tag)).string();
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The program starts after the file actions have run, so a relative binary path would be
    // looked up from this directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // `posix_spawn` returns the error number itself instead of setting `errno`.
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    return pid;
  }

  // Waits for the run, then collects its output; only after the process has ended are the two
  // files complete. `tag` must be the one given to `start`, since it names those files. A run
  // killed by signal 11, for example, gives the code 139.
  RunResult finish(pid_t pid, const std::string& tag) const {
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_all(dir_ / (".out" + tag));
    result.err = read_all(dir_ / (".err" + tag));
    fs::remove(dir_ / (".out" + tag));
    fs::remove(dir_ / (".err" + tag));
    return result;
  }

  // Runs to the end before returning, so consecutive runs can share the empty tag. Runs that
  // overlap need `start` and `finish` with tags of their own.
  RunResult velin(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    return finish(start(std::move(args), std::move(env), false, ""), "");
  }
  // As `velin`, but with the binary that has the scripted rules.
  RunResult test_rules(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    return finish(start(std::move(args), std::move(env), true, ""), "");
  }

  fs::path dir_;
};

constexpr std::string_view kUnstableNote = "would change on a second run";

TEST_F(CacheRuns, CheckStoresThenRestores) {
  write_file(path("f.py"), "x = 1\n");
  RunResult first = velin({"--verbose", "check", "f.py"});
  EXPECT_EQ(first.code, 0);
  EXPECT_NE(first.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << first.err;
  RunResult second = velin({"--verbose", "check", "f.py"});
  EXPECT_NE(second.err.find("cache: 1 hits, 0 misses, 1 files\n"), std::string::npos) << second.err;
  // Lists every name in the directory, not just key names as `entries` does, so a temporary file
  // left behind by storing would fail the test.
  std::vector<std::string> all;
  for (const auto& item : fs::directory_iterator(version_dir())) all.push_back(item.path().filename().string());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(is_key_name(all[0])) << all[0];

  RunResult bypassed = velin({"--verbose", "check", "--no-cache", "f.py"});
  EXPECT_NE(bypassed.err.find("cache: bypassed\n"), std::string::npos) << bypassed.err;

  // Comes after the bypassed run, so the count of one also shows that `--no-cache` added no entry.
  std::string info = velin({"cache", "info"}).out;
  EXPECT_NE(info.find("entries: 1\nbytes: 4096\noldest: "), std::string::npos) << info;
  EXPECT_NE(info.find("s ago\nnewest: "), std::string::npos) << info;
}

TEST_F(CacheRuns, FormatChecksItsOutputInTheRunThatWritesIt) {
  // The scripted rule turns `fmt=me` into `fmt = me`. The first run rewrites the file and stores
  // nothing; the second sees new bytes, misses, changes nothing and stores; the third is the first
  // to hit.
  write_file(path("g.py"), "fmt=me\n");
  RunResult first = test_rules({"--verbose", "format", "g.py"});
  EXPECT_EQ(read_all(path("g.py")), "fmt = me\n");
  EXPECT_TRUE(entries().empty());  // an entry of the old text no run would find
  EXPECT_EQ(first.err.find(kUnstableNote), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << first.err;

  RunResult second = test_rules({"--verbose", "format", "g.py"});
  EXPECT_NE(second.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find(kUnstableNote), std::string::npos) << second.err;
  EXPECT_EQ(entries().size(), 1u);  // Unchanged: stored

  RunResult third = test_rules({"--verbose", "format", "g.py"});
  EXPECT_NE(third.err.find("cache: 1 hits, 0 misses, 1 files\n"), std::string::npos) << third.err;
}

// The run that writes an unstable output reports it, with the cache on as with it off: output that
// never settles, and output that settles only on the second run (the rule that changes it again
// found nothing in the first).
TEST_F(CacheRuns, InstabilityShowsOnTheRunThatWritesIt) {
  for (std::string_view text : {"x = 1  # unstable\n", "late=one\n"}) {
    SCOPED_TRACE(text);
    write_file(path("u.py"), std::string(text));
    RunResult cached = test_rules({"format", "u.py"});
    EXPECT_NE(cached.err.find(kUnstableNote), std::string::npos) << cached.err;
    std::string written = read_all(path("u.py"));

    // The cached run has rewritten the file, so the source is put back to give both runs the same
    // input.
    write_file(path("u.py"), std::string(text));
    RunResult uncached = test_rules({"format", "--no-cache", "u.py"});
    // Compares the whole of stderr, so the cache may neither hide the note nor add a message.
    EXPECT_EQ(uncached.err, cached.err);
    EXPECT_EQ(read_all(path("u.py")), written);
  }
}

// The second run reads the written text as the file it is: a package `__init__` keeps an import it
// may re-export, which the same text in a plain module would lose.
TEST_F(CacheRuns, SecondRunSeesTheFileItChecks) {
  write_file(path("pkg/__init__.py"), "import os\nx=1\n");
  // The first run rewrites the file, the later ones start from formatted text; the note must be
  // absent in either case, and the import must survive all three.
  for (int run = 0; run < 3; ++run) {
    RunResult result = velin({"format", "pkg/__init__.py"});
    EXPECT_EQ(result.err.find(kUnstableNote), std::string::npos) << "run " << run << ": " << result.err;
  }
  EXPECT_EQ(read_all(path("pkg/__init__.py")), "import os\n\nx = 1\n");
}

TEST_F(CacheRuns, DiffEntryIsWrittenBackWithoutThePipeline) {
  write_file(path("g.py"), "fmt=me\n");
  // The log grows when scripted rules are called, so an unchanged log shows that a run got its
  // result without them.
  std::vector<std::string> log = {"VELIN_TEST_RULE_LOG=" + path("calls.log").string()};
  // Exit code 1 because there is a difference to show. The file stays as it was, but the formatted
  // text goes into the cache, where the next run finds it.
  EXPECT_EQ(test_rules({"format", "--diff", "g.py"}, log).code, 1);
  std::string after_diff = read_all(path("calls.log"));
  // Guards the last comparison: a log that was never written would read as empty both times and
  // seem unchanged.
  EXPECT_FALSE(after_diff.empty());
  EXPECT_EQ(read_all(path("g.py")), "fmt=me\n");

  RunResult written = test_rules({"--verbose", "format", "g.py"}, log);
  EXPECT_NE(written.err.find("cache: 1 hits, 0 misses, 1 files\n"), std::string::npos) << written.err;
  EXPECT_EQ(read_all(path("g.py")), "fmt = me\n");
  EXPECT_EQ(read_all(path("calls.log")), after_diff) << "the pipeline ran again";
}

TEST_F(CacheRuns, CheckAndFormatShareEntriesAsWritten) {
  write_file(path("a.py"), "x = 1\n");
  write_file(path("b.py"), "y = 2\n");
  (void)velin({"format", "--output-format", "json", "."});
  // Both files were already in their final form, so `format` left entries for these very bytes and
  // `check` can use them.
  RunResult check = velin({"--verbose", "check", "."});
  EXPECT_NE(check.err.find("cache: 2 hits, 0 misses, 2 files\n"), std::string::npos) << check.err;

  write_file(path("c.py"), "z = 3\n");
  (void)velin({"check", "c.py"});
  // Sharing does not work the other way round: the entry that `check` stored for `c.py` does not
  // serve `format`, which counts a miss.
  RunResult format = velin({"--verbose", "format", "--output-format", "json", "c.py"});
  EXPECT_NE(format.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << format.err;
}

TEST_F(CacheRuns, ValidateAndStdinLeaveTheCacheAlone) {
  write_file(path("f.py"), "x = 1\n");
  // With `--validate` the file counts as a miss, yet nothing is stored.
  RunResult validated = velin({"--verbose", "check", "--validate", "f.py"});
  EXPECT_NE(validated.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << validated.err;
  EXPECT_TRUE(entries().empty());
  (void)velin({"check", "f.py"});
  ASSERT_EQ(entries().size(), 1u);
  // An entry for this file now exists, and the run still misses, so `--validate` does not read the
  // cache either.
  RunResult again = velin({"--verbose", "check", "--validate", "f.py"});
  EXPECT_NE(again.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << again.err;

  // Starts the stdin run without a cache directory, so that the last check can tell whether the
  // run made one.
  fs::remove_all(path("cache"));
  RunResult stdin_run = velin({"--verbose", "check", "-"});
  EXPECT_EQ(stdin_run.code, 0) << stdin_run.err;
  EXPECT_NE(stdin_run.err.find("cache: bypassed\n"), std::string::npos) << stdin_run.err;
  EXPECT_FALSE(fs::exists(path("cache")));
}

TEST_F(CacheRuns, BadEntriesAreComputedAgain) {
  // The scripted rule reports this comment. Its six bytes give the range 0 to 6 that is looked for
  // in the entry below.
  write_file(path("s.py"), "# STEP\n");
  (void)test_rules({"check", "s.py"});
  ASSERT_EQ(entries().size(), 1u);
  fs::path entry = version_dir() / entries()[0];
  const std::string good = read_all(entry);
  const std::string message = "comment narrates a step";
  size_t range_at = good.find(message);
  ASSERT_NE(range_at, std::string::npos);
  range_at += message.size();  // the range follows the message: start 0, end 6
  // The length is given explicitly because the text begins with a zero byte, which would otherwise
  // end the string at once.
  ASSERT_EQ(good.substr(range_at, 2), std::string("\x00\x06", 2));
  std::string reversed = good;
  // Swapping the two bytes makes a range that starts at 6 and ends at 0, with the rest of the
  // entry untouched.
  std::swap(reversed[range_at], reversed[range_at + 1]);
  std::string unknown = good;
  // The replacement has the same 14 bytes as the real rule name, so everything after it keeps its
  // place.
  unknown.replace(unknown.find("step-narration"), 14, "step-narratiox");

  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {{"cut short", good.substr(0, good.size() / 2)},
                        {"unregistered rule", unknown},
                        {"reversed range", reversed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes in under the entry's own name, so the run does find it by key and has to reject it for
    // its content.
    write_file(entry, c.bytes);
    RunResult run = test_rules({"--verbose", "check", "s.py"});
    EXPECT_NE(run.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
    // The miss stores the entry anew over the bad one, byte for byte as it was.
    EXPECT_EQ(read_all(entry), good);
  }
}

// An entry damaged on disk (a bad disk, a cache restored from elsewhere) is a miss: `format`
// computes the file again and writes what it computes, never the damaged text.
TEST_F(CacheRuns, DamagedEntriesAreNeverWrittenIntoTheFile) {
  const std::string source = "x=[1,2]\n";
  write_file(path("ref.py"), source);
  // The expected text is made without the cache, so it cannot depend on an entry under test.
  ASSERT_EQ(velin({"format", "--no-cache", "ref.py"}).code, 0);
  const std::string formatted = read_all(path("ref.py"));
  // If formatting changed nothing, a run that wrote nothing at all would pass the checks below.
  ASSERT_NE(formatted, source);

  write_file(path("t.py"), source);
  // `--diff` stores the formatted text while `t.py` keeps its source, so a later `format` would
  // take its output straight from this entry.
  EXPECT_EQ(velin({"format", "--diff", "t.py"}).code, 1);
  ASSERT_EQ(entries().size(), 1u);
  const fs::path entry = version_dir() / entries()[0];
  const std::string good = read_all(entry);
  const std::string stored = formatted.substr(0, formatted.size() - 1);  // without its line feed
  const size_t text_at = good.find(stored);
  ASSERT_NE(text_at, std::string::npos);

  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    std::string edited = good;
    std::string broken = "y = [1,2(";
    // Brought to the length of the stored text, so the damage changes the content but not the size
    // of the entry.
    broken.resize(stored.size(), ' ');
    edited.replace(text_at, stored.size(), broken);
    cases.push_back({"the stored text made unparseable", edited});
  }
  {
    std::string edited = good;
    // Turns `x` into `X`, which still parses, so testing the syntax of the stored text alone would
    // not notice this one. The cast is needed because `toupper` is undefined for negative `char`
    // values.
    edited[text_at] = static_cast<char>(std::toupper(static_cast<unsigned char>(edited[text_at])));
    cases.push_back({"one letter's case", edited});
  }
  uint32_t state = 12345;  // a fixed sequence of positions
  for (int round = 0; round < 5; ++round) {
    std::string edited = good;
    for (int bit = 0; bit < 3; ++bit) {
      // Unsigned arithmetic wraps, so the sequence is the same on every machine. From 12345 the
      // first step gives 3554416254, which picks bit 7 of the byte at 13884438 modulo the entry's
      // length.
      state = state * 1103515245u + 12345u;
      size_t at = (state >> 8) % edited.size();
      edited[at] = static_cast<char>(edited[at] ^ (1 << ((state >> 4) % 8)));
    }
    cases.push_back({"three bits flipped, round " + std::to_string(round), edited});
  }
  // From an empty file to one that lacks just its last byte.
  for (size_t length : {size_t{0}, size_t{10}, good.size() / 2, good.size() - 1}) {
    cases.push_back({"cut to " + std::to_string(length) + " bytes", good.substr(0, length)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are put back for each case, because the run before has rewritten the file and may have
    // touched the entry.
    write_file(entry, c.bytes);
    write_file(path("t.py"), source);
    RunResult run = velin({"--verbose", "format", "t.py"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << run.err;
    EXPECT_EQ(read_all(path("t.py")), formatted);
  }
  // The counterpart to the cases above: the undamaged entry is a hit for the same file, so the
  // misses came from the damage and not from a key that did not match.
  write_file(entry, good);
  write_file(path("t.py"), source);
  RunResult whole = velin({"--verbose", "format", "t.py"});
  EXPECT_NE(whole.err.find("cache: 1 hits, 0 misses, 1 files\n"), std::string::npos) << whole.err;
  EXPECT_EQ(read_all(path("t.py")), formatted);
}

TEST_F(CacheRuns, KeysFollowThePathAndTheBytes) {
  write_file(path("bad.py"), "x = '\xff'\n");
  // The second run shows that the failure itself is not remembered: it fails with the same code
  // and message, and the cache stays empty.
  for (int run = 0; run < 2; ++run) {
    RunResult result = velin({"check", "bad.py"});
    EXPECT_EQ(result.code, 4);
    EXPECT_NE(result.err.find("error: bad.py is not valid UTF-8: "), std::string::npos) << result.err;
    EXPECT_TRUE(entries().empty());
  }

  write_file(path("a.py"), "x = 1\n");
  (void)velin({"check", "a.py"});
  // Same bytes under another name: the entry stored for `a.py` must not serve `b.py`.
  fs::rename(path("a.py"), path("b.py"));
  RunResult renamed = velin({"--verbose", "check", "b.py"});
  EXPECT_NE(renamed.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << renamed.err;
  // The path counts as it was typed, so `./b.py` misses although `b.py` has just been checked.
  RunResult other_spelling = velin({"--verbose", "check", "./b.py"});
  EXPECT_NE(other_spelling.err.find("cache: 0 hits, 1 misses, 1 files\n"), std::string::npos) << other_spelling.err;
}

TEST_F(CacheRuns, CacheThatCannotBeMadeOrIsOff) {
  write_file(path("f.py"), "x = 1\n");
  // A regular file in the place of a directory, so creating `blocker/cache` fails whatever rights
  // the user has.
  write_file(path("blocker"), "a file\n");
  RunResult blocked = velin({"--verbose", "check", "f.py"}, {"VELIN_CACHE_DIR=blocker/cache"});
  EXPECT_EQ(blocked.code, 0);
  std::string warning = "warning: cache disabled: failed to create directory `blocker/cache/48c7416509def1a1`: ";
  ASSERT_EQ(blocked.err.find(warning), 0u) << blocked.err;
  // Searches behind the first warning, so a second one anywhere in stderr fails the test. The run
  // itself goes on without a cache and succeeds.
  EXPECT_EQ(blocked.err.find("warning:", warning.size()), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.err.find("cache: bypassed\n"), std::string::npos) << blocked.err;

  write_file(path("pyproject.toml"), "[tool.velin.cache]\nenabled = false\n");
  RunResult off = velin({"--verbose", "check", "f.py"});
  EXPECT_EQ(off.err.find("warning"), std::string::npos) << off.err;
  EXPECT_NE(off.err.find("cache: bypassed\n"), std::string::npos) << off.err;
  // Turning the cache off is a setting and not a failure: no warning appears and the directory is
  // not even created. The blocked run above pointed elsewhere, so it cannot have made one.
  EXPECT_FALSE(fs::exists(path("cache")));
}

TEST_F(CacheRuns, MaintenanceFollowsAStoredEntry) {
  write_file(path("pyproject.toml"), "[tool.velin.cache]\nmax-entries = 4\n");
  // The texts are equal but the paths differ, which gives four keys and fills the cache exactly to
  // its limit.
  for (int i = 0; i < 4; ++i) write_file(path("f" + std::to_string(i) + ".py"), "x = 1\n");
  (void)velin({"check", "."});
  ASSERT_EQ(entries().size(), 4u);
  (void)velin({"check", "."});  // all hits: nothing stored, nothing removed
  EXPECT_EQ(entries().size(), 4u);
  write_file(path("f4.py"), "x = 1\n");
  (void)velin({"check", "f4.py"});
  // The fifth entry exceeds the limit of 4, and the removal that follows goes well below the
  // limit: one entry remains, not four.
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(CacheRuns, ConcurrentRunsShareOneCache) {
  for (int i = 0; i < 40; ++i) write_file(path("pkg/m" + std::to_string(i) + ".py"), "x = " + std::to_string(i) + "\n");
  // Both runs are started before either is waited for, so they can overlap. Separate tags keep
  // their output files apart.
  pid_t one = start({"check", "pkg"}, {}, false, "1");
  pid_t two = start({"check", "pkg"}, {}, false, "2");
  RunResult first = finish(one, "1");
  RunResult second = finish(two, "2");
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(second.code, 0) << second.err;
  // Both runs check the same 40 files, so they use the same keys; the count must be 40 whichever
  // run stored an entry.
  EXPECT_EQ(entries().size(), 40u);
  // Every entry left decodes: a third run restores every file.
  RunResult third = velin({"--verbose", "check", "pkg"});
  EXPECT_NE(third.err.find("cache: 40 hits, 0 misses, 40 files\n"), std::string::npos) << third.err;
}

}  // namespace

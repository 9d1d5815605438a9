#include "driver/file_io.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cache/temp_name.h"

namespace velin::driver {
namespace {

namespace fs = std::filesystem;
using source::SourceKind;

TEST(SourceKindOfPath, ByExactExtension) {
  const std::pair<const char*, std::optional<SourceKind>> cases[] = {
      {"a.py", SourceKind::kPython},     {"pkg/x.pyw", SourceKind::kPython}, {"x.pyi", SourceKind::kStub},
      {"n.ipynb", SourceKind::kNotebook}, {"a.b.py", SourceKind::kPython},   {"./a.py", SourceKind::kPython},
      {".py", std::nullopt},             {"x.", std::nullopt},               {"X.PY", std::nullopt},
      {"x.py3", std::nullopt},           {"..", std::nullopt},               {"pkg.py/notes", std::nullopt},
      {"notes.txt", std::nullopt},       {"py", std::nullopt},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(source_kind_of_path(path), kind) << path;
}

TEST(Utf8Failure, NamesTheFirstInvalidSequenceAndItsOffset) {
  EXPECT_EQ(utf8_failure("x = 'é'\n"), std::nullopt);
  EXPECT_EQ(utf8_failure("\xff\n"), "invalid sequence \\xFF at byte offset 0");
  EXPECT_EQ(utf8_failure("ab\xe2\x82"), "invalid sequence \\xE2\\x82 at byte offset 2");
  EXPECT_EQ(utf8_failure("a\xed\xa0\x80z"), "invalid sequence \\xED\\xA0\\x80 at byte offset 1");  // a surrogate
}

// Runs `body` in a child process, as user and group 65534 when the tests run as root, and
// returns its exit status (100 when the identity could not be dropped).
int run_unprivileged(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

class WriteBack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velin_write_back_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  static void put(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Temporary files in `dir_` (recursively).
  int temp_files() const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (cache::is_temp_file_name(entry.path().filename().native())) ++count;
    }
    return count;
  }
  fs::path dir_;
};

TEST_F(WriteBack, ReplacesTheTextKeepingModeAndLinks) {
  fs::create_directories(dir_ / "real");
  put(dir_ / "real" / "x.py", "old\n");
  ::chmod((dir_ / "real" / "x.py").c_str(), 0640);
  fs::create_symlink("real/x.py", dir_ / "l.py");

  ASSERT_TRUE(write_back(dir_ / "l.py", "new text\n").ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "l.py"));
  EXPECT_EQ(get(dir_ / "real" / "x.py"), "new text\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "real" / "x.py").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(temp_files(), 0);
}

TEST_F(WriteBack, FailuresLeaveTheTargetAsItWas) {
  Result<void> missing = write_back(dir_ / "missing.py", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(std::string(missing.error().message()).starts_with("failed to canonicalize path `")) << missing.error().message();

  // A directory where nothing can be created, and a file that cannot be opened for writing.
  // Permission bits do not bind root, so the writes run in a child as an unprivileged user.
  fs::create_directories(dir_ / "locked");
  put(dir_ / "locked" / "a.py", "old\n");
  put(dir_ / "ro.py", "old\n");
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  ::chmod((dir_ / "locked" / "a.py").c_str(), 0666);  // writable: only the directory refuses
  ::chmod((dir_ / "ro.py").c_str(), 0444);
  int failures = run_unprivileged([&] {
    int bits = 0;
    Result<void> locked = write_back(dir_ / "locked" / "a.py", "new\n");
    if (locked.ok() || std::string(locked.error().message()).find(" at path \"") == std::string::npos) bits |= 1;
    Result<void> read_only = write_back(dir_ / "ro.py", "new\n");
    if (read_only.ok() || !std::string(read_only.error().message()).starts_with("failed to open file `")) bits |= 2;
    return bits;
  });
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
  EXPECT_EQ(failures, 0) << "bit 0: the locked directory, bit 1: the read-only file";
  EXPECT_EQ(get(dir_ / "locked" / "a.py"), "old\n");
  EXPECT_EQ(get(dir_ / "ro.py"), "old\n");
  EXPECT_EQ(temp_files(), 0);
}

// The file a run read is replaced only if nothing wrote to it since: a change made at the last
// moment (by the test hook, just before the check that precedes the rename) leaves the file as
// the other writer left it, with the error, and no temporary file; the next file is written.
TEST_F(WriteBack, AFileChangedSinceItWasReadIsLeftAsItIs) {
  const std::string original = "x=[1,2]\n";
  struct Case {
    std::string_view name;
    bool old_file;  // last modified long before the read, so no content hash is taken
    std::function<void(const fs::path&)> change;
    std::optional<std::string> left;  // the file's bytes afterwards; nothing when it is gone
  };
  auto keep_time = [](const fs::path& path, const std::function<void()>& write) {
    struct stat before {};
    ::stat(path.c_str(), &before);
    write();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  const Case cases[] = {
      {"a line appended", false, [](const fs::path& p) { std::ofstream(p, std::ios::app) << "y = 3\n"; },
       original + "y = 3\n"},
      {"an old file appended to", true, [](const fs::path& p) { std::ofstream(p, std::ios::app) << "#\n"; },
       original + "#\n"},
      {"an old file rewritten at the same size", true, [](const fs::path& p) { put(p, "x=[1,3]\n"); }, "x=[1,3]\n"},
      {"the same size and time, other bytes", false,
       [&](const fs::path& p) { keep_time(p, [&] { put(p, "x=[3,2]\n"); }); }, "x=[3,2]\n"},
      {"replaced by another file of the same bytes", false,
       [&](const fs::path& p) {
         put(p.native() + ".new", original);
         fs::rename(p.native() + ".new", p);
       },
       original},
      {"removed", false, [](const fs::path& p) { fs::remove(p); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = dir_ / "t.py";
    put(path, original);
    if (c.old_file) {
      const struct timespec times[2] = {{.tv_sec = 1'000'000'000, .tv_nsec = 0}, {.tv_sec = 1'000'000'000, .tv_nsec = 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::string buffer;
    FileStamp stamp;
    ASSERT_TRUE(read_source_file(path, buffer, std::nullopt, &stamp).ok());
    EXPECT_EQ(stamp.content_hash.has_value(), !c.old_file);
    set_write_back_hook([&](const std::string&) { c.change(path); });
    Result<void> written = write_back(path, "x = [1, 2]\n", &stamp);
    set_write_back_hook({});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(),
              "file `" + path.native() + "` changed while velin was formatting it; nothing was written");
    if (c.left) {
      EXPECT_EQ(get(path), *c.left);
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(temp_files(), 0);
    fs::remove(path);

    // The next file, left alone, is written.
    fs::path other = dir_ / "u.py";
    put(other, original);
    FileStamp other_stamp;
    ASSERT_TRUE(read_source_file(other, buffer, std::nullopt, &other_stamp).ok());
    ASSERT_TRUE(write_back(other, "x = [1, 2]\n", &other_stamp).ok());
    EXPECT_EQ(get(other), "x = [1, 2]\n");
    EXPECT_EQ(temp_files(), 0);
  }
}

// Only regular files are read or written: a FIFO (which would hold a run that opened it) and a
// device are refused at once.
TEST_F(WriteBack, OnlyRegularFilesAreReadOrWritten) {
  fs::path fifo = dir_ / "p.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = read_source_file(fifo);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "failed to open file `" + fifo.native() + "`: it is a FIFO, not a regular file");
  Result<void> written = write_back(fifo, "x\n");
  EXPECT_FALSE(written.ok());
  auto device = read_source_file("/dev/null");
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error(), "failed to open file `/dev/null`: it is a character device, not a regular file");
  EXPECT_EQ(temp_files(), 0);
}

TEST_F(WriteBack, ADirectoryIsNotReplaced) {
  fs::create_directories(dir_ / "pkg.py");
  EXPECT_FALSE(write_back(dir_ / "pkg.py", "x").ok());
  EXPECT_TRUE(fs::is_directory(dir_ / "pkg.py"));
  EXPECT_EQ(temp_files(), 0);
}

}  // namespace
}  // namespace velin::driver

namespace velin::driver {
namespace {

// A file of 4 GiB or more is refused from its metadata, before anything is read.
TEST_F(WriteBack, HugeFilesAreRefusedBeforeReading) {
  fs::path big = dir_ / "big.py";
  put(big, "");
  fs::resize_file(big, kMaxSourceBytes);  // sparse: costs no disk
  auto read = read_source_file(big);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "failed to read from file `" + big.native() +
                              "`: file is too large (4294967296 bytes; velin reads files under 4 GiB)");
  fs::resize_file(big, 3);
  EXPECT_TRUE(read_source_file(big).ok());
}

// One buffer read after read: each file's bytes exactly, never what a larger one left behind.
TEST_F(WriteBack, ReusedReadBufferGivesEachFileItsOwnBytes) {
  std::string buffer;
  const std::string texts[] = {std::string(100000, 'x') + "\n", "y = 1\n", "", std::string(70000, 'z')};
  for (const std::string& text : texts) {
    fs::path path = dir_ / "a.py";
    put(path, text);
    auto read = read_source_file(path, buffer);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), text);
  }
  EXPECT_GE(buffer.size(), 100001u);  // grown once, kept
}

// A size asked for before the read may be out of date by the time of the read (the file grew,
// shrank or emptied meanwhile): the read still gives the bytes the file holds then.
TEST_F(WriteBack, AKnownSizeOutOfDateStillReadsTheWholeFile) {
  const std::pair<uint64_t, std::string> cases[] = {
      {6, "y = 1\n"},                          // as it is
      {2, std::string(200000, 'x')},           // grown, past a buffer grown to the old size
      {200000, "z = 2\n"},                     // shrunk
      {6, ""},                                 // emptied
      {0, "w = 3\n"},                          // was empty
  };
  std::string buffer;
  fs::path path = dir_ / "a.py";
  for (const auto& [known, text] : cases) {
    put(path, text);
    auto read = read_source_file(path, buffer, known);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), text) << "known size " << known;
  }
}

}  // namespace
}  // namespace velin::driver

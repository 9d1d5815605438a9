#include "driver/file_io.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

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
  // Names in `dir_` (recursively) that start with ".tmp".
  int temp_files() const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.path().filename().native().starts_with(".tmp")) ++count;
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

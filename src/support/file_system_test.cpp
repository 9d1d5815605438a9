// The file-system seam: the in-memory fake fails as the POSIX implementation does, so that
// tests written against the fake hold for the real one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_read.h"
#include "support/file_system.h"
#include "support/memory_file_system.h"

namespace velin {
namespace {

class FileSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velin-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/file") << "bytes";
    std::filesystem::create_directory(dir_ + "/dir");
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);

    memory_.put_file(dir_ + "/file", "bytes");
    memory_.put_directory(dir_ + "/dir");
    memory_.put_special(dir_ + "/fifo");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  MemoryFileSystem memory_;
};

TEST_F(FileSystems, ReadFileFailsAlikeInBoth) {
  struct Case {
    std::string name;
    std::string path;  // below the scratch directory
    std::vector<std::string> chain;
    bool missing;
  };
  auto reason = [](std::errc code) { return std::make_error_code(code).message(); };
  const Case cases[] = {
      {"missing", "/absent", {"failed to open file `{}`", reason(std::errc::no_such_file_or_directory)}, true},
      {"directory", "/dir", {"failed to read from file `{}`", reason(std::errc::is_a_directory)}, false},
      {"fifo refused without blocking", "/fifo", {"failed to read from file `{}`", "not a regular file"}, false},
  };
  const std::pair<const FileSystem*, std::string_view> systems[] = {{&posix_file_system(), "posix"},
                                                                    {&memory_, "memory"}};
  for (auto [fs, system] : systems) {
    ASSERT_EQ(*fs->read_file(dir_ + "/file"), "bytes");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(system) + ": " + c.name);
      std::string path = dir_ + c.path;
      Result<std::string> read = fs->read_file(path);
      ASSERT_FALSE(read.ok());
      std::vector<std::string_view> chain = read.error().chain();
      ASSERT_EQ(chain.size(), 2u);
      std::string head = c.chain[0];
      head.replace(head.find("{}"), 2, path);
      EXPECT_EQ(chain[0], head);
      EXPECT_EQ(chain[1], c.chain[1]);
      EXPECT_EQ(is_missing_file(read.error()), c.missing);
      std::string buffer;
      Result<FileRead> into = read_file_into(*fs, path, buffer);
      ASSERT_FALSE(into.ok());
      EXPECT_EQ(into.error().chain(), chain);
    }
  }
}

// Reading into a kept buffer: each read gives exactly the file's bytes, whether the buffer is
// larger than the file (left over from a larger one) or too small for a file larger than it was
// when first sized, and the metadata of the file read.
TEST_F(FileSystems, ReadIntoAKeptBuffer) {
  std::string large(100'000, 'x');
  large[99'999] = 'y';
  std::ofstream(dir_ + "/large") << large;
  memory_.put_file(dir_ + "/large", large);
  const std::pair<const FileSystem*, std::string_view> systems[] = {{&posix_file_system(), "posix"},
                                                                    {&memory_, "memory"}};
  for (auto [fs, system] : systems) {
    SCOPED_TRACE(system);
    std::string buffer(3, '-');
    for (const char* name : {"/file", "/large", "/file"}) {
      std::string path = dir_ + name;
      Result<FileRead> read = read_file_into(*fs, path, buffer);
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read->bytes, *fs->read_file(path));
      EXPECT_EQ(read->bytes.data(), buffer.data());
      Result<FileInfo> info = fs->stat(path);
      ASSERT_TRUE(info.ok());
      EXPECT_EQ(read->info.size, info->size);
      EXPECT_EQ(read->info.modified, info->modified);
      EXPECT_EQ(read->info.type, FileType::kFile);
    }
    EXPECT_GE(buffer.size(), large.size());
  }
}

TEST_F(FileSystems, CurrentDirectory) {
  Result<std::string> cwd = posix_file_system().current_dir();
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(*cwd, std::filesystem::current_path().string());

  Result<std::string> unset = memory_.current_dir();
  ASSERT_FALSE(unset.ok());
  EXPECT_EQ(unset.error().message(), "reading current working directory");
  memory_.set_current_dir("/w");
  EXPECT_EQ(*memory_.current_dir(), "/w");
}

TEST(FilePaths, JoinAndParent) {
  EXPECT_EQ(join_path("", "x.py"), "x.py");
  EXPECT_EQ(join_path("a", "x.py"), "a/x.py");
  EXPECT_EQ(join_path("a/", "x.py"), "a/x.py");
  EXPECT_EQ(parent_dir("a"), std::nullopt);
  EXPECT_EQ(parent_dir("a/b"), "a");
}

// The text join gives what `lexically_normal` gives wherever it answers, and leaves ".." and
// directory-like endings to it.
TEST(FilePaths, JoinLexicallyNormal) {
  struct Case {
    std::string_view dir;
    std::string_view relative;
    bool answers;
  };
  const Case cases[] = {
      {"/w", "x.py", true},          {"/w", "./x.py", true},         {"/w", "a/b/x.py", true},
      {"/w", "./a/./b/x.py", true},  {"/w", "a//b///x.py", true},    {"/", "x.py", true},
      {"/", "./a/x.py", true},       {"/w/v", "././x.py", true},     {"/w", ".hidden/x.py", true},
      {"/w", "a/..b/x...py", true},  {"/w", "../x.py", false},       {"/w", "a/../x.py", false},
      {"/w", "a/", false},           {"/w", "a/.", false},           {"/w", ".", false},
      {"/w", "", false},             {"/w", "/x.py", false},         {"w", "x.py", false},
      {"", "x.py", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir << " + " << c.relative);
    std::optional<std::string> joined = join_lexically_normal(c.dir, c.relative);
    ASSERT_EQ(joined.has_value(), c.answers);
    if (joined) {
      EXPECT_EQ(*joined, (std::filesystem::path(c.dir) / c.relative).lexically_normal().native());
    }
  }
}

}  // namespace
}  // namespace velin

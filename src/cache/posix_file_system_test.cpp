// The POSIX file system under the cache's operations, in a scratch directory.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "cache/codec.h"
#include "cache/maintenance.h"
#include "cache/result_cache.h"

namespace velin::cache {
namespace {

using namespace std::chrono_literals;

class PosixCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a mutable string, and it
    // is the real directory name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "velin-cache-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The lambda owns a copy of the root path. Other names report unset, so the HOME and
  // XDG_CACHE_HOME of whoever runs the tests have no effect.
  EnvLookup env() const {
    return [root = dir_ + "/root"](std::string_view name) -> std::optional<std::string> {
      if (name == "VELIN_CACHE_DIR") return root;
      return std::nullopt;
    };
  }

  std::string dir_;
  FileSystem& fs_ = posix_file_system();
};

TEST_F(PosixCache, StoreLookUpRefreshAndClean) {
  auto location = cache_root(fs_, env());
  ASSERT_TRUE(location.ok());
  CacheKey key = cache_key(Blake3::derive_key("posix"), "a.py", source::SourceKind::kPython, "x\n");
  CacheEntry entry;
  entry.rewrite = Rewritten{RewrittenSource{"y\n"}};
  ASSERT_TRUE(store_entry(fs_, *location, key, entry));
  EXPECT_EQ(look_up_entry(fs_, *location, key), entry);

  std::string path = entry_path(*location, key);
  // Two hours is past the one-hour refresh age, so the refresh below is due.
  FileTime old = fs_.now() - 2h;
  ASSERT_TRUE(fs_.set_modified(path, old).ok());
  refresh_entry(fs_, *location, key);
  auto info = fs_.stat(path);
  ASSERT_TRUE(info.ok());
  // A margin of one hour is enough to tell a refreshed time from the old one without relying on
  // the exact clock reading.
  EXPECT_GT(info->modified, old + 1h);
  EXPECT_EQ(info->type, FileType::kFile);

  append_own_output(fs_, *location, key);
  EXPECT_TRUE(load_own_output_set(fs_, *location).contains(key));

  // The target does not exist, so code that followed the link instead of treating it as an entry
  // would fail here.
  ASSERT_EQ(::symlink("nowhere", (location->root + "/link").c_str()), 0);
  auto listing = fs_.list_directory(location->root);
  ASSERT_TRUE(listing.ok());
  // The two are the version directory and the dangling link.
  EXPECT_EQ(listing->entries.size(), 2u);

  std::string out;
  auto status = cache_clean(
      fs_, env(), [&](std::string_view text) -> Result<void> { out += text; return {}; }, [](std::string_view) {});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, CommandStatus::kDone);
  EXPECT_EQ(out, "removed 2 entries (8192 bytes)\n");  // the entry and own-output; the link is not ours
  EXPECT_TRUE(std::filesystem::is_directory(location->version_dir));
  EXPECT_TRUE(std::filesystem::is_empty(location->version_dir));
  EXPECT_TRUE(std::filesystem::is_symlink(location->root + "/link"));
}

// Temporary file creation depends on this: an existing name must be reported as file_exists, with
// its content untouched, so that the store moves on to another name.
TEST_F(PosixCache, NewFilesAreExclusive) {
  std::string path = dir_ + "/.tmpAAAAAA";
  ASSERT_TRUE(fs_.create_new_file(path, "one").ok());
  Result<void> again = fs_.create_new_file(path, "two");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().io_code(), std::errc::file_exists);
  EXPECT_EQ(*fs_.read_file(path), "one");
}

}  // namespace
}  // namespace velin::cache

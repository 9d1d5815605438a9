/*
 * Checks what the configuration resolver shares, what it reads once and what it reports. Each test
 * writes configuration files under a temporary directory of its own, resolves paths there and
 * compares the returned pointers, so equality means one shared compiled object and not merely
 * equal settings. The Python files are never created, as the resolver is handed their text. The
 * order of calls matters, since discovered directories and reported failures stay with the
 * fixture's resolver for the whole test.
 */
#include "driver/run_context.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rules/all/factory.h"

namespace velin::driver {
namespace {

namespace fs = std::filesystem;

class Resolver : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velin_resolver_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void put(const fs::path& relative, std::string_view text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  fs::path root_;
  MessageLog log_;
  // Declared after `log_`, which it holds by reference: members are destroyed in reverse order, so
  // the log outlives the resolver.
  ConfigResolver resolver_{RuleSelection{}, false, rules::all::factory(), log_};
};

TEST_F(Resolver, OneCompiledConfigurationPerMeaning) {
  // Two spellings of one configuration, and an override that matches nothing.
  put("a/velin.toml", "code-line-length = 100\nreport-unstable-output = true\n");
  put("b/velin.toml", "report-unstable-output = true\n\ncode-line-length = 100\n");
  // Leaves out `report-unstable-output`, so equality with `a` also needs that omission to mean the
  // same as true.
  put("c/velin.toml",
      "code-line-length = 100\n[[overrides]]\npaths = [\"nothing/**\"]\ncode-line-length = 60\n");
  SharedCompiled a = resolver_.resolve_path_config(root_ / "a/x.py", "");
  SharedCompiled b = resolver_.resolve_path_config(root_ / "b/y.py", "");
  SharedCompiled c = resolver_.resolve_path_config(root_ / "c/z.py", "");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_NE(a, resolver_.default_config());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Resolver, AFailedDirectoryIsReportedOnce) {
  put("bad/velin.toml", "code-line-length = [\n");
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "bad/pkg/x.py", ""), nullptr);
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "bad/pkg/y.py", ""), nullptr);
  // `bad/pkg` took its failure from `bad`, yet each directory's slot has its own reported flag, so
  // this first file directly in `bad` prints a second line.
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "bad/z.py", ""), nullptr);
  std::vector<std::string> lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);  // one per directory, naming the directory
  EXPECT_TRUE(lines[0].starts_with("error: loading config for `" + (root_ / "bad/pkg").native() + "`: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("error: loading config for `" + (root_ / "bad").native() + "`: ")) << lines[1];
}

TEST_F(Resolver, EachDirectoryIsDiscoveredOncePerRun) {
  put("velin.toml", "code-line-length = 100\n");
  SharedCompiled deep = resolver_.resolve_path_config(root_ / "a/b/c/x.py", "");
  ASSERT_NE(deep, nullptr);
  EXPECT_NE(deep, resolver_.default_config());
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "y.py", ""), deep);
  // `a` and `a/b` were answered when `a/b/c` was: a file added there later in the run is not
  // read, while a directory first met now is.
  put("a/velin.toml", "code-line-length = 60\n");
  put("a/b/velin.toml", "code-line-length = 60\n");
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "a/z.py", ""), deep);
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "a/b/z.py", ""), deep);
  // `a/e` has no slot yet, so its own file is read and its 60 wins over the 100 that `a` still
  // holds from the root.
  put("a/e/velin.toml", "code-line-length = 60\n");
  SharedCompiled own = resolver_.resolve_path_config(root_ / "a/e/z.py", "");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, deep);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Resolver, ScriptBlocksOnlyWhereNoFileGoverns) {
  const std::string script = "# /// script\n# [tool.velin]\n# code-line-length = 100\n# ///\n";
  // Needs no configuration file in the temporary directory or above it: a directory without one
  // takes its parent's answer, and the block would then be ignored.
  SharedCompiled with_block = resolver_.resolve_path_config(root_ / "free/s.py", script);
  ASSERT_NE(with_block, nullptr);
  EXPECT_NE(with_block, resolver_.default_config());
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "free/t.py", "x = 1\n"), resolver_.default_config());
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "free/u.py", "# /// script\n# [tool.velin]\n# code-line-length = [\n# ///\n"),
            nullptr);
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(log_.lines()[0].starts_with("error: loading embedded config for `" + (root_ / "free/u.py").native()));

  // An empty file still governs: the block's 100 is ignored, and the result has the same text as
  // the defaults, hence the same compiled object.
  put("governed/velin.toml", "");
  EXPECT_EQ(resolver_.resolve_path_config(root_ / "governed/s.py", script), resolver_.default_config());
  EXPECT_EQ(resolver_.resolve_path_config("", "x"), nullptr);
  EXPECT_TRUE(log_.lines().back().starts_with("error: cannot resolve ``: ")) << log_.lines().back();
}

}  // namespace
}  // namespace velin::driver

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "config/overrides.h"
#include "config/read.h"
#include "config/source.h"
#include "support/memory_file_system.h"

namespace velin::config {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "velin-config-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    path_ = fs::canonical(tmpl).string();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string write(const std::string& rel, const std::string& content) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string mkdir(const std::string& rel) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p);
    return p.string();
  }

 private:
  std::string path_;
};

struct Captured {
  std::vector<std::string> lines;
  NoticeSink sink{[this](std::string_view line) { lines.emplace_back(line); }};
};

TEST(Discovery, AncestorGoverns) {
  TempDir tmp;
  tmp.write("velin.toml", "code-line-length = 100\n");
  std::string deep = tmp.mkdir("a/b");
  Captured c;
  auto source = discover_config_source(deep, c.sink);
  ASSERT_TRUE(source.ok()) << source.error().display();
  ASSERT_TRUE(source->has_value());
  EXPECT_EQ((*source)->dir, tmp.path());
  Config expected;
  expected.code_line_length = 100;
  EXPECT_EQ((*source)->text, expected.to_toml_string());
  EXPECT_TRUE(c.lines.empty());

  auto run = read_run_config(deep, c.sink);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(*run, expected);
}

TEST(Discovery, EmptyFileIsAConfiguration) {
  TempDir tmp;
  tmp.write("velin.toml", "");
  tmp.write("sub/pyproject.toml", "[tool.velin]\n");
  Captured c;
  auto source = discover_config_source(tmp.path() + "/sub", c.sink);
  ASSERT_TRUE(source.ok());
  ASSERT_TRUE(source->has_value());
  EXPECT_EQ((*source)->dir, tmp.path() + "/sub");
  EXPECT_EQ((*source)->text, Config{}.to_toml_string());
}

TEST(Discovery, PyprojectWithoutTableIsPassedOver) {
  const char* documents[] = {"", "[project]\nname = \"x\"\n", "tool = 3\n", "[tool]\n",
                             "[tool.other]\na = 1\n"};
  for (const char* doc : documents) {
    SCOPED_TRACE(doc);
    TempDir tmp;
    tmp.write("velin.toml", "code-line-length = 99\n");
    tmp.write("sub/pyproject.toml", doc);
    Captured c;
    auto source = discover_config_source(tmp.path() + "/sub", c.sink);
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(source->has_value());
    EXPECT_EQ((*source)->dir, tmp.path());
  }
}

TEST(Discovery, PrecedenceNoticesOncePerRun) {
  TempDir tmp;
  tmp.write("velin.toml", "");
  tmp.write(".config/velin.toml", "");
  tmp.write("pyproject.toml", "[tool.velin]\n");
  Captured c;
  auto run = read_run_config(tmp.path(), c.sink);
  ASSERT_TRUE(run.ok());
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(c.lines, (std::vector<std::string>{
                         "note: velin.toml takes precedence over .config/velin.toml in " +
                             tmp.path() + "\n",
                         "note: velin.toml takes precedence over the [tool.velin] table in " +
                             tmp.path() + "\n",
                     }));
}

TEST(Discovery, DotConfigOverPyproject) {
  TempDir tmp;
  tmp.write(".config/velin.toml", "[[overrides]]\npaths = [\"*.py\"]\ncode-line-length = 70\n");
  tmp.write("pyproject.toml", "[tool.velin]\ncode-line-length = 1\n");
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_TRUE(source.ok());
  ASSERT_TRUE(source->has_value());
  EXPECT_EQ((*source)->dir, tmp.path());  // the directory holding `.config`
  EXPECT_EQ(c.lines, (std::vector<std::string>{
                         "note: .config/velin.toml takes precedence over the [tool.velin] table in " +
                             tmp.path() + "\n"}));
  EXPECT_TRUE((*source)->overrides[0].matches(tmp.path() + "/x.py", (*source)->dir));
}

TEST(Discovery, DotConfigAsPlainFileIsAbsent) {
  TempDir tmp;
  tmp.write(".config", "not a directory");
  tmp.write("pyproject.toml", "[tool.velin]\ncode-line-length = 1\n");
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_TRUE(source.ok()) << source.error().display();
  ASSERT_TRUE(source->has_value());
  EXPECT_TRUE(c.lines.empty());
}

TEST(Discovery, DirectoryNamedVelinTomlIsAnIoError) {
  TempDir tmp;
  tmp.mkdir("velin.toml");
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_FALSE(source.ok());
  ASSERT_EQ(source.error().kind(), ConfigError::Kind::kIo);
  EXPECT_EQ(source.error().display(), "failed to read from file `" + tmp.path() + "/velin.toml`");
  EXPECT_EQ(source.error().cause(), std::make_error_code(std::errc::is_a_directory).message());

  auto run = read_run_config(tmp.path(), c.sink);
  ASSERT_FALSE(run.ok());
  std::vector<std::string_view> chain = run.error().chain();
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], "loading [tool.velin] config");
  EXPECT_EQ(chain[1], "failed to read from file `" + tmp.path() + "/velin.toml`");
}

TEST(Discovery, FifoIsRefusedWithoutBlocking) {
  TempDir tmp;
  std::string fifo = tmp.path() + "/velin.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().display(), "failed to read from file `" + fifo + "`");
  EXPECT_EQ(source.error().cause(), "not a regular file");
}

TEST(Discovery, SymlinkedFileIsRead) {
  TempDir tmp;
  tmp.write("real.toml", "code-line-length = 42\n");
  fs::create_symlink(tmp.path() + "/real.toml", tmp.path() + "/velin.toml");
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_TRUE(source.ok() && source->has_value());
  Config expected;
  expected.code_line_length = 42;
  EXPECT_EQ((*source)->text, expected.to_toml_string());
}

TEST(Discovery, NotUtf8IsAnIoError) {
  TempDir tmp;
  tmp.write("velin.toml", "a = \"\xff\"\n");
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().display(), "failed to read from file `" + tmp.path() + "/velin.toml`");
  EXPECT_EQ(source.error().cause(), "stream did not contain valid UTF-8");
}

TEST(Discovery, PyprojectSyntaxErrorFailsEvenOutsideTheTable) {
  TempDir tmp;
  tmp.write("velin.toml", "code-line-length = 90\n");
  tmp.write("pyproject.toml", "[project]\nname = = 1\n");
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_FALSE(source.ok());
  ASSERT_EQ(source.error().kind(), ConfigError::Kind::kToml);
  EXPECT_TRUE(source.error().display().starts_with(
      "TOML parse error at line 2, column 8\n  |\n2 | name = = 1\n  |        ^\n"));
}

TEST(Discovery, ToolVelinNotATable) {
  TempDir tmp;
  tmp.write("pyproject.toml", "[tool]\nvelin = 3\n");
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().display(), "invalid type: integer `3`, expected a table\nin `tool.velin`\n");
}

TEST(Discovery, BrokenOverridesFailDiscoveryButNotTheRunConfig) {
  TempDir tmp;
  tmp.write("velin.toml", "code-line-length = 90\n[[overrides]]\ncode-line-length = 80\n");
  Captured c;
  auto run = read_run_config(tmp.path(), c.sink);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->code_line_length, 90u);
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().display(), "missing field `paths`\nin `overrides.0`\n");
}

TEST(Discovery, WarningOrderNoticesThenBodiesThenBase) {
  TempDir tmp;
  tmp.write("velin.toml",
            "zz = 1\n[[overrides]]\npaths = []\nbody-b = 1\n[[overrides]]\npaths = []\nbody-a = 1\n");
  tmp.write("pyproject.toml", "[tool.velin]\n");
  Captured c;
  auto source = discover_config_source(tmp.path(), c.sink);
  ASSERT_TRUE(source.ok());
  ASSERT_EQ(c.lines.size(), 4u);
  EXPECT_TRUE(c.lines[0].starts_with("note: velin.toml takes precedence over the [tool.velin]"));
  EXPECT_EQ(c.lines[1], "warning: unknown key `body-b` in [tool.velin]\n");
  EXPECT_EQ(c.lines[2], "warning: unknown key `body-a` in [tool.velin]\n");
  EXPECT_EQ(c.lines[3], "warning: unknown key `zz` in [tool.velin]\n");
}

TEST(Discovery, NothingUpToTheRoot) {
  MemoryFileSystem fake;
  fake.put_file("/elsewhere/velin.toml", "");
  Captured c;
  auto source = discover_config_source("/a/b/c", c.sink, fake);
  ASSERT_TRUE(source.ok());
  EXPECT_FALSE(source->has_value());
  auto run = read_run_config("/a/b/c", c.sink, fake);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(*run, Config{});
  fake.put_file("/velin.toml", "code-line-length = 5\n");
  source = discover_config_source("/a/b/c", c.sink, fake);
  ASSERT_TRUE(source.ok() && source->has_value());
  EXPECT_EQ((*source)->dir, "/");
}

TEST(Discovery, OneDirectoryAloneReadsNoAncestor) {
  MemoryFileSystem fake;
  fake.put_file("/a/velin.toml", "code-line-length = 5\n");
  fake.put_file("/a/b/pyproject.toml", "[project]\nname = \"x\"\n");
  fake.put_file("/a/c/pyproject.toml", "[tool.velin]\n");
  fake.put_file("/a/c/velin.toml", "");
  fake.fail(MemoryFileSystem::Op::kRead, "/a/d/velin.toml", std::errc::permission_denied);
  Captured c;
  auto none = directory_config_source("/a/b", c.sink, fake);  // the parent's file is not this one's
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto own = directory_config_source("/a/c", c.sink, fake);
  ASSERT_TRUE(own.ok() && own->has_value());
  EXPECT_EQ((*own)->dir, "/a/c");
  EXPECT_EQ(c.lines, (std::vector<std::string>{"note: velin.toml takes precedence over the [tool.velin] table in /a/c\n"}));
  auto failed = directory_config_source("/a/d", c.sink, fake);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "failed to open file `/a/d/velin.toml`");
}

TEST(Discovery, PermissionDeniedIsAnIoError) {
  MemoryFileSystem fake;
  fake.put_file("/p/velin.toml", "");
  fake.fail(MemoryFileSystem::Op::kRead, "/p/pyproject.toml", std::errc::permission_denied);
  Captured c;
  auto source = discover_config_source("/p", c.sink, fake);
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().display(), "failed to open file `/p/pyproject.toml`");
  EXPECT_EQ(loading_config_context(source.error()).chain(),
            (std::vector<std::string_view>{"loading [tool.velin] config",
                                           "failed to open file `/p/pyproject.toml`",
                                           "Permission denied"}));
}

TEST(Discovery, LoadRunConfigPrintsAndFailsWithStatus4) {
  MemoryFileSystem fake;
  Captured c;
  testing::internal::CaptureStderr();
  auto run = load_run_config(c.sink, fake);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().exit_status, 4);
  EXPECT_EQ(err, "error: reading current working directory\nerror: " +
                     std::make_error_code(std::errc::no_such_file_or_directory).message() + "\n");

  fake.set_current_dir("/w");
  fake.put_file("/w/velin.toml", "rules.reflow-calls = 3\n");
  testing::internal::CaptureStderr();
  run = load_run_config(c.sink, fake);
  err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(err,
            "error: loading [tool.velin] config\n"
            "error: invalid type: integer `3`, expected a boolean toggle or a rule sub-table\n"
            "in `rules.reflow-calls`\n");

  fake.put_file("/w/velin.toml", "target-version = \"3.11\"\n");
  run = load_run_config(c.sink, fake);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->target_version, (PythonVersion{3, 11}));
}

TEST(FilePaths, JoinAndParent) {
  EXPECT_EQ(join_path("/a", "velin.toml"), "/a/velin.toml");
  EXPECT_EQ(join_path("/", "velin.toml"), "/velin.toml");
  EXPECT_EQ(parent_dir("/a/b"), "/a");
  EXPECT_EQ(parent_dir("/a"), "/");
  EXPECT_EQ(parent_dir("/"), std::nullopt);
  EXPECT_EQ(parent_dir("/a/b/"), "/a");
}

}  // namespace
}  // namespace velin::config

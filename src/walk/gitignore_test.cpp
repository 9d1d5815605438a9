/*
 * Checks gitignore pattern matching, whole ignore files, git configuration parsing and the lookup
 * of the git-side ignore files. The first three work on strings in memory, mostly through tables
 * whose rows are named in failure output by `SCOPED_TRACE`. The lookup tests share the `TempDir`
 * fixture, which gives each test its own directory tree, and pass the environment in as a
 * `GitEnvironment`, so the real home directory and configuration of the user play no part.
 */
#include "walk/gitignore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "walk/gitignore_sources.h"

namespace velin::walk {
namespace {

// One row: `pattern` is a single ignore-file line, and `is_dir` tells the matcher what the path
// is, so nothing in the table has to exist on disk.
struct PatternCase {
  const char* name;
  const char* pattern;
  const char* path;  // relative to the ignore file's directory
  bool is_dir;
  bool expected;
};

TEST(GitignorePattern, Matches) {
  // Many rows come in pairs, a hit beside a near miss that differs in one point: `build/` matches
  // `x/build` as a directory but not as a file. Backslashes are doubled for C++, so `"[\\]].py"`
  // is the pattern `[\]].py`. Add a miss along with any new hit, or a matcher that accepts too
  // much will pass.
  const PatternCase cases[] = {
      {"literal_basename_any_depth", "build.py", "a/b/build.py", false, true},
      {"literal_is_whole_name", "build.py", "a/rebuild.py", false, false},
      {"star_suffix", "*.pyc", "pkg/mod.pyc", false, true},
      {"star_suffix_not_prefix", "*.pyc", "pkg/mod.pyc.bak", false, false},
      {"star_stops_at_slash_anchored", "/*.py", "pkg/a.py", false, false},
      {"leading_slash_anchors", "/a.py", "a.py", false, true},
      {"leading_slash_not_deeper", "/a.py", "sub/a.py", false, false},
      {"middle_slash_anchors", "pkg/a.py", "pkg/a.py", false, true},
      {"middle_slash_not_deeper", "pkg/a.py", "x/pkg/a.py", false, false},
      {"dir_only_matches_dir", "build/", "x/build", true, true},
      {"dir_only_not_file", "build/", "x/build", false, false},
      {"no_slash_matches_both", "build", "build", false, true},
      {"question_mark", "a?.py", "ab.py", false, true},
      {"question_mark_one_char", "a?.py", "abc.py", false, false},
      {"question_mark_not_slash", "a?b", "a/b", false, false},
      {"question_mark_utf8", "?.py", "é.py", false, true},
      {"class_range", "[a-c].py", "b.py", false, true},
      {"class_range_miss", "[a-c].py", "d.py", false, false},
      {"class_negated_bang", "[!a-c].py", "d.py", false, true},
      {"class_negated_caret", "[^a-c].py", "a.py", false, false},
      {"class_bracket_first", "[]x].py", "].py", false, true},
      {"class_posix", "[[:digit:]]*.py", "1_x.py", false, true},
      {"class_posix_miss", "[[:digit:]]*.py", "x1.py", false, false},
      {"class_escape", "[\\]].py", "].py", false, true},
      {"class_utf8", "[é]", "é", false, true},
      {"class_never_slash", "a[/]b", "a/b", false, false},
      {"unclosed_class_literal", "a[b", "a[b", false, true},
      {"leading_double_star", "**/foo", "foo", true, true},
      {"leading_double_star_deep", "**/foo", "a/b/foo", false, true},
      {"leading_double_star_then_path", "**/foo/bar", "x/foo/bar", false, true},
      {"leading_double_star_then_path_root", "**/foo/bar", "foo/bar", false, true},
      {"trailing_double_star", "abc/**", "abc/x/y.py", false, true},
      {"trailing_double_star_not_self", "abc/**", "abc", true, false},
      {"middle_double_star_zero", "a/**/b", "a/b", false, true},
      {"middle_double_star_many", "a/**/b", "a/x/y/b", false, true},
      {"middle_double_star_anchored", "a/**/b", "z/a/b", false, false},
      {"other_double_star_is_star", "a**b", "axyb", false, true},
      {"other_double_star_no_slash", "a/x**/b", "a/xy/z/b", false, false},
      {"escaped_star_literal", "\\*.py", "*.py", false, true},
      {"escaped_star_not_glob", "\\*.py", "a.py", false, false},
      {"escaped_hash", "\\#x", "#x", false, true},
      {"escaped_bang", "\\!x", "!x", false, true},
      {"trailing_spaces_dropped", "a.py   ", "a.py", false, true},
      {"escaped_trailing_space_kept", "a\\ ", "a ", false, true},
      {"crlf_line", "a.py\r", "a.py", false, true},
      {"case_sensitive", "A.py", "a.py", false, false},
      {"two_stars_backtrack", "*a*b*c", "xaybzc", false, true},
      {"two_stars_backtrack_miss", "*a*b*c", "xaybz", false, false},
      {"star_dir_only_anchored", "src/*/", "src/pkg", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pattern = GitignorePattern::parse(c.pattern);
    // Guards the dereference below. A failure here ends the whole test, so later rows do not run,
    // while a failed `EXPECT_EQ` lets them go on.
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->matches(c.path, c.is_dir), c.expected);
  }
}

TEST(GitignorePattern, LinesThatAreNoPattern) {
  // Each line leaves nothing to match once its syntax is taken away: `!` negates nothing, `/`
  // anchors nothing, and `\r` is only a line end. `foo\` is different, as its final backslash has
  // no character to escape.
  const char* lines[] = {"", "# comment", "   ", "!", "/", "foo\\", "\r"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(GitignorePattern::parse(line).has_value());
  }
}

TEST(GitignorePattern, Flags) {
  // All three markers at once, to show that stripping one does not hide another: `!` negates, the
  // first `/` anchors and the last `/` limits the pattern to directories.
  const auto neg = GitignorePattern::parse("!/build/");
  ASSERT_TRUE(neg);
  EXPECT_TRUE(neg->negated());
  EXPECT_TRUE(neg->dir_only());
  EXPECT_TRUE(neg->anchored());
  const auto plain = GitignorePattern::parse("build");
  ASSERT_TRUE(plain);
  // A single check covers the three flags, so a failure does not tell which one was set.
  EXPECT_FALSE(plain->negated() || plain->dir_only() || plain->anchored());
}

TEST(GitignorePattern, PathologicalStarsStayFast) {
  // Memoised matching: many stars against a long near-miss is polynomial, not exponential.
  const auto pattern = GitignorePattern::parse("*a*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern);
  // The subject has no `b`, so the match must fail, but only after the stars have been tried
  // against 200 equal letters. No time limit is asserted; an exponential matcher would show up as
  // a test that does not finish.
  EXPECT_FALSE(pattern->matches(std::string(200, 'a'), false));
}

TEST(Gitignore, LastMatchDecides) {
  const Gitignore file = Gitignore::parse(
      "# generated\n"
      "*.py\n"
      "!keep.py\n"
      "/*\n"
      "!/foo\n"
      "/foo/*\n"
      "!/foo/bar\n");
  EXPECT_EQ(file.matched("x.py", false), IgnoreMatch::kIgnore);
  EXPECT_EQ(file.matched("sub/keep.py", false), IgnoreMatch::kWhitelist);
  EXPECT_EQ(file.matched("other", true), IgnoreMatch::kIgnore);
  EXPECT_EQ(file.matched("foo", true), IgnoreMatch::kWhitelist);
  EXPECT_EQ(file.matched("foo/baz", true), IgnoreMatch::kIgnore);
  EXPECT_EQ(file.matched("foo/bar", true), IgnoreMatch::kWhitelist);
  // `kNone` means that no line matched, which differs from `kWhitelist`: the walk still skips a
  // dot-named entry on `kNone`.
  EXPECT_EQ(Gitignore::parse("a\n").matched("b", false), IgnoreMatch::kNone);
}

TEST(Gitignore, BomAndCrlf) {
  // The `\xBF` escape ends here only because `g` is not a hex digit; a file name starting with `a`
  // to `f` would be swallowed by it.
  const Gitignore file = Gitignore::parse("\xEF\xBB\xBFgen.py\r\nother.py\r\n");
  // The newline at the end of the text must not add a third, empty pattern.
  EXPECT_EQ(file.size(), 2u);
  EXPECT_EQ(file.matched("gen.py", false), IgnoreMatch::kIgnore);
  EXPECT_EQ(file.matched("other.py", false), IgnoreMatch::kIgnore);
}

struct ConfigCase {
  const char* name;
  const char* text;
  // nullopt stands for a key that was not set, which is not the same as one set to an empty value.
  std::optional<std::string> expected;
};

TEST(GitConfig, ExcludesFile) {
  // The `escapes` row reads `"/a\\b\"c"` once C++ has removed its own escapes, and the parser then
  // yields `/a\b"c`. In `last_wins` the `[user]` section between the two values also shows that
  // `core` can be left and entered again.
  const ConfigCase cases[] = {
      {"plain", "[core]\n\texcludesFile = ~/.gitignore_global\n", "~/.gitignore_global"},
      {"case_insensitive", "[CORE]\nEXCLUDESFILE=/x\n", "/x"},
      {"last_wins", "[core]\nexcludesfile = /a\n[user]\nname = n\n[core]\nexcludesfile = /b\n", "/b"},
      {"other_section", "[user]\nexcludesfile = /a\n", std::nullopt},
      {"subsection_is_not_core", "[core \"x\"]\nexcludesfile = /a\n", std::nullopt},
      {"quoted_with_spaces", "[core]\nexcludesfile = \"/my dir/ignore\" # note\n", "/my dir/ignore"},
      {"comment_ends_value", "[core]\nexcludesfile = /a ; trailing\n", "/a"},
      {"escapes", "[core]\nexcludesfile = \"/a\\\\b\\\"c\"\n", "/a\\b\"c"},
      {"continuation", "[core]\nexcludesfile = /a\\\nb\n", "/ab"},
      {"internal_space_kept", "[core]\nexcludesfile = /a b  \n", "/a b"},
      {"key_on_header_line", "[core] excludesfile = /h\n", "/h"},
      {"bare_key_ignored", "[core]\nexcludesfile\n", std::nullopt},
      {"comments_and_blank", "# c\n\n; c\n[core]\n  # x\n  excludesfile = /z\n", "/z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(git_config_excludes_file(c.text), c.expected);
  }
}

class TempDir : public ::testing::Test {
 protected:
  // `mkdtemp` replaces the `XXXXXX` in place, so it needs a writable buffer. `root_` is set only
  // after it succeeds.
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velin-gitignore-XXXXXX").native();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Binary mode keeps the bytes as given. The stream is a temporary, closed at the end of the
  // statement, so the code under test sees the full content; a second call for the same path
  // replaces the first.
  void write(const std::string& rel, const std::string& text) {
    const auto path = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string root_;
};

using GlobalExcludes = TempDir;

TEST_F(GlobalExcludes, FromGitconfigWithTilde) {
  write(".gitconfig", "[core]\n  excludesFile = ~/my-ignore\n");
  // `my-ignore` is never created: the function returns the configured path whether or not a file
  // is there.
  EXPECT_EQ(global_excludes_path({.home = root_}), root_ + "/my-ignore");
}

TEST_F(GlobalExcludes, GitconfigOverridesXdgConfig) {
  write("xdg/git/config", "[core]\nexcludesfile = /from-xdg\n");
  write("home/.gitconfig", "[core]\nexcludesfile = /from-home\n");
  EXPECT_EQ(global_excludes_path({.home = root_ + "/home", .xdg_config_home = root_ + "/xdg"}),
            "/from-home");
  // Overwrites the home file with one that lacks the key. The value from the XDG file must then
  // survive, as the later file wins only when it sets something.
  write("home/.gitconfig", "[user]\nname = x\n");
  EXPECT_EQ(global_excludes_path({.home = root_ + "/home", .xdg_config_home = root_ + "/xdg"}),
            "/from-xdg");
}

TEST_F(GlobalExcludes, DefaultLocations) {
  // No configuration file exists in this test, so each call falls through to the defaults, and XDG
  // comes before home.
  EXPECT_EQ(global_excludes_path({.home = root_, .xdg_config_home = root_ + "/xdg"}),
            root_ + "/xdg/git/ignore");
  // An empty XDG value counts as unset.
  EXPECT_EQ(global_excludes_path({.home = root_, .xdg_config_home = std::string()}),
            root_ + "/.config/git/ignore");
  EXPECT_EQ(global_excludes_path({}), std::nullopt);
}

using RepositoryExclude = TempDir;

TEST_F(RepositoryExclude, GitDirectoryAndGitFile) {
  // Nothing exists under `r`; with a directory the path is formed from the text alone.
  EXPECT_EQ(repository_exclude_path(root_ + "/r", true), root_ + "/r/.git/info/exclude");
  write("wt/.git", "gitdir: ../main/.git/worktrees/wt\n");
  write("main/.git/worktrees/wt/commondir", "../..\n");
  // `commondir` is relative to the worktree's git directory, not to `wt`, and the `..` parts are
  // kept because paths are joined without being normalised.
  EXPECT_EQ(repository_exclude_path(root_ + "/wt", false),
            root_ + "/wt/../main/.git/worktrees/wt/../../info/exclude");
  write("sub/.git", "gitdir: /abs/modules/sub\n");
  // An absolute target replaces the root instead of being joined to it.
  EXPECT_EQ(repository_exclude_path(root_ + "/sub", false), "/abs/modules/sub/info/exclude");
  write("bad/.git", "nonsense\n");
  // Without the `gitdir:` prefix there is no git directory to follow, so no path is guessed.
  EXPECT_EQ(repository_exclude_path(root_ + "/bad", false), std::nullopt);
}

}  // namespace
}  // namespace velin::walk

/*
 * Builds small file trees in a temporary directory and checks which entries the walk yields from
 * them, in what order and with which errors. The fixture makes each tree the working directory, so
 * tests name files by relative paths and the expected strings show paths as walked. Most tests go
 * through `walk`, which collects the entries and turns each into one tagged line; a few use the
 * item list or the streaming form directly, where directories, timing or flags matter. Tests that
 * sort the lines leave the order open, the others pin it too. The path identity test works on
 * strings alone.
 */
#include "walk/walk.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace velin::walk {
namespace {

namespace fs = std::filesystem;

// Decides by the extension alone and with exact case, so a directory called `pkg.py` has a kind as
// well. A path that gives nothing here, such as `notes.txt`, is left out of the walk list.
std::optional<source::SourceKind> test_kind_of(const fs::path& path) {
  const std::string ext = path.extension().native();
  if (ext == ".py" || ext == ".pyw") return source::SourceKind::kPython;
  if (ext == ".pyi") return source::SourceKind::kStub;
  if (ext == ".ipynb") return source::SourceKind::kNotebook;
  return std::nullopt;
}

/// One line per entry: "F path", "L path", "S what path" or "E message".
std::vector<std::string> describe(const std::vector<WalkEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    // An entry holds one alternative of the variant, so one of these four tests matches and each
    // entry adds one line, in walk order.
    if (const auto* f = std::get_if<WalkFile>(&entry)) out.push_back("F " + f->path.native());
    if (const auto* l = std::get_if<WalkSymlink>(&entry)) out.push_back("L " + l->path.native());
    if (const auto* s = std::get_if<WalkSpecial>(&entry)) out.push_back("S " + std::string(s->what) + " " + s->path.native());
    if (const auto* e = std::get_if<WalkError>(&entry)) out.push_back("E " + e->error.to_string());
  }
  return out;
}

// For tests that pin the set of entries but not their order. The tag leads each line, so errors
// sort first, then files, links and special files.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

/// A temporary tree that is also the working directory for the test.
class WalkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` replaces the X characters in place, so it needs a writable buffer; afterwards the
    // string holds the name of the directory made.
    std::string tmpl = (fs::temp_directory_path() / "velin-walk-XXXXXX").native();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    saved_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    // Must come before the removal: a process left in a deleted directory has no current path, and
    // the next `SetUp` asks for it.
    fs::current_path(saved_cwd_);
    fs::remove_all(root_);
  }
  // Makes missing parent directories and replaces an existing file. A bare name such as `a.py` has
  // an empty parent path, so there is no directory to make for it.
  static void write(const std::string& rel, const std::string& text = "") {
    const fs::path path(rel);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static void mkdir(const std::string& rel) { fs::create_directories(rel); }

  // The default settings name no global excludes file, so the git configuration of the user who
  // runs the tests has no influence on the result.
  std::vector<std::string> walk(std::vector<fs::path> paths, const WalkSettings& settings = {}) {
    return describe(collect_walk_entries(paths, test_kind_of, settings));
  }

  fs::path root_;
  fs::path saved_cwd_;
};

TEST_F(WalkTree, TakesPythonKindsSkipsHiddenAndGitignored) {
  // An empty `.git` directory is enough to mark a repository, and without it the `.gitignore`
  // below would not apply.
  mkdir(".git");
  write(".gitignore", "gen.py\nbuild/\n");
  write("a.py");
  write("w.pyw");
  write("gen.py");
  write("build/x.py");
  write(".hidden/h.py");
  write(".h.py");
  write("notes.txt");
  // Has a kind by its name but is a directory, so it must not appear as a file.
  mkdir("pkg.py");
  write("sub/b.pyi");
  write("nb.ipynb");
  EXPECT_EQ(sorted(walk({"."})),
            (std::vector<std::string>{"F ./a.py", "F ./nb.ipynb", "F ./sub/b.pyi", "F ./w.pyw"}));
}

// There is no `.git` here, so `.gitignore` has no say and `gen.py` stays, while `.ignore` works
// anywhere and drops `skip.py`.
TEST_F(WalkTree, GitRulesOnlyInsideARepository) {
  write(".gitignore", "gen.py\n");
  write(".ignore", "skip.py\n");
  write("gen.py");
  write("skip.py");
  EXPECT_EQ(walk({"."}), (std::vector<std::string>{"F ./gen.py"}));
}

TEST_F(WalkTree, GitFileMarksARepository) {
  // The presence of the file is what counts: the `.gitignore` beside it applies although the
  // gitdir named here leads nowhere.
  write("repo/.git", "gitdir: /nowhere\n");
  write("repo/.gitignore", "gen.py\n");
  write("repo/gen.py");
  write("repo/a.py");
  EXPECT_EQ(walk({"repo"}), (std::vector<std::string>{"F repo/a.py"}));
}

// At the root `*.py` drops `a.py` and the later `!keep*.py` brings `keep_a.py` back. In `sub`, the
// deeper `.gitignore` re-includes `sub_only.py`, `.ignore` overrules the root's `!keep*.py` for
// `keep_b.py`, and `x.py` still falls to `*.py`.
TEST_F(WalkTree, DeeperFilesAndIgnoreFilesTakePrecedence) {
  mkdir(".git");
  write(".gitignore", "*.py\n!keep*.py\n");
  write("sub/.gitignore", "!sub_only.py\n");
  write("sub/.ignore", "keep_b.py\n");
  write("a.py");
  write("keep_a.py");
  write("sub/sub_only.py");
  write("sub/keep_b.py");
  write("sub/x.py");
  EXPECT_EQ(sorted(walk({"."})),
            (std::vector<std::string>{"F ./keep_a.py", "F ./sub/sub_only.py"}));
}

// The kind of ignore file counts before its depth: the root `.ignore` re-includes what the
// `.gitignore` right beside the file excludes.
TEST_F(WalkTree, ShallowIgnoreFileBeatsDeepGitignore) {
  mkdir(".git");
  write(".ignore", "!wanted.py\n");
  write("sub/.gitignore", "wanted.py\n");
  write("sub/wanted.py");
  EXPECT_EQ(walk({"."}), (std::vector<std::string>{"F ./sub/wanted.py"}));
}

// A slash at the start or in the middle ties a pattern to the directory of its file.
// `/only_here.py` therefore drops `sub/only_here.py` but not the one in `sub/deeper`, and
// `nested/deep.py` does not touch the root's `nested`.
TEST_F(WalkTree, AnchoredPatternsAreRelativeToTheirFile) {
  mkdir(".git");
  write("sub/.gitignore", "/only_here.py\nnested/deep.py\n");
  write("sub/only_here.py");
  write("sub/deeper/only_here.py");
  write("sub/nested/deep.py");
  write("nested/deep.py");
  EXPECT_EQ(sorted(walk({"."})),
            (std::vector<std::string>{"F ./nested/deep.py", "F ./sub/deeper/only_here.py"}));
}

// The trailing slash limits the pattern to directories: the directory `cache.py` is not entered,
// while the file of the same name in `sub` is taken.
TEST_F(WalkTree, DirectoryOnlyPatternSparesFiles) {
  mkdir(".git");
  write(".gitignore", "cache.py/\n");
  write("cache.py/inner.py");
  write("sub/cache.py");
  EXPECT_EQ(walk({"."}), (std::vector<std::string>{"F ./sub/cache.py"}));
}

// `out/` keeps the walk from entering the directory, so the later `!out/keep.py` never gets a file
// to match.
TEST_F(WalkTree, IgnoredDirectoryCannotBeReincluded) {
  mkdir(".git");
  write(".gitignore", "out/\n!out/keep.py\n");
  write("out/keep.py");
  EXPECT_EQ(walk({"."}), std::vector<std::string>{});
}

TEST_F(WalkTree, ParentIgnoreFilesApplyWhenWalkingASubdirectory) {
  mkdir(".git");
  // The second pattern is anchored at the repository root, so it has to match
  // `sub/top_anchored.py` even when the walk starts inside `sub`.
  write(".gitignore", "gen_*.py\n/sub/top_anchored.py\n");
  write(".ignore", "local.py\n");
  write("sub/gen_x.py");
  write("sub/local.py");
  write("sub/top_anchored.py");
  write("sub/a.py");
  EXPECT_EQ(walk({"sub"}), (std::vector<std::string>{"F sub/a.py"}));
  // The path is shown as it was typed, with its leading `./`, and the trailing slash is not
  // doubled.
  EXPECT_EQ(walk({"./sub/"}), (std::vector<std::string>{"F ./sub/a.py"}));
}

// The inner `.git` cuts off the outer `.gitignore` but not the outer `.ignore`. So
// `inner/outer_rule.py` is taken, while `inner/everywhere.py` is still dropped.
TEST_F(WalkTree, NestedRepositoryStartsAfresh) {
  mkdir(".git");
  write(".gitignore", "outer_rule.py\n");
  write(".ignore", "everywhere.py\n");
  mkdir("inner/.git");
  write("outer_rule.py");
  write("inner/outer_rule.py");
  write("inner/everywhere.py");
  EXPECT_EQ(walk({"."}), (std::vector<std::string>{"F ./inner/outer_rule.py"}));
}

TEST_F(WalkTree, InfoExcludeAndGlobalExcludes) {
  write("repo/.git/info/exclude", "excluded.py\n");
  // Patterns of the global file are anchored at the repository root: `/anchored.py` drops
  // `repo/anchored.py` and spares `repo/sub/anchored.py`. The directory `plain` is in no
  // repository, so the global file does not reach `plain/global.py`.
  write("global-ignore", "global.py\n/anchored.py\n");
  write("repo/excluded.py");
  write("repo/global.py");
  write("repo/sub/anchored.py");
  write("repo/anchored.py");
  write("repo/a.py");
  write("plain/global.py");
  const WalkSettings settings{.global_excludes_file = (root_ / "global-ignore").native()};
  EXPECT_EQ(sorted(walk({"repo", "plain"}, settings)),
            (std::vector<std::string>{"F plain/global.py", "F repo/a.py", "F repo/sub/anchored.py"}));
}

// Both files match `wanted.py`; `info/exclude` ranks above the global file, so its re-including
// pattern decides.
TEST_F(WalkTree, RepositoryRulesBeatGlobalOnes) {
  write("repo/.git/info/exclude", "!wanted.py\n");
  write("global-ignore", "wanted.py\n");
  write("repo/wanted.py");
  const WalkSettings settings{.global_excludes_file = (root_ / "global-ignore").native()};
  EXPECT_EQ(walk({"repo"}, settings), (std::vector<std::string>{"F repo/wanted.py"}));
}

// Only the directory needs re-including, since `tool.py` inside it is not a hidden name. `.other`
// matches no pattern and stays skipped.
TEST_F(WalkTree, HiddenEntriesCanBeWhitelisted) {
  write(".ignore", "!.github/\n");
  write(".github/tool.py");
  write(".other/tool.py");
  EXPECT_EQ(walk({"."}), (std::vector<std::string>{"F ./.github/tool.py"}));
}

TEST_F(WalkTree, GitDirectoryStaysSkippedWhenHiddenEntriesAreWhitelisted) {
  // Matches each hidden name, `.git` among them, so only the fixed rule for `.git` can keep
  // `hook.py` out.
  write(".ignore", "!.*\n");
  write(".git/hooks/hook.py");
  write(".tools/t.py");
  EXPECT_EQ(walk({"."}), (std::vector<std::string>{"F ./.tools/t.py"}));
}

TEST_F(WalkTree, CommandLinePathsAreAlwaysTaken) {
  mkdir(".git");
  write(".gitignore", "gen.py\nbuild/\n");
  write("gen.py");
  write(".hidden/h.py");
  write("build/x.py");
  write("notes.txt");
  // `.hidden` adds nothing, because its `h.py` was already taken under an equal path. `build` is
  // entered despite the pattern, and `notes.txt` drops out for lack of a kind, not because of an
  // ignore rule.
  EXPECT_EQ(walk({"gen.py", ".hidden/h.py", ".hidden", "build", "notes.txt"}),
            (std::vector<std::string>{"F gen.py", "F .hidden/h.py", "F build/x.py"}));
}

TEST_F(WalkTree, SymlinksAreNotFollowed) {
  write("pkg/a.py");
  mkdir("target");
  write("target/t.py");
  fs::create_symlink("a.py", "pkg/link.py");
  fs::create_symlink("../target", "pkg/linkdir");
  // A link to a directory whose own name has a kind: it is listed as a link, while `linkdir`, with
  // no kind, is passed over. In neither case does `target/t.py` appear.
  fs::create_symlink("../target", "pkg/dirlink.py");
  fs::create_symlink("missing", "pkg/dangling.py");
  EXPECT_EQ(sorted(walk({"pkg"})),
            (std::vector<std::string>{"F pkg/a.py", "L pkg/dangling.py", "L pkg/dirlink.py",
                                      "L pkg/link.py"}));
}

TEST_F(WalkTree, CommandLineSymlinksAreFollowed) {
  write("target/t.py");
  write("real.py");
  fs::create_symlink("target", "dirlink");
  fs::create_symlink("real.py", "filelink.py");
  fs::create_symlink("missing.py", "dangling.py");
  // Followed links keep the name they were given, so the file shows as `dirlink/t.py` and not
  // under `target`.
  EXPECT_EQ(walk({"dirlink", "filelink.py", "dangling.py"}),
            (std::vector<std::string>{"F dirlink/t.py", "F filelink.py", "L dangling.py"}));
}

TEST_F(WalkTree, EqualPathsAreTakenOnce) {
  write("pkg/a.py");
  // Five of the six arguments lead to the identity `pkg/a.py` and give one entry. The leading `./`
  // is part of the identity, so `./pkg/a.py` counts as another path and is taken again.
  EXPECT_EQ(walk({"pkg/a.py", "pkg", "pkg//a.py", "pkg/./a.py", "./pkg/a.py", "pkg/a.py"}),
            (std::vector<std::string>{"F pkg/a.py", "F ./pkg/a.py"}));
}

TEST_F(WalkTree, CommandLineOrderAndDepthFirst) {
  write("b.py");
  write("a.py");
  write("pkg/x.py");
  write("pkg/deep/y.py");
  write("pkg/deep/z.py");
  write("pkg/w.py");
  const std::vector<fs::path> paths{"b.py", "pkg", "a.py"};
  // The item list, unlike the entry list, also holds directories, which is what lets this test see
  // where `pkg/deep` stands.
  const auto items = walk_paths(paths, WalkSettings{});
  std::vector<std::string> shown;
  for (const auto& item : items) shown.push_back(item.path.native());
  // Six files and the two directories `pkg` and `pkg/deep`. An assertion, because the lines below
  // index into the list.
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown.front(), "b.py");
  EXPECT_EQ(shown[1], "pkg");
  EXPECT_EQ(shown.back(), "a.py");
  // Depth first: the contents of pkg/deep follow it at once.
  const auto deep = std::find(shown.begin(), shown.end(), "pkg/deep") - shown.begin();
  const std::set<std::string> next{shown[deep + 1], shown[deep + 2]};
  EXPECT_EQ(next, (std::set<std::string>{"pkg/deep/y.py", "pkg/deep/z.py"}));
}

// The runner processes files while the walk goes on: each entry reaches the sink before the
// walk reads the directories after it, errors and links in their places too.
TEST_F(WalkTree, StreamsEachEntryBeforeWalkingOn) {
  write("a/1.py");
  mkdir("b");
  write("c.py");
  std::vector<WalkEntry> entries;
  // The missing path comes first, so its error has to arrive ahead of the files and must not end
  // the walk.
  for_each_walk_entry(std::vector<fs::path>{"missing.py", "."}, test_kind_of, WalkSettings{},
                      [&](WalkEntry entry) {
                        // Written when the first file is met: seen only if `b` is read later.
                        if (std::holds_alternative<WalkFile>(entry) && std::get<WalkFile>(entry).path == "./a/1.py") {
                          write("b/2.py");
                          fs::create_symlink("nowhere.py", "b/3.py");
                        }
                        // Moves the entry away, so the check above has to read it first.
                        entries.push_back(std::move(entry));
                      });
  EXPECT_EQ(describe(entries),
            (std::vector<std::string>{
                "E failed to query metadata of file `missing.py`: No such file or directory",
                "F ./a/1.py", "F ./b/2.py", "L ./b/3.py", "F ./c.py"}));
}

// Each file of a listed directory tells whether the listing holds a watched name (a file or a
// directory, any case); a file named alone, or reached through a `..`, cannot tell.
TEST_F(WalkTree, FilesTellWhetherTheirDirectoryHoldsAWatchedName) {
  write("plain/a.py");
  write("own/a.py");
  write("own/watched.toml");
  write("dir/a.py");
  mkdir("dir/.watched");
  write("upper/a.py");
  write("upper/WATCHED.TOML");
  write("own/deeper/a.py");
  write("top.py");
  // Matching ignores ASCII case, so `WATCHED.TOML` counts, and `.watched` counts although it is a
  // directory and the walk skips it as hidden.
  const WalkSettings settings{.watched_names = {"watched.toml", ".watched"}};
  std::vector<std::string> seen;
  for_each_walk_entry(std::vector<fs::path>{".", "plain/a.py", "plain/../own"}, test_kind_of, settings,
                      [&](WalkEntry entry) {
                        // Throws if the entry is an error or a link, so the test also fails on
                        // anything but files.
                        const auto& file = std::get<WalkFile>(entry);
                        // An unset flag is not the same as false: "?" means the walk could not
                        // tell, "no" that it listed the directory and found none.
                        const char* holds = !file.directory_holds_watched ? "?" : *file.directory_holds_watched ? "yes" : "no";
                        seen.push_back(file.path.native() + " " + holds);
                      });
  // Only the file's own directory counts: `own/deeper/a.py` says no although `own` holds a watched
  // name.
  EXPECT_EQ(seen, (std::vector<std::string>{"./dir/a.py yes", "./own/a.py yes", "./own/deeper/a.py no",
                                            "./plain/a.py no", "./top.py no", "./upper/a.py yes", "plain/a.py ?",
                                            "plain/../own/a.py ?", "plain/../own/deeper/a.py ?"}));
}

// Only regular files are taken: a FIFO, socket or device named as a Python file is passed over
// as a special file (the run notes it), never opened; one named on the command line is an error.
TEST_F(WalkTree, SpecialFilesAreNeverTaken) {
  write("pkg/a.py");
  ASSERT_EQ(::mkfifo("pkg/p.py", 0600), 0);
  // Has no kind, so the walk of `pkg` passes over it silently; named on the command line it is
  // still an error.
  ASSERT_EQ(::mkfifo("pkg/q.txt", 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = (root_ / "pkg" / "s.py").native();
  // Strictly less, so that the path fits with a zero byte after it, which the zeroed address
  // already holds.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // Binding is what creates the socket file `pkg/s.py` in the tree.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The link is followed when named on the command line, and the error then tells what it leads to
  // but shows the link's own name.
  fs::create_symlink("/dev/null", "null.py");
  EXPECT_EQ(walk({"pkg"}), (std::vector<std::string>{"F pkg/a.py", "S FIFO pkg/p.py", "S socket pkg/s.py"}));
  EXPECT_EQ(walk({"pkg/p.py", "null.py", "pkg/q.txt", "pkg/a.py"}),
            (std::vector<std::string>{"E `pkg/p.py` is a FIFO, not a regular file or a directory",
                                      "E `null.py` is a character device, not a regular file or a directory",
                                      "E `pkg/q.txt` is a FIFO, not a regular file or a directory", "F pkg/a.py"}));
  ::close(sock);
}

TEST_F(WalkTree, MissingPathIsAnError) {
  write("a.py");
  EXPECT_EQ(walk({"missing.py", "a.py"}),
            (std::vector<std::string>{
                "E failed to query metadata of file `missing.py`: No such file or directory",
                "F a.py"}));
}

TEST_F(WalkTree, UnreadableDirectoryIsAnErrorAndTheWalkGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  write("locked/a.py");
  write("b.py");
  ::chmod("locked", 0);
  // Kept in a variable so that the permissions can be restored before anything is compared;
  // `TearDown` could not empty a locked directory.
  const auto described = walk({"."});
  ::chmod("locked", 0755);
  EXPECT_EQ(sorted(described),
            (std::vector<std::string>{"E failed to read directory `./locked`: Permission denied",
                                      "F ./b.py"}));
}

TEST_F(WalkTree, UnreadableIgnoreFileIsReported) {
  mkdir("sub/.ignore");  // a directory where an ignore file is expected cannot be read
  write("sub/a.py");
  // The error comes before the files of the directory, and the unreadable ignore file does not
  // stop those files from being taken.
  EXPECT_EQ(walk({"sub"}), (std::vector<std::string>{
                               "E failed to read from file `sub/.ignore`: Is a directory",
                               "F sub/a.py"}));
}

TEST_F(WalkTree, EmptyPathListTakesNothing) { EXPECT_EQ(walk({}), std::vector<std::string>{}); }

struct IdentityCase {
  // Labels the case in a failure message; it takes no part in the comparison.
  const char* name;
  const char* path;
  const char* expected;
};

// A `..` stays, because `a/../b` need not be `b` when `a` is a link. Of several leading dots one
// is kept: `././a.py` gives `./a.py`.
TEST(PathIdentity, ComponentWise) {
  const IdentityCase cases[] = {
      {"plain", "pkg/a.py", "pkg/a.py"},
      {"double_slash", "pkg//a.py", "pkg/a.py"},
      {"inner_dot", "pkg/./a.py", "pkg/a.py"},
      {"leading_dot_kept", "./a.py", "./a.py"},
      {"leading_dot_twice", "././a.py", "./a.py"},
      {"trailing_slash", "pkg/", "pkg"},
      {"absolute", "/x//./y", "/x/y"},
      {"dotdot_kept", "a/../b", "a/../b"},
      {"dot_alone", ".", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_identity(c.path), c.expected);
  }
}

}  // namespace
}  // namespace velin::walk

// End-to-end cases: the real `velin` binary run on arguments, environment, stdin and files,
// with its exact stdout, stderr and exit code checked.
//
// A case file (tests/e2e/*.case) starts with free description lines, then sections, each
// opened by a line "=== NAME":
//
//   args             one argument per line, exactly (\xHH and \\ escapes allowed)
//   env              NAME=VALUE lines added to a scrubbed environment (colour variables,
//                    CI, TERM and VELIN_* are removed from the inherited one; VELIN_CACHE_DIR
//                    is .e2e-cache in the case's directory unless given here)
//   stdin            the bytes on standard input (default: none)
//   file PATH        a file created below the case's fresh working directory
//   stdout, stderr   the exact expected bytes ("=== stdout no-eol" drops the final newline);
//                    an absent stderr means "empty", an absent stdout is not checked
//   stdout contains  bytes that must occur in stdout (may repeat; likewise stderr contains;
//                    "no-eol" drops the final newline here too)
//   stdout closed    standard output is a pipe whose reader is already gone
//   stdout full      standard output is /dev/full: every write fails with ENOSPC
//   exit             the expected exit code (required)
//   after PATH       the exact bytes of that file once the run is over
//   test rules       run velin-test-rules (the entry with scripted rules) instead of velin
//
// With VELIN_UPDATE_GOLDEN=1 in the environment the exact stdout, stderr and exit sections are
// rewritten from what the binary did, for review.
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
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Section {
  std::string header;   // after "=== ", without the line break
  std::string content;  // raw bytes up to the next header
};

struct Case {
  fs::path file;
  std::string description;
  std::vector<Section> sections;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string stdin_text;
  std::vector<std::pair<std::string, std::string>> files;
  std::optional<std::string> stdout_text;
  std::optional<std::string> stderr_text;
  std::vector<std::string> stdout_contains;
  std::vector<std::string> stderr_contains;
  bool stdout_closed = false;
  bool stdout_full = false;
  std::optional<int> exit_code;
  bool test_rules = false;
  std::vector<std::pair<std::string, std::string>> after;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    lines.emplace_back(text.substr(0, eol));
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return lines;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

Case parse_case(const fs::path& file) {
  Case c{.file = file};
  std::string text = read_all(file);
  std::string name;
  std::string content;
  auto flush = [&] {
    if (name.empty()) return;
    bool no_eol = name.ends_with(" no-eol");
    if (no_eol) {
      name.resize(name.size() - 7);
      if (content.ends_with('\n')) content.pop_back();
    }
    if (name == "args") {
      for (const std::string& line : split_lines(content)) c.args.push_back(unescape(line));
    } else if (name.starts_with("after ")) {
      c.after.emplace_back(name.substr(6), content);
    } else if (name == "test rules") {
      c.test_rules = true;
    } else if (name == "env") {
      c.env = split_lines(content);
    } else if (name == "stdin") {
      c.stdin_text = content;
    } else if (name.starts_with("file ")) {
      c.files.emplace_back(name.substr(5), content);
    } else if (name == "stdout") {
      c.stdout_text = content;
    } else if (name == "stderr") {
      c.stderr_text = content;
    } else if (name == "stdout contains") {
      c.stdout_contains.push_back(content);
    } else if (name == "stderr contains") {
      c.stderr_contains.push_back(content);
    } else if (name == "stdout closed") {
      c.stdout_closed = true;
    } else if (name == "stdout full") {
      c.stdout_full = true;
    } else if (name == "exit") {
      c.exit_code = std::stoi(content);
    } else {
      ADD_FAILURE() << file << ": unknown section `" << name << "`";
    }
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    size_t end = eol == std::string::npos ? text.size() : eol + 1;
    std::string_view line(text.data() + pos, end - pos);
    if (line.starts_with("=== ")) {
      flush();
      std::string_view header = line.substr(4);
      while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.remove_suffix(1);
      name = std::string(header);
      content.clear();
      c.sections.push_back(Section{name, {}});
    } else if (!name.empty()) {
      content += line;
      c.sections.back().content += line;
    } else {
      c.description += line;
    }
    pos = end;
  }
  flush();
  return c;
}

struct RunResult {
  std::string stdout_text;
  std::string stderr_text;
  int exit_code = -1;
};

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  static const std::vector<std::string> kScrubbed = {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "CI",
                                                     "TERM", "COLORTERM"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool drop = key.starts_with("VELIN_");
    for (const std::string& s : kScrubbed) drop = drop || key == s;
    if (!drop) env.push_back(entry);
  }
  // Leak checking at exit costs a sanitized binary a tenth of a second per run; the unit
  // tests cover the same code with it on.
  if (std::getenv("ASAN_OPTIONS") == nullptr) env.push_back("ASAN_OPTIONS=detect_leaks=0");
  // Each case gets a cache of its own (hidden from the walk) unless it names one.
  bool names_cache = std::any_of(extra.begin(), extra.end(),
                                 [](const std::string& e) { return e.starts_with("VELIN_CACHE_DIR="); });
  if (!names_cache) env.push_back("VELIN_CACHE_DIR=.e2e-cache");
  for (const std::string& e : extra) env.push_back(e);
  return env;
}

RunResult run_case(const fs::path& binary, const Case& c, const fs::path& dir) {
  for (const auto& [path, content] : c.files) {
    fs::create_directories((dir / path).parent_path());
    std::ofstream(dir / path, std::ios::binary) << content;
  }
  fs::path in = dir / ".e2e-stdin";
  fs::path out = dir / ".e2e-stdout";
  fs::path err = dir / ".e2e-stderr";
  std::ofstream(in, std::ios::binary) << c.stdin_text;

  std::vector<std::string> argv_text = {binary.string()};
  argv_text.insert(argv_text.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(c.env);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int closed_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  if (c.stdout_closed) {
    EXPECT_EQ(pipe(closed_pipe), 0);
    close(closed_pipe[0]);  // the reader is gone before the first write
    posix_spawn_file_actions_adddup2(&actions, closed_pipe[1], 1);
  } else if (c.stdout_full) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (closed_pipe[1] >= 0) close(closed_pipe[1]);
  RunResult result;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(spawned);
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!c.stdout_closed && !c.stdout_full) result.stdout_text = read_all(out);
  result.stderr_text = read_all(err);
  return result;
}

// "=== NAME" and `text`, marked no-eol when the text does not end in a line break.
std::string render_section(std::string_view name, std::string_view text) {
  if (text.empty() || text.ends_with('\n')) return "=== " + std::string(name) + "\n" + std::string(text);
  return "=== " + std::string(name) + " no-eol\n" + std::string(text) + "\n";
}

// Rewrites the exact stdout, stderr and exit sections of a case file with what the binary did.
void update_case(const Case& c, const RunResult& r) {
  std::string out = c.description;
  bool has_stderr_check = false;
  for (const Section& section : c.sections) {
    has_stderr_check = has_stderr_check || section.header.starts_with("stderr");
  }
  for (const Section& section : c.sections) {
    std::string name = section.header;
    if (name.ends_with(" no-eol")) name.resize(name.size() - 7);
    if (name == "stdout") {
      out += render_section(name, r.stdout_text);
    } else if (name == "stderr") {
      if (!r.stderr_text.empty()) out += render_section(name, r.stderr_text);
    } else if (name == "exit") {
      if (!has_stderr_check && !r.stderr_text.empty()) out += render_section("stderr", r.stderr_text);
      out += "=== exit\n" + std::to_string(r.exit_code) + "\n";
    } else {
      out += "=== " + section.header + "\n" + section.content;
    }
  }
  std::ofstream(c.file, std::ios::binary | std::ios::trunc) << out;
}

// The build passes the binary's path in VELIN_BINARY.
fs::path velin_binary() { return fs::path(VELIN_BINARY); }
fs::path test_rules_binary() { return fs::path(VELIN_TEST_RULES_BINARY); }

std::vector<fs::path> case_files() {
  std::vector<fs::path> files;
  if (!fs::is_directory("e2e")) return files;
  for (const auto& entry : fs::recursive_directory_iterator("e2e")) {
    if (entry.is_regular_file() && entry.path().extension() == ".case") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string test_name(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class EndToEnd : public ::testing::TestWithParam<fs::path> {};

TEST_P(EndToEnd, Case) {
  Case c = parse_case(GetParam());
  fs::path binary = c.test_rules ? test_rules_binary() : velin_binary();
  ASSERT_TRUE(fs::exists(binary)) << binary;
  ASSERT_TRUE(c.exit_code.has_value()) << "a case needs an exit section";
  std::string pattern = (fs::temp_directory_path() / "velin-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path dir = pattern;
  RunResult r = run_case(binary, c, dir);
  for (const auto& [path, content] : c.after) {
    EXPECT_EQ(read_all(dir / path), content) << "file " << path << " after the run";
  }
  fs::remove_all(dir);
  const char* update = std::getenv("VELIN_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") update_case(c, r);
  EXPECT_EQ(r.exit_code, *c.exit_code);
  if (c.stdout_text) {
    EXPECT_EQ(r.stdout_text, *c.stdout_text);
  }
  if (c.stderr_text || c.stderr_contains.empty()) {
    EXPECT_EQ(r.stderr_text, c.stderr_text.value_or(""));
  }
  for (const std::string& part : c.stdout_contains) {
    EXPECT_NE(r.stdout_text.find(part), std::string::npos) << "stdout lacks:\n" << part << "\nstdout:\n" << r.stdout_text;
  }
  for (const std::string& part : c.stderr_contains) {
    EXPECT_NE(r.stderr_text.find(part), std::string::npos) << "stderr lacks:\n" << part << "\nstderr:\n" << r.stderr_text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(case_files()), test_name);

// A run over paths that hold no file to process warns on stderr, and nothing else of its output
// or its exit status changes. The trees need what case files cannot make: an empty directory and
// a symbolic link loop.
TEST(EndToEnd, RunWithoutFilesWarns) {
  struct Row {
    std::string what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> make;
    std::string stdout_text;
    std::string stderr_text;
    int exit_code;
  };
  auto nothing = [](const fs::path&) {};
  const std::string clean = "\xF0\x9F\xAA\xBB All clean.\n";
  const std::vector<Row> rows = {
      {"no path", {"check"}, nothing, "", "warning: no Python files found: no paths given\n" + clean, 0},
      {"no path, format", {"format", "-q"}, nothing, "", "warning: no Python files found: no paths given\nAll clean.\n", 0},
      {"a file that is not Python",
       {"check", "notes.txt"},
       [](const fs::path& dir) { std::ofstream(dir / "notes.txt") << "x = 1\n"; },
       "",
       "warning: no Python files found in `notes.txt`\n" + clean,
       0},
      {"a symbolic link loop",
       {"check", "tree"},
       [](const fs::path& dir) {
         fs::create_directories(dir / "tree/sub");
         fs::create_directory_symlink("..", dir / "tree/sub/up");
         fs::create_symlink("ring.py", dir / "tree/ring.py");
       },
       "",
       "note: passed over the symlink tree/ring.py\nwarning: no Python files found in `tree`\n" + clean,
       0},
      {"an empty directory and a file that is not Python, JSON report",
       {"check", "--output-format", "json", "empty", "notes.txt"},
       [](const fs::path& dir) {
         fs::create_directory(dir / "empty");
         std::ofstream(dir / "notes.txt") << "x = 1\n";
       },
       "{\"kind\":\"summary\",\"diagnostics_total\":0,\"files_changed\":0,\"files_visited\":0,"
       "\"files_with_diagnostics\":0,\"lint_total\":0,\"velin_version\":\"0.10.1\",\"rules_fired\":{},"
       "\"schema_version\":1}\n",
       "warning: no Python files found in `empty`, `notes.txt`\n" + clean,
       0},
      {"an empty directory, format --diff", {"format", "--diff", "empty"},
       [](const fs::path& dir) { fs::create_directory(dir / "empty"); }, "",
       "warning: no Python files found in `empty`\n" + clean, 0},
      {"a directory with a Python file: no warning", {"check", "pkg"},
       [](const fs::path& dir) {
         fs::create_directory(dir / "pkg");
         std::ofstream(dir / "pkg/a.py") << "x = 1\n";
       },
       "", clean, 0},
      {"standard input: no warning", {"check", "-"}, nothing, "", clean, 0},
      {"a path that does not exist: its error, no warning", {"check", "missing"}, nothing, "",
       "error: cannot walk: failed to query metadata of file `missing`: No such file or directory\n", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string pattern = (fs::temp_directory_path() / "velin-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path dir = pattern;
    row.make(dir);
    Case c{.args = row.args};
    RunResult r = run_case(velin_binary(), c, dir);
    fs::remove_all(dir);
    EXPECT_EQ(r.stdout_text, row.stdout_text);
    EXPECT_EQ(r.stderr_text, row.stderr_text);
    EXPECT_EQ(r.exit_code, row.exit_code);
  }
}

}  // namespace

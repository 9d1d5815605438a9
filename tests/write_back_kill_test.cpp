// `format` killed part-way: every file must then hold exactly its old or its new text, never an
// empty, cut or mixed one (temporary files may be left behind).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;

std::string old_text(int i) {
  // Long enough that a write is not one trivially atomic block; `# slow` paces the run. The
  // values stand in name order (two-digit numbers), so band-constants has nothing to sort.
  std::string text = "fmt=me\n# slow 1\n";
  for (int line = 0; line < 40; ++line) {
    text += "value_" + std::to_string(i) + "_" + (line < 10 ? "0" : "") + std::to_string(line) + " = 1\n";
  }
  return text;
}

std::string new_text(int i) {
  std::string text = old_text(i);
  text.replace(0, 6, "fmt = me");
  return text;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WriteBackKill, EveryFileIsOldOrNew) {
  fs::path dir = fs::temp_directory_path() / ("velin_kill_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "pkg");
  for (int i = 0; i < kFiles; ++i) std::ofstream(dir / "pkg" / ("f" + std::to_string(i) + ".py")) << old_text(i);

  std::string binary = VELIN_TEST_RULES_BINARY;
  std::string pkg = (dir / "pkg").string();
  // The kill moves later while it lands before any write and earlier when it lands after the
  // last, until three kills have landed while files were being written (at most 8 runs).
  int delay_ms = 800;
  int landed_mid_run = 0;
  for (int round = 0; round < 8 && landed_mid_run < 3; ++round) {
    // Without the cache: every round must rewrite the files, not restore or check them.
    std::vector<char*> argv = {binary.data(), const_cast<char*>("format"), const_cast<char*>("--no-cache"),
                               const_cast<char*>("-q"), pkg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    int fresh = 0;
    for (int i = 0; i < kFiles; ++i) {
      std::string text = read_all(dir / "pkg" / ("f" + std::to_string(i) + ".py"));
      bool is_old = text == old_text(i);
      bool is_new = text == new_text(i);
      ASSERT_TRUE(is_old || is_new) << "file " << i << " after a kill at " << delay_ms << " ms holds "
                                    << text.size() << " bytes";
      if (is_new) ++fresh;
    }
    std::cout << "killed at " << delay_ms << " ms: " << fresh << " of " << kFiles << " files rewritten\n";
    if (fresh == 0) {
      delay_ms *= 2;
    } else if (fresh == kFiles) {
      delay_ms = delay_ms * 2 / 3;
    } else {
      ++landed_mid_run;
      delay_ms += 300;
    }
    // Back to the old texts for the next round.
    for (int i = 0; i < kFiles; ++i) std::ofstream(dir / "pkg" / ("f" + std::to_string(i) + ".py")) << old_text(i);
  }
  EXPECT_GT(landed_mid_run, 0);
  fs::remove_all(dir);
}

}  // namespace

/*
 * Works out where git keeps the ignore rules that are not in `.gitignore` files, purely by reading
 * text and joining paths. `global_excludes_path` passes up to two configuration files to
 * `git_config_excludes_file`, which scans each once with a `ConfigReader`, and otherwise falls
 * back to default locations. `repository_exclude_path` follows a `.git` file and then `commondir`.
 * Both read through `read_small_file`, so an unreadable file counts the same as an absent one, and
 * both return a path without checking that it exists.
 */
#include "walk/gitignore_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velin::walk {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A variable set to the empty string comes back as an empty value, not as nullopt;
// `global_excludes_path` treats both as unset.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The result is a view into the caller's buffer, which must outlive it. Line ends are stripped
// only at the back, where a one-line file such as `commondir` has them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

/// A cursor over a git configuration text.
class ConfigReader {
 public:
  explicit ConfigReader(std::string_view text) : text_(text) {}

  // Each pass starts on a non-blank character and consumes at least that one, so malformed text
  // cannot stall the loop. A later match overwrites `found`, and an empty value still counts as
  // found.
  std::optional<std::string> excludes_file() {
    std::optional<std::string> found;
    while (true) {
      skip_blank();
      if (pos_ >= text_.size()) break;
      const char c = text_[pos_];
      if (c == '#' || c == ';') {
        skip_line();
      } else if (c == '[') {
        read_header();
      } else if (is_key_char(c)) {
        std::string key;
        while (pos_ < text_.size() && is_key_char(text_[pos_])) key.push_back(ascii_lower(text_[pos_++]));
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '=') {
          ++pos_;
          // Values of unwanted keys are parsed too, so that a continued line is consumed with its
          // value and not read as a new key.
          std::string value = read_value();
          if (in_core_ && key == "excludesfile") found = std::move(value);
        } else {
          skip_line();  // a bare key is a boolean; nothing for us
        }
      } else {
        skip_line();  // not a line git accepts; go on with the next one
      }
    }
    return found;
  }

 private:
  void skip_blank() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  void skip_line() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

  // `[name]`, `[name "sub"]` or `[name.sub]`; a key may follow on the same line.
  void read_header() {
    ++pos_;
    std::string name;
    bool has_sub = false;
    bool in_quotes = false;
    while (pos_ < text_.size() && text_[pos_] != '\n') {
      const char c = text_[pos_++];
      if (in_quotes) {
        // Steps over the escaped character, so `\"` does not end the quotes and a following `]`
        // stays part of the subsection name.
        if (c == '\\' && pos_ < text_.size()) ++pos_;
        else if (c == '"') in_quotes = false;
        continue;
      }
      if (c == ']') break;
      if (c == '"') {
        in_quotes = true;
        has_sub = true;
      } else if (c == '.' || c == ' ' || c == '\t') {
        if (!name.empty()) has_sub = true;
      } else if (!has_sub) {
        name.push_back(ascii_lower(c));
      }
    }
    // `[core "x"]` leaves `name` as `core` but sets `has_sub`, so the keys under it are passed
    // over.
    in_core_ = name == "core" && !has_sub;
  }

  // Blanks outside quotes wait in `pending_space` until more value text arrives: in `/a b  ` the
  // first space is written when `b` comes, the last two never are. The closing newline is left for
  // `skip_blank`.
  std::string read_value() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    std::string out;
    std::string pending_space;  // kept only when more value text follows
    bool quoted = false;
    auto append = [&](char c) {
      out += pending_space;
      pending_space.clear();
      out.push_back(c);
    };
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') break;
      if (!quoted && (c == '#' || c == ';')) {
        skip_line();
        break;
      }
      ++pos_;
      // Treating `\r` as a blank drops it from a CRLF line end.
      if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
        pending_space.push_back(c);
      } else if (c == '"') {
        out += pending_space;
        pending_space.clear();
        quoted = !quoted;
      } else if (c == '\\' && pos_ < text_.size()) {
        const char e = text_[pos_++];
        // `quoted` and `pending_space` carry over to the next line, so `/a\` followed by `b` gives
        // `/ab`.
        if (e == '\n') continue;  // line continuation
        if (e == '\r' && pos_ < text_.size() && text_[pos_] == '\n') {
          ++pos_;
          continue;
        }
        append(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e);
      } else {
        append(c);
      }
    }
    return out;
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool in_core_ = false;
};

}  // namespace

GitEnvironment GitEnvironment::from_process() {
  return GitEnvironment{.home = env_value("HOME"), .xdg_config_home = env_value("XDG_CONFIG_HOME")};
}

std::optional<std::string> git_config_excludes_file(std::string_view config_text) {
  return ConfigReader(config_text).excludes_file();
}

std::optional<std::string> global_excludes_path(const GitEnvironment& env) {
  const bool has_xdg = env.xdg_config_home && !env.xdg_config_home->empty();
  const bool has_home = env.home && !env.home->empty();
  std::optional<std::string> configured;
  // A file that is missing or does not set the key leaves `configured` alone, so the order of the
  // calls below is the precedence.
  auto consult = [&](const std::string& path) {
    if (auto text = read_small_file(path)) {
      if (auto value = git_config_excludes_file(*text)) configured = std::move(value);
    }
  };
  if (has_xdg) {
    consult(*env.xdg_config_home + "/git/config");
  } else if (has_home) {
    consult(*env.home + "/.config/git/config");
  }
  if (has_home) consult(*env.home + "/.gitconfig");
  if (configured) {
    // An explicitly empty setting turns the global file off; the default locations are not tried.
    if (configured->empty()) return std::nullopt;
    if (has_home && (*configured == "~" || configured->starts_with("~/"))) {
      // Only the `~` is cut, so `~/x` with home `/h` becomes `/h/x`.
      return *env.home + configured->substr(1);
    }
    return configured;
  }
  if (has_xdg) return *env.xdg_config_home + "/git/ignore";
  if (has_home) return *env.home + "/.config/git/ignore";
  return std::nullopt;
}

std::optional<std::string> repository_exclude_path(const std::string& root, bool dot_git_is_dir) {
  std::string git_dir;
  if (dot_git_is_dir) {
    git_dir = root + "/.git";
  } else {
    const auto content = read_small_file(root + "/.git");
    if (!content) return std::nullopt;
    std::string_view text = trim(*content);
    if (!text.starts_with("gitdir:")) return std::nullopt;
    const std::string_view target = trim(text.substr(7));
    if (target.empty()) return std::nullopt;
    // Copied into a string because `target` views `content`, which ends with this block.
    git_dir = target.front() == '/' ? std::string(target) : root + "/" + std::string(target);
  }
  std::string common = git_dir;
  // Looked up for both forms of `.git`. Without a usable `commondir`, `common` stays equal to
  // `git_dir`.
  if (const auto commondir = read_small_file(git_dir + "/commondir")) {
    const std::string_view target = trim(*commondir);
    if (!target.empty()) {
      common = target.front() == '/' ? std::string(target) : git_dir + "/" + std::string(target);
    }
  }
  return common + "/info/exclude";
}

std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data came; retrying keeps it from looking like an
      // unreadable file.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace velin::walk

#include "walk/walk.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "walk/gitignore.h"
#include "walk/gitignore_sources.h"

namespace velin::walk {
namespace {

std::error_code errno_code(int err) { return std::error_code(err, std::generic_category()); }

/// `dir` joined with `name` the way a walked path is shown: no separator is added after a
/// path that already ends in one.
std::string join_shown(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

/// `path` made absolute against `cwd` (when relative) and normalised lexically: no empty or
/// `.` components, `..` taking away the component before it. Used only to place a directory
/// among its ancestors' ignore files.
std::string absolute_of(const std::string& path, const std::string& cwd) {
  std::string joined = !path.empty() && path.front() == '/' ? path : cwd + "/" + path;
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const auto part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

std::string current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.native();
}

/// The ignore files that one directory contributes.
struct Level {
  std::string dir;  // absolute, normalised; "/" for the root
  std::shared_ptr<const Gitignore> dot_ignore;
  std::shared_ptr<const Gitignore> dot_gitignore;
  std::shared_ptr<const Gitignore> info_exclude;  // only at a repository root
  bool repository_root = false;
};

/// `abs` relative to the directory `dir` that holds it (at any depth).
std::string_view relative_to(std::string_view abs, const std::string& dir) {
  return dir == "/" ? abs.substr(1) : abs.substr(dir.size() + 1);
}

struct Child {
  std::string name;
  WalkItem::Kind kind;
  std::string_view special;  // for kSpecial: what the entry is
};

/// What a file that is neither a regular file, a directory nor a link is, as notes name it;
/// empty for those three.
std::string_view special_file_type(mode_t mode) {
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode)) return "";
  return "special file";
}

class Walker {
 public:
  Walker(const WalkSettings& settings, const std::function<void(WalkItem)>& out)
      : out_(out), cwd_(current_directory()), watched_names_(settings.watched_names) {
    if (settings.global_excludes_file) {
      if (auto text = read_small_file(*settings.global_excludes_file)) {
        auto parsed = Gitignore::parse(*text);
        if (!parsed.empty()) global_ = std::make_shared<const Gitignore>(std::move(parsed));
      }
    }
  }

  void walk_root(const std::string& shown) {
    struct stat st {};
    if (::stat(shown.c_str(), &st) != 0) {
      const int err = errno;
      struct stat lst {};
      if (::lstat(shown.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        emit(WalkItem::Kind::kSymlink, shown);  // a dangling link named on the command line
      } else {
        fail(Error::io(errno_code(err), fmt::format("failed to query metadata of file `{}`", shown)));
      }
      return;
    }
    if (S_ISREG(st.st_mode)) {
      emit(WalkItem::Kind::kFile, shown);
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      // Named on the command line, so not passed over in silence; never opened, as a FIFO
      // would hold the run.
      fail(Error::message(fmt::format("`{}` is a {}, not a regular file or a directory", shown,
                                      special_file_type(st.st_mode))));
      return;
    }
    emit(WalkItem::Kind::kDirectory, shown);
    const std::string abs = absolute_of(shown, cwd_);
    levels_ = ancestor_levels(abs);
    walk_directory(shown, abs);
  }

 private:
  struct Frame {
    std::string shown;
    std::string abs;
    std::vector<Child> children;
    size_t next = 0;
    std::optional<bool> holds_watched;  // for the files of the directory
  };

  void emit(WalkItem::Kind kind, std::string path, std::optional<bool> holds_watched = std::nullopt,
            std::string_view special = {}) {
    out_(WalkItem{.kind = kind,
                  .path = std::filesystem::path(std::move(path)),
                  .directory_holds_watched = holds_watched,
                  .special = special});
  }
  void fail(Error error) { out_(WalkItem::failure(std::move(error))); }

  void walk_directory(const std::string& shown, const std::string& abs) {
    std::vector<Frame> frames;
    if (!enter(frames, shown, abs)) return;
    while (!frames.empty()) {
      Frame& frame = frames.back();
      if (frame.next == frame.children.size()) {
        frames.pop_back();
        levels_.pop_back();
        continue;
      }
      const Child child = std::move(frame.children[frame.next++]);
      std::string child_abs = frame.abs == "/" ? "/" + child.name : frame.abs + "/" + child.name;
      const bool is_dir = child.kind == WalkItem::Kind::kDirectory;
      if (is_dir && child.name == ".git") continue;  // a repository's own data, never content
      const IgnoreMatch verdict = match(child_abs, is_dir);
      if (verdict == IgnoreMatch::kIgnore) continue;
      if (verdict == IgnoreMatch::kNone && child.name.front() == '.') continue;
      std::string child_shown = join_shown(frame.shown, child.name);
      emit(child.kind, child_shown, child.kind == WalkItem::Kind::kFile ? frame.holds_watched : std::nullopt,
           child.special);
      if (is_dir) enter(frames, child_shown, child_abs);  // invalidates `frame`
    }
  }

  /// Reads the directory and its ignore files and pushes its frame; false (after reporting)
  /// when the directory cannot be listed.
  bool enter(std::vector<Frame>& frames, const std::string& shown, const std::string& abs) {
    DIR* dir = ::opendir(shown.c_str());
    if (dir == nullptr) {
      fail(Error::io(errno_code(errno), fmt::format("failed to read directory `{}`", shown)));
      return false;
    }
    Frame frame{.shown = shown, .abs = abs};
    bool listed_whole = true;
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) {
          listed_whole = false;
          fail(Error::io(errno_code(errno), fmt::format("failed to read directory `{}`", shown)));
        }
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      frame.children.push_back(child_of_entry(*entry, name, shown));
    }
    ::closedir(dir);
    // Name order (bytes). `readdir` lists a directory in an order of the file system's own
    // (hash order on ext4), so reports would differ between machines otherwise.
    std::sort(frame.children.begin(), frame.children.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    levels_.push_back(load_level(abs, shown, listed_whole ? &frame.children : nullptr));
    if (listed_whole && !has_parent_component(shown)) {
      frame.holds_watched =
          std::any_of(watched_names_.begin(), watched_names_.end(),
                      [&](const std::string& name) { return listed(frame.children, name); });
    }
    frames.push_back(std::move(frame));
    return true;
  }

  static Child child_of_entry(const dirent& entry, std::string_view name, const std::string& dir_shown) {
    Child child{.name = std::string(name), .kind = WalkItem::Kind::kFile};
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(join_shown(dir_shown, entry.d_name).c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (S_ISLNK(st.st_mode)) type = DT_LNK;
        else if (S_ISREG(st.st_mode)) type = DT_REG;
        child.special = special_file_type(st.st_mode);
      }
    } else if (type == DT_FIFO) {
      child.special = "FIFO";
    } else if (type == DT_CHR) {
      child.special = "character device";
    } else if (type == DT_BLK) {
      child.special = "block device";
    } else if (type == DT_SOCK) {
      child.special = "socket";
    }
    if (type == DT_DIR) child.kind = WalkItem::Kind::kDirectory;
    else if (type == DT_LNK) child.kind = WalkItem::Kind::kSymlink;
    else if (!child.special.empty()) child.kind = WalkItem::Kind::kSpecial;
    return child;
  }

  /// The levels of every proper ancestor of `abs`, outermost first; cached across roots.
  std::vector<std::shared_ptr<const Level>> ancestor_levels(const std::string& abs) {
    std::vector<std::shared_ptr<const Level>> levels;
    if (abs == "/") return levels;
    size_t pos = 0;
    while (true) {
      const size_t slash = abs.find('/', pos);
      if (slash == std::string::npos) break;
      const std::string dir = slash == 0 ? "/" : abs.substr(0, slash);
      auto it = ancestors_.find(dir);
      if (it == ancestors_.end()) it = ancestors_.emplace(dir, load_level(dir, dir)).first;
      levels.push_back(it->second);
      pos = slash + 1;
    }
    return levels;
  }

  /// Whether `listing` holds an entry named `name`, ASCII case ignored: a file system that
  /// ignores case would find it.
  static bool listed(const std::vector<Child>& listing, std::string_view name) {
    return std::any_of(listing.begin(), listing.end(), [&](const Child& child) {
      return child.name.size() == name.size() &&
             ::strncasecmp(child.name.data(), name.data(), name.size()) == 0;
    });
  }

  /// Whether `path` has a `..` component, after which the text no longer names the directory a
  /// link leads to.
  static bool has_parent_component(std::string_view path) {
    for (size_t at = path.find(".."); at != std::string_view::npos; at = path.find("..", at + 1)) {
      bool starts = at == 0 || path[at - 1] == '/';
      bool ends = at + 2 == path.size() || path[at + 2] == '/';
      if (starts && ends) return true;
    }
    return false;
  }

  /// The ignore files and repository root of the directory `abs`, shown as `shown`. `listing`,
  /// when given, is the directory's whole listing: a name it lacks (`listed`) is not looked for
  /// (each look costs a system call, and most directories hold none of these).
  std::shared_ptr<const Level> load_level(const std::string& abs, const std::string& shown,
                                          const std::vector<Child>* listing = nullptr) {
    auto present = [&](std::string_view name) { return listing == nullptr || listed(*listing, name); };
    auto level = std::make_shared<Level>();
    level->dir = abs;
    if (present(".ignore")) level->dot_ignore = load_ignore_file(join_shown(shown, ".ignore"));
    if (present(".gitignore")) level->dot_gitignore = load_ignore_file(join_shown(shown, ".gitignore"));
    struct stat st {};
    if (present(".git") && ::stat(join_shown(shown, ".git").c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
      level->repository_root = true;
      if (auto exclude = repository_exclude_path(shown, S_ISDIR(st.st_mode))) {
        if (auto text = read_small_file(*exclude)) {
          auto parsed = Gitignore::parse(*text);
          if (!parsed.empty()) level->info_exclude = std::make_shared<const Gitignore>(std::move(parsed));
        }
      }
    }
    return level;
  }

  /// The patterns of the ignore file at `path`; nothing when there is none. A file that
  /// exists but cannot be read is reported and then counts as empty.
  std::shared_ptr<const Gitignore> load_ignore_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT && errno != ENOTDIR) {
        fail(Error::io(errno_code(errno), fmt::format("failed to open file `{}`", path)));
      }
      return nullptr;
    }
    std::string text;
    char buffer[8192];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(Error::io(errno_code(errno), fmt::format("failed to read from file `{}`", path)));
        ::close(fd);
        return nullptr;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    auto parsed = Gitignore::parse(text);
    if (parsed.empty()) return nullptr;
    return std::make_shared<const Gitignore>(std::move(parsed));
  }

  /// The verdict of the ignore files in force for the entry `abs` of the innermost level.
  IgnoreMatch match(std::string_view abs, bool is_dir) const {
    const size_t n = levels_.size();
    for (size_t i = n; i-- > 0;) {
      const Level& level = *levels_[i];
      if (!level.dot_ignore) continue;
      const IgnoreMatch m = level.dot_ignore->matched(relative_to(abs, level.dir), is_dir);
      if (m != IgnoreMatch::kNone) return m;
    }
    size_t repo = n;
    for (size_t i = n; i-- > 0;) {
      if (levels_[i]->repository_root) {
        repo = i;
        break;
      }
    }
    if (repo == n) return IgnoreMatch::kNone;  // git's rules hold only inside a repository
    for (size_t i = n; i-- > repo;) {
      const Level& level = *levels_[i];
      if (!level.dot_gitignore) continue;
      const IgnoreMatch m = level.dot_gitignore->matched(relative_to(abs, level.dir), is_dir);
      if (m != IgnoreMatch::kNone) return m;
    }
    const Level& root = *levels_[repo];
    const std::string_view in_repo = relative_to(abs, root.dir);
    if (root.info_exclude) {
      const IgnoreMatch m = root.info_exclude->matched(in_repo, is_dir);
      if (m != IgnoreMatch::kNone) return m;
    }
    if (global_) return global_->matched(in_repo, is_dir);
    return IgnoreMatch::kNone;
  }

  const std::function<void(WalkItem)>& out_;
  std::string cwd_;
  std::vector<std::string> watched_names_;
  std::shared_ptr<const Gitignore> global_;
  std::vector<std::shared_ptr<const Level>> levels_;  // ancestors, then one per open frame
  std::unordered_map<std::string, std::shared_ptr<const Level>> ancestors_;
};

}  // namespace

WalkSettings WalkSettings::from_process() {
  return WalkSettings{.global_excludes_file = global_excludes_path(GitEnvironment::from_process())};
}

WalkItem WalkItem::failure(Error error) {
  WalkItem item;
  item.kind = Kind::kError;
  item.error = std::move(error);
  return item;
}

void walk_paths(std::span<const std::filesystem::path> paths, const WalkSettings& settings,
                const std::function<void(WalkItem)>& sink) {
  Walker walker(settings, sink);
  for (const auto& path : paths) walker.walk_root(path.native());
}

std::vector<WalkItem> walk_paths(std::span<const std::filesystem::path> paths,
                                 const WalkSettings& settings) {
  std::vector<WalkItem> out;
  walk_paths(paths, settings, [&](WalkItem item) { out.push_back(std::move(item)); });
  return out;
}

void for_each_walk_entry(std::span<const std::filesystem::path> paths, const SourceKindOf& kind_of,
                         const WalkSettings& settings, const std::function<void(WalkEntry)>& sink) {
  std::unordered_set<std::string> taken;
  walk_paths(paths, settings, [&](WalkItem item) {
    if (item.kind == WalkItem::Kind::kError) {
      sink(WalkError{std::move(*item.error)});
      return;
    }
    const auto kind = kind_of(item.path);
    if (!kind) return;
    switch (item.kind) {
      case WalkItem::Kind::kSymlink:
        sink(WalkSymlink{std::move(item.path)});
        break;
      case WalkItem::Kind::kSpecial:
        sink(WalkSpecial{.path = std::move(item.path), .what = item.special});
        break;
      case WalkItem::Kind::kDirectory:
        break;
      case WalkItem::Kind::kFile:
        if (taken.insert(path_identity(item.path.native())).second) {
          sink(WalkFile{.path = std::move(item.path),
                        .kind = *kind,
                        .directory_holds_watched = item.directory_holds_watched});
        }
        break;
      case WalkItem::Kind::kError:
        VELIN_UNREACHABLE("walk errors are taken above");
    }
  });
}

void for_each_walk_entry(std::span<const std::filesystem::path> paths, const SourceKindOf& kind_of,
                         const std::function<void(WalkEntry)>& sink) {
  for_each_walk_entry(paths, kind_of, WalkSettings::from_process(), sink);
}

std::vector<WalkEntry> collect_walk_entries(std::span<const std::filesystem::path> paths,
                                            const SourceKindOf& kind_of,
                                            const WalkSettings& settings) {
  std::vector<WalkEntry> entries;
  for_each_walk_entry(paths, kind_of, settings,
                      [&](WalkEntry entry) { entries.push_back(std::move(entry)); });
  return entries;
}

std::vector<WalkEntry> collect_walk_entries(std::span<const std::filesystem::path> paths,
                                            const SourceKindOf& kind_of) {
  return collect_walk_entries(paths, kind_of, WalkSettings::from_process());
}

std::string path_identity(std::string_view path) {
  std::string out;
  const bool absolute = path.starts_with('/');
  if (absolute) out.push_back('/');
  bool first = true;
  bool wrote = false;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const bool keep = !part.empty() && (part != "." || (first && !absolute));
    if (keep) {
      if (wrote) out.push_back('/');
      out.append(part);
      wrote = true;
    }
    if (!part.empty() || slash == 0) first = false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace velin::walk

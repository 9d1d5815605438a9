#include "support/memory_file_system.h"

#include <fmt/format.h>

namespace velin {
namespace {

Error io_error(std::errc code) { return Error::io(std::make_error_code(code)); }

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  return path.substr(0, slash);
}

}  // namespace

std::optional<Error> MemoryFileSystem::failure(Op op, const std::string& path) const {
  auto found = failures_.find({op, path});
  if (found == failures_.end()) return std::nullopt;
  return io_error(found->second);
}

void MemoryFileSystem::fail(Op op, const std::string& path, std::errc code) { failures_[{op, path}] = code; }

void MemoryFileSystem::make_parents(const std::string& path) {
  for (std::string dir = parent_of(path); !dir.empty(); dir = parent_of(dir)) {
    if (nodes_.count(dir) != 0) break;
    nodes_[dir] = Node{FileType::kDirectory, {}, now_};
  }
}

void MemoryFileSystem::put_file(const std::string& path, std::string bytes,
                                std::optional<FileTime> modified) {
  make_parents(path);
  nodes_[path] = Node{FileType::kFile, std::move(bytes), modified.value_or(now_)};
}

void MemoryFileSystem::put_directory(const std::string& path, std::optional<FileTime> modified) {
  make_parents(path);
  nodes_[path] = Node{FileType::kDirectory, {}, modified.value_or(now_)};
}

void MemoryFileSystem::put_symlink(const std::string& path) {
  make_parents(path);
  nodes_[path] = Node{FileType::kSymlink, "target", now_};
}

void MemoryFileSystem::put_special(const std::string& path) {
  make_parents(path);
  nodes_[path] = Node{FileType::kOther, {}, now_};
}

const MemoryFileSystem::Node* MemoryFileSystem::node(const std::string& path) const {
  auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::vector<std::string> MemoryFileSystem::children(const std::string& dir) const {
  std::vector<std::string> names;
  std::string prefix = dir + "/";
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->first).substr(prefix.size());
    if (rest.find('/') == std::string_view::npos) names.emplace_back(rest);
  }
  return names;
}

Result<void> MemoryFileSystem::create_directories(const std::string& path) {
  if (auto error = failure(Op::kCreateDirs, path)) return *error;
  if (const Node* existing = node(path)) {
    if (existing->type != FileType::kDirectory) return io_error(std::errc::file_exists);
    return {};
  }
  put_directory(path);
  return {};
}

Result<Listing> MemoryFileSystem::list_directory(const std::string& path) const {
  if (auto error = failure(Op::kList, path)) return *error;
  const Node* dir = node(path);
  if (dir == nullptr) return io_error(std::errc::no_such_file_or_directory);
  if (dir->type != FileType::kDirectory) return io_error(std::errc::not_a_directory);
  Listing listing;
  for (const std::string& name : children(path)) {
    listing.entries.push_back(DirEntry{name, node(join_path(path, name))->type});
  }
  return listing;
}

Result<FileInfo> MemoryFileSystem::stat(const std::string& path) const {
  if (auto error = failure(Op::kStat, path)) return *error;
  const Node* found = node(path);
  if (found == nullptr) return io_error(std::errc::no_such_file_or_directory);
  return FileInfo{found->type, found->bytes.size(), found->modified};
}

Result<std::string> MemoryFileSystem::current_dir() const {
  if (!current_dir_) return Error::io(std::make_error_code(std::errc::no_such_file_or_directory),
                                      "reading current working directory");
  return *current_dir_;
}

Result<std::string> MemoryFileSystem::read_file(const std::string& path) const {
  auto fail_open = [&](std::errc code) {
    return Error::io(std::make_error_code(code), fmt::format("failed to open file `{}`", path));
  };
  if (auto found = failures_.find({Op::kRead, path}); found != failures_.end())
    return fail_open(found->second);
  const Node* found = node(path);
  if (found == nullptr) return fail_open(std::errc::no_such_file_or_directory);
  if (found->type == FileType::kDirectory)
    return Error::io(std::make_error_code(std::errc::is_a_directory),
                     fmt::format("failed to read from file `{}`", path));
  if (found->type == FileType::kOther)
    return Error::message("not a regular file").context(fmt::format("failed to read from file `{}`", path));
  return found->bytes;
}

Result<void> MemoryFileSystem::create_new_file(const std::string& path, std::string_view bytes) {
  if (exists(path)) return io_error(std::errc::file_exists);
  const Node* parent = node(parent_of(path));
  if (parent == nullptr || parent->type != FileType::kDirectory)
    return io_error(std::errc::no_such_file_or_directory);
  if (auto error = failure(Op::kCreate, path)) {
    // A write that fails part-way leaves the created file behind, as a real one would.
    nodes_[path] = Node{FileType::kFile, {}, now_};
    return *error;
  }
  nodes_[path] = Node{FileType::kFile, std::string(bytes), now_};
  return {};
}

Result<void> MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  if (auto error = failure(Op::kRename, to)) return *error;
  auto found = nodes_.find(from);
  if (found == nodes_.end()) return io_error(std::errc::no_such_file_or_directory);
  Node moved = std::move(found->second);
  nodes_.erase(found);
  nodes_[to] = std::move(moved);
  return {};
}

Result<void> MemoryFileSystem::remove_file(const std::string& path) {
  if (auto error = failure(Op::kRemove, path)) return *error;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return io_error(std::errc::no_such_file_or_directory);
  if (found->second.type == FileType::kDirectory) return io_error(std::errc::is_a_directory);
  nodes_.erase(found);
  return {};
}

Result<void> MemoryFileSystem::remove_directory(const std::string& path) {
  if (auto error = failure(Op::kRemove, path)) return *error;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return io_error(std::errc::no_such_file_or_directory);
  if (found->second.type != FileType::kDirectory) return io_error(std::errc::not_a_directory);
  if (!children(path).empty()) return io_error(std::errc::directory_not_empty);
  nodes_.erase(found);
  return {};
}

Result<void> MemoryFileSystem::set_modified(const std::string& path, FileTime time) {
  if (auto error = failure(Op::kSetModified, path)) return *error;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) return io_error(std::errc::no_such_file_or_directory);
  found->second.modified = time;
  return {};
}

Result<void> MemoryFileSystem::append_file(const std::string& path, std::string_view bytes, bool truncate) {
  if (auto error = failure(Op::kAppend, path)) return *error;
  auto found = nodes_.find(path);
  if (found == nodes_.end()) {
    put_file(path, std::string(bytes));
    return {};
  }
  if (truncate) found->second.bytes.clear();
  found->second.bytes.append(bytes);
  found->second.modified = now_;
  return {};
}

}  // namespace velin

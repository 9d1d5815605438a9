// The walk: the list of files a `check` or `format` run takes from its command-line paths.
//
// Each path is walked in command-line order. A path that names a file (or a link to one) is
// taken as it is, whatever an ignore file says of it; a directory is walked depth first, its
// entries in name order (bytes, so that every machine walks alike), each directory's contents
// following it at once. Inside a walked directory:
//   - hidden entries (names starting with `.`) are skipped unless an ignore file
//     re-includes them; a `.git` directory is skipped always;
//   - `.ignore` files of the directory and of every directory above it apply;
//   - inside a git repository (a directory holding `.git`, a directory or a gitdir file),
//     the `.gitignore` files from the repository root down, the repository's `info/exclude`
//     and the global excludes file apply as well; a nested repository starts afresh;
//   - precedence, highest first: `.ignore` (deeper files first), `.gitignore` (deeper files
//     first), `info/exclude`, the global excludes file; within one file the last matching
//     pattern decides;
//   - symbolic links are yielded as links and never followed; an ignored directory is not
//     entered, so nothing below it can be re-included;
//   - FIFOs, devices and sockets are yielded as special files, never as files to read.
// A path named on the command line that is a symbolic link is followed (it was asked for by
// name); a dangling one is yielded as a link. One that is neither a regular file nor a directory
// (after links) is an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "source/source_kind.h"
#include "support/result.h"

namespace velin::walk {

/// Settings of the directory walker beyond its fixed standard behaviour.
struct WalkSettings {
  /// The global git excludes file; nothing for none.
  std::optional<std::string> global_excludes_file;
  /// Names the caller wants to know about: each file of a walked directory tells whether the
  /// directory holds an entry of one of these names (`WalkFile::directory_holds_watched`).
  std::vector<std::string> watched_names;

  /// The settings of this process: the global excludes file from the user's git
  /// configuration (see `global_excludes_path`).
  static WalkSettings from_process();
};

/// One item the directory walker yields.
struct WalkItem {
  enum class Kind : uint8_t { kFile, kDirectory, kSymlink, kSpecial, kError };
  Kind kind = Kind::kFile;
  std::filesystem::path path;  // as walked: the command-line path, joined with entry names
  std::optional<Error> error;  // set for kError
  /// For a file of a walked directory: whether the directory's listing holds an entry named as
  /// one of `WalkSettings::watched_names`, ASCII case ignored. Unset where the walk did not
  /// list the directory whole (a file named on the command line, a listing cut short by an
  /// error) or where the path shown does not lead to the directory listed as text would (a
  /// `..` after a link).
  std::optional<bool> directory_holds_watched;
  /// For kSpecial: what the file is ("FIFO", "character device", "block device", "socket").
  std::string_view special;

  static WalkItem failure(Error error);
};

/// Every item of the walk of `paths`, in walk order. Errors (an unreadable directory or
/// ignore file, a path that does not exist) are items too; the walk goes on after them.
std::vector<WalkItem> walk_paths(std::span<const std::filesystem::path> paths,
                                 const WalkSettings& settings);
/// The same, each item handed to `sink` as soon as the walk reaches it (the same items in the
/// same order), so that a caller can start on the first files while the walk goes on.
void walk_paths(std::span<const std::filesystem::path> paths, const WalkSettings& settings,
                const std::function<void(WalkItem)>& sink);

/// An error the walker reported; the run prints it as "cannot walk: {}".
struct WalkError {
  Error error;
};
/// A symbolic link the walk met and did not follow.
struct WalkSymlink {
  std::filesystem::path path;
};
/// A FIFO, device or socket the walk met and did not open.
struct WalkSpecial {
  std::filesystem::path path;
  std::string_view what;  // as `WalkItem::special`
};
/// A file to process.
struct WalkFile {
  std::filesystem::path path;
  source::SourceKind kind = source::SourceKind::kPython;
  /// The file's size, where the run already asked for it (the walk itself leaves it unset): the
  /// read then needs no metadata of its own.
  std::optional<uint64_t> size;
  /// As `WalkItem::directory_holds_watched`.
  std::optional<bool> directory_holds_watched;
};
/// One element of the walk list; its position in the list is its walk index.
using WalkEntry = std::variant<WalkError, WalkSymlink, WalkSpecial, WalkFile>;

/// The kind of a path by its extension, or nothing for a path the runner does not take.
using SourceKindOf = std::function<std::optional<source::SourceKind>(const std::filesystem::path&)>;

/// The walk list of the command-line `paths`: every walker error; every path with a kind
/// (by `kind_of`) that is a symbolic link, a special file, or a file not already taken under an
/// equal path (`path_identity`). Directories and paths without a kind are passed over silently.
std::vector<WalkEntry> collect_walk_entries(std::span<const std::filesystem::path> paths,
                                            const SourceKindOf& kind_of,
                                            const WalkSettings& settings);
/// The same with `WalkSettings::from_process()`.
std::vector<WalkEntry> collect_walk_entries(std::span<const std::filesystem::path> paths,
                                            const SourceKindOf& kind_of);
/// The walk list handed to `sink` one entry at a time, in walk order, as the walk reaches
/// each (`collect_walk_entries` is this, gathered).
void for_each_walk_entry(std::span<const std::filesystem::path> paths, const SourceKindOf& kind_of,
                         const WalkSettings& settings, const std::function<void(WalkEntry)>& sink);
/// The same with `WalkSettings::from_process()`.
void for_each_walk_entry(std::span<const std::filesystem::path> paths, const SourceKindOf& kind_of,
                         const std::function<void(WalkEntry)>& sink);

/// The component-wise identity of a path: empty components and `.` components are dropped,
/// except a `.` that starts a relative path. "pkg//a.py" and "pkg/./a.py" give "pkg/a.py";
/// "./a.py" stays "./a.py".
std::string path_identity(std::string_view path);

}  // namespace velin::walk

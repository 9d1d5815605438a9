// The narrow file-system seam of configuration discovery, with the real POSIX implementation.
#pragma once

#include "support/utf8.h"

#include <optional>
#include <string>
#include <string_view>

#include "config/notices.h"
#include "support/expected.h"
#include "support/result.h"

namespace velin::config {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// The whole content of `path`; none when the file does not exist or a component of the
  /// path is not a directory (ENOENT, ENOTDIR). Any other failure, a directory included, is an
  /// `IoFailure` "failed to open file `{path}`" or "failed to read from file `{path}`" with the
  /// system's reason.
  virtual Expected<std::optional<std::string>, IoFailure> read_file(const std::string& path) const = 0;
  /// The absolute current working directory.
  virtual Result<std::string> current_dir() const = 0;
};

/// The process's file system: open/fstat/read, getcwd.
const FileSystem& real_file_system();

/// `dir` joined with the relative path `name` by one "/".
std::string join_path(std::string_view dir, std::string_view name);
/// The parent directory of `dir`, or none at the root ("/") or for a path without parent.
std::optional<std::string> parent_dir(std::string_view dir);

}  // namespace velin::config

namespace velin::config {
using ::velin::is_valid_utf8;
}  // namespace velin::config

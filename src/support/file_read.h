// Reading a whole file into a buffer the caller keeps, with the metadata of the file read: the
// read a run makes once per file, where a fresh string per read would fault in fresh pages.
#pragma once

#include <string>
#include <string_view>

#include "support/file_system.h"
#include "support/result.h"

namespace velin {

/// `fs.read_file(path)` into `buffer`, which only grows (it is neither cleared nor shrunk, so a
/// buffer kept between calls is not faulted in again), with the same refusals and errors, and the
/// metadata of the file read (`FileSystem::read_into`). The process's file system opens, takes the
/// metadata of and reads the file once, mostly in one read; any other reads with `read_file` and
/// then takes `stat` of the path.
Result<FileRead> read_file_into(const FileSystem& fs, const std::string& path, std::string& buffer);

}  // namespace velin

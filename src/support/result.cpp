#include "support/result.h"

#include <cerrno>

namespace velin {

Error Error::message(std::string text) {
  Error e;
  e.frames_.push_back(std::move(text));
  return e;
}

Error Error::io(std::error_code code, std::string text) {
  Error e;
  e.kind_ = ErrorKind::kIo;
  e.code_ = code;
  e.frames_.push_back(code.message());
  e.frames_.push_back(std::move(text));
  return e;
}

Error Error::io(std::error_code code) {
  Error e;
  e.kind_ = ErrorKind::kIo;
  e.code_ = code;
  e.frames_.push_back(code.message());
  return e;
}

Error Error::from_errno(std::string text) {
  return io(std::error_code(errno, std::generic_category()), std::move(text));
}

Error Error::context(std::string outer) && {
  frames_.push_back(std::move(outer));
  return std::move(*this);
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(outer));
}

std::string_view Error::message() const { return frames_.back(); }

std::vector<std::string_view> Error::chain() const {
  return std::vector<std::string_view>(frames_.rbegin(), frames_.rend());
}

std::string Error::to_string() const {
  std::string out;
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (!out.empty()) out += ": ";
    out += *it;
  }
  return out;
}

bool Error::is_broken_pipe() const {
  return kind_ == ErrorKind::kIo && code_ == std::errc::broken_pipe;
}

}  // namespace velin

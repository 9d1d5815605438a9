// Errors as values.
//
// `Error` carries a chain of messages: the innermost cause first recorded, then every context
// frame added on the way up with `.context(...)`. `Result<T>` holds a value or an `Error`.
// Expected failures travel as `Result`s; broken invariants abort (see check.h).
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/check.h"
#include "support/try.h"

namespace velin {

enum class ErrorKind : uint8_t {
  kOther,
  kIo,  // an operating-system failure; `io_code()` says which
};

class Error {
 public:
  /// An error whose own message is `text`.
  static Error message(std::string text);
  /// An I/O error: `text` says what failed ("failed to open file `x`"); the system's own
  /// description of `code` becomes its cause, shown as a further line of the chain.
  static Error io(std::error_code code, std::string text);
  /// An I/O error with no context of its own: its only message is the system's description
  /// of `code` (for callers whose caller adds the context, or that report the bare cause).
  static Error io(std::error_code code);
  /// `io` for the calling thread's current `errno`.
  static Error from_errno(std::string text);

  /// Adds an outer frame: the returned error's own message is `outer`, and this error
  /// becomes its cause.
  [[nodiscard]] Error context(std::string outer) &&;
  [[nodiscard]] Error context(std::string outer) const&;

  /// The outermost message.
  std::string_view message() const;
  /// Every message, outermost first: the error itself, then each cause in order.
  std::vector<std::string_view> chain() const;
  /// The chain joined with ": ", outermost first (for logs and test output).
  std::string to_string() const;

  ErrorKind kind() const { return kind_; }
  std::error_code io_code() const { return code_; }
  /// True when the chain holds an I/O error of kind broken pipe (EPIPE).
  bool is_broken_pipe() const;

 private:
  Error() = default;
  std::vector<std::string> frames_;  // innermost first
  ErrorKind kind_ = ErrorKind::kOther;
  std::error_code code_;
};

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cvref_t<T>, Error>);

 public:
  using value_type = T;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, T>)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT: implicit

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    VELIN_CHECK(!ok(), "invariant: error() read from a successful result");
    return std::get<1>(v_);
  }
  Error&& error() && {
    VELIN_CHECK(!ok(), "invariant: error() read from a successful result");
    return std::get<1>(std::move(v_));
  }

  /// Adds a context frame to the error, if any.
  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(outer));
  }
  /// Like `context`, building the message only on failure.
  template <class F>
  Result with_context(F&& make) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::string(make()));
  }

 private:
  T& checked_value() {
    VELIN_CHECK(ok(), "invariant: value() read from a failed result");
    return std::get<0>(v_);
  }
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const { VELIN_CHECK(ok(), "invariant: value() read from a failed result"); }

  const Error& error() const& {
    VELIN_CHECK(!ok(), "invariant: error() read from a successful result");
    return error_;
  }
  Error&& error() && {
    VELIN_CHECK(!ok(), "invariant: error() read from a successful result");
    return std::move(error_);
  }
  Result context(std::string outer) && {
    if (ok()) return {};
    return std::move(error_).context(std::move(outer));
  }
  template <class F>
  Result with_context(F&& make) && {
    if (ok()) return {};
    return std::move(error_).context(std::string(make()));
  }

 private:
  Error error_ = Error::message({});
  bool failed_ = false;
};

/// The success value of a `Result<void>`.
inline Result<void> ok() { return {}; }

/// What `VELIN_TRY` returns for a failed `Result`: its error.
template <class T>
Error try_failure(Result<T>&& result) {
  return std::move(result).error();
}

}  // namespace velin

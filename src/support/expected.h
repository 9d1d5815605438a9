// `Expected<T, E>`: a value or a typed error, for operations whose callers branch on the kind
// of failure (parse errors, configuration errors). Use `Result<T>` where only the message chain
// matters.
#pragma once

#include <utility>
#include <variant>

#include "support/check.h"
#include "support/try.h"

namespace velin {

template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Expected(Unexpected<E> u) : v_(std::in_place_index<1>, std::move(u.error)) {}  // NOLINT: implicit

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    VELIN_CHECK(ok(), "invariant: value() read from a failed result");
    return std::get<0>(v_);
  }
  const T& value() const& {
    VELIN_CHECK(ok(), "invariant: value() read from a failed result");
    return std::get<0>(v_);
  }
  T&& value() && { return std::move(value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    VELIN_CHECK(!ok(), "invariant: error() read from a successful result");
    return std::get<1>(v_);
  }
  E&& error() && {
    VELIN_CHECK(!ok(), "invariant: error() read from a successful result");
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
};

/// What `VELIN_TRY` returns for a failed `Expected`: its error, as an `Unexpected`.
template <class T, class E>
Unexpected<E> try_failure(Expected<T, E>&& expected) {
  return Unexpected<E>{std::move(expected).error()};
}

}  // namespace velin

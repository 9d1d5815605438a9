// A shared, immutable value compared by value.
//
// A settings record that holds a table built at run time keeps it alive itself instead of
// pointing at storage another owner may free, and two records holding equal tables compare
// equal, whoever built them. The value's type may be incomplete where a holder is copied or
// compared: its equality is captured where the value is made.
#pragma once

#include <memory>
#include <utility>

namespace velin {

template <class T>
class SharedValue {
 public:
  SharedValue() = default;

  /// Holds a `T` built from `args`.
  template <class... Args>
  static SharedValue make(Args&&... args) {
    SharedValue out;
    out.value_ = std::make_shared<const T>(std::forward<Args>(args)...);
    out.equal_ = [](const void* a, const void* b) {
      return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    };
    return out;
  }

  /// The value, or null when none is held.
  const T* get() const { return value_.get(); }
  explicit operator bool() const { return value_ != nullptr; }

  /// Both empty, or both holding equal values.
  friend bool operator==(const SharedValue& a, const SharedValue& b) {
    if (a.value_ == b.value_) return true;
    if (a.value_ == nullptr || b.value_ == nullptr) return false;
    return a.equal_(a.value_.get(), b.value_.get());
  }

 private:
  std::shared_ptr<const T> value_;
  bool (*equal_)(const void*, const void*) = nullptr;
};

}  // namespace velin

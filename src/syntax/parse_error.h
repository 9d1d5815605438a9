// The first syntax or lexical error of a parse, as a value.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "syntax/text_range.h"

namespace velin::syntax {

struct ParseError {
  std::string message;  // close to the interpreter's wording: "invalid syntax", "expected ':'", ...
  TextRange range;

  bool operator==(const ParseError&) const = default;
};

/// A parse outcome: the value, or the first error.
template <class T>
class ParseResult {
 public:
  ParseResult(T value) : state_(std::move(value)) {}
  ParseResult(ParseError error) : state_(std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& value() const& { return std::get<0>(state_); }
  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  const ParseError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ParseError> state_;
};

}  // namespace velin::syntax

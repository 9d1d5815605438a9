// `VELIN_TRY`: the one early-return macro for every result type of support. Each result type
// declares `try_failure`, which turns a failed result into what a function returning that kind
// of result returns: `Result<T>` gives its `Error`, `Expected<T, E>` gives `Unexpected<E>`.
#pragma once

#include <utility>

/// Evaluates a `Result` or `Expected` expression; on failure returns its error from the enclosing
/// function (which returns a result of the same kind), otherwise yields the value:
/// `auto text = VELIN_TRY(read_file(path));`, `auto length = VELIN_TRY(in.varint_u64());`.
#define VELIN_TRY(...)                                                    \
  ({                                                                      \
    auto&& velin_try_result_ = (__VA_ARGS__);                             \
    if (!velin_try_result_.ok()) [[unlikely]]                             \
      return ::velin::try_failure(std::move(velin_try_result_));          \
    std::move(velin_try_result_).value();                                 \
  })

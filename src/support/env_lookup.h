// The process environment as a seam: code that reads environment variables takes a lookup, so
// that tests can give it any environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velin {

/// Reads an environment variable (injectable for tests).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace velin

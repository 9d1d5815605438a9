// Typed reading of the members of a decoded protocol record: each member is checked for its
// JSON type, and a mismatch becomes an error that names the member's path.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/protocol.h"
#include "support/result.h"

namespace velin::server {

/// The JSON types a member may have.
enum class Shape : uint8_t {
  kObject,
  kBool,
  kString,
  kUnsigned,
  kInt32,
  kArray,
  kStringOrNull,
  kIntegerOrNull,
  kIntegerOrString,
  kArrayOrNull,
  kBoolIntegerOrString,
};

enum class Presence : uint8_t { kOptional, kRequired };

/// The member `key` of `object` (found at `path`, empty for the top), checked to have `shape`;
/// nullptr when it is absent and optional. Errors: "missing field `a.b`", "invalid type at
/// `a.b`: expected a string".
Result<const Json*> member(const Json& object, std::string_view path, std::string_view key, Shape shape,
                           Presence presence = Presence::kOptional);

}  // namespace velin::server

/*
 * Looks up one member of a JSON object and checks its type, so that callers get either a usable
 * pointer or an error naming the full path. `member` does the lookup, `has_shape` decides whether
 * the value fits, and `shape_name` words the same expectation for the error. A new shape therefore
 * needs a case in both switches.
 */
#include "server/json_fields.h"

#include <fmt/format.h>

#include <string>

namespace velin::server {
namespace {

bool has_shape(const Json& value, Shape shape) {
  switch (shape) {
    case Shape::kObject: return value.is_object();
    case Shape::kBool: return value.is_boolean();
    case Shape::kString: return value.is_string();
    case Shape::kUnsigned:
      // The integer test comes first, so 1.0 is refused as a floating-point value. Of the
      // integers, 4294967295 passes, while -1 and 4294967296 do not.
      return value.is_number_integer() && value.get<int64_t>() >= 0 && value.get<int64_t>() <= UINT32_MAX;
    case Shape::kInt32:
      return value.is_number_integer() && value.get<int64_t>() >= INT32_MIN &&
             value.get<int64_t>() <= INT32_MAX;
    case Shape::kArray: return value.is_array();
    case Shape::kStringOrNull: return value.is_string() || value.is_null();
    case Shape::kIntegerOrNull: return value.is_number_integer() || value.is_null();
    case Shape::kIntegerOrString: return value.is_number_integer() || value.is_string();
    case Shape::kArrayOrNull: return value.is_array() || value.is_null();
    case Shape::kBoolIntegerOrString:
      return value.is_boolean() || value.is_number_integer() || value.is_string();
  }
  VELIN_UNREACHABLE("invariant: every shape is handled");
}

std::string_view shape_name(Shape shape) {
  switch (shape) {
    case Shape::kObject: return "an object";
    case Shape::kBool: return "a boolean";
    case Shape::kString: return "a string";
    case Shape::kUnsigned: return "an unsigned 32-bit integer";
    case Shape::kInt32: return "a signed 32-bit integer";
    case Shape::kArray: return "an array";
    case Shape::kStringOrNull: return "a string or null";
    case Shape::kIntegerOrNull: return "an integer or null";
    case Shape::kIntegerOrString: return "an integer or a string";
    case Shape::kArrayOrNull: return "an array or null";
    case Shape::kBoolIntegerOrString: return "a boolean, an integer or a string";
  }
  VELIN_UNREACHABLE("invariant: every shape is handled");
}

}  // namespace

// An absent optional member succeeds with a null pointer, so callers must test it before use. A
// JSON null counts as present and passes only the shapes that admit null. The pointer refers into
// `object` and is good only while that value lives unchanged.
Result<const Json*> member(const Json& object, std::string_view path, std::string_view key, Shape shape,
                           Presence presence) {
  auto it = object.find(key);
  // Path "clientInfo" and key "name" give `clientInfo.name`; an empty path marks the top level and
  // leaves the key alone, without a leading dot.
  const std::string where = path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
  if (it == object.end()) {
    if (presence == Presence::kRequired) return Error::message(fmt::format("missing field `{}`", where));
    return static_cast<const Json*>(nullptr);
  }
  if (!has_shape(*it, shape)) {
    return Error::message(fmt::format("invalid type at `{}`: expected {}", where, shape_name(shape)));
  }
  return &*it;
}

}  // namespace velin::server

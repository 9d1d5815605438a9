// The pretty-printer of schema documents.
//
// Layout: two-space indentation, one member or element per line, ": " after a key, `{}` and
// `[]` for empty containers, LF only, strings as UTF-8 with only `"`, `\` and control characters
// escaped. Order:
//   schema node      "$id" "$schema" "title" "description" "type" "format" "properties" when
//                    present, then every other key in byte order, then "$defs" "definitions"
//   name maps        ("properties", "$defs", ...) members in byte order, each a schema node
//   schema lists     ("anyOf", ...) and "items": schema nodes
//   plain data       ("default", "const", "enum", ...) keys in byte order at every depth
#pragma once

#include <string>

#include "config/json_schema/json_schema.h"

namespace velin::config::json_schema {

/// `root` printed as a schema node, followed by exactly one line feed.
std::string print_schema(const Node& root);

}  // namespace velin::config::json_schema

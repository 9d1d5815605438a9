// The JSON Schema (draft 2020-12) of the configuration, which `velin schema` prints.
//
// Every named value type (the settings tables, `RuleConfigs`, `PythonVersion`, the caps
// `InlineBudget` and `MaxShift`, `DocstringStructuredPolicy`) is registered once under "$defs"
// the first time a node refers to it, and every use is a reference node
// {"$ref": "#/$defs/Name"}. Booleans, counts, strings and lists are written inline. Every key
// carries its default: the JSON form of the default record, walked through the same `visit()`
// field lists the readers and the TOML writer use. No key is required anywhere, and keys outside
// the described set are not refused (the reader warns about them and goes on).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velin::config::json_schema {

/// A schema node or a default value. Objects keep their keys in byte order; the printer lays
/// schema nodes out in the keyword order (`print_schema`).
using Node = nlohmann::json;

/// The meta-schema identifier that draft 2020-12 publishes for itself.
inline constexpr std::string_view kMetaSchema = "https://json-schema.org/draft/2020-12/schema";
/// Where definitions live in the document, and the prefix of every reference.
inline constexpr std::string_view kDefinitionsPath = "/$defs";

/// The definitions registry of one document.
class Generator {
 public:
  using Builder = Node (*)(Generator&);

  /// The reference node of the definition `name`. The first time it is asked for, `build`
  /// makes the definition and it is registered; while it is being built (a type that refers to
  /// itself) the reference is returned without building it again.
  Node reference(std::string_view name, Builder build);
  /// Hands the registry over, name to definition, and leaves it empty.
  std::map<std::string, Node> take_definitions();

 private:
  std::map<std::string, Node, std::less<>> definitions_;
  std::set<std::string, std::less<>> building_;
};

/// Sets `node`'s "description" to `text`, replacing one already there.
void insert_description(Node& node, std::string_view text);
/// Sets `node`'s "default" to `value`, replacing one already there.
void insert_default(Node& node, Node value);

/// The node of an optional value: a node with a string "type" gets the type pair
/// [type, "null"]; any other node (a reference, a combinator) is wrapped as
/// {"anyOf": [node, {"type": "null"}]}.
Node optional_schema(Node node);
/// An integer-or-`false` cap: {"anyOf": [integer, {"const": false}]}; `true` is not offered.
Node optional_cap_schema(Node integer);

/// The schema of `Config`, the document's root before finishing; registers every definition it
/// and its members refer to.
Node config_json_schema(Generator& generator);
/// The schema of `RuleConfigs`: one entry per rule, a boolean or the rule's sub-table.
Node rule_configs_json_schema(Generator& generator);

/// Completes `root` into a document: "title" "Config" when it has none, "$schema", and the
/// registry emptied into "$defs" (when it holds anything).
Node finish_document(Node root, Generator& generator);

/// The whole printed document, ending in one line feed. It depends on nothing but the built-in
/// defaults, so every run prints the same bytes.
std::string schema_document();

}  // namespace velin::config::json_schema

/*
 * Builds the schema document in two stages: a root node is assembled while the named types it
 * refers to collect in a `Generator`, then the root is completed with those definitions and
 * printed. The node helpers either change a node in place or take it by value and return the
 * adapted one. Finishing empties the registry, so the root has to be complete before that.
 */
#include "config/json_schema/json_schema.h"

#include <array>
#include <utility>

#include "config/json_schema/schema_printer.h"

namespace velin::config::json_schema {
namespace {

// A node holding one of these is wrapped in "anyOf" to become optional: a `null` added to its
// own "type" would not reach the alternatives or the referenced definition.
constexpr std::array<std::string_view, 5> kCombinators = {"$ref", "allOf", "anyOf", "if", "oneOf"};

}  // namespace

Node Generator::reference(std::string_view name, Builder build) {
  // A name still under construction counts as known, so a type that refers to itself gets its
  // reference and the recursion ends; `build` is not called then and may be null.
  if (!definitions_.contains(name) && !building_.contains(name)) {
    building_.emplace(name);
    Node definition = build(*this);
    building_.erase(building_.find(name));
    definitions_.emplace(std::string(name), std::move(definition));
  }
  return Node{{"$ref", "#" + std::string(kDefinitionsPath) + "/" + std::string(name)}};
}

std::map<std::string, Node> Generator::take_definitions() {
  std::map<std::string, Node> out(std::make_move_iterator(definitions_.begin()),
                                  std::make_move_iterator(definitions_.end()));
  // Moving out leaves the names behind with moved-from nodes; without the clearing, a later
  // `reference` would take them for registered.
  definitions_.clear();
  return out;
}

void insert_description(Node& node, std::string_view text) { node["description"] = text; }

void insert_default(Node& node, Node value) { node["default"] = std::move(value); }

Node optional_schema(Node node) {
  bool combined = false;
  for (std::string_view keyword : kCombinators) combined = combined || node.contains(keyword);
  auto type = node.find("type");
  if (!combined && type != node.end() && type->is_string()) {
    *type = Node::array({*type, "null"});
    return node;
  }
  return Node{{"anyOf", Node::array({std::move(node), Node{{"type", "null"}}})}};
}

Node optional_cap_schema(Node integer) {
  return Node{{"anyOf", Node::array({std::move(integer), Node{{"const", false}}})}};
}

Node finish_document(Node root, Generator& generator) {
  if (!root.contains("title")) root["title"] = "Config";
  root["$schema"] = kMetaSchema;
  std::map<std::string, Node> definitions = generator.take_definitions();
  if (!definitions.empty()) root["$defs"] = std::move(definitions);
  return root;
}

std::string schema_document() {
  Generator generator;
  Node root = config_json_schema(generator);
  return print_schema(finish_document(std::move(root), generator));
}

}  // namespace velin::config::json_schema

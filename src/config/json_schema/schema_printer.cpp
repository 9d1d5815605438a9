#include "config/json_schema/schema_printer.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace velin::config::json_schema {
namespace {

// A schema node prints these first, in this order, and the trailing ones last.
constexpr std::array<std::string_view, 7> kLeadingKeywords = {
    "$id", "$schema", "title", "description", "type", "format", "properties"};
constexpr std::array<std::string_view, 2> kTrailingKeywords = {"$defs", "definitions"};
// Keywords whose value maps names to schema nodes.
constexpr std::array<std::string_view, 5> kNameMaps = {
    "$defs", "definitions", "dependentSchemas", "patternProperties", "properties"};
// Keywords whose value is an array of schema nodes.
constexpr std::array<std::string_view, 4> kSchemaLists = {"allOf", "anyOf", "oneOf", "prefixItems"};
// Keywords whose value is one schema node.
constexpr std::array<std::string_view, 8> kSchemaValues = {
    "additionalProperties", "contains", "else", "if", "items", "not", "propertyNames", "then"};

template <size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

enum class Shape : uint8_t { kSchema, kNameMap, kSchemaList, kData };

Shape value_shape(std::string_view key) {
  if (among(kNameMaps, key)) return Shape::kNameMap;
  if (among(kSchemaLists, key)) return Shape::kSchemaList;
  if (among(kSchemaValues, key)) return Shape::kSchema;
  return Shape::kData;
}

class Printer {
 public:
  std::string take() { return std::move(out_); }

  void value(const Node& node, Shape shape, int depth) {
    if (node.is_object()) {
      object(node, shape, depth);
    } else if (node.is_array()) {
      array(node, shape, depth);
    } else {
      scalar(node);
    }
  }

 private:
  void scalar(const Node& node) {
    // Strings stay UTF-8 (only `"`, `\` and control characters are escaped, "/" is not); the
    // texts are the program's own, so the replacement of invalid bytes never happens.
    out_ += node.dump(-1, ' ', false, Node::error_handler_t::replace);
  }

  void indent(int depth) { out_.append(static_cast<size_t>(depth) * 2, ' '); }

  void key(std::string_view name) { scalar(Node(name)); }

  void object(const Node& node, Shape shape, int depth) {
    if (node.empty()) {
      out_ += "{}";
      return;
    }
    std::vector<std::string_view> keys;
    for (auto it = node.begin(); it != node.end(); ++it) keys.push_back(it.key());
    if (shape == Shape::kSchema) keys = keyword_order(node, keys);
    out_ += "{\n";
    for (size_t i = 0; i < keys.size(); ++i) {
      indent(depth + 1);
      key(keys[i]);
      out_ += ": ";
      const Node& member = node.at(std::string(keys[i]));
      value(member, member_shape(shape, keys[i]), depth + 1);
      out_ += i + 1 < keys.size() ? ",\n" : "\n";
    }
    indent(depth);
    out_ += '}';
  }

  void array(const Node& node, Shape shape, int depth) {
    if (node.empty()) {
      out_ += "[]";
      return;
    }
    Shape element = shape == Shape::kSchemaList ? Shape::kSchema : Shape::kData;
    out_ += "[\n";
    for (size_t i = 0; i < node.size(); ++i) {
      indent(depth + 1);
      value(node[i], element, depth + 1);
      out_ += i + 1 < node.size() ? ",\n" : "\n";
    }
    indent(depth);
    out_ += ']';
  }

  // The shape of a member's value: a schema node's keywords decide; a name map holds schema
  // nodes; inside plain data everything stays plain data.
  static Shape member_shape(Shape container, std::string_view name) {
    switch (container) {
      case Shape::kSchema: return value_shape(name);
      case Shape::kNameMap: return Shape::kSchema;
      case Shape::kSchemaList:
      case Shape::kData: return Shape::kData;
    }
    return Shape::kData;
  }

  // `keys` arrive in byte order; the leading keywords move to the front in their own order
  // and the trailing ones to the back.
  static std::vector<std::string_view> keyword_order(const Node& node,
                                                     const std::vector<std::string_view>& keys) {
    std::vector<std::string_view> ordered;
    for (std::string_view k : kLeadingKeywords)
      if (node.contains(k)) ordered.push_back(k);
    for (std::string_view k : keys)
      if (!among(kLeadingKeywords, k) && !among(kTrailingKeywords, k)) ordered.push_back(k);
    for (std::string_view k : kTrailingKeywords)
      if (node.contains(k)) ordered.push_back(k);
    return ordered;
  }

  std::string out_;
};

}  // namespace

std::string print_schema(const Node& root) {
  Printer printer;
  printer.value(root, Shape::kSchema, 0);
  std::string out = printer.take();
  out += '\n';
  return out;
}

}  // namespace velin::config::json_schema

/*
 * Runs `print_schema` over small hand-built nodes and compares the whole output, so that
 * indentation, commas, key order and escaping are checked together. The cases differ mainly in
 * where a key stands, because the same name is ordered as a keyword in a schema node and as
 * ordinary text in a name map or in plain data.
 */
#include "config/json_schema/schema_printer.h"

#include <gtest/gtest.h>

namespace velin::config::json_schema {
namespace {

struct Case {
  const char* name;
  Node root;
  // The complete output, including the line feed that ends it.
  std::string expected;
};

TEST(SchemaPrinter, Layout) {
  // `Node` sorts object keys itself, so the order in which a case writes its members has no
  // effect; a different order in the output comes from the printer. In the "default" case "$id",
  // "a", "title" is plain byte order, whereas a schema node would print "title" before "a". In the
  // name map "b" precedes "type", yet inside the property called "type" the keyword order applies
  // again and "description" comes before "type".
  const Case cases[] = {
      {"empty root", Node::object(), "{}\n"},
      {"keywords lead, the rest in byte order, definitions last",
       Node{{"zeta", 1},
            {"$defs", Node::object()},
            {"properties", Node::object()},
            {"format", "uint"},
            {"type", "integer"},
            {"description", "d"},
            {"title", "T"},
            {"$schema", "s"},
            {"$id", "i"},
            {"anyOf", Node::array()},
            {"definitions", Node::object()}},
       "{\n"
       "  \"$id\": \"i\",\n"
       "  \"$schema\": \"s\",\n"
       "  \"title\": \"T\",\n"
       "  \"description\": \"d\",\n"
       "  \"type\": \"integer\",\n"
       "  \"format\": \"uint\",\n"
       "  \"properties\": {},\n"
       "  \"anyOf\": [],\n"
       "  \"zeta\": 1,\n"
       "  \"$defs\": {},\n"
       "  \"definitions\": {}\n"
       "}\n"},
      {"name maps sort their names and hold schema nodes; a property called type stays put",
       Node{{"properties", Node{{"type", Node{{"type", "string"}, {"description", "x"}}}, {"b", Node::object()}}}},
       "{\n"
       "  \"properties\": {\n"
       "    \"b\": {},\n"
       "    \"type\": {\n"
       "      \"description\": \"x\",\n"
       "      \"type\": \"string\"\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {"anyOf elements and items are schema nodes",
       Node{{"anyOf", Node::array({Node{{"pattern", "p"}, {"type", "string"}}})},
            {"items", Node{{"minimum", 0}, {"format", "uint"}}}},
       "{\n"
       "  \"anyOf\": [\n"
       "    {\n"
       "      \"type\": \"string\",\n"
       "      \"pattern\": \"p\"\n"
       "    }\n"
       "  ],\n"
       "  \"items\": {\n"
       "    \"format\": \"uint\",\n"
       "    \"minimum\": 0\n"
       "  }\n"
       "}\n"},
      {"a default is plain data in byte order at every depth",
       Node{{"default", Node{{"type", Node{{"title", 1}, {"$id", 2}, {"a", Node::array({Node::array(), "x"})}}}}}},
       "{\n"
       "  \"default\": {\n"
       "    \"type\": {\n"
       "      \"$id\": 2,\n"
       "      \"a\": [\n"
       "        [],\n"
       "        \"x\"\n"
       "      ],\n"
       "      \"title\": 1\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {"scalars", Node{{"default", Node::array({nullptr, true, false, 4294967295u, -1})}},
       "{\n"
       "  \"default\": [\n"
       "    null,\n"
       "    true,\n"
       "    false,\n"
       "    4294967295,\n"
       "    -1\n"
       "  ]\n"
       "}\n"},
      {"strings escape quotes, backslashes and controls only",
       Node{{"description", "a \"q\" \\ /path\n\t\x01 \xE2\x80\xA6 \xC3\xA9"}},
       "{\n"
       "  \"description\": \"a \\\"q\\\" \\\\ /path\\n\\t\\u0001 \xE2\x80\xA6 \xC3\xA9\"\n"
       "}\n"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share the same comparison line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print_schema(c.root), c.expected);
  }
}

}  // namespace
}  // namespace velin::config::json_schema

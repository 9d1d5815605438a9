/*
 * Checks the printed schema from several sides: as bytes against a golden file, as lines for
 * layout and key order, and as a parsed tree for definitions, defaults and descriptions. The
 * document tests share one text, printed once for the suite, and parse their own tree from it when
 * they need one. Separate tests drive the `Generator` and the node helpers on small hand-made
 * nodes, and the last one feeds an example script to the configuration reader. Two tests read
 * files from disk, so they depend on where the run starts or on its environment.
 */
#include "config/json_schema/json_schema.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/json_schema/help_texts.h"
#include "config/script.h"
#include "rule_registry/registry.h"

namespace velin::config::json_schema {
namespace {

// Binary mode keeps line ends as they are on disk, which the byte comparison needs. A file that
// can't be opened records a failure and yields an empty string, so the caller goes on.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final line feed adds no empty last line: "a\n" and "a" both give one line, "a". Comparing line
// lists therefore can't replace comparing the texts.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines from the one that starts with `first` up to its closing brace at the same depth.
std::vector<std::string> block_at(const std::vector<std::string>& lines, const std::string& first) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != first) continue;
    // The indentation of `first` fixes the depth. With four spaces, a nested "      ]," or a brace
    // six spaces in doesn't end the block, while "    }" and "    }," both do, since only the
    // start of the line is compared.
    std::string indent = first.substr(0, first.find_first_not_of(' '));
    std::vector<std::string> block;
    for (size_t j = i; j < lines.size(); ++j) {
      block.push_back(lines[j]);
      if (j > i && lines[j].starts_with(indent + "}")) return block;
    }
  }
  ADD_FAILURE() << "no line " << first;
  return {};
}

// Holds the one printed document for the suite. The text is created before the first test and
// deleted after the last, and the tests get it as a const reference, so none can alter what
// another sees.
class SchemaDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { text_ = new std::string(schema_document()); }
  static void TearDownTestSuite() { delete text_; }
  static const std::string& text() { return *text_; }
  // Each call parses afresh. That lets a test use the non-const `operator[]`, which inserts a null
  // for a missing key, without touching any other test's tree.
  static Node parsed() { return Node::parse(text()); }

 private:
  static inline std::string* text_ = nullptr;
};

TEST_F(SchemaDocument, MatchesTheGoldenFileByteForByte) {
  std::string golden = read_file("testdata/schema.json");
  if (text() == golden) return;
  std::vector<std::string> got = lines_of(text());
  std::vector<std::string> want = lines_of(golden);
  // Running to the longer list makes a missing or surplus tail show up as "<end>" against a real
  // line, instead of reading past the shorter list.
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    std::string g = i < got.size() ? got[i] : "<end>";
    std::string w = i < want.size() ? want[i] : "<end>";
    if (g != w) {
      ADD_FAILURE() << "first difference at line " << i + 1 << "\n  got:  " << g << "\n  want: " << w;
      return;
    }
  }
  // Reached when the bytes differ but the line lists are equal, as when only one of the two texts
  // has the final line feed.
  ADD_FAILURE() << "the texts differ in line ends or the final line feed";
}

TEST_F(SchemaDocument, IsTheSameOnEveryRun) { EXPECT_EQ(schema_document(), text()); }

TEST_F(SchemaDocument, OpensWithSchemaThenTitleAndEndsWithOneLineFeed) {
  EXPECT_TRUE(text().starts_with("{\n"
                                 "  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n"
                                 "  \"title\": \"Config\",\n"));
  EXPECT_TRUE(text().ends_with("\n}\n"));
  EXPECT_FALSE(text().ends_with("\n\n"));
  EXPECT_EQ(text().find('\r'), std::string::npos);
}

TEST_F(SchemaDocument, TopLevelPropertiesPrintInKeywordOrder) {
  std::vector<std::string> lines = lines_of(text());
  // Names directly under "$defs" are indented by four spaces too. The search takes the first
  // matching line, and "properties" is printed before "$defs", so a root property is found first.
  EXPECT_EQ(block_at(lines, "    \"code-line-length\": {"),
            (std::vector<std::string>{
                "    \"code-line-length\": {",
                "      \"description\": \"The line budget every width-aware rule fits within.\",",
                "      \"type\": [",
                "        \"integer\",",
                "        \"null\"",
                "      ],",
                "      \"format\": \"uint\",",
                "      \"default\": 88,",
                "      \"minimum\": 1",
                "    },",
            }));
  // The three sub-table keys carry a reference and a default, and no description.
  for (const char* key : {"cache", "imports", "rules"}) {
    SCOPED_TRACE(key);
    std::vector<std::string> block = block_at(lines, std::string("    \"") + key + "\": {");
    // `block_at` returns an empty list when the key is missing, so this has to stop the test
    // before `block[1]` and `block[2]` are read.
    ASSERT_GE(block.size(), 3u);
    EXPECT_TRUE(block[1].starts_with("      \"$ref\": \"#/$defs/")) << block[1];
    EXPECT_TRUE(block[2].starts_with("      \"default\": ")) << block[2];
  }
  Node properties = parsed()["properties"];
  for (const char* key : {"cache", "imports", "rules"}) EXPECT_FALSE(properties[key].contains("description")) << key;
  EXPECT_EQ(properties["target-version"]["default"], nullptr);
  EXPECT_EQ(properties["import-line-length"]["default"], 120);
  EXPECT_EQ(properties["docstring-line-length"]["description"], "The description-text budget for `wrap-docstrings`.");
}

// Iterating a parsed object gives its keys in byte order, so the list below checks the set of
// names and needs a new name at its sorted place. "InlinableBindingsConfig" precedes
// "InlineBudget" because 'a' sorts before 'e' after the shared "Inlin".
TEST_F(SchemaDocument, DefinitionsAreTheTwentySevenNamedTypes) {
  Node definitions = parsed()["$defs"];
  std::vector<std::string> names;
  for (auto it = definitions.begin(); it != definitions.end(); ++it) names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "AlignColonsConfig",         "AlignmentConfig",         "AlphabetizeSiblingsConfig",
                       "BandConstantsConfig",       "BareImportsConfig",       "CacheConfig",
                       "DocstringStructuredPolicy", "ImportsConfig",           "InlinableBindingsConfig",
                       "InlineBudget",              "LineOverflowConfig",      "MaxShift",
                       "MiscasedConstantsConfig",   "ModernizeAnnotationsConfig", "NormalizeComparisonsConfig",
                       "NormalizeLiteralsConfig",   "PreferFstringConfig",     "PruneInertImportsConfig",
                       "PythonVersion",             "ReassignedConstantsConfig", "ReflowCallsConfig",
                       "ReflowCollectionsConfig",   "ReflowImportsConfig",     "ReflowSignaturesConfig",
                       "RuleConfigs",               "StackMethodChainsConfig", "ToggleOnly",
                   }));
  // "$defs" is the root's last member.
  EXPECT_TRUE(text().find("\n  \"$defs\": {\n") > text().find("\n  \"properties\": {\n"));
}

TEST_F(SchemaDocument, RuleEntriesAreToggleOrTable) {
  Node rules = parsed()["$defs"]["RuleConfigs"];
  // The default of the whole rule set stands on the root's "rules" property, read further down,
  // and not on the definition it refers to.
  EXPECT_FALSE(rules.contains("default"));
  ASSERT_EQ(rules["properties"].size(), 42u);
  for (auto it = rules["properties"].begin(); it != rules["properties"].end(); ++it) {
    SCOPED_TRACE(it.key());
    EXPECT_EQ(it->size(), 2u);  // "anyOf" and "default"
    // The order of the alternatives is fixed: the boolean at index 0, the table's reference at
    // index 1. `DefaultsAgreeWithTheTomlWriter` relies on index 1 to find the table's definition.
    EXPECT_EQ((*it)["anyOf"][0], (Node{{"type", "boolean"}}));
    EXPECT_TRUE((*it)["anyOf"][1]["$ref"].get<std::string>().starts_with("#/$defs/"));
  }
  EXPECT_EQ(rules["properties"]["miscased-constants"]["default"]["allow-pattern"], "");
  EXPECT_EQ(rules["properties"]["inlinable-bindings"]["default"]["allow-pattern"], "_*");
  Node rule_defaults = parsed()["properties"]["rules"]["default"];
  EXPECT_EQ(rule_defaults.size(), 42u);
  // Though an entry accepts a plain boolean, its default is written in the table form, with
  // "enabled" beside the rule's own settings.
  EXPECT_EQ(rule_defaults["reflow-calls"], (Node{{"enabled", true}, {"max-args", 3}}));
}

TEST_F(SchemaDocument, HasNoRequiredAndOneTitle) {
  // Searching the raw text covers every depth at once, including the definitions. A property or
  // rule named "required" or "title" would also be caught here.
  EXPECT_EQ(text().find("\"required\""), std::string::npos);
  size_t title = text().find("\"title\"");
  ASSERT_NE(title, std::string::npos);
  EXPECT_EQ(text().find("\"title\"", title + 1), std::string::npos);
}

// The schema's defaults and the canonical TOML of the defaults are two views of one record.
TEST_F(SchemaDocument, DefaultsAgreeWithTheTomlWriter) {
  auto table = Config::defaults().to_toml_table();
  ASSERT_TRUE(table.ok());
  // A lambda can't name itself, so it receives itself as `self` to descend into nested tables and
  // arrays. The explicit return type is needed because the branches return different types.
  auto to_json = [](const auto& self, const TomlValue& value) -> Node {
    switch (value.kind()) {
      case TomlKind::kTable: {
        Node out = Node::object();
        for (const auto& [key, item] : value.as_table()) out[key] = self(self, item);
        return out;
      }
      case TomlKind::kArray: {
        Node out = Node::array();
        for (const TomlValue& item : value.as_array()) out.push_back(self(self, item));
        return out;
      }
      case TomlKind::kString: return value.as_text();
      case TomlKind::kInteger: return value.as_integer();
      case TomlKind::kBoolean: return value.as_bool();
      default: ADD_FAILURE() << "unexpected kind"; return nullptr;
    }
  };
  Node expected = to_json(to_json, TomlValue::table(std::move(table).value()));
  expected["target-version"] = nullptr;  // absent from TOML, null in JSON
  Node properties = parsed()["properties"];
  // Collects the "default" of each root property into one object, which then has the same shape as
  // the converted TOML table.
  Node defaults = Node::object();
  for (auto it = properties.begin(); it != properties.end(); ++it) defaults[it.key()] = (*it)["default"];
  EXPECT_EQ(defaults, expected);
  // Each sub-table definition's defaults are its type's default record, as in `rules`.
  Node definitions = parsed()["$defs"];
  for (auto it = expected["rules"].begin(); it != expected["rules"].end(); ++it) {
    SCOPED_TRACE(it.key());
    Node entry = definitions["RuleConfigs"]["properties"][it.key()];
    std::string ref = entry["anyOf"][1]["$ref"];
    // Cuts the eight characters of "#/$defs/" off the reference, so "#/$defs/ToggleOnly" would
    // leave "ToggleOnly", the key to look up in the definitions.
    Node table = definitions[ref.substr(std::string("#/$defs/").size())];
    Node table_defaults = Node::object();
    for (auto p = table["properties"].begin(); p != table["properties"].end(); ++p)
      table_defaults[p.key()] = (*p)["default"];
    // The defaults are stored twice, key by key in the rule's definition and as one object on its
    // entry; both must equal the rule's table from the TOML side.
    EXPECT_EQ(table_defaults, *it);
    EXPECT_EQ(entry["default"], *it);
  }
}

// Every help text stands in the document where it belongs, so none is stored and lost.
TEST_F(SchemaDocument, EveryHelpTextIsPrinted) {
  Node document = parsed();
  for (const HelpText& help : help_texts()) {
    SCOPED_TRACE(std::string(help.table) + "." + std::string(help.key));
    // "Config" is the document's root and has no entry under "$defs", so it is the one table name
    // that isn't looked up there.
    Node table = help.table == "Config" ? document : document["$defs"][std::string(help.table)];
    Node node = help.key.empty() ? table : table["properties"][std::string(help.key)];
    EXPECT_EQ(node["description"], help.text);
  }
}

TEST(Generator, RegistersATypeOnceEvenWhenItRefersToItself) {
  // `Builder` is a plain function pointer, so the lambda can't capture; a static counter is what
  // it can reach. The reset below keeps the count right when the test is repeated in one process.
  static int builds = 0;
  builds = 0;
  Generator generator;
  Generator::Builder looped = [](Generator& g) -> Node {
    ++builds;
    // The null builder is fine because "Loop" is being built at this moment, so the inner call
    // returns the reference without calling it. Were that state not tracked, the call would go
    // through a null pointer.
    return Node{{"anyOf", Node::array({g.reference("Loop", nullptr), Node{{"type", "null"}}})}};
  };
  Node first = generator.reference("Loop", looped);
  Node second = generator.reference("Loop", looped);
  EXPECT_EQ(first, (Node{{"$ref", "#/$defs/Loop"}}));
  EXPECT_EQ(second, first);
  EXPECT_EQ(builds, 1);
  // The first take returns the one definition, whose inner reference equals the outer ones; the
  // second take shows that the registry was emptied.
  std::map<std::string, Node> definitions = generator.take_definitions();
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions["Loop"]["anyOf"][0], first);
  EXPECT_TRUE(generator.take_definitions().empty());
}

TEST(Generator, OptionalNodes) {
  struct Case {
    const char* name;
    Node node;
    Node expected;
  };
  // The last case has a string "type" and would qualify for the type pair, but its "oneOf" takes
  // precedence and the whole node is wrapped.
  const Case cases[] = {
      {"type turns into a pair", Node{{"type", "integer"}, {"minimum", 1}},
       Node{{"type", Node::array({"integer", "null"})}, {"minimum", 1}}},
      {"reference is wrapped", Node{{"$ref", "#/$defs/X"}},
       Node{{"anyOf", Node::array({Node{{"$ref", "#/$defs/X"}}, Node{{"type", "null"}}})}}},
      {"combinator is wrapped even with a type", Node{{"oneOf", Node::array()}, {"type", "integer"}},
       Node{{"anyOf", Node::array({Node{{"oneOf", Node::array()}, {"type", "integer"}}, Node{{"type", "null"}}})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(optional_schema(c.node), c.expected);
  }
}

// No definition was registered, so "$defs" must be left out rather than printed as an empty
// object; "$schema" is added in either case.
TEST(Generator, FinishingKeepsAnOwnTitleAndOmitsEmptyDefinitions) {
  Generator generator;
  Node root = finish_document(Node{{"title", "Own"}, {"type", "object"}}, generator);
  EXPECT_EQ(root, (Node{{"title", "Own"}, {"type", "object"}, {"$schema", kMetaSchema}}));
}

// A script's inline block is one of the example configurations the schema is checked against;
// velin's own reader must accept it too.
TEST(SchemaExamples, ScriptBlockTableReads) {
  const char* root = std::getenv("VELIN_SOURCE_ROOT");
  // Must be fatal, because building a `std::string` from a null pointer is undefined behavior.
  ASSERT_NE(root, nullptr);
  std::string path = std::string(root) + "/tests/schema/good/script_block.py";
  // Turns each notice from the reader into a test failure, so the example has to be read without
  // warnings as well as without errors.
  NoticeSink sink([](std::string_view line) { ADD_FAILURE() << line; });
  auto source = embedded_config_source(path, read_file(path), sink);
  ASSERT_TRUE(source.ok()) << source.error().display();
  // The result holds an optional, so success and presence are checked separately before the double
  // dereference below.
  ASSERT_TRUE(source->has_value());
  Config config = apply_overrides(**source, path);
  // These values differ from the defaults (88, no target version, rule enabled), so they show that
  // the block was applied and not merely accepted.
  EXPECT_EQ(config.code_line_length, 100u);
  EXPECT_EQ(config.target_version, (PythonVersion{3, 12}));
  EXPECT_FALSE(config.rules.enabled(rules::RuleId::kAlignEquals));
}

}  // namespace
}  // namespace velin::config::json_schema

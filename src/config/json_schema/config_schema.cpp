// The schemas of `Config`, `RuleConfigs` and every settings table, with their defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "config/config.h"
#include "config/json_schema/help_texts.h"
#include "config/json_schema/json_schema.h"
#include "rule_registry/registry.h"
#include "support/check.h"
#include "syntax/python_version.h"

namespace velin::config::json_schema {
namespace {

// ---- defaults: the JSON form of a record, with the configuration file's key names ----

Node default_json(bool b) { return b; }
Node default_json(uint32_t n) { return n; }
Node default_json(uint64_t n) { return n; }
Node default_json(const NameList& names) { return Node(names); }
Node default_json(const AllowPattern& pattern) { return pattern.text(); }
Node default_json(DocstringStructuredPolicy policy) { return policy_name(policy); }
Node default_json(const InlineBudget& budget) { return budget.limit ? Node(*budget.limit) : Node(false); }
Node default_json(const MaxShift& shift) {
  switch (shift.kind) {
    case MaxShift::Kind::kNoShift: return 0;
    case MaxShift::Kind::kCap: return shift.cap;
    case MaxShift::Kind::kUnlimited: return false;
  }
  VELIN_UNREACHABLE("invariant: max-shift kind in range");
}
Node default_json(const std::optional<PythonVersion>& version) {
  return version ? Node(version->to_string()) : Node(nullptr);
}
Node default_json(const std::optional<uint64_t>& count) { return count ? Node(*count) : Node(nullptr); }

// A settings table: one member per key its `visit()` lists.
template <class Record>
Node default_json(const Record& record)
  requires requires { Record::visit(record, [](std::string_view, const auto&) {}); }
{
  Node out = Node::object();
  Record::visit(
      record, [&](std::string_view key, const auto& field) { out[std::string(key)] = default_json(field); });
  return out;
}

Node default_json(const RuleConfigs& rules) {
  Node out = Node::object();
  RuleConfigs::visit(rules, [&](rules::RuleId id, const auto& table) {
    out[std::string(rules::rule_id_text(id))] = default_json(table);
  });
  return out;
}

// ---- value kinds ----

// The kind of `code-line-length` and `docstring-line-length`: a count of at least 1.
struct PositiveCount {};

Node integer_node(std::string_view format, int minimum) {
  return Node{{"type", "integer"}, {"format", format}, {"minimum", minimum}};
}

// The named types: their definition name and builder. Every settings table is one.
template <class T>
struct Definition;

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// The inline node of an unregistered kind, or the reference node of a named type (building
// and registering its definition on first use).
template <class T>
Node node_for(Generator& generator) {
  if constexpr (std::is_same_v<T, bool>) {
    return Node{{"type", "boolean"}};
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return integer_node("uint", 0);
  } else if constexpr (std::is_same_v<T, PositiveCount>) {
    return integer_node("uint", 1);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return integer_node("uint32", 0);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, AllowPattern>) {
    return Node{{"type", "string"}};
  } else if constexpr (std::is_same_v<T, NameList>) {
    return Node{{"type", "array"}, {"items", node_for<std::string>(generator)}};
  } else if constexpr (kIsOptional<T>) {
    return optional_schema(node_for<typename T::value_type>(generator));
  } else {
    return generator.reference(Definition<T>::kName, &Definition<T>::build);
  }
}

// A property node: the kind's node, the key's help text if it has one, and its default.
Node property(Node node, std::string_view table, std::string_view key, Node default_value) {
  if (std::optional<std::string_view> text = help_text(table, key)) insert_description(node, *text);
  insert_default(node, std::move(default_value));
  return node;
}

// `node` with the table's own help text as its description.
Node described(Node node, std::string_view table) {
  std::optional<std::string_view> text = help_text(table, "");
  VELIN_CHECK(text.has_value(), "invariant: every settings table has a help text");
  insert_description(node, *text);
  return node;
}

Node table_node(std::string_view table, Node properties) {
  return described(Node{{"type", "object"}, {"properties", std::move(properties)}}, table);
}

// The definition of a settings table, walked through its `visit()` over the default record.
template <class Record>
Node table_definition(Generator& generator) {
  const Record defaults{};
  Node properties = Node::object();
  Record::visit(defaults, [&](std::string_view key, const auto& field) {
    using Field = std::decay_t<decltype(field)>;
    properties[std::string(key)] = property(node_for<Field>(generator), Definition<Record>::kName, key,
                                            default_json(field));
  });
  return table_node(Definition<Record>::kName, std::move(properties));
}

#define VELIN_SCHEMA_TABLE(T)                                                         \
  template <>                                                                         \
  struct Definition<T> {                                                              \
    static constexpr std::string_view kName = #T;                                     \
    static Node build(Generator& generator) { return table_definition<T>(generator); } \
  };
VELIN_SCHEMA_TABLE(AlignColonsConfig)
VELIN_SCHEMA_TABLE(AlignmentConfig)
VELIN_SCHEMA_TABLE(AlphabetizeSiblingsConfig)
VELIN_SCHEMA_TABLE(BandConstantsConfig)
VELIN_SCHEMA_TABLE(BareImportsConfig)
VELIN_SCHEMA_TABLE(CacheConfig)
VELIN_SCHEMA_TABLE(ImportsConfig)
VELIN_SCHEMA_TABLE(InlinableBindingsConfig)
VELIN_SCHEMA_TABLE(LineOverflowConfig)
VELIN_SCHEMA_TABLE(MiscasedConstantsConfig)
VELIN_SCHEMA_TABLE(ModernizeAnnotationsConfig)
VELIN_SCHEMA_TABLE(NormalizeComparisonsConfig)
VELIN_SCHEMA_TABLE(NormalizeLiteralsConfig)
VELIN_SCHEMA_TABLE(PreferFstringConfig)
VELIN_SCHEMA_TABLE(PruneInertImportsConfig)
VELIN_SCHEMA_TABLE(ReassignedConstantsConfig)
VELIN_SCHEMA_TABLE(ReflowCallsConfig)
VELIN_SCHEMA_TABLE(ReflowCollectionsConfig)
VELIN_SCHEMA_TABLE(ReflowImportsConfig)
VELIN_SCHEMA_TABLE(ReflowSignaturesConfig)
VELIN_SCHEMA_TABLE(StackMethodChainsConfig)
VELIN_SCHEMA_TABLE(ToggleOnly)
#undef VELIN_SCHEMA_TABLE

template <>
struct Definition<InlineBudget> {
  static constexpr std::string_view kName = "InlineBudget";
  static Node build(Generator& generator) { return optional_cap_schema(node_for<PositiveCount>(generator)); }
};

template <>
struct Definition<MaxShift> {
  static constexpr std::string_view kName = "MaxShift";
  static Node build(Generator& generator) { return optional_cap_schema(node_for<uint64_t>(generator)); }
};

template <>
struct Definition<DocstringStructuredPolicy> {
  static constexpr std::string_view kName = "DocstringStructuredPolicy";
  static Node build(Generator&) {
    Node choices = Node::array();
    for (DocstringStructuredPolicy policy :
         {DocstringStructuredPolicy::kCodeLineLength, DocstringStructuredPolicy::kDocstringLineLength}) {
      choices.push_back(policy_name(policy));
    }
    return described(Node{{"type", "string"}, {"enum", std::move(choices)}}, kName);
  }
};

// Any "major.minor" text, or one of the versions velin knows, each named.
template <>
struct Definition<PythonVersion> {
  static constexpr std::string_view kName = "PythonVersion";
  static Node build(Generator&) {
    Node alternatives = Node::array({Node{{"type", "string"}, {"pattern", R"(^\d+\.\d+$)"}}});
    for (const syntax::PythonVersion& version : syntax::known_python_versions()) {
      Node known{{"const", version.to_string()}};
      insert_description(known, "Python " + version.to_string());
      alternatives.push_back(std::move(known));
    }
    return Node{{"anyOf", std::move(alternatives)}};
  }
};

// A rule entry: the boolean toggle or the rule's sub-table, defaulting to the sub-table type's
// own default record.
template <class Table>
Node toggle_or_table_schema(Generator& generator) {
  Node entry{{"anyOf", Node::array({node_for<bool>(generator), node_for<Table>(generator)})}};
  insert_default(entry, default_json(Table{}));
  return entry;
}

template <>
struct Definition<RuleConfigs> {
  static constexpr std::string_view kName = "RuleConfigs";
  static Node build(Generator& generator) { return rule_configs_json_schema(generator); }
};

}  // namespace

Node rule_configs_json_schema(Generator& generator) {
  const RuleConfigs defaults{};
  Node properties = Node::object();
  RuleConfigs::visit(defaults, [&](rules::RuleId id, const auto& table) {
    using Table = std::decay_t<decltype(table)>;
    properties[std::string(rules::rule_id_text(id))] = toggle_or_table_schema<Table>(generator);
  });
  return table_node(Definition<RuleConfigs>::kName, std::move(properties));
}

Node config_json_schema(Generator& generator) {
  constexpr std::string_view kTable = "Config";
  const Config defaults = Config::defaults();
  Node properties = Node::object();
  auto put = [&](std::string_view key, Node node, Node default_value) {
    properties[std::string(key)] = property(std::move(node), kTable, key, std::move(default_value));
  };
  put("cache", node_for<CacheConfig>(generator), default_json(defaults.cache));
  put("code-line-length", node_for<std::optional<PositiveCount>>(generator),
      default_json(defaults.code_line_length));
  put("docstring-line-length", node_for<std::optional<PositiveCount>>(generator),
      default_json(defaults.docstring_line_length));
  put("docstring-structured-policy", node_for<DocstringStructuredPolicy>(generator),
      default_json(defaults.docstring_structured_policy));
  // Written inline: `false` here means "fall back to `code-line-length`", not a rule's cap.
  put("import-line-length", optional_cap_schema(node_for<PositiveCount>(generator)),
      default_json(defaults.import_line_length));
  put("imports", node_for<ImportsConfig>(generator), default_json(defaults.imports));
  put("report-unstable-output", node_for<bool>(generator), default_json(defaults.report_unstable_output));
  put("rules", node_for<RuleConfigs>(generator), default_json(defaults.rules));
  put("target-version", node_for<decltype(defaults.target_version)>(generator),
      default_json(defaults.target_version));
  return table_node(kTable, std::move(properties));
}

}  // namespace velin::config::json_schema

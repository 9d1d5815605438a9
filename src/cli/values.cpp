#include "cli/values.h"

#include <array>
#include <filesystem>
#include <string>

#include "cli/parser.h"
#include "rule_registry/registry.h"

namespace velin::cli {
namespace {

struct Name {
  std::string_view name;
  std::string_view help;
};

constexpr std::array<Name, 3> kColorModes{{{"auto", ""}, {"always", ""}, {"never", ""}}};
constexpr std::array<Name, 5> kShells{
    {{"bash", ""}, {"elvish", ""}, {"fish", ""}, {"powershell", ""}, {"zsh", ""}}};
constexpr std::array<Name, 4> kOutputFormats{{{"github", ""}, {"json", ""}, {"sarif", ""}, {"text", ""}}};
constexpr std::array<Name, 2> kRulesFormats{{{"json", ""}, {"table", ""}}};
constexpr std::array<Name, 1> kTransports{{{"stdio", "Communicate over stdin and stdout"}}};

// A stateless parser over a fixed name table: the first exact match gives the value.
template <class E, size_t N>
ValueParser enum_parser(const std::array<Name, N>& names) {
  ValueParser parser{.type = value_type_of<E>()};
  for (const Name& n : names) parser.possible_values.push_back({std::string(n.name), std::string(n.help)});
  parser.parse = [&names](std::string_view raw) -> Expected<Value, ValueError> {
    if (!is_valid_utf8(raw)) {
      return Unexpected{ValueError{ValueError::Kind::kInvalidValue, lossy_utf8(raw)}};
    }
    for (size_t i = 0; i < N; ++i) {
      if (names[i].name == raw) {
        return Value{.type = value_type_of<E>(), .number = static_cast<uint32_t>(i),
                     .text = std::string(raw)};
      }
    }
    return Unexpected{ValueError{ValueError::Kind::kInvalidValue, std::string(raw)}};
  };
  return parser;
}

template <class E, size_t N>
std::string_view name_of(const std::array<Name, N>& names, E value) {
  return names[static_cast<size_t>(value)].name;
}

}  // namespace

std::string_view value_name(ColorMode value) { return name_of(kColorModes, value); }
std::string_view value_name(CompletionShell value) { return name_of(kShells, value); }
std::string_view value_name(OutputFormat value) { return name_of(kOutputFormats, value); }
std::string_view value_name(RulesFormat value) { return name_of(kRulesFormats, value); }
std::string_view value_name(Transport value) { return name_of(kTransports, value); }

ValueParser parse_color_mode() { return enum_parser<ColorMode>(kColorModes); }
ValueParser parse_completion_shell() { return enum_parser<CompletionShell>(kShells); }
ValueParser parse_transport() { return enum_parser<Transport>(kTransports); }
ValueParser parse_rules_format() { return enum_parser<RulesFormat>(kRulesFormats); }
ValueParser parse_output_format() { return enum_parser<OutputFormat>(kOutputFormats); }

ValueParser parse_rule_slug() {
  ValueParser parser{.type = value_type_of<rules::RuleId>()};
  for (rules::RuleId id : rules::all_rule_ids()) {
    parser.possible_values.push_back({std::string(rules::rule_id_text(id)), {}});
  }
  parser.parse = [](std::string_view raw) -> Expected<Value, ValueError> {
    if (!is_valid_utf8(raw)) {
      return Unexpected{ValueError{ValueError::Kind::kInvalidUtf8, lossy_utf8(raw)}};
    }
    std::optional<rules::RuleId> id = rules::find_rule_id(raw);
    if (!id) return Unexpected{ValueError{ValueError::Kind::kInvalidValue, std::string(raw)}};
    Expected<rules::RuleId, rules::ParseRuleIdError> parsed = rules::parse_rule_id(raw);
    VELIN_CHECK(parsed.ok(), "invariant: every possible rule id converts");
    return Value{.type = value_type_of<rules::RuleId>(),
                 .number = static_cast<uint32_t>(rules::rule_position(*parsed)),
                 .text = std::string(raw)};
  };
  return parser;
}

ValueParser parse_path() {
  ValueParser parser{.type = value_type_of<std::filesystem::path>(), .hint = ValueHint::kAnyPath};
  parser.parse = [](std::string_view raw) -> Expected<Value, ValueError> {
    return Value{.type = value_type_of<std::filesystem::path>(), .text = std::string(raw)};
  };
  return parser;
}

}  // namespace velin::cli

// The value enumerations of the command line and their value parsers.
//
// Each enumeration is one byte, numbered from 0 in the order its values are listed to users
// (help, errors, completion scripts). Names are matched exactly and case-sensitively.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cli/command.h"

namespace velin::cli {

enum class ColorMode : uint8_t { kAuto = 0, kAlways = 1, kNever = 2 };
enum class CompletionShell : uint8_t { kBash = 0, kElvish = 1, kFish = 2, kPowershell = 3, kZsh = 4 };
enum class OutputFormat : uint8_t { kGithub = 0, kJson = 1, kSarif = 2, kText = 3 };
enum class RulesFormat : uint8_t { kJson = 0, kTable = 1 };
enum class Transport : uint8_t { kStdio = 0 };

/// The name users type for each value (static lifetime).
std::string_view value_name(ColorMode value);
std::string_view value_name(CompletionShell value);
std::string_view value_name(OutputFormat value);
std::string_view value_name(RulesFormat value);
std::string_view value_name(Transport value);

/// Value parsers, one per enumeration: possible values in enumeration order; a raw value that
/// is not valid UTF-8 or names no value is an invalid-value error.
ValueParser parse_color_mode();
ValueParser parse_completion_shell();
ValueParser parse_transport();
ValueParser parse_rules_format();
ValueParser parse_output_format();

/// The parser of one `--select`/`--ignore` item: the 42 registered rule ids in registry order
/// as possible values; an item that is not valid UTF-8 is an invalid-UTF-8 error, one that is
/// not a registered id an invalid-value error. The value's number is the rule's position.
ValueParser parse_rule_slug();

/// A path kept exactly as typed (any bytes).
ValueParser parse_path();

}  // namespace velin::cli

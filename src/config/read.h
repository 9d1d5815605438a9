// The value readers of the configuration and their messages.
//
// Readers are lenient about keys and strict about values: a key that names nothing goes to the
// unknown-key callback with its dotted path and is skipped whole; the first refused value ends
// the read with a `TomlError` whose `keys` lead from the root table to the value. Tables are
// visited in ascending byte order of their keys, so reports and the first failure follow it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/toml_value.h"

namespace velin::config {

/// The keys from the root table down to the value being read (array elements by index).
using KeyPath = std::vector<std::string>;

/// The path joined with ".", then `key`: the text the unknown-key callback receives.
std::string dotted_key_path(const KeyPath& path, std::string_view key);

/// How a refused value is named in messages: "boolean `true`", "integer `3`",
/// "floating point `3.1`", "string \"x\"" (a date-time as its text), "sequence", "map".
std::string describe_value(const TomlValue& value);

/// "invalid type: {described value}, expected {expected}".
TomlError invalid_type(const TomlValue& value, std::string_view expected);
/// "invalid value: {described value}, expected {expected}".
TomlError invalid_value(const TomlValue& value, std::string_view expected);

/// A count cap (`InlineBudget`): a positive integer, or `false` for none.
Expected<InlineBudget, TomlError> read_count_cap(const TomlValue& value);
/// A `max-shift`: 0, a positive integer, or `false`.
Expected<MaxShift, TomlError> read_max_shift(const TomlValue& value);
/// `docstring-structured-policy`: a variant name, or a one-entry table naming one.
Expected<DocstringStructuredPolicy, TomlError> read_docstring_policy(const TomlValue& value);

/// The value of `rules`: a table keyed by rule id, or an array in pipeline order. `path` ends
/// in `rules`.
Expected<RuleConfigs, TomlError> read_rule_configs(const TomlValue& value, KeyPath& path,
                                                   const UnknownKeyFn& on_unknown);

/// An unknown-key callback that reports nothing (for tables already read once).
UnknownKeyFn ignore_unknown_keys();

}  // namespace velin::config

// The configuration model: one `[tool.velin]` table (or a whole velin.toml) as a value.
//
// A `Config` is built once, by `Config::deserialize` or as the defaults, and never changed
// afterwards. It owns all its texts and lists; copies share only the immutable compiled matchers
// of their allow patterns. Records declare their fields in ascending byte order of their keys,
// which is also the positional order of `cache`, `imports` and `rules` written as arrays.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/python_version.h"
#include "config/rule_tables.h"
#include "config/toml_value.h"
#include "config/value_types.h"

namespace velin::config {

/// `[tool.velin.cache]`: the result cache.
struct CacheConfig {
  bool enabled = true;
  uint32_t max_entries = 10000;
  uint32_t max_size_mib = 100;
  bool operator==(const CacheConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("enabled", s.enabled);
    v("max-entries", s.max_entries);
    v("max-size-mib", s.max_size_mib);
  }
};

/// `[tool.velin.imports]`: import grouping.
struct ImportsConfig {
  NameList first_party;
  bool operator==(const ImportsConfig&) const = default;
  template <class Self, class V> static void visit(Self& s, V&& v) {
    v("first-party", s.first_party);
  }
};


/// Receives the dotted key path of every key that names nothing, at the moment it is met.
using UnknownKeyFn = std::function<void(std::string_view dotted_path)>;

/// One configuration. Default-constructed, it is `Config::default`.
struct Config {
  CacheConfig cache;
  /// Always set in a configuration read from TOML; `code_budget()` reads it.
  std::optional<uint64_t> code_line_length = 88;
  std::optional<uint64_t> docstring_line_length = 76;
  DocstringStructuredPolicy docstring_structured_policy =
      DocstringStructuredPolicy::kCodeLineLength;
  /// None: `reflow-imports` wraps at `code-line-length`.
  InlineBudget import_line_length = InlineBudget::of(120);
  ImportsConfig imports;
  bool report_unstable_output = true;
  RuleConfigs rules;
  std::optional<PythonVersion> target_version;

  bool operator==(const Config&) const = default;

  /// Every default of the model.
  static Config defaults() { return Config{}; }
  /// An equal, independent copy (allow-pattern matchers are shared, being immutable).
  Config clone() const { return *this; }

  /// `code-line-length`; an unset value is a broken invariant.
  uint64_t code_budget() const;
  /// `docstring-line-length`; an unset value is a broken invariant.
  uint64_t docstring_budget() const;
  /// The budget structured docstring sections wrap to, per `docstring-structured-policy`.
  uint64_t structured_docstring_budget() const;
  /// The budget of `reflow-imports`: `import-line-length`, else `code-line-length`.
  uint64_t import_budget() const;

  /// Reads a `[tool.velin]` table, starting from the defaults. Keys are visited in ascending
  /// byte order; unknown keys go to `on_unknown` and are skipped; the first refused value
  /// ends the read with its message and key list.
  static Expected<Config, TomlError> deserialize(const TomlTable& table,
                                                 const UnknownKeyFn& on_unknown);

  /// The canonical configuration text: 45 sections in fixed order, every setting written, LF
  /// line ends. Equal configurations give equal texts.
  std::string to_toml_string() const;
  /// The same content as a TOML table (keys iterate in byte order, rules alphabetically).
  /// Fails with "u64 value was too large" for a count of 2^63 or more.
  Expected<TomlTable, TomlError> to_toml_table() const;
};

}  // namespace velin::config

// The configuration's help texts, printed as the "description" of the schema's keys and tables.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velin::config::json_schema {

/// One help text: of the table itself when `key` is empty, else of the key inside it. `table`
/// is the schema's name for the table ("Config" for the top level, "CacheConfig", ...).
struct HelpText {
  std::string_view table;
  std::string_view key;
  std::string_view text;
};

/// Every help text, sorted by table and key.
std::span<const HelpText> help_texts();

/// The help text of `key` in `table` (the table's own with an empty key), or none: some keys
/// (`enabled` in most rule tables, `cache`, `imports` and `rules`) carry none on purpose.
std::optional<std::string_view> help_text(std::string_view table, std::string_view key);

}  // namespace velin::config::json_schema

// Test support: reads a TOML text into a `Config`, keeping the warnings and the refusal.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/read.h"

namespace velin::config::testing {

struct Outcome {
  std::optional<Config> config;
  std::optional<TomlError> error;
  std::vector<std::string> warnings;
};

inline Outcome read(const std::string& text) {
  Outcome out;
  auto table = parse_toml(text);
  EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error().display());
  if (!table.ok()) return out;
  auto config = Config::deserialize(*table, [&](std::string_view key) { out.warnings.emplace_back(key); });
  if (config.ok()) {
    out.config = std::move(config).value();
  } else {
    out.error = std::move(config).error();
  }
  return out;
}

}  // namespace velin::config::testing

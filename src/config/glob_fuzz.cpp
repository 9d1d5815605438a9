// Fuzz target for the glob dialects and override paths: any pattern compiles or is refused
// without a crash, matching terminates, and a pattern without special characters matches exactly
// its own text (both valid UTF-8).
//
// Input layout: byte 0 (bit 0: path dialect), then the pattern up to the first line feed, then
// the text to match. In the path dialect the text is also tried as a file under an override
// whose `paths` are the pattern's `|`-separated parts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/glob.h"
#include "config/overrides.h"
#include "config/source.h"
#include "support/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velin::config;
  if (size == 0) return 0;
  const GlobDialect dialect = (data[0] & 1) != 0 ? GlobDialect::kPath : GlobDialect::kName;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t line = rest.find('\n');
  const std::string_view pattern = rest.substr(0, line);
  const std::string_view text = line == std::string_view::npos ? std::string_view() : rest.substr(line + 1);

  auto glob = Glob::compile(pattern, dialect);
  if (!glob) {
    (void)glob.error().display();
  } else {
    (void)glob->matches(text);
    // Matching reads scalar values, so the exact-text property holds for valid UTF-8 only (a
    // pattern always is: it comes from TOML text).
    const bool plain = pattern.find_first_of("*?[]{}\\") == std::string_view::npos &&
                       velin::is_valid_utf8(pattern) && velin::is_valid_utf8(text);
    if (plain && !glob->matches(pattern)) {
      std::fprintf(stderr, "a plain pattern does not match itself\n");
      std::abort();
    }
    if (plain && glob->matches(text) != (text == pattern)) {
      std::fprintf(stderr, "a plain pattern matches another text\n");
      std::abort();
    }
  }
  if (dialect == GlobDialect::kPath) {
    std::vector<std::string> parts;
    for (size_t from = 0; from <= pattern.size();) {
      size_t bar = pattern.find('|', from);
      if (bar == std::string_view::npos) bar = pattern.size();
      parts.emplace_back(pattern.substr(from, bar - from));
      from = bar + 1;
    }
    auto paths = compile_override_paths(parts);
    if (paths) {
      ConfigOverride override{std::move(*paths), {}};
      (void)override.matches("/project/" + std::string(text), "/project");
      (void)override.matches(std::string(text), "/project/sub");
    }
  }
  return 0;
}

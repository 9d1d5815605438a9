// Fuzz target for ignore files: any text compiles into patterns without a crash and matching
// terminates; a single pattern line agrees with the file of that one line.
//
// Input layout: the ignore file's text, then after the last line feed the path to test (bit 0 of
// its first byte, when present, says whether it names a directory).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "walk/gitignore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velin::walk;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t last = input.rfind('\n');
  const std::string_view file = last == std::string_view::npos ? std::string_view() : input.substr(0, last);
  std::string_view path = last == std::string_view::npos ? input : input.substr(last + 1);
  const bool is_dir = !path.empty() && (static_cast<unsigned char>(path[0]) & 1) != 0;
  if (!path.empty()) path.remove_prefix(1);

  const Gitignore ignore = Gitignore::parse(file);
  (void)ignore.matched(path, is_dir);

  // A byte-order mark is the file's, not its first pattern's.
  std::string_view first = file.substr(0, file.find('\n'));
  if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
  const std::optional<GitignorePattern> pattern = GitignorePattern::parse(first);
  const IgnoreMatch alone = Gitignore::parse(first).matched(path, is_dir);
  IgnoreMatch expected = IgnoreMatch::kNone;
  if (pattern && pattern->matches(path, is_dir)) {
    expected = pattern->negated() ? IgnoreMatch::kWhitelist : IgnoreMatch::kIgnore;
  }
  if (alone != expected) {
    std::fprintf(stderr, "a one-line ignore file disagrees with its pattern\n");
    std::abort();
  }
  return 0;
}

#include "syntax/builtins.h"

#include <algorithm>

namespace velin::syntax {
namespace {

struct BuiltinName {
  std::string_view name;
  uint8_t first_minor;  // 0: since before the oldest version of the table
  uint8_t last_minor;
};

constexpr BuiltinName kBuiltins[] = {
#include "syntax/builtins_table.inc"
};

constexpr uint8_t kNewestMinor = 15;

constexpr std::string_view kNotebookNames[] = {"__IPYTHON__", "display", "get_ipython"};

constexpr bool sorted_by_name() {
  for (size_t i = 1; i < std::size(kBuiltins); ++i) {
    if (!(kBuiltins[i - 1].name < kBuiltins[i].name)) return false;
  }
  return true;
}
static_assert(sorted_by_name(), "the builtin table is sorted by name for binary search");

}  // namespace

bool is_python_builtin(std::string_view name, uint8_t minor, bool notebook) {
  if (notebook &&
      std::find(std::begin(kNotebookNames), std::end(kNotebookNames), name) != std::end(kNotebookNames)) {
    return true;
  }
  const auto* it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), name,
                                    [](const BuiltinName& b, std::string_view n) { return b.name < n; });
  if (it == std::end(kBuiltins) || it->name != name) return false;
  return it->first_minor <= minor && (it->last_minor >= kNewestMinor || minor <= it->last_minor);
}

std::span<const std::string_view> notebook_builtins() { return kNotebookNames; }

}  // namespace velin::syntax

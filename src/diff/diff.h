// Unified diffs: what `format --diff` prints for each changed file or notebook cell, and what
// the unstable-output report shows of a rewrite's two passes.
//
// The texts are compared line by line with a histogram diff; a line keeps its ending (`\n`,
// `\r\n` or a lone `\r`), and a final line without one is a line of its own. Changes are
// grouped into hunks with 3 lines of context; runs of up to 6 unchanged lines between two
// changes stay inside one hunk. Example (style `Bare`):
//   --- pkg/a.py
//   +++ pkg/a.py
//   @@ -1,2 +1,2 @@
//   -x=1
//   +x = 1
//    y = 2
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velin::diff {

/// How a diff is headed.
enum class DiffStyle : uint8_t {
  kTitled = 0,          // a title line "🧵 {name}"; no file header lines
  kTitledColoured = 1,  // the title line in the program's violet
  kPasses = 2,          // "--- {name} (first pass)" / "+++ {name} (second pass)"
  kBare = 3,            // "--- {name}" / "+++ {name}"
};

/// The lines of `text`, each with its own ending; views into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

/// Which lines of each side a line diff leaves unmatched: `removed[i]` for line i of the old
/// side, `added[j]` for line j of the new side. The matched lines pair up in order and are
/// equal.
struct LineDiff {
  std::vector<uint8_t> removed;
  std::vector<uint8_t> added;
};

/// The histogram diff of two line lists.
LineDiff diff_lines(std::span<const std::string_view> old_lines,
                    std::span<const std::string_view> new_lines);

/// Appends the unified diff of `old_text` to `new_text`, headed per `style` and named `name`.
/// Equal texts give nothing, or the title line alone in the titled styles.
void write_file_diff(std::string& out, std::string_view name, std::string_view old_text,
                     std::string_view new_text, DiffStyle style);

/// A writer over an output stream (the locked stdout).
using DiffSink = std::function<Result<void>(std::string_view)>;

/// The same diff written to `sink`; a write error is returned under "writing diff".
[[nodiscard]] Result<void> write_stdin_diff(const DiffSink& sink, std::string_view name,
                                            std::string_view old_text, std::string_view new_text,
                                            DiffStyle style);

}  // namespace velin::diff

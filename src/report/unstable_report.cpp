/*
 * Writes the closing sections about files whose output a second run would change.
 * unstable_groups() picks the outcomes with a replay record, sorts them by name and groups them by
 * rule ids; write_section() then sends each group to the sink as heading, command, issue link and,
 * for a single file, the diff of its two passes. The groups hold pointers into the caller's
 * outcomes, which must stay in place until the call returns.
 */
#include "report/unstable_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "diff/diff.h"
#include "report/issue_link.h"
#include "report/summary.h"
#include "report/wrap.h"

namespace velin::report {
namespace {

constexpr std::string_view kFilingText =
    "Filing is one click, the form already carrying the version, the reproducing slugs, and the resolved "
    "configuration, with anything too long for a link left to paste:";

struct UnstableSource {
  const source::SourceFile* source = nullptr;
  const pipeline::ReplayRecord* record = nullptr;
};

bool is_shell_safe(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::string_view("-_./+,:@%").find(c) != std::string_view::npos;
}

// Returns the word as it is when every character is plain, else in single quotes; an empty word
// becomes '' so that it still counts as an argument.
std::string shell_word(std::string_view word) {
  if (!word.empty() && std::all_of(word.begin(), word.end(), is_shell_safe)) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so close them, add an escaped quote and
      // reopen: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// The unstable files by the ","-joined rule ids, groups in byte order, files by name.
std::map<std::string, std::vector<UnstableSource>> unstable_groups(
    std::span<const outcome::FileOutcome> outcomes) {
  std::vector<UnstableSource> files;
  for (const outcome::FileOutcome& file : outcomes) {
    const auto* processed = std::get_if<outcome::Processed>(&file);
    if (processed == nullptr || !processed->replay) continue;
    files.push_back(UnstableSource{processed->source.get(), &*processed->replay});
  }
  // Sorting before grouping leaves each group in name order, which makes group.front() the
  // smallest name; equal names keep run order.
  std::stable_sort(files.begin(), files.end(), [](const UnstableSource& a, const UnstableSource& b) {
    return a.source->name < b.source->name;
  });
  std::map<std::string, std::vector<UnstableSource>> groups;
  for (const UnstableSource& file : files) groups[join_rule_ids(file.record->rules, ",")].push_back(file);
  return groups;
}

void write_section(const ReportSink& sink, bool quiet, bool colour,
                   const std::vector<UnstableSource>& group) {
  const UnstableSource& first = group.front();
  const std::string& name = first.source->name;
  bool one = group.size() == 1;
  std::string subject = one ? name : fmt::format("{} files", group.size());
  (void)sink(summary_line_text(Rewrote{subject}, quiet, colour) + "\n");
  std::string defect =
      fmt::format("The defect lies in velin rather than in {}", one ? "the file" : "the files");
  wrap_report_text(sink,
                   fmt::format("{}, so reproduce it now and confirm it gone after an upgrade with:", defect),
                   reproduce_command(first.record->rules, name));
  // The first file stands for the group: the link carries its record and text alone.
  wrap_report_text(sink, kFilingText, unstable_output_issue_link(*first.record, first.source->text));
  if (!one) return;
  std::string passes;
  diff::write_file_diff(passes, name, first.record->first, first.record->second, diff::DiffStyle::kPasses);
  passes += '\n';
  (void)sink(passes);
}

}  // namespace

std::string reproduce_command(std::span<const rules::RuleId> ids, std::string_view name) {
  // <stdin> is singled out before quoting, since shell_word() would put its angle brackets in
  // quotes.
  return fmt::format("velin format --select {} {}", join_rule_ids(ids, ","),
                     name == "<stdin>" ? "-" : shell_word(name));
}

void write_unstable_sections(const ReportSink& sink, bool quiet, bool colour,
                             std::span<const outcome::FileOutcome> outcomes) {
  for (const auto& [rules, group] : unstable_groups(outcomes)) write_section(sink, quiet, colour, group);
}

}  // namespace velin::report

// velin-test-rules: the real program entry with a rule factory that gives a few registered rules
// scripted behaviour keyed on marker text, so that rewrites, findings, write-back, diffs, exit
// statuses, unstable output, pipeline failures and slow files can be exercised end to end before
// the real rules exist. Built with the tests only, never installed.
//
// Markers:
//   `fmt=me`      reflow-calls rewrites it to `fmt = me` (a stable Format rewrite)
//   `# reverse-me` reflow-calls reverses the entries of the one-line dict display `{a: 1, b: 2}`
//                 on its line (entries split at ", ") and makes the marker `# reversed`: a
//                 stable rewrite that changes what the module does
//   `late=one`    reflow-calls rewrites it to `late = one`, which shed-backslash-continuations, an
//                 earlier rule, rewrites to `late = two`: it settles on the second run only, the
//                 rule that changes it having found nothing in the first
//   `# STEP`      step-narration reports the comment (a Lint finding without a fix);
//                 `# STEP fix` gets a display-only fix
//   `# unstable`  align-comments inserts one more space before it on every run (never settles)
//   `# break-me`  reflow-signatures replaces it with `(`, an output that does not parse
//   `# close-me`  reflow-signatures replaces it with `)` (with `# break-me` in an earlier notebook
//                 cell: a whole that parses, one cell that does not)
//   `# slow N`    line-overflow sleeps N milliseconds
//
// align-equals does nothing here: its real rule would re-space the `fmt=me` markers.
//
// With VELIN_TEST_RULE_LOG set, every call of reflow-calls' rewrite appends the line
// "reflow-calls" to the file it names, so that a test can tell whether the pipeline ran.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/entry.h"
#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "rules/all/factory.h"
#include "source/source_context.h"

namespace {

using velin::diagnostics::Applicability;
using velin::diagnostics::Diagnostic;
using velin::diagnostics::DiagnosticFix;
using velin::diagnostics::Edit;
using velin::diagnostics::Fix;
using velin::rules::RuleId;
using velin::syntax::TextRange;

TextRange range_of(size_t at, size_t length) {
  return TextRange(static_cast<uint32_t>(at), static_cast<uint32_t>(at + length));
}

// Every occurrence of `marker` in `text`, by offset.
std::vector<size_t> occurrences(std::string_view text, std::string_view marker) {
  std::vector<size_t> found;
  for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + marker.size())) {
    found.push_back(at);
  }
  return found;
}

void log_call(std::string_view rule) {
  const char* log = std::getenv("VELIN_TEST_RULE_LOG");
  if (log == nullptr) return;
  std::ofstream(log, std::ios::app) << rule << '\n';
}

// The entries of the dict display on the line of the marker at `marker`, reversed, with the
// marker renamed; nothing when the line holds no `{...}` before the marker.
std::optional<Fix> reverse_dict(std::string_view text, size_t marker) {
  size_t line = text.rfind('\n', marker);
  line = line == std::string_view::npos ? 0 : line + 1;
  size_t open = text.find('{', line);
  size_t close = text.rfind('}', marker);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open || open > marker) {
    return std::nullopt;
  }
  std::vector<std::string_view> entries;
  std::string_view inside = text.substr(open + 1, close - open - 1);
  for (size_t at = 0;;) {
    size_t comma = inside.find(", ", at);
    entries.push_back(inside.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 2;
  }
  std::string reversed;
  for (size_t i = entries.size(); i-- > 0;) {
    reversed += entries[i];
    if (i != 0) reversed += ", ";
  }
  return Fix{{Edit::replacement(range_of(open + 1, inside.size()), reversed),
              Edit::replacement(range_of(marker, 12), "# reversed")}};
}

class ScriptedRule final : public velin::rules::Rule {
 public:
  explicit ScriptedRule(RuleId id) : id_(id) {}
  void describe_settings(std::string& sink, bool) const override { sink += "ScriptedRule"; }
  RuleId id() const override { return id_; }

  std::vector<Fix> rewrite(const velin::source::SourceContext& source) const override {
    std::string_view text = source.text();
    std::vector<Fix> fixes;
    switch (id_) {
      case RuleId::kReflowCalls:
        log_call("reflow-calls");
        for (size_t at : occurrences(text, "fmt=me")) {
          fixes.push_back(Fix{{Edit::replacement(range_of(at, 6), "fmt = me")}});
        }
        for (size_t at : occurrences(text, "# reverse-me")) {
          if (std::optional<Fix> fix = reverse_dict(text, at)) fixes.push_back(*std::move(fix));
        }
        for (size_t at : occurrences(text, "late=one")) {
          fixes.push_back(Fix{{Edit::replacement(range_of(at, 8), "late = one")}});
        }
        break;
      case RuleId::kShedBackslashContinuations:
        for (size_t at : occurrences(text, "late = one")) {
          fixes.push_back(Fix{{Edit::replacement(range_of(at, 10), "late = two")}});
        }
        break;
      case RuleId::kAlignComments:
        for (size_t at : occurrences(text, "# unstable")) fixes.push_back(Fix{{Edit::replacement(range_of(at, 0), " ")}});
        break;
      case RuleId::kReflowSignatures:
        for (size_t at : occurrences(text, "# break-me")) fixes.push_back(Fix{{Edit::replacement(range_of(at, 10), "(")}});
        for (size_t at : occurrences(text, "# close-me")) fixes.push_back(Fix{{Edit::replacement(range_of(at, 10), ")")}});
        break;
      default:
        break;
    }
    return fixes;
  }

  std::vector<Diagnostic> lint(const velin::source::SourceContext& source) const override {
    std::string_view text = source.text();
    std::vector<Diagnostic> found;
    if (id_ == RuleId::kStepNarration) {
      for (size_t at : occurrences(text, "# STEP")) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        Diagnostic finding{.message = "comment narrates a step", .rule = id_, .range = range_of(at, end - at)};
        if (text.substr(at, end - at).find("fix") != std::string_view::npos) {
          finding.fix = DiagnosticFix{.edits = {Edit::deletion(range_of(at, end - at))},
                                      .applicability = Applicability::kDisplayOnly};
        }
        found.push_back(std::move(finding));
      }
    } else if (id_ == RuleId::kLineOverflow) {
      for (size_t at : occurrences(text, "# slow ")) {
        int millis = std::atoi(std::string(text.substr(at + 7, 8)).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(millis));
      }
    }
    return found;
  }

 private:
  RuleId id_;
};

std::unique_ptr<const velin::rules::Rule> make_test_rule(RuleId id, const velin::config::Config& working) {
  switch (id) {
    case RuleId::kReflowCalls:
    case RuleId::kShedBackslashContinuations:
    case RuleId::kAlignComments:
    case RuleId::kAlignEquals:
    case RuleId::kReflowSignatures:
    case RuleId::kStepNarration:
    case RuleId::kLineOverflow:
      return std::make_unique<ScriptedRule>(id);
    default:
      return velin::rules::all::make_rule(id, working);
  }
}

}  // namespace

int main(int argc, char** argv) {
  velin::rules::RuleFactory factory = velin::rules::all::factory();
  factory.make = make_test_rule;
  return velin::cli::run_main(argc, argv, factory);
}

#include "report/summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "support/truecolor.h"

namespace velin::report {
namespace {

std::string count_phrase(uint64_t count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

bool has_format(const outcome::Processed& processed) {
  return std::any_of(processed.diagnostics.begin(), processed.diagnostics.end(),
                     [](const diagnostics::Diagnostic& d) { return d.severity == diagnostics::Severity::kFormat; });
}

bool counts_as_changed(const outcome::Processed& processed) {
  if (std::holds_alternative<outcome::Rewritten>(processed.rewrite)) return true;
  return std::holds_alternative<outcome::Checked>(processed.rewrite) && has_format(processed);
}

}  // namespace

void color_escape(std::string& out, std::string_view text, PaletteColour colour) {
  struct Entry {
    int red, green, blue;
    std::string_view basic;
  };
  static constexpr Entry kPalette[] = {
      {138, 128, 203, "\x1b[35m"}, {140, 197, 163, "\x1b[32m"}, {232, 135, 111, "\x1b[31m"}};
  const Entry& entry = kPalette[static_cast<size_t>(colour)];
  if (terminal_takes_truecolor()) {
    fmt::format_to(std::back_inserter(out), "\x1b[38;2;{};{};{}m", entry.red, entry.green, entry.blue);
  } else {
    out += entry.basic;
  }
  out += text;
  out += "\x1b[0m";
}

RunTotals collect_run_totals(std::span<const outcome::FileOutcome> outcomes) {
  RunTotals totals;
  for (const outcome::FileOutcome& item : outcomes) {
    const auto* processed = std::get_if<outcome::Processed>(&item);
    if (processed == nullptr) continue;
    ++totals.files_visited;
    totals.diagnostics_total += processed->diagnostics.size();
    if (!processed->diagnostics.empty()) ++totals.files_with_diagnostics;
    for (const diagnostics::Diagnostic& d : processed->diagnostics) {
      if (d.severity == diagnostics::Severity::kLint) ++totals.lint_total;
      ++totals.rules_fired[rules::rule_id_text(d.rule)];
    }
    if (counts_as_changed(*processed)) ++totals.files_changed;
    if (processed->replay) {
      totals.unstable.push_back(UnstableFile{processed->source->name, processed->replay->rules});
    }
  }
  return totals;
}

outcome::ExitStatus run_exit_status(std::span<const outcome::FileOutcome> outcomes, bool format_findings_count) {
  auto worst = outcome::ExitStatus::kClean;
  for (const outcome::FileOutcome& item : outcomes) {
    outcome::ExitStatus status = outcome::ExitStatus::kClean;
    if (const auto* failed = std::get_if<outcome::Failed>(&item)) {
      status = failed->status;
    } else {
      const auto& processed = std::get<outcome::Processed>(item);
      bool formats_count = format_findings_count && !std::holds_alternative<outcome::Unchanged>(processed.rewrite) &&
                           !std::holds_alternative<outcome::NotPython>(processed.rewrite);
      for (const diagnostics::Diagnostic& d : processed.diagnostics) {
        if (d.severity == diagnostics::Severity::kLint) {
          status = std::max(status, outcome::ExitStatus::kLintViolation);
        } else if (formats_count) {
          status = std::max(status, outcome::ExitStatus::kFormatWouldChange);
        }
      }
    }
    worst = std::max(worst, status);
  }
  return worst;
}

std::string summary_sentence(const SummaryLine& line) {
  struct Visitor {
    std::string operator()(const AllClean&) const { return "All clean."; }
    std::string operator()(const Findings& f) const {
      return fmt::format("{} in {}.", count_phrase(f.diagnostics, "diagnostic"), count_phrase(f.files, "file"));
    }
    std::string operator()(const LintHidden& l) const {
      return fmt::format("{} not shown. Run `velin check` to see {} in full.", count_phrase(l.count, "lint diagnostic"),
                         l.count == 1 ? "it" : "them");
    }
    std::string operator()(const Reformatted& r) const { return fmt::format("Reformatted {}.", count_phrase(r.count, "file")); }
    std::string operator()(const WouldChange& w) const {
      return fmt::format("{} would change on a second run.", count_phrase(w.count, "file"));
    }
    std::string operator()(const Rewrote& r) const {
      return fmt::format("velin rewrote {} to output a second run would change.", r.subject);
    }
    std::string operator()(const WouldReformat& w) const {
      return fmt::format("{} would be reformatted.", count_phrase(w.count, "file"));
    }
  };
  return std::visit(Visitor{}, line);
}

std::string cache_line_text(std::span<const outcome::FileOutcome> outcomes, bool cache_on) {
  if (!cache_on) return "cache: bypassed\n";
  uint64_t hits = 0;
  uint64_t misses = 0;
  for (const outcome::FileOutcome& item : outcomes) {
    const auto* processed = std::get_if<outcome::Processed>(&item);
    if (processed == nullptr) continue;
    (processed->cache_status == outcome::CacheStatus::kHit ? hits : misses) += 1;
  }
  return fmt::format("cache: {} hits, {} misses, {} files\n", hits, misses, hits + misses);
}

std::string summary_line_text(const SummaryLine& line, bool quiet, bool colour) {
  std::string sentence = summary_sentence(line);
  if (quiet) return sentence + "\n";
  static constexpr std::string_view kAnchors[] = {"\U0001FABB", "\U0001F516", "\U0001F516", "\U0001F5DE\uFE0F",
                                                  "\U0001F41E", "\U0001F41E", "\U0001F5DE\uFE0F"};
  std::string_view anchor = kAnchors[line.index()];
  std::string out;
  if (!colour) {
    out = fmt::format("{} {}\n", anchor, sentence);
    return out;
  }
  color_escape(out, anchor, PaletteColour::kViolet);
  out += ' ';
  color_escape(out, sentence, std::holds_alternative<AllClean>(line) ? PaletteColour::kGreen : PaletteColour::kSalmon);
  out += '\n';
  return out;
}

}  // namespace velin::report

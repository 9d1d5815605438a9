/*
 * Reduces a run's outcomes to its totals, exit status and cache line, and renders the closing
 * summary lines. Each outcome goes through tally_outcome(), which boils it down to a small
 * OutcomeTally, and RunTally::add() sums those; the functions taking a span do both steps in one
 * call. The exit status is worked out only on request, because the caller then says whether Format
 * findings count. The line functions stand apart from the tallies and take a ready SummaryLine.
 */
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

}  // namespace

void color_escape(std::string& out, std::string_view text, PaletteColour colour) {
  struct Entry {
    int red, green, blue;
    std::string_view basic;
  };
  static constexpr Entry kPalette[] = {
      {138, 128, 203, "\x1b[35m"}, {140, 197, 163, "\x1b[32m"}, {232, 135, 111, "\x1b[31m"}};
  // The enumerator's value is the index, so the rows must stay in the order kViolet, kGreen,
  // kSalmon.
  const Entry& entry = kPalette[static_cast<size_t>(colour)];
  if (terminal_takes_truecolor()) {
    fmt::format_to(std::back_inserter(out), "\x1b[38;2;{};{};{}m", entry.red, entry.green, entry.blue);
  } else {
    out += entry.basic;
  }
  out += text;
  out += "\x1b[0m";
}

OutcomeTally tally_outcome(const outcome::FileOutcome& item) {
  OutcomeTally tally;
  const auto* processed = std::get_if<outcome::Processed>(&item);
  if (processed == nullptr) {
    // std::get throws if the outcome is neither Processed nor Failed, so a new alternative needs
    // its own branch here.
    tally.failed = std::get<outcome::Failed>(item).status;
    return tally;
  }
  tally.diagnostics = processed->diagnostics.size();
  bool any_format = false;
  for (const diagnostics::Diagnostic& d : processed->diagnostics) {
    // Whatever is not kLint is taken for a Format finding, so a further severity would land there
    // too.
    if (d.severity == diagnostics::Severity::kLint) {
      ++tally.lints;
    } else {
      any_format = true;
    }
    ++tally.fired[rules::rule_position(d.rule)];
  }
  tally.changed = std::holds_alternative<outcome::Rewritten>(processed->rewrite) ||
                  (std::holds_alternative<outcome::Checked>(processed->rewrite) && any_format);
  // Not the same as `changed`: a Rewritten file without a Format finding is changed but not
  // counted here.
  tally.formats_counted = any_format && !std::holds_alternative<outcome::Unchanged>(processed->rewrite) &&
                          !std::holds_alternative<outcome::NotPython>(processed->rewrite);
  tally.cache_status = processed->cache_status;
  if (processed->replay) tally.unstable = UnstableFile{processed->source->name, processed->replay->rules};
  return tally;
}

void RunTally::add(OutcomeTally tally) {
  if (tally.failed) {
    any_failed_ = true;
    worst_failed_ = std::max(worst_failed_, *tally.failed);
    // Returning here also keeps the failure out of the cache counts: its tally still carries the
    // default kMiss, which would otherwise raise misses_.
    return;
  }
  ++totals_.files_visited;
  totals_.diagnostics_total += tally.diagnostics;
  if (tally.diagnostics > 0) ++totals_.files_with_diagnostics;
  totals_.lint_total += tally.lints;
  any_lint_ = any_lint_ || tally.lints > 0;
  any_format_counted_ = any_format_counted_ || tally.formats_counted;
  for (size_t i = 0; i < rules::kRuleCount; ++i) fired_[i] += tally.fired[i];
  if (tally.changed) ++totals_.files_changed;
  if (tally.unstable) totals_.unstable.push_back(std::move(*tally.unstable));
  (tally.cache_status == outcome::CacheStatus::kHit ? hits_ : misses_) += 1;
}

RunTotals RunTally::totals() const {
  // Works on a copy, so totals() can be called mid-run and again after further add() calls.
  RunTotals totals = totals_;
  for (size_t i = 0; i < rules::kRuleCount; ++i) {
    if (fired_[i] > 0) totals.rules_fired[rules::rule_id_text(rules::rule_at(i))] = fired_[i];
  }
  return totals;
}

outcome::ExitStatus RunTally::exit_status(bool format_findings_count) const {
  // Taking the maximum makes the result independent of the order of add(); with no tallies it
  // stays kClean.
  auto worst = worst_failed_;
  if (any_lint_) worst = std::max(worst, outcome::ExitStatus::kLintViolation);
  if (format_findings_count && any_format_counted_)
    worst = std::max(worst, outcome::ExitStatus::kFormatWouldChange);
  return worst;
}

std::string RunTally::cache_line_text(bool cache_on) const {
  if (!cache_on) return "cache: bypassed\n";
  // The file count is derived, not stored: 1 hit and 2 misses print "cache: 1 hits, 2 misses, 3
  // files", the nouns staying plural.
  return fmt::format("cache: {} hits, {} misses, {} files\n", hits_, misses_, hits_ + misses_);
}

namespace {

// Walks the outcomes afresh, so each span function costs a full pass; a caller wanting several
// results can keep one RunTally.
RunTally tally_all(std::span<const outcome::FileOutcome> outcomes) {
  RunTally tally;
  for (const outcome::FileOutcome& item : outcomes) tally.add(tally_outcome(item));
  return tally;
}

}  // namespace

RunTotals collect_run_totals(std::span<const outcome::FileOutcome> outcomes) {
  return tally_all(outcomes).totals();
}

outcome::ExitStatus run_exit_status(std::span<const outcome::FileOutcome> outcomes,
                                    bool format_findings_count) {
  return tally_all(outcomes).exit_status(format_findings_count);
}

std::string summary_sentence(const SummaryLine& line) {
  struct Visitor {
    std::string operator()(const AllClean&) const { return "All clean."; }
    std::string operator()(const Findings& f) const {
      return fmt::format("{} in {}.", count_phrase(f.diagnostics, "diagnostic"),
                         count_phrase(f.files, "file"));
    }
    std::string operator()(const LintHidden& l) const {
      return fmt::format("{} not shown. Run `velin check` to see {} in full.",
                         count_phrase(l.count, "lint diagnostic"), l.count == 1 ? "it" : "them");
    }
    std::string operator()(const Reformatted& r) const {
      return fmt::format("Reformatted {}.", count_phrase(r.count, "file"));
    }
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
  return tally_all(outcomes).cache_line_text(cache_on);
}

std::string summary_line_text(const SummaryLine& line, bool quiet, bool colour) {
  std::string sentence = summary_sentence(line);
  // Tested first, so quiet wins over colour.
  if (quiet) return sentence + "\n";
  static constexpr std::string_view kAnchors[] = {"\U0001FABB",       "\U0001F516", "\U0001F516",
                                                  "\U0001F5DE\uFE0F", "\U0001F41E", "\U0001F41E",
                                                  "\U0001F5DE\uFE0F"};
  // index() is the alternative's position in SummaryLine, so kAnchors must follow that order:
  // WouldChange is alternative 4 and takes the fifth anchor, U+1F41E.
  std::string_view anchor = kAnchors[line.index()];
  std::string out;
  if (!colour) {
    out = fmt::format("{} {}\n", anchor, sentence);
    return out;
  }
  // Anchor and sentence are escaped separately, which leaves the space between them and the line
  // feed uncoloured.
  color_escape(out, anchor, PaletteColour::kViolet);
  out += ' ';
  color_escape(out, sentence,
               std::holds_alternative<AllClean>(line) ? PaletteColour::kGreen : PaletteColour::kSalmon);
  out += '\n';
  return out;
}

}  // namespace velin::report

// Filling report paragraphs to 88 columns with the optimal-fit line breaker: the breaks that
// minimise the summed cost of all lines (the square of each gap but the last line's), so a
// paragraph reads evenly rather than greedily. At width 10:
//
//   first fit:   "a bbb c" / "ddddd" / "eeeee"
//   optimal fit: "a bbb" / "c ddddd" / "eeeee"
//
// Words are separated by ASCII spaces, may break after a hyphen between letters or digits
// ("well-known" -> "well-" / "known"), and a word wider than a line is cut into pieces that fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/emitter.h"

namespace velin::report {

/// The costs the line breaker weighs, in cost units per line or per column.
struct FillPenalties {
  double line = 1000;               // every line
  double overflow = 2500;           // per column past the width
  double short_last_line_fraction = 4;
  double short_last_line = 25;      // a one-word last line shorter than width / fraction
  double hyphen = 25;               // a line ending in a hyphen the breaker had to add

  bool operator==(const FillPenalties&) const = default;
};

inline constexpr size_t kReportWidth = 88;

/// `text` filled to `width` display columns, its lines (split at line feeds) each filled on its
/// own and joined with line feeds. A line shorter than `width` bytes is kept as it is, without
/// its trailing spaces.
std::string fill_text(std::string_view text, size_t width = kReportWidth,
                      const FillPenalties& penalties = {});

/// Writes `text` filled to 88 columns, a line break and an empty line, then four spaces, `tail`
/// (never wrapped: a command or a link), a line break and an empty line. Write errors are ignored.
void wrap_report_text(const ReportSink& sink, std::string_view text, std::string_view tail);

}  // namespace velin::report

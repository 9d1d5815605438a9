#include "report/wrap.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "source/display_width.h"

namespace velin::report {
namespace {

// A piece of a line the breaker may end a line after: a word or part of one, its trailing
// spaces, and the text a line ending here gains (a hyphen added where a word was cut there).
struct Fragment {
  size_t start = 0;       // byte offset in the line
  size_t length = 0;      // bytes of the word part, spaces excluded
  size_t width = 0;       // display columns of the word part
  size_t whitespace = 0;  // trailing spaces (bytes, one column each)
  std::string_view penalty;
};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Words separated by runs of ASCII spaces; leading spaces form a word of no text.
std::vector<Fragment> find_words(std::string_view line) {
  std::vector<Fragment> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    size_t next = line.find_first_not_of(' ', end);
    if (next == std::string_view::npos) next = line.size();
    words.push_back(Fragment{.start = at,
                             .length = end - at,
                             .width = source::display_width(line.substr(at, end - at)),
                             .whitespace = next - end});
    at = next;
  }
  return words;
}

// Each word split after every hyphen that stands between two letters or digits ("--flag" and
// "a--b" stay whole). The text already ends in the hyphen, so the split adds none.
std::vector<Fragment> split_at_hyphens(std::string_view line, const std::vector<Fragment>& words) {
  std::vector<Fragment> pieces;
  for (const Fragment& word : words) {
    size_t piece_start = word.start;
    size_t end = word.start + word.length;
    for (size_t at = word.start + 1; at + 1 < end; ++at) {
      if (line[at] != '-' || !is_ascii_alnum(line[at - 1]) || !is_ascii_alnum(line[at + 1])) continue;
      std::string_view text = line.substr(piece_start, at + 1 - piece_start);
      pieces.push_back(
          Fragment{.start = piece_start, .length = text.size(), .width = source::display_width(text)});
      piece_start = at + 1;
    }
    std::string_view rest = line.substr(piece_start, end - piece_start);
    pieces.push_back(Fragment{.start = piece_start,
                              .length = rest.size(),
                              .width = source::display_width(rest),
                              .whitespace = word.whitespace,
                              .penalty = word.penalty});
  }
  return pieces;
}

// Pieces wider than `width` cut into runs of characters that fit; the last run keeps the spaces.
std::vector<Fragment> break_long_words(std::string_view line, const std::vector<Fragment>& pieces,
                                       size_t width) {
  std::vector<Fragment> fitted;
  for (const Fragment& piece : pieces) {
    if (piece.width <= width) {
      fitted.push_back(piece);
      continue;
    }
    size_t run_start = piece.start;
    size_t run_width = 0;
    size_t end = piece.start + piece.length;
    for (size_t at = piece.start; at < end;) {
      size_t length = std::min(char_length(static_cast<unsigned char>(line[at])), end - at);
      size_t char_width = source::display_width(line.substr(at, length));
      if (run_width > 0 && run_width + char_width > width) {
        fitted.push_back(Fragment{.start = run_start, .length = at - run_start, .width = run_width});
        run_start = at;
        run_width = 0;
      }
      run_width += char_width;
      at += length;
    }
    fitted.push_back(Fragment{.start = run_start, .length = end - run_start, .width = run_width,
                              .whitespace = piece.whitespace, .penalty = piece.penalty});
  }
  return fitted;
}

// The line starts of the cheapest breaking: `breaks[j]` is where the line ending before fragment
// j starts in the best breaking of fragments [0, j).
std::vector<size_t> optimal_breaks(const std::vector<Fragment>& fragments, size_t width,
                                   const FillPenalties& penalties) {
  size_t n = fragments.size();
  std::vector<double> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    prefix[i + 1] = prefix[i] + static_cast<double>(fragments[i].width + fragments[i].whitespace);
  }
  double target = std::max(static_cast<double>(width), 1.0);
  std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
  std::vector<size_t> breaks(n + 1, 0);
  best[0] = 0;
  for (size_t j = 1; j <= n; ++j) {
    const Fragment& last = fragments[j - 1];
    double penalty_width = static_cast<double>(source::display_width(last.penalty));
    for (size_t i = 0; i < j; ++i) {
      double line_width = prefix[j] - prefix[i] - static_cast<double>(last.whitespace) + penalty_width;
      double cost = best[i] + penalties.line;
      if (line_width > target) {
        cost += (line_width - target) * penalties.overflow;
      } else if (j < n) {
        double gap = target - line_width;
        cost += gap * gap;
      } else if (i + 1 == j && line_width < target / penalties.short_last_line_fraction) {
        cost += penalties.short_last_line;
      }
      if (penalty_width > 0) cost += penalties.hyphen;
      if (cost < best[j]) {
        best[j] = cost;
        breaks[j] = i;
      }
    }
  }
  return breaks;
}

void fill_line(std::string& out, std::string_view line, size_t width, const FillPenalties& penalties) {
  if (line.size() < width) {
    out += line.substr(0, line.find_last_not_of(' ') + 1);
    return;
  }
  std::vector<Fragment> fragments = break_long_words(line, split_at_hyphens(line, find_words(line)), width);
  std::vector<size_t> breaks = optimal_breaks(fragments, width, penalties);
  std::vector<std::pair<size_t, size_t>> lines;  // [first, end) fragment spans, last line first
  for (size_t end = fragments.size(); end > 0; end = breaks[end]) lines.emplace_back(breaks[end], end);
  if (lines.empty()) lines.emplace_back(0, 0);
  for (auto span = lines.rbegin(); span != lines.rend(); ++span) {
    if (span != lines.rbegin()) out += '\n';
    if (span->first == span->second) continue;
    const Fragment& first = fragments[span->first];
    const Fragment& last = fragments[span->second - 1];
    out += line.substr(first.start, last.start + last.length - first.start);
    out += last.penalty;
  }
}

}  // namespace

std::string fill_text(std::string_view text, size_t width, const FillPenalties& penalties) {
  std::string out;
  size_t at = 0;
  while (true) {
    size_t end = text.find('\n', at);
    fill_line(out, text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at), width,
              penalties);
    if (end == std::string_view::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

void wrap_report_text(const ReportSink& sink, std::string_view text, std::string_view tail) {
  std::string out = fill_text(text);
  out += "\n\n    ";
  out += tail;
  out += "\n\n";
  (void)sink(out);
}

}  // namespace velin::report

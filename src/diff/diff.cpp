#include "diff/diff.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "support/check.h"
#include "support/truecolor.h"

namespace velin::diff {
namespace {

constexpr size_t kContext = 3;
// Lines occurring more often than this in the old region are not tried as anchors while a
// rarer common line exists; it bounds the work per region on repetitive texts.
constexpr uint32_t kMaxChain = 64;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

struct Region {
  uint32_t a0, a1, b0, b1;
};

/// The histogram diff over interned lines. Each region is trimmed of its common prefix and
/// suffix, then split around the longest common run that contains the rarest line (fewest
/// occurrences in the old region); the two sides are diffed the same way. A region with no
/// common line is a change as a whole.
class Histogram {
 public:
  Histogram(std::vector<uint32_t> a, std::vector<uint32_t> b, uint32_t id_count, LineDiff& out)
      : a_(std::move(a)), b_(std::move(b)), count_(id_count, 0), head_(id_count, kNone),
        next_(a_.size(), kNone), out_(out) {}

  void run() {
    std::vector<Region> stack{{0, static_cast<uint32_t>(a_.size()), 0, static_cast<uint32_t>(b_.size())}};
    while (!stack.empty()) {
      Region r = stack.back();
      stack.pop_back();
      while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a0] == b_[r.b0]) ++r.a0, ++r.b0;
      while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a1 - 1] == b_[r.b1 - 1]) --r.a1, --r.b1;
      if (r.a0 == r.a1 || r.b0 == r.b1) {
        mark(r);
        continue;
      }
      Region anchor{};
      if (!find_anchor(r, anchor)) {
        mark(r);
        continue;
      }
      stack.push_back({anchor.a1, r.a1, anchor.b1, r.b1});
      stack.push_back({r.a0, anchor.a0, r.b0, anchor.b0});
    }
  }

 private:
  void mark(const Region& r) {
    for (uint32_t i = r.a0; i < r.a1; ++i) out_.removed[i] = 1;
    for (uint32_t j = r.b0; j < r.b1; ++j) out_.added[j] = 1;
  }

  bool find_anchor(const Region& r, Region& best) {
    for (uint32_t i = r.a1; i-- > r.a0;) {
      const uint32_t id = a_[i];
      next_[i] = head_[id];
      head_[id] = i;
      ++count_[id];
    }
    bool found = scan(r, kMaxChain, best);
    if (!found) found = scan(r, kNone, best);
    for (uint32_t i = r.a0; i < r.a1; ++i) {
      count_[a_[i]] = 0;
      head_[a_[i]] = kNone;
    }
    return found;
  }

  // Tries every line of the new region that occurs at most `limit` times in the old region
  // (walking at most kMaxChain of its occurrences) as the seed of a common run.
  bool scan(const Region& r, uint32_t limit, Region& best) {
    bool found = false;
    uint32_t best_count = limit;
    uint32_t best_len = 0;
    for (uint32_t bi = r.b0; bi < r.b1;) {
      const uint32_t id = b_[bi];
      const uint32_t c = count_[id];
      if (c == 0 || c > best_count) {
        ++bi;
        continue;
      }
      uint32_t next_bi = bi + 1;
      uint32_t walked = 0;
      for (uint32_t ai = head_[id]; ai != kNone && walked < kMaxChain; ai = next_[ai], ++walked) {
        uint32_t rc = c;
        uint32_t as = ai, bs = bi;
        while (as > r.a0 && bs > r.b0 && a_[as - 1] == b_[bs - 1]) {
          --as, --bs;
          rc = std::min(rc, count_[a_[as]]);
        }
        uint32_t ae = ai + 1, be = bi + 1;
        while (ae < r.a1 && be < r.b1 && a_[ae] == b_[be]) {
          rc = std::min(rc, count_[a_[ae]]);
          ++ae, ++be;
        }
        const uint32_t len = ae - as;
        if (!found || rc < best_count || (rc == best_count && len > best_len)) {
          found = true;
          best = {as, ae, bs, be};
          best_count = rc;
          best_len = len;
        }
        next_bi = std::max(next_bi, be);
      }
      bi = next_bi;
    }
    return found;
  }

  std::vector<uint32_t> a_, b_;
  std::vector<uint32_t> count_;  // occurrences in the current old region, by line id
  std::vector<uint32_t> head_;   // first occurrence in the current old region, by line id
  std::vector<uint32_t> next_;   // the next occurrence of the same line, by old line index
  LineDiff& out_;
};

enum class OpKind : uint8_t { kEqual, kDelete, kInsert };
struct Op {
  OpKind kind;
  uint32_t a;  // old line index (before the op, for inserts)
  uint32_t b;  // new line index (before the op, for deletes)
};

std::string range_text(uint32_t begin, uint32_t len) {
  if (len == 1) return fmt::format("{}", begin + 1);
  if (len == 0) return fmt::format("{},0", begin);
  return fmt::format("{},{}", begin + 1, len);
}

void write_line(std::string& out, char prefix, std::string_view line) {
  out.push_back(prefix);
  out.append(line);
  if (line.empty() || (line.back() != '\n' && line.back() != '\r')) {
    out.append("\n\\ No newline at end of file\n");
  }
}

/// The escape of the title colour (RGB 138, 128, 203; basic colour 5), chosen per call by
/// COLORTERM as the program's colour helper does.
std::string_view title_colour_escape() {
  return terminal_takes_truecolor() ? "\x1b[38;2;138;128;203m" : "\x1b[35m";
}

void render_diff(std::string& out, std::string_view name, std::string_view old_text,
                 std::string_view new_text, DiffStyle style) {
  if (style == DiffStyle::kTitled) {
    fmt::format_to(std::back_inserter(out), "\U0001F9F5 {}\n", name);
  } else if (style == DiffStyle::kTitledColoured) {
    fmt::format_to(std::back_inserter(out), "{}\U0001F9F5 {}\x1b[0m\n", title_colour_escape(), name);
  }
  if (old_text == new_text) return;

  const auto old_lines = split_lines(old_text);
  const auto new_lines = split_lines(new_text);
  const LineDiff diff = diff_lines(old_lines, new_lines);

  std::vector<Op> ops;
  ops.reserve(old_lines.size() + new_lines.size());
  uint32_t i = 0, j = 0;
  const auto na = static_cast<uint32_t>(old_lines.size());
  const auto nb = static_cast<uint32_t>(new_lines.size());
  while (i < na || j < nb) {
    if (i < na && diff.removed[i]) {
      ops.push_back({OpKind::kDelete, i++, j});
    } else if (j < nb && diff.added[j]) {
      ops.push_back({OpKind::kInsert, i, j++});
    } else {
      VELIN_CHECK(i < na && j < nb, "invariant: matched lines pair up");
      ops.push_back({OpKind::kEqual, i++, j++});
    }
  }

  bool headed = false;
  size_t k = 0;
  while (k < ops.size()) {
    while (k < ops.size() && ops[k].kind == OpKind::kEqual) ++k;
    if (k == ops.size()) break;
    // A hunk: from 3 lines before this change to 3 lines after the last change that is
    // separated from its predecessor by at most 6 unchanged lines.
    const size_t start = k >= kContext ? k - kContext : 0;
    size_t last_change = k;
    size_t scan = k;
    while (scan < ops.size()) {
      if (ops[scan].kind != OpKind::kEqual) {
        last_change = scan;
        ++scan;
        continue;
      }
      size_t run_end = scan;
      while (run_end < ops.size() && ops[run_end].kind == OpKind::kEqual) ++run_end;
      if (run_end == ops.size() || run_end - scan > 2 * kContext) break;
      scan = run_end;
    }
    const size_t end = std::min(ops.size(), last_change + 1 + kContext);

    if (!headed && (style == DiffStyle::kPasses || style == DiffStyle::kBare)) {
      if (style == DiffStyle::kPasses) {
        fmt::format_to(std::back_inserter(out), "--- {} (first pass)\n+++ {} (second pass)\n", name, name);
      } else {
        fmt::format_to(std::back_inserter(out), "--- {}\n+++ {}\n", name, name);
      }
    }
    headed = true;
    uint32_t old_len = 0, new_len = 0;
    for (size_t q = start; q < end; ++q) {
      if (ops[q].kind != OpKind::kInsert) ++old_len;
      if (ops[q].kind != OpKind::kDelete) ++new_len;
    }
    fmt::format_to(std::back_inserter(out), "@@ -{} +{} @@\n", range_text(ops[start].a, old_len),
                   range_text(ops[start].b, new_len));
    for (size_t q = start; q < end; ++q) {
      switch (ops[q].kind) {
        case OpKind::kEqual:
          write_line(out, ' ', old_lines[ops[q].a]);
          break;
        case OpKind::kDelete:
          write_line(out, '-', old_lines[ops[q].a]);
          break;
        case OpKind::kInsert:
          write_line(out, '+', new_lines[ops[q].b]);
          break;
      }
    }
    k = end;
  }
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* start = begin;
  while (start < end) {
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
    const char* stop = lf == nullptr ? end : lf;
    // A CR before the next LF ends the line there, alone or as the first half of CRLF.
    const auto* cr = static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(stop - start)));
    const char* line_end = nullptr;
    if (cr != nullptr) {
      line_end = cr + 1 < end && cr[1] == '\n' ? cr + 2 : cr + 1;
    } else {
      line_end = lf == nullptr ? end : lf + 1;
    }
    lines.emplace_back(start, static_cast<size_t>(line_end - start));
    start = line_end;
  }
  return lines;
}

LineDiff diff_lines(std::span<const std::string_view> old_lines,
                    std::span<const std::string_view> new_lines) {
  LineDiff out{.removed = std::vector<uint8_t>(old_lines.size(), 0),
               .added = std::vector<uint8_t>(new_lines.size(), 0)};
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(old_lines.size() + new_lines.size());
  auto intern = [&](std::span<const std::string_view> lines) {
    std::vector<uint32_t> out_ids;
    out_ids.reserve(lines.size());
    for (const auto line : lines) {
      out_ids.push_back(ids.try_emplace(line, static_cast<uint32_t>(ids.size())).first->second);
    }
    return out_ids;
  };
  auto a = intern(old_lines);
  auto b = intern(new_lines);
  Histogram histogram(std::move(a), std::move(b), static_cast<uint32_t>(ids.size()), out);
  histogram.run();
  return out;
}

void write_file_diff(std::string& out, std::string_view name, std::string_view old_text,
                     std::string_view new_text, DiffStyle style) {
  render_diff(out, name, old_text, new_text, style);
}

Result<void> write_stdin_diff(const DiffSink& sink, std::string_view name, std::string_view old_text,
                              std::string_view new_text, DiffStyle style) {
  std::string text;
  render_diff(text, name, old_text, new_text, style);
  if (text.empty()) return {};
  return sink(text).context("writing diff");
}

}  // namespace velin::diff

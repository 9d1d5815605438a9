#include "diff/diff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "support/check.h"
#include "support/text_hash.h"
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
  // `a` and `b` are the interned lines of each side from line `offset` on, which is where
  // `out` marks them.
  Histogram(std::vector<uint32_t> a, std::vector<uint32_t> b, uint32_t id_count, uint32_t offset,
            LineDiff& out)
      : a_(std::move(a)),
        b_(std::move(b)),
        seen_(id_count, Seen{kNone, 0}),
        next_(a_.size(), kNone),
        offset_(offset),
        out_(out) {}

  void run() {
    std::vector<Region> stack{{0, static_cast<uint32_t>(a_.size()), 0, static_cast<uint32_t>(b_.size())}};
    while (!stack.empty()) {
      Region r = stack.back();
      stack.pop_back();
      while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a0] == b_[r.b0]) ++r.a0, ++r.b0;
      while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a1 - 1] == b_[r.b1 - 1]) --r.a1, --r.b1;
      // A region of one line on each side holds two different lines once trimmed: nothing to
      // anchor on.
      if (r.a0 == r.a1 || r.b0 == r.b1 || (r.a1 - r.a0 == 1 && r.b1 - r.b0 == 1)) {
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
    for (uint32_t i = r.a0; i < r.a1; ++i)
      out_.removed[offset_ + i] = 1;
    for (uint32_t j = r.b0; j < r.b1; ++j)
      out_.added[offset_ + j] = 1;
  }

  bool find_anchor(const Region& r, Region& best) {
    const uint32_t* const a = a_.data();
    uint32_t* const next = next_.data();
    Seen* const seen = seen_.data();
    for (uint32_t i = r.a1; i-- > r.a0;) {
      Seen& line = seen[a[i]];
      next[i] = line.head;
      line.head = i;
      ++line.count;
    }
    bool found = scan(r, kMaxChain, best);
    if (!found) found = scan(r, kNone, best);
    for (uint32_t i = r.a0; i < r.a1; ++i)
      seen[a[i]] = Seen{kNone, 0};
    return found;
  }

  // Tries every line of the new region that occurs at most `limit` times in the old region
  // (walking at most kMaxChain of its occurrences) as the seed of a common run.
  bool scan(const Region& region, uint32_t limit, Region& best_run) {
    // Locals throughout, so that nothing written in the loops makes the compiler read the
    // region or the lines' tables again.
    const Region r = region;
    const uint32_t* const a = a_.data();
    const uint32_t* const b = b_.data();
    const uint32_t* const next = next_.data();
    const Seen* const seen = seen_.data();
    bool found = false;
    Region best{};
    uint32_t best_count = limit;
    uint32_t best_len = 0;
    for (uint32_t bi = r.b0; bi < r.b1;) {
      const Seen line = seen[b[bi]];
      const uint32_t c = line.count;
      if (c == 0 || c > best_count) {
        ++bi;
        continue;
      }
      uint32_t next_bi = bi + 1;
      uint32_t walked = 0;
      for (uint32_t ai = line.head; ai != kNone && walked < kMaxChain; ai = next[ai], ++walked) {
        uint32_t rc = c;
        uint32_t as = ai, bs = bi;
        while (as > r.a0 && bs > r.b0 && a[as - 1] == b[bs - 1]) {
          --as, --bs;
          rc = std::min(rc, seen[a[as]].count);
        }
        uint32_t ae = ai + 1, be = bi + 1;
        while (ae < r.a1 && be < r.b1 && a[ae] == b[be]) {
          rc = std::min(rc, seen[a[ae]].count);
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
    if (found) best_run = best;
    return found;
  }

  std::vector<uint32_t> a_, b_;
  // Where a line occurs in the current old region: its first occurrence and how many there
  // are, side by side, as building the chains and scanning for seeds read both.
  struct Seen {
    uint32_t head;
    uint32_t count;
  };
  std::vector<Seen> seen_;       // by line id
  std::vector<uint32_t> next_;   // the next occurrence of the same line, by old line index
  uint32_t offset_;
  LineDiff& out_;
};

/// Numbers distinct lines in the order they are first met: equal lines get the same id. An
/// open-addressed table of (hash tag, id) pairs; the bytes of two lines are compared only when
/// their hashes agree.
class LineIds {
 public:
  explicit LineIds(size_t line_count) {
    size_t capacity = 16;
    while (capacity < 2 * line_count)
      capacity *= 2;
    slots_.assign(capacity, Slot{0, kNone});
    lines_.reserve(line_count);
  }

  uint32_t intern(std::string_view line) {
    const uint64_t h = text_hash(line);
    const auto tag = static_cast<uint32_t>(h >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kNone) {
        slot = {tag, static_cast<uint32_t>(lines_.size())};
        lines_.push_back(line);
        return slot.id;
      }
      if (slot.tag == tag && lines_[slot.id] == line) return slot.id;
    }
  }

  uint32_t size() const { return static_cast<uint32_t>(lines_.size()); }

 private:
  struct Slot {
    uint32_t tag;
    uint32_t id;
  };
  std::vector<Slot> slots_;
  std::vector<std::string_view> lines_;  // the first line of each id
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

// What follows a line of the diff whose text has no line ending.
constexpr std::string_view kNoNewline = "\n\\ No newline at end of file\n";

bool lacks_ending(std::string_view line) {
  return line.empty() || (line.back() != '\n' && line.back() != '\r');
}

// The length of the diff line `write_line` writes for `line`.
size_t line_size(std::string_view line) {
  return 1 + line.size() + (lacks_ending(line) ? kNoNewline.size() : 0);
}

// Writes `prefix` and `line` at `at`, which has room for them; returns the end of what it wrote.
char* write_line(char* at, char prefix, std::string_view line) {
  *at++ = prefix;
  std::memcpy(at, line.data(), line.size());
  at += line.size();
  if (lacks_ending(line)) {
    std::memcpy(at, kNoNewline.data(), kNoNewline.size());
    at += kNoNewline.size();
  }
  return at;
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
    size_t hunk_size = 0;
    for (size_t q = start; q < end; ++q) {
      if (ops[q].kind != OpKind::kInsert) ++old_len;
      if (ops[q].kind != OpKind::kDelete) ++new_len;
      hunk_size += line_size(ops[q].kind == OpKind::kInsert ? new_lines[ops[q].b] : old_lines[ops[q].a]);
    }
    fmt::format_to(std::back_inserter(out), "@@ -{} +{} @@\n", range_text(ops[start].a, old_len),
                   range_text(ops[start].b, new_len));
    // The hunk's lines are sized first and copied into place: one growth of `out` per hunk.
    const size_t hunk_start = out.size();
    out.resize(hunk_start + hunk_size);
    char* at = out.data() + hunk_start;
    for (size_t q = start; q < end; ++q) {
      switch (ops[q].kind) {
        case OpKind::kEqual: at = write_line(at, ' ', old_lines[ops[q].a]); break;
        case OpKind::kDelete: at = write_line(at, '-', old_lines[ops[q].a]); break;
        case OpKind::kInsert: at = write_line(at, '+', new_lines[ops[q].b]); break;
      }
    }
    VELIN_CHECK(at == out.data() + out.size(), "invariant: the hunk fills the room sized for it");
    k = end;
  }
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  // Python lines average some 33 bytes: room for a line in every 32 bytes of text serves most
  // texts in one allocation.
  lines.reserve(text.size() / 32 + 1);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* start = begin;
  if (std::memchr(begin, '\r', text.size()) == nullptr) {
    // Without a CR every line ends at its LF.
    while (start < end) {
      const auto* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
      const char* line_end = lf == nullptr ? end : lf + 1;
      lines.emplace_back(start, static_cast<size_t>(line_end - start));
      start = line_end;
    }
    return lines;
  }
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
  // The common prefix and suffix match as they are: the histogram diff trims them from its
  // first region before anything else, and what it does within a region depends only on the
  // lines inside it. So they are neither interned nor diffed.
  const size_t shorter = std::min(old_lines.size(), new_lines.size());
  size_t prefix = 0;
  while (prefix < shorter && old_lines[prefix] == new_lines[prefix])
    ++prefix;
  size_t suffix = 0;
  while (suffix < shorter - prefix &&
         old_lines[old_lines.size() - 1 - suffix] == new_lines[new_lines.size() - 1 - suffix]) {
    ++suffix;
  }
  const auto old_middle = old_lines.subspan(prefix, old_lines.size() - prefix - suffix);
  const auto new_middle = new_lines.subspan(prefix, new_lines.size() - prefix - suffix);
  if (old_middle.empty() || new_middle.empty()) {
    std::fill_n(out.removed.begin() + static_cast<std::ptrdiff_t>(prefix), old_middle.size(), 1);
    std::fill_n(out.added.begin() + static_cast<std::ptrdiff_t>(prefix), new_middle.size(), 1);
    return out;
  }
  LineIds ids(old_middle.size() + new_middle.size());
  auto intern = [&](std::span<const std::string_view> lines) {
    std::vector<uint32_t> out_ids;
    out_ids.reserve(lines.size());
    for (const auto line : lines)
      out_ids.push_back(ids.intern(line));
    return out_ids;
  };
  auto a = intern(old_middle);
  auto b = intern(new_middle);
  Histogram histogram(std::move(a), std::move(b), ids.size(), static_cast<uint32_t>(prefix), out);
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

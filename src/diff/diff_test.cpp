/*
 * Tests the unified diff writer and the line diff beneath it in three ways: against outputs
 * written by hand, against a simple second implementation in `plain`, and by applying a diff to
 * the old text to see whether the new one comes out. The random tests use fixed seeds, so a
 * failing iteration can be run again with the same standard library. `apply_diff` reports through
 * gtest expectations as well as its return value, so a caller must look at both.
 */
#include "diff/diff.h"

#include <cstring>
#include <limits>
#include <random>
#include <stdlib.h>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velin::diff {
namespace {

// Fixes the name and the style, so expected outputs can be written out in full with `x.py` in both
// header lines.
std::string bare(std::string_view old_text, std::string_view new_text) {
  std::string out;
  write_file_diff(out, "x.py", old_text, new_text, DiffStyle::kBare);
  return out;
}

struct Case {
  const char* name;
  const char* old_text;
  const char* new_text;
  const char* expected;  // style Bare, name x.py
};

TEST(UnifiedDiff, Hunks) {
  const Case cases[] = {
      {"equal_texts_give_nothing", "a\nb\n", "a\nb\n", ""},
      {"both_empty", "", "", ""},
      {"one_line_changed",
       "a\n", "b\n",
       "--- x.py\n+++ x.py\n@@ -1 +1 @@\n-a\n+b\n"},
      {"insertion_in_middle",
       "1\n2\n3\n4\n5\n6\n", "1\n2\n3\nnew\n4\n5\n6\n",
       "--- x.py\n+++ x.py\n@@ -1,6 +1,7 @@\n 1\n 2\n 3\n+new\n 4\n 5\n 6\n"},
      {"deletion_at_start",
       "gone\n1\n2\n3\n4\n5\n", "1\n2\n3\n4\n5\n",
       "--- x.py\n+++ x.py\n@@ -1,4 +1,3 @@\n-gone\n 1\n 2\n 3\n"},
      {"change_at_end",
       "1\n2\n3\n4\n5\nold\n", "1\n2\n3\n4\n5\nnew\n",
       "--- x.py\n+++ x.py\n@@ -3,4 +3,4 @@\n 3\n 4\n 5\n-old\n+new\n"},
      {"insertion_into_empty",
       "", "a\nb\n",
       "--- x.py\n+++ x.py\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"everything_deleted",
       "a\n", "",
       "--- x.py\n+++ x.py\n@@ -1 +0,0 @@\n-a\n"},
      {"append_after_last_line",
       "1\n2\n3\n4\n", "1\n2\n3\n4\n5\n",
       "--- x.py\n+++ x.py\n@@ -2,3 +2,4 @@\n 2\n 3\n 4\n+5\n"},
      {"final_newline_added",
       "a\nb", "a\nb\n",
       "--- x.py\n+++ x.py\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"final_newline_removed",
       "a\nb\n", "a\nc",
       "--- x.py\n+++ x.py\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n"},
      {"context_line_without_newline",
       "a\nb", "z\nb",
       "--- x.py\n+++ x.py\n@@ -1,2 +1,2 @@\n-a\n+z\n b\n\\ No newline at end of file\n"},
      {"crlf_lines_keep_their_endings",
       "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n",
       "--- x.py\n+++ x.py\n@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n"},
      {"crlf_to_lf_changes_every_line",
       "a\r\nb\r\n", "a\nb\n",
       "--- x.py\n+++ x.py\n@@ -1,2 +1,2 @@\n-a\r\n-b\r\n+a\n+b\n"},
      {"lone_cr_is_a_line_ending",
       "a\rb\r", "a\rc\r",
       "--- x.py\n+++ x.py\n@@ -1,2 +1,2 @@\n a\r-b\r+c\r"},
      {"six_unchanged_lines_share_a_hunk",
       "x\n1\n2\n3\n4\n5\n6\ny\n", "X\n1\n2\n3\n4\n5\n6\nY\n",
       "--- x.py\n+++ x.py\n@@ -1,8 +1,8 @@\n-x\n+X\n 1\n 2\n 3\n 4\n 5\n 6\n-y\n+Y\n"},
      {"seven_unchanged_lines_split_hunks",
       "x\n1\n2\n3\n4\n5\n6\n7\ny\n", "X\n1\n2\n3\n4\n5\n6\n7\nY\n",
       "--- x.py\n+++ x.py\n@@ -1,4 +1,4 @@\n-x\n+X\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-y\n+Y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bare(c.old_text, c.new_text), c.expected);
  }
}

// Equal texts tell the styles apart: the titled style still writes its title, the passes style
// writes nothing.
TEST(UnifiedDiff, Styles) {
  std::string out;
  write_file_diff(out, "a.py", "x\n", "x\n", DiffStyle::kTitled);
  EXPECT_EQ(out, "\U0001F9F5 a.py\n");
  out.clear();
  write_file_diff(out, "a.py", "x\n", "x\n", DiffStyle::kPasses);
  EXPECT_EQ(out, "");
  // `out` needs no clearing here, since the expectation above leaves it empty.
  write_file_diff(out, "a.py", "x\n", "y\n", DiffStyle::kTitled);
  EXPECT_EQ(out, "\U0001F9F5 a.py\n@@ -1 +1 @@\n-x\n+y\n");
  out.clear();
  write_file_diff(out, "a.py", "x\n", "y\n", DiffStyle::kPasses);
  EXPECT_EQ(out, "--- a.py (first pass)\n+++ a.py (second pass)\n@@ -1 +1 @@\n-x\n+y\n");
}

// The title's colour depends on `COLORTERM`, which belongs to the whole process, so the test puts
// it back at the end. The checks are `EXPECT`s, which do not return early and so cannot skip that
// step.
TEST(UnifiedDiff, ColouredTitle) {
  const char* saved = std::getenv("COLORTERM");
  // Copied before the first `setenv`, which may invalidate the pointer `getenv` returned. After
  // that `saved` only tells whether the variable was set at all.
  const std::string saved_value = saved ? saved : "";
  std::string out;
  ::setenv("COLORTERM", "truecolor", 1);
  write_file_diff(out, "a.py", "x\n", "y\n", DiffStyle::kTitledColoured);
  EXPECT_EQ(out, "\x1b[38;2;138;128;203m\U0001F9F5 a.py\x1b[0m\n@@ -1 +1 @@\n-x\n+y\n");
  out.clear();
  ::setenv("COLORTERM", " TrueColor", 1);
  // With a leading space and capitals the value does not count as `truecolor`, so the title gets
  // the basic magenta code 35 instead of the 24-bit colour.
  write_file_diff(out, "a.py", "x\n", "x\n", DiffStyle::kTitledColoured);
  EXPECT_EQ(out, "\x1b[35m\U0001F9F5 a.py\x1b[0m\n");
  if (saved) {
    ::setenv("COLORTERM", saved_value.c_str(), 1);
  } else {
    ::unsetenv("COLORTERM");
  }
}

TEST(UnifiedDiff, SinkErrorsCarryContext) {
  int calls = 0;
  const DiffSink failing = [&](std::string_view) -> Result<void> {
    ++calls;
    return Error::message("broken");
  };
  // Equal texts produce no output, so the sink is not called and its error cannot surface.
  EXPECT_TRUE(write_stdin_diff(failing, "a.py", "x\n", "x\n", DiffStyle::kBare).ok());
  EXPECT_EQ(calls, 0);
  const auto result = write_stdin_diff(failing, "a.py", "x\n", "y\n", DiffStyle::kBare);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "writing diff: broken");

  std::string written;
  // Appends whatever it is given, so the test holds however many pieces the diff arrives in.
  const DiffSink collecting = [&](std::string_view text) -> Result<void> {
    written += text;
    return {};
  };
  ASSERT_TRUE(write_stdin_diff(collecting, "a.py", "x\n", "y\n", DiffStyle::kBare).ok());
  // The names sit at offsets 4 and 13: `--- ` takes 4 bytes, `x.py` and the newline end at 9, and
  // `+++ ` takes 4 more. Both names are four bytes long, so the first replacement does not shift
  // the second.
  EXPECT_EQ(written, bare("x\n", "y\n").replace(4, 4, "a.py").replace(13, 4, "a.py"));
}

TEST(SplitLines, KeepsEndings) {
  EXPECT_EQ(split_lines("a\nb\r\nc\rd"),
            (std::vector<std::string_view>{"a\n", "b\r\n", "c\r", "d"}));
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(split_lines("\n\n"), (std::vector<std::string_view>{"\n", "\n"}));
}

// Plain versions of the line splitting and the line diff, written for clarity rather than
// speed: every line found with two searches, every line interned through a standard map, the
// whole texts diffed as one region from their first line. `split_lines` and `diff_lines` must
// give exactly what these give.
namespace plain {

// Returns views into `text`, each with its ending. Each round takes at least one byte, so the loop
// ends, and a final ending adds no empty line after it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    const size_t stop = lf == std::string_view::npos ? text.size() : lf;
    // Looks for a CR only before the next LF, so a CR in a later line is left for a later round.
    // In `a\r\nb` the LF is at 2 and the CR at 1; the byte after the CR is the LF, so the line
    // ends at 3.
    const size_t cr = text.substr(start, stop - start).find('\r');
    size_t line_end = 0;
    if (cr != std::string_view::npos) {
      const size_t at = start + cr;
      line_end = at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
    } else {
      line_end = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    lines.push_back(text.substr(start, line_end - start));
    start = line_end;
  }
  return lines;
}

// Serves twice: as the number of old occurrences tried for one new line, and as the highest
// occurrence count the first scan of a region accepts.
constexpr uint32_t kMaxChain = 64;
// Marks the end of a chain. As the limit of a scan it lets every count through.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Half-open ranges of lines still to be matched, `a` in the old text and `b` in the new.
struct Region {
  uint32_t a0, a1, b0, b1;
};

// Splits a region around its rarest common run of lines, then treats the parts on either side the
// same way. `a` and `b` hold line ids; `count` and `head` are indexed by id, `next` by old line.
// Between regions every count is 0 and every head is `kNone`, which the next region relies on. All
// the tables and both vectors in `out` must have their sizes before `run`.
struct Histogram {
  std::vector<uint32_t> a, b;
  std::vector<uint32_t> count, head, next;
  LineDiff& out;

  void mark(const Region& r) {
    for (uint32_t i = r.a0; i < r.a1; ++i)
      out.removed[i] = 1;
    for (uint32_t j = r.b0; j < r.b1; ++j)
      out.added[j] = 1;
  }

  // Finds the best common run in the region, or returns false if no new line occurs in its old
  // lines at most `limit` times. A run is as rare as its rarest line, and `best_count` falls as
  // rarer runs turn up, so more and more new lines are passed over.
  bool scan(const Region& r, uint32_t limit, Region& best) {
    bool found = false;
    uint32_t best_count = limit, best_len = 0;
    for (uint32_t bi = r.b0; bi < r.b1;) {
      const uint32_t c = count[b[bi]];
      if (c == 0 || c > best_count) {
        ++bi;
        continue;
      }
      uint32_t next_bi = bi + 1, walked = 0;
      // The chain runs from the first old occurrence to the last, so when there are more than
      // `kMaxChain` the later ones go untried.
      for (uint32_t ai = head[b[bi]]; ai != kNone && walked < kMaxChain; ai = next[ai], ++walked) {
        // The match grows both ways within the region, so it may begin before `bi`, and `rc` drops
        // to the lowest count met on the way.
        uint32_t rc = c, as = ai, bs = bi, ae = ai + 1, be = bi + 1;
        for (; as > r.a0 && bs > r.b0 && a[as - 1] == b[bs - 1]; --as, --bs)
          rc = std::min(rc, count[a[as - 1]]);
        for (; ae < r.a1 && be < r.b1 && a[ae] == b[be]; ++ae, ++be)
          rc = std::min(rc, count[a[ae]]);
        // Rarity comes before length: a run of two lines with count 1 beats a run of nine with
        // count 2. Between equal counts the longer wins, and a full tie keeps the one found first.
        if (!found || rc < best_count || (rc == best_count && ae - as > best_len)) {
          found = true;
          best = {as, ae, bs, be};
          best_count = rc;
          best_len = ae - as;
        }
        // Skips new lines already covered by a match: from `bi` 3, a match ending at 7 makes 7 the
        // next line tried.
        next_bi = std::max(next_bi, be);
      }
      bi = next_bi;
    }
    return found;
  }

  void run() {
    std::vector<Region> stack{{0, static_cast<uint32_t>(a.size()), 0, static_cast<uint32_t>(b.size())}};
    while (!stack.empty()) {
      Region r = stack.back();
      stack.pop_back();
      // The prefix goes before the suffix, which decides ties. For old `a a` and new `a`, the
      // first old line is matched and the second is marked removed.
      while (r.a0 < r.a1 && r.b0 < r.b1 && a[r.a0] == b[r.b0])
        ++r.a0, ++r.b0;
      while (r.a0 < r.a1 && r.b0 < r.b1 && a[r.a1 - 1] == b[r.b1 - 1])
        --r.a1, --r.b1;
      if (r.a0 == r.a1 || r.b0 == r.b1) {
        mark(r);
        continue;
      }
      // Goes backwards so that chains come out in ascending order. For a line at 2 and 5, 5 is
      // linked first, then 2 becomes the head with 5 as its next.
      for (uint32_t i = r.a1; i-- > r.a0;) {
        next[i] = head[a[i]];
        head[a[i]] = i;
        ++count[a[i]];
      }
      Region anchor{};
      bool found = scan(r, kMaxChain, anchor);
      // Reached when every common line occurs more than `kMaxChain` times among the region's old
      // lines. With 200 equal lines in the old text and 90 in the new, this scan still finds the
      // run of 90.
      if (!found) found = scan(r, kNone, anchor);
      // Clears only the ids this region used, and does so before either way out below. `next`
      // needs no clearing, as each region writes its entries before reading them.
      for (uint32_t i = r.a0; i < r.a1; ++i) {
        count[a[i]] = 0;
        head[a[i]] = kNone;
      }
      if (!found) {
        mark(r);
        continue;
      }
      // The anchor's own lines go into neither part, so they stay unmarked, which means matched.
      // An anchor has at least one line, so the parts keep shrinking and the loop ends.
      stack.push_back({anchor.a1, r.a1, anchor.b1, r.b1});
      stack.push_back({r.a0, anchor.a0, r.b0, anchor.b0});
    }
  }
};

LineDiff diff_lines(std::span<const std::string_view> old_lines,
                    std::span<const std::string_view> new_lines) {
  LineDiff out{.removed = std::vector<uint8_t>(old_lines.size(), 0),
               .added = std::vector<uint8_t>(new_lines.size(), 0)};
  std::unordered_map<std::string_view, uint32_t> ids;
  auto intern = [&](std::span<const std::string_view> lines) {
    std::vector<uint32_t> line_ids;
    for (const auto line : lines) {
      // The size is taken before the insertion, so a new line gets the next free id and a known
      // one keeps its own: `a b a` becomes 0 1 0.
      line_ids.push_back(ids.try_emplace(line, static_cast<uint32_t>(ids.size())).first->second);
    }
    return line_ids;
  };
  Histogram histogram{
      .a = intern(old_lines), .b = intern(new_lines), .count = {}, .head = {}, .next = {}, .out = out};
  // Must follow both `intern` calls, since only then is the number of distinct lines known.
  histogram.count.assign(ids.size(), 0);
  histogram.head.assign(ids.size(), kNone);
  histogram.next.assign(old_lines.size(), kNone);
  histogram.run();
  return out;
}

}  // namespace plain

std::string repeated(std::string_view line, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i)
    text += line;
  return text;
}

// Lines of every length up to 20 that differ from one another in a single byte, first, middle
// or last: equal lines must meet as equal and unequal ones apart however their bytes fall.
std::string near_misses(char changed) {
  std::string text;
  for (size_t length = 1; length <= 20; ++length) {
    // At length 1 all three positions are 0 and at length 2 the last two are the same, so some
    // lines come out repeated.
    for (size_t at : {size_t{0}, length / 2, length - 1}) {
      std::string line(length, 'x');
      line[at] = changed;
      text += line;
      text += '\n';
    }
  }
  return text;
}

TEST(SplitLines, AgreesWithPlainSplitting) {
  const std::string_view cases[] = {
      "",       "a",          "a\n",      "\n",           "\r",        "\r\n",       "a\r\n",
      "a\r",    "a\rb",       "a\rb\nc",  "a\n\rb",       "\r\n\r\n",  "x\r\r\n",    "a\nb\r\nc\rd",
      "\n\n\n", "no newline", "one\ntwo", "crlf\r\nthen", "last cr\r", "\r\r\n\n\r", "tab\t\n",
  };
  for (const auto text : cases) {
    // `PrintToString` escapes CR and LF, which would otherwise be invisible in a failure message.
    SCOPED_TRACE(::testing::Message() << "text: " << ::testing::PrintToString(std::string(text)));
    EXPECT_EQ(split_lines(text), plain::split_lines(text));
  }
}

// Compares the marks one by one, which asks more than a valid diff: where several matches are
// equally good, both versions must choose the same one.
TEST(DiffLines, AgreesWithPlainDiff) {
  const std::string long_same = repeated("    pass\n", 200);
  struct AgreeCase {
    const char* name;
    std::string old_text;
    std::string new_text;
  };
  const AgreeCase cases[] = {
      {"both_empty", "", ""},
      {"old_empty", "", "a\nb\n"},
      {"new_empty", "a\nb\n", ""},
      {"identical", "a\nb\nc\n", "a\nb\nc\n"},
      {"identical_without_final_newline", "a\nb", "a\nb"},
      {"final_newline_added", "a\nb", "a\nb\n"},
      {"final_newline_removed", "a\nb\n", "a\nb"},
      {"crlf_to_lf", "a\r\nb\r\nc\r\n", "a\nb\nc\n"},
      {"one_crlf_line_changed", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n"},
      {"lone_cr_lines", "a\rb\rc\r", "a\rc\rb\r"},
      {"completely_different", "a\nb\nc\n", "x\ny\nz\nw\n"},
      {"change_at_start_only", "x\n1\n2\n3\n", "y\n1\n2\n3\n"},
      {"change_at_end_only", "1\n2\n3\nx\n", "1\n2\n3\ny\n"},
      {"common_prefix_and_suffix_overlap", "a\na\n", "a\n"},
      {"common_prefix_and_suffix_overlap_grown", "a\n", "a\na\na\n"},
      {"repeated_lines_inserted", "a\nb\n", "a\na\nb\nb\n"},
      {"repeated_blank_lines", "\n\n\nx\n\n\n", "\n\nx\n\n\n\n\n"},
      {"more_repeats_than_a_chain_walks", long_same + "x\n" + long_same,
       long_same + "y\n" + long_same + "z\n"},
      {"only_frequent_lines_in_common", "q\n" + long_same + "r\n",
       "s\n" + repeated("    pass\n", 90) + "t\n"},
      {"a_moved_block", "import os\n\ndef f():\n    pass\n\nx = 1\n",
       "x = 1\nimport os\n\ndef f():\n    pass\n\n"},
      {"swapped_halves", "1\n2\n3\n4\n5\n6\n", "4\n5\n6\n1\n2\n3\n"},
      {"near_misses", near_misses('a'), near_misses('b')},
      {"near_misses_against_themselves_reordered", near_misses('a'), near_misses('a') + near_misses('b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = split_lines(c.old_text);
    const auto b = split_lines(c.new_text);
    const LineDiff fast = diff_lines(a, b);
    const LineDiff reference = plain::diff_lines(a, b);
    EXPECT_EQ(fast.removed, reference.removed);
    EXPECT_EQ(fast.added, reference.added);
  }
}

// `x = 1` and the five-line block both contain a line that occurs once, so length decides and the
// block is kept. That leaves `x = 1` removed at the end and added at the start.
TEST(DiffLines, UniqueLinesAnchorAroundAMovedBlock) {
  const std::vector<std::string_view> a{"import os\n", "\n", "def f():\n", "    pass\n", "\n", "x = 1\n"};
  const std::vector<std::string_view> b{"x = 1\n", "import os\n", "\n", "def f():\n", "    pass\n", "\n"};
  const LineDiff d = diff_lines(a, b);
  EXPECT_EQ(d.removed, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(d.added, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
}

/// Applies the hunks of a `Bare` diff to `old_text`, checking every context and removed line
/// and the hunk grouping rules; returns the new text.
std::string apply_diff(std::string_view old_text, std::string_view diff) {
  const auto old_lines = split_lines(old_text);
  const auto lines = split_lines(diff);
  std::string out;
  size_t old_pos = 0;  // next old line not yet copied
  size_t i = 0;
  if (lines.empty()) return std::string(old_text);
  EXPECT_TRUE(lines[0].starts_with("--- ") && lines[1].starts_with("+++ "));
  i = 2;
  size_t previous_trailing = 0;
  bool first_hunk = true;
  while (i < lines.size()) {
    const std::string header(lines[i++]);
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The forms are told apart by how many numbers are read. A header that omits a count stops
    // this pattern early, so the shorter ones are tried in turn, with 1 for each omitted count.
    if (std::sscanf(header.c_str(), "@@ -%u,%u +%u,%u @@", &a, &b, &c, &d) != 4) {
      if (std::sscanf(header.c_str(), "@@ -%u +%u,%u @@", &a, &c, &d) == 3) {
        b = 1;
      } else if (std::sscanf(header.c_str(), "@@ -%u,%u +%u @@", &a, &b, &c) == 3) {
        d = 1;
      } else if (std::sscanf(header.c_str(), "@@ -%u +%u @@", &a, &c) == 2) {
        b = d = 1;
      } else {
        ADD_FAILURE() << "bad range line: " << header;
        return {};
      }
    }
    // Header line numbers start at 1, so `-3,4` begins at index 2. With a count of 0 the number
    // names the line before the hunk and is already the index, as in `-0,0`.
    const size_t start = b == 0 ? a : a - 1;
    EXPECT_LE(old_pos, start);
    const size_t gap = start - old_pos;
    for (; old_pos < start; ++old_pos) out.append(old_lines[old_pos]);
    size_t leading = 0, trailing = 0, seen_old = 0, seen_new = 0;
    bool changed = false;
    // Body lines start with a space, `-` or `+`, so text that itself begins with `@@` is not taken
    // for a header.
    while (i < lines.size() && !lines[i].starts_with("@@")) {
      std::string_view line = lines[i++];
      const char kind = line.front();
      line.remove_prefix(1);
      std::string text(line);
      // The line before this marker has no ending in its text, and the newline it shows belongs to
      // the diff, so it is taken off again.
      if (i < lines.size() && lines[i].starts_with("\\ No newline at end of file")) {
        EXPECT_EQ(text.back(), '\n');
        text.pop_back();
        ++i;
      }
      if (kind == ' ' || kind == '-') {
        EXPECT_LT(old_pos, old_lines.size());
        if (old_pos < old_lines.size()) {
          EXPECT_EQ(text, old_lines[old_pos]);
        }
        ++old_pos;
        ++seen_old;
      }
      if (kind == ' ' || kind == '+') {
        out += text;
        ++seen_new;
      }
      if (kind == ' ') {
        // Context after a change counts as trailing until another change resets it, so only the
        // lines after the last change remain in the count.
        changed ? ++trailing : ++leading;
      } else {
        changed = true;
        trailing = 0;
      }
    }
    EXPECT_EQ(seen_old, b);
    EXPECT_EQ(seen_new, d);
    EXPECT_TRUE(changed);
    EXPECT_LE(leading, 3u);
    EXPECT_LE(trailing, 3u);
    if (!first_hunk) {
      // The unchanged lines between two hunks are the context on both sides plus the gap. Seven
      // give 3 + 1 + 3; six or fewer should have shared one hunk.
      EXPECT_GT(previous_trailing + gap + leading, 6u);
    }
    previous_trailing = trailing;
    first_hunk = false;
  }
  for (; old_pos < old_lines.size(); ++old_pos) out.append(old_lines[old_pos]);
  return out;
}

// Draws from only eight lines so that repeats are common. An `x\r` followed by `\n` splits as one
// line, so a text may have fewer lines than were drawn.
std::string random_text(std::mt19937& rng, size_t max_lines) {
  static const char* const kLines[] = {"a\n", "b\n", "c\n", "d\n", "a\r\n", "\n", "x\r", "pass\n"};
  std::uniform_int_distribution<size_t> count(0, max_lines);
  std::uniform_int_distribution<size_t> pick(0, std::size(kLines) - 1);
  std::string text;
  const size_t n = count(rng);
  for (size_t i = 0; i < n; ++i) text += kLines[pick(rng)];
  // Drops a single byte: a final CRLF becomes a lone CR, and a final blank line disappears.
  if (!text.empty() && rng() % 4 == 0) text.pop_back();  // no final line ending
  return text;
}

std::string mutate(std::mt19937& rng, const std::string& text) {
  auto lines = split_lines(text);
  std::vector<std::string> out(lines.begin(), lines.end());
  const size_t edits = rng() % 5;
  for (size_t e = 0; e < edits; ++e) {
    // May be one past the last line: an insertion then appends, while an erasure or a replacement
    // does nothing.
    const size_t at = out.empty() ? 0 : rng() % (out.size() + 1);
    switch (rng() % 3) {
      case 0:
        out.insert(out.begin() + at, fmt::format("new{}\n", rng() % 3));
        break;
      case 1:
        if (at < out.size()) out.erase(out.begin() + at);
        break;
      default:
        if (at < out.size()) out[at] = "changed\n";
        break;
    }
  }
  std::string joined;
  for (const auto& line : out) joined += line;
  if (!joined.empty() && rng() % 4 == 0 && joined.back() == '\n') joined.pop_back();
  return joined;
}

TEST(UnifiedDiff, ApplyingTheHunksGivesTheNewText) {
  std::mt19937 rng(20240611);
  for (int iteration = 0; iteration < 600; ++iteration) {
    const std::string old_text = random_text(rng, 40);
    // Every third pair is unrelated; the others differ by at most four edits and perhaps a final
    // newline, so they share long runs.
    const std::string new_text = iteration % 3 == 0 ? random_text(rng, 40) : mutate(rng, old_text);
    SCOPED_TRACE(::testing::Message() << "iteration " << iteration << "\nold:\n" << old_text << "\nnew:\n"
                                      << new_text);
    const std::string diff = bare(old_text, new_text);
    EXPECT_EQ(diff.empty(), old_text == new_text);
    EXPECT_EQ(apply_diff(old_text, diff), new_text);
    // The expectations inside `apply_diff` do not stop the test, so this ends it at the first bad
    // pair.
    if (HasFailure()) break;
  }
}

// Holds for any valid diff, whichever matches it picks: without the marked lines, both sides must
// be the same sequence.
TEST(DiffLines, MatchedLinesPairUpEqual) {
  std::mt19937 rng(7);
  for (int iteration = 0; iteration < 300; ++iteration) {
    const std::string old_text = random_text(rng, 60);
    const std::string new_text = mutate(rng, old_text);
    const auto a = split_lines(old_text);
    const auto b = split_lines(new_text);
    const LineDiff d = diff_lines(a, b);
    std::vector<std::string_view> kept_a, kept_b;
    for (size_t i = 0; i < a.size(); ++i) if (!d.removed[i]) kept_a.push_back(a[i]);
    for (size_t j = 0; j < b.size(); ++j) if (!d.added[j]) kept_b.push_back(b[j]);
    ASSERT_EQ(kept_a, kept_b) << "iteration " << iteration;
  }
}

TEST(DiffLines, AgreesWithPlainDiffOnRandomTexts) {
  std::mt19937 rng(31);
  for (int iteration = 0; iteration < 600; ++iteration) {
    // Long texts of few distinct lines repeat some of them more often than a chain is walked.
    const size_t max_lines = iteration % 5 == 0 ? 400 : 60;
    const std::string old_text = random_text(rng, max_lines);
    const std::string new_text = iteration % 3 == 0 ? random_text(rng, max_lines) : mutate(rng, old_text);
    const auto a = split_lines(old_text);
    const auto b = split_lines(new_text);
    // Checks the splitting first, since both diffs below work on the same split lines and would
    // not reveal a fault in it.
    ASSERT_EQ(a, plain::split_lines(old_text)) << "iteration " << iteration;
    const LineDiff fast = diff_lines(a, b);
    const LineDiff reference = plain::diff_lines(a, b);
    ASSERT_EQ(fast.removed, reference.removed) << "iteration " << iteration;
    ASSERT_EQ(fast.added, reference.added) << "iteration " << iteration;
  }
}

}  // namespace
}  // namespace velin::diff

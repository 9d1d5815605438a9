#include "diff/diff.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace velin::diff {
namespace {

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

TEST(UnifiedDiff, Styles) {
  std::string out;
  write_file_diff(out, "a.py", "x\n", "x\n", DiffStyle::kTitled);
  EXPECT_EQ(out, "\U0001F9F5 a.py\n");
  out.clear();
  write_file_diff(out, "a.py", "x\n", "x\n", DiffStyle::kPasses);
  EXPECT_EQ(out, "");
  write_file_diff(out, "a.py", "x\n", "y\n", DiffStyle::kTitled);
  EXPECT_EQ(out, "\U0001F9F5 a.py\n@@ -1 +1 @@\n-x\n+y\n");
  out.clear();
  write_file_diff(out, "a.py", "x\n", "y\n", DiffStyle::kPasses);
  EXPECT_EQ(out, "--- a.py (first pass)\n+++ a.py (second pass)\n@@ -1 +1 @@\n-x\n+y\n");
}

TEST(UnifiedDiff, ColouredTitle) {
  const char* saved = std::getenv("COLORTERM");
  const std::string saved_value = saved ? saved : "";
  std::string out;
  ::setenv("COLORTERM", "truecolor", 1);
  write_file_diff(out, "a.py", "x\n", "y\n", DiffStyle::kTitledColoured);
  EXPECT_EQ(out, "\x1b[38;2;138;128;203m\U0001F9F5 a.py\x1b[0m\n@@ -1 +1 @@\n-x\n+y\n");
  out.clear();
  ::setenv("COLORTERM", " TrueColor", 1);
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
  EXPECT_TRUE(write_stdin_diff(failing, "a.py", "x\n", "x\n", DiffStyle::kBare).ok());
  EXPECT_EQ(calls, 0);
  const auto result = write_stdin_diff(failing, "a.py", "x\n", "y\n", DiffStyle::kBare);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "writing diff: broken");

  std::string written;
  const DiffSink collecting = [&](std::string_view text) -> Result<void> {
    written += text;
    return {};
  };
  ASSERT_TRUE(write_stdin_diff(collecting, "a.py", "x\n", "y\n", DiffStyle::kBare).ok());
  EXPECT_EQ(written, bare("x\n", "y\n").replace(4, 4, "a.py").replace(13, 4, "a.py"));
}

TEST(SplitLines, KeepsEndings) {
  EXPECT_EQ(split_lines("a\nb\r\nc\rd"),
            (std::vector<std::string_view>{"a\n", "b\r\n", "c\r", "d"}));
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(split_lines("\n\n"), (std::vector<std::string_view>{"\n", "\n"}));
}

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
    const size_t start = b == 0 ? a : a - 1;
    EXPECT_LE(old_pos, start);
    const size_t gap = start - old_pos;
    for (; old_pos < start; ++old_pos) out.append(old_lines[old_pos]);
    size_t leading = 0, trailing = 0, seen_old = 0, seen_new = 0;
    bool changed = false;
    while (i < lines.size() && !lines[i].starts_with("@@")) {
      std::string_view line = lines[i++];
      const char kind = line.front();
      line.remove_prefix(1);
      std::string text(line);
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
      EXPECT_GT(previous_trailing + gap + leading, 6u);
    }
    previous_trailing = trailing;
    first_hunk = false;
  }
  for (; old_pos < old_lines.size(); ++old_pos) out.append(old_lines[old_pos]);
  return out;
}

std::string random_text(std::mt19937& rng, size_t max_lines) {
  static const char* const kLines[] = {"a\n", "b\n", "c\n", "d\n", "a\r\n", "\n", "x\r", "pass\n"};
  std::uniform_int_distribution<size_t> count(0, max_lines);
  std::uniform_int_distribution<size_t> pick(0, std::size(kLines) - 1);
  std::string text;
  const size_t n = count(rng);
  for (size_t i = 0; i < n; ++i) text += kLines[pick(rng)];
  if (!text.empty() && rng() % 4 == 0) text.pop_back();  // no final line ending
  return text;
}

std::string mutate(std::mt19937& rng, const std::string& text) {
  auto lines = split_lines(text);
  std::vector<std::string> out(lines.begin(), lines.end());
  const size_t edits = rng() % 5;
  for (size_t e = 0; e < edits; ++e) {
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
    const std::string new_text = iteration % 3 == 0 ? random_text(rng, 40) : mutate(rng, old_text);
    SCOPED_TRACE(::testing::Message() << "iteration " << iteration << "\nold:\n" << old_text << "\nnew:\n"
                                      << new_text);
    const std::string diff = bare(old_text, new_text);
    EXPECT_EQ(diff.empty(), old_text == new_text);
    EXPECT_EQ(apply_diff(old_text, diff), new_text);
    if (HasFailure()) break;
  }
}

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

}  // namespace
}  // namespace velin::diff

// The docstring text wrapper: the word separator's glue, the two line breakers, the backslash
// tests and the paragraph flush.
#include "rule_primitives/rewrap/wrapping.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/docstring/grammar.h"
#include "rule_primitives/rewrap/paragraph.h"
#include "source/display_width.h"

namespace velin::primitives::rewrap {
namespace {

using Lines = std::vector<std::string>;

// Pins `wrap_text` to literal expected lines, so a change in glue, budget or cost shows up as a
// changed row. The rows come in contrasts: the same text under both breakers, or the same
// backslash text with and without `raw`. A rule edited for one side should leave the other side's
// row as it is.
TEST(WrapText, Table) {
  struct Case {
    const char* name;
    // Filled by position: text, width, breaker, first prefix, following prefix, then `raw`, which
    // stays false in the rows that omit it. Reordering the fields of `WrapRequest` would change
    // what these rows mean.
    WrapRequest request;
    Lines expected;
  };
  constexpr auto kFirst = LineBreaker::kFirstFit;
  constexpr auto kOptimal = LineBreaker::kOptimalFit;
  // Two rows show the costs. At width 10 first fit ends with "e" alone: 1001 + 1001 + 1000 + 25 =
  // 3027. Optimal fit moves "ddd" down: 1001 + 1025 + 1000 = 3026, cheaper by one. The bullet row
  // shows the glue: "list *" is one word of 6 columns, so "see the list *" needs 14 of 13 columns
  // and "list" moves down together with its star. In the prefix row "three four" fills its budget
  // of 12 - 2 = 10 exactly, and an exact fit still fits.
  const Case cases[] = {
      {"a word longer than the budget stands alone, overflowing",
       {"see http://example.com/a/very/long/path for more", 20, kFirst, "", ""},
       {"see", "http://example.com/a/very/long/path", "for more"}},
      {"the same with optimal fit",
       {"see http://example.com/a/very/long/path for more", 20, kOptimal, "", ""},
       {"see", "http://example.com/a/very/long/path", "for more"}},
      {"first fit leaves a short last word", {"aaaa bbbb ccccc ddd e", 10, kFirst, "", ""}, {"aaaa bbbb", "ccccc ddd", "e"}},
      {"optimal fit balances it", {"aaaa bbbb ccccc ddd e", 10, kOptimal, "", ""}, {"aaaa bbbb", "ccccc", "ddd e"}},
      {"a bullet mid-paragraph stays with the word before it",
       {"see the list * item here", 13, kFirst, "", ""},
       {"see the", "list * item", "here"}},
      {"an enumerator likewise", {"do it as in 3. step two", 11, kFirst, "", ""}, {"do it as", "in 3. step", "two"}},
      {"an enumerator the grammar leaves to text likewise",
       {"as in the 2) case", 9, kFirst, "", ""},
       {"as in", "the 2)", "case"}},
      {"never breaks before a trailing entry head",
       {"run it so Example usage:", 17, kFirst, "", ""},
       {"run it so", "Example usage:"}},
      {"never breaks before a section header", {"see more Returns: x", 9, kFirst, "", ""}, {"see", "more Returns:", "x"}},
      {"a backslash that escapes a space holds the next word (not raw)",
       {"foo\\ bar baz", 4, kFirst, "", ""},
       {"foo\\ bar", "baz"}},
      {"a raw docstring's backslash may end a line", {"foo\\ bar baz", 4, kFirst, "", "", true}, {"foo\\", "bar", "baz"}},
      {"a named escape is never cut",
       {"an \\N{LATIN SMALL LETTER A} here", 8, kFirst, "", ""},
       {"an", "\\N{LATIN SMALL LETTER A}", "here"}},
      {"a raw docstring has no named escapes",
       {"an \\N{LATIN SMALL} here", 8, kFirst, "", "", true},
       {"an", "\\N{LATIN", "SMALL}", "here"}},
      {"prefixes count against the budget",
       {"one two three four", 12, kFirst, "    ", "  "},
       {"    one two", "  three four"}},
      {"a prefix wider than the width leaves a zero budget: one word a line",
       {"one two", 3, kOptimal, "      ", "      "},
       {"      one", "      two"}},
      {"the spaces between words stay as written", {"a  b", 10, kOptimal, "", ""}, {"a  b"}},
      {"an empty text gives no lines", {"", 10, kOptimal, "", ""}, {}},
      {"wide characters count two columns", {"\u4e2d\u6587 \u4e2d\u6587 ab", 9, kFirst, "", ""}, {"\u4e2d\u6587 \u4e2d\u6587", "ab"}},
      {"costs that overflow fall back to first fit",
       {"aaaa bbbb ccccc ddd e", static_cast<size_t>(-1), kOptimal, "", ""},
       {"aaaa bbbb ccccc ddd e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrap_text(c.request), c.expected);
  }
}

// The first word of a line has nothing before it to be glued to, so "x: y" is cut after "x:" while
// "a x: y" keeps "a x:" together. Glue can chain: in "a b - c" both "b" and "-" are held, which
// makes the single word "a b -".
TEST(DocstringWords, GluesOnlyWhereALineWouldReadAsStructure) {
  struct Case {
    const char* line;
    bool raw;
    // Just the texts are compared, not the spaces after them or the widths.
    std::vector<std::string_view> words;
  };
  const Case cases[] = {
      {"a b", false, {"a", "b"}},
      {"a\tb c", false, {"a\tb", "c"}},  // tabs stay inside words
      {"x >>> y", false, {"x >>>", "y"}},
      {"x .. note:: y", false, {"x ..", "note::", "y"}},
      {"x ``` y", false, {"x ```", "y"}},
      {"x * y", false, {"x *", "y"}},
      {"a b - c", false, {"a b -", "c"}},  // neither "b - c" nor "- c" may start a line
      {"x (a) y", false, {"x (a)", "y"}},
      {"x \u2022 y", false, {"x \u2022", "y"}},
      {"x: y", false, {"x:", "y"}},
      {"a x: y", false, {"a x:", "y"}},  // a line starting "x: y" parses as an entry head
      {"ends with a:", false, {"ends", "with a:"}},
      {"ends with a: b", false, {"ends", "with a:", "b"}},
      {"a\\\\ b", false, {"a\\\\", "b"}},  // an even run of backslashes escapes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string_view> texts;
    for (const Word& w : docstring_words(c.line, c.raw)) texts.push_back(w.text);
    EXPECT_EQ(texts, c.words);
  }
}

// The words of a raw `line` as the grammar alone cuts them: a chunk glued to the one before it
// exactly when the text from it on reads as structure, starts a call, parses as an entry head or
// as a section header. `docstring_words` skips the grammar for most chunks; it must cut the same.
std::vector<std::string_view> words_by_grammar(std::string_view line) {
  std::vector<std::string_view> words;
  // An entry head with nothing after its colon counts only when the whole line ends with ":". That
  // is why "ends with a:" holds "a:" to the word before it.
  const bool ends_with_colon = !line.empty() && line.back() == ':';
  size_t at = 0;
  while (at < line.size()) {
    // `find` gives `npos` when no space is left; the `min` turns that into the end of the line, so
    // the last chunk needs no branch of its own. The next statement does the same for trailing
    // spaces.
    const size_t text_end = std::min(line.find(' ', at), line.size());
    const size_t next = std::min(line.find_first_not_of(' ', text_end), line.size());
    const std::string_view rest = line.substr(at);
    // The tests look at everything from this chunk to the end of the line, not at the chunk alone:
    // "-" counts as a bullet because of the text that follows it. The check for an empty `words`
    // comes first because the first chunk has no word to join.
    const bool held = !words.empty() &&
                      (reads_as_structure(rest) || starts_call(rest) ||
                       docstring::parse_entry_head(rest, ends_with_colon) || docstring::section_header(rest));
    if (held) {
      // Widens the last word to the end of this chunk by cutting it from `line` again, so the
      // spaces between the glued pieces stay inside it. The pointer differences are valid because
      // the views in `words` all point into `line`.
      words.back() = line.substr(static_cast<size_t>(words.back().data() - line.data()),
                                 text_end - static_cast<size_t>(words.back().data() - line.data()));
    } else {
      words.push_back(line.substr(at, text_end - at));
    }
    at = next;
  }
  return words;
}

// Runs 36 samples in three places with two gaps, 93,312 lines, each compared once as built and
// once with a colon added. A new sample grows this with the cube of the count. The lines are split
// as raw because `words_by_grammar` knows nothing of backslash escapes.
TEST(DocstringWords, CutsAsTheGrammarOverEveryTripleOfSamples) {
  // Each sample after a lower-case word, and before one: the chunks the grammar may hold at
  // their first character, their last, inside them, or through the word after them.
  const char* samples[] = {"word",  "Word",       "x:",    "x(",    "f(x)", "a.",   "a)",       "(a)",
                           "iv.",   "-",          "--",    "*",     "**kw", "x\tb", "a\u00a0b", "\u2022",
                           "Args:", "Returns",    "_name", "__",    "::",   "...",  ">>>",      "|",
                           "1.",    "2)",         "#",     "[x]",   "{x}",  "=",    "`code`",   "e.g.",
                           "x:=y",  "name(int):", "sep,",  "\u4e2d"};
  for (const char* a : samples) {
    for (const char* b : samples) {
      for (const char* c : samples) {
        for (const char* gap : {" ", "  "}) {
          // The leading "see " gives the first sample a word to be glued to; without it that
          // sample would open the line and could not be held.
          std::string line = std::string("see ") + a + gap + b + " " + c;
          SCOPED_TRACE(line);
          std::vector<std::string_view> texts;
          for (const Word& w : docstring_words(line, true))
            texts.push_back(w.text);
          EXPECT_EQ(texts, words_by_grammar(line));
          // The colon switches on the rule for entry heads with an empty description. Appending
          // may move the string's buffer, so the views in `texts` must be dropped and collected
          // anew before they are read again. The trace was taken before this, so a failure in the
          // second comparison shows the line without its colon.
          line += ":";
          texts.clear();
          for (const Word& w : docstring_words(line, true))
            texts.push_back(w.text);
          EXPECT_EQ(texts, words_by_grammar(line));
        }
      }
    }
  }
}

TEST(WrapText, PlacesWhatTheBreakersChoose) {
  // `wrap_text` keeps a text that fits its first line whole without breaking it; every width,
  // prefix and breaker must still give the lines `break_words` places.
  const char* texts[] = {"one",
                         "one two three",
                         "a  b",
                         "see the list * item here",
                         "x: y z",
                         "\u4e2d\u6587 \u4e2d\u6587 ab",
                         "e\u0301t\u00e9 caf\u00e9",
                         "Returns: the value of it",
                         "\u200b",
                         "word\tword next",
                         " lead and trail "};
  for (const char* text : texts) {
    for (size_t width = 0; width < 30; ++width) {
      // These prefixes are ASCII, so their byte size equals their display width and can be passed
      // to `budget` below. A wider character here would need a real width measurement.
      for (std::string_view prefix : {"", "  ", "    x: "}) {
        for (LineBreaker breaker : {LineBreaker::kFirstFit, LineBreaker::kOptimalFit}) {
          SCOPED_TRACE(std::string(text) + " @" + std::to_string(width) + " [" + std::string(prefix) + "]");
          const WrapRequest request{text, width, breaker, prefix, "  ", false};
          const std::vector<Word> words = docstring_words(text, false);
          // Stops at 0 instead of letting the unsigned subtraction wrap to a huge budget. With the
          // 7-column prefix, width 10 leaves 3 columns on the first line and width 5 leaves 0.
          auto budget = [&](size_t used) { return width > used ? width - used : 0; };
          const std::vector<size_t> starts = break_words(words, breaker, budget(prefix.size()), budget(2));
          Lines expected;
          for (size_t s = 0; s < starts.size(); ++s) {
            const Word& first = words[starts[s]];
            // A line ends with the word before the next line's start, or with the last word of the
            // text when no line follows.
            const Word& last = words[(s + 1 < starts.size() ? starts[s + 1] : words.size()) - 1];
            // Takes the slice of the source text from the first word's start to the last word's
            // end. The spaces between words therefore come out as written, and those after the
            // last word are left off.
            expected.push_back(
                std::string(s == 0 ? prefix : "  ") +
                std::string(first.text.data(),
                            static_cast<size_t>(last.text.data() + last.text.size() - first.text.data())));
          }
          EXPECT_EQ(wrap_text(request), expected);
        }
      }
    }
  }
}

TEST(DocstringWords, WidthsAreDisplayWidths) {
  // An ASCII line measures its words by their length, any other by their display width; a
  // line without a backslash skips the escape tests. Glued words are measured whole.
  const char* lines[] = {"plain ascii words here",
                         "a long ascii run and then caf\u00e9 at the end",
                         "abcdefgh \u00e9",
                         "caf\u00e9 na\u00efve r\u00e9sum\u00e9 x",
                         "\u4e2d\u6587 \u4e2d\u6587 ab",
                         "e\u0301t\u00e9 and \u200b zero",
                         "see the list * item \u2022 here",
                         "tab\tinside a word",
                         "a\\ b c\\\\ d",
                         "an \\N{LATIN SMALL LETTER A} here",
                         "\u00e9 \\N{X Y} - x: y"};
  for (const char* line : lines) {
    // The lines with backslashes are glued differently in the two modes, so the words being
    // measured differ as well.
    for (bool raw : {false, true}) {
      SCOPED_TRACE(std::string(line) + (raw ? " (raw)" : ""));
      for (const Word& w : docstring_words(line, raw)) {
        EXPECT_EQ(w.width, source::display_width(w.text)) << w.text;
        // This also holds for an empty view, as after a last word with no spaces behind it.
        EXPECT_EQ(w.whitespace.find_first_not_of(' '), std::string_view::npos);
      }
    }
  }
}

TEST(WrapText, AppendWrappedWritesItsLines) {
  // `append_wrapped` writes the lines `wrap_text` makes, each followed by the line ending, with
  // the shown first prefix in place of the budgeted one.
  const char* texts[] = {"one",   "one two three four five six", "a  b", "\u4e2d\u6587 \u4e2d\u6587 ab", "",
                         " lead "};
  for (const char* text : texts) {
    for (size_t width = 0; width < 24; ++width) {
      for (LineBreaker breaker : {LineBreaker::kFirstFit, LineBreaker::kOptimalFit}) {
        for (std::string_view ending : {"\n", "\r\n", "\r"}) {
          SCOPED_TRACE(std::string(text) + " @" + std::to_string(width));
          const WrapRequest request{text, width, breaker, "    ", "  ", false};
          // Starting from "kept" shows that `append_wrapped` adds to what `out` already holds. For
          // the empty text there are no lines, so "kept" must come back unchanged.
          std::string expected = "kept";
          const Lines lines = wrap_text(request);
          for (size_t i = 0; i < lines.size(); ++i) {
            // `substr(4)` removes the four-space first prefix and "x: " takes its place. The shown
            // prefix is one column shorter, yet the breaks stay those of the four-column budget.
            expected.append(i == 0 ? "x: " + lines[i].substr(4) : lines[i]).append(ending);
          }
          std::string out = "kept";
          append_wrapped(out, request, "x: ", ending);
          EXPECT_EQ(out, expected);
        }
      }
    }
  }
}

/// The optimal breaks by the plain recurrence: every start of every last line, every sum
/// checked; of equal costs the longest last line. Nothing when a sum overflows.
std::optional<std::vector<size_t>> optimal_by_recurrence(const std::vector<Word>& words,
                                                         uint64_t first_budget, uint64_t following_budget) {
  const size_t n = words.size();
  constexpr uint64_t kNone = UINT64_MAX;
  // `best[j]` is the least cost of setting the first `j` words, and `from[j]` is the index of the
  // word that starts the last of those lines. `best[0]` is 0 because no words need no line.
  std::vector<uint64_t> best(n + 1, kNone);
  std::vector<size_t> from(n + 1, 0);
  best[0] = 0;
  for (size_t j = 1; j <= n; ++j) {
    for (size_t k = 0; k < j; ++k) {
      // A budget of 0 counts as 1 column. Only a line that starts at word 0 uses the first budget.
      const uint64_t target = std::max<uint64_t>(k == 0 ? first_budget : following_budget, 1);
      uint64_t width = 0;
      // Spaces count only between words of the line; those after its last word take no room.
      for (size_t i = k; i < j; ++i)
        width += words[i].width + (i + 1 < j ? words[i].whitespace.size() : 0);
      uint64_t line = 1000;
      if (width > target) {
        // The builtins return true on overflow. The product is stored back into `width`, which
        // from here on holds the penalty and no longer columns: 3 columns too many give 7500, and
        // the line costs 8500.
        if (__builtin_mul_overflow(width - target, uint64_t{2500}, &width) ||
            __builtin_add_overflow(line, width, &line))
          return std::nullopt;
      } else if (j < n) {
        uint64_t gap = 0;
        if (__builtin_mul_overflow(target - width, target - width, &gap) ||
            __builtin_add_overflow(line, gap, &line))
          return std::nullopt;
      } else if (k + 1 == j && width < (target + 3) / 4) {
        // Reached only for a last line that fits. `(target + 3) / 4` rounds the quarter up, which
        // makes the integer test exact: for target 10 the limit is 3, so a single word of 1 or 2
        // columns pays and one of 3 does not.
        line += 25;
      }
      uint64_t total = 0;
      if (best[k] == kNone || __builtin_add_overflow(best[k], line, &total)) continue;
      // `k` rises from 0 and only a strictly smaller total replaces the choice, so on a tie the
      // earliest start stays. With `<=` the last line would be the shortest instead, and the
      // comparison with `break_words` could fail on ties.
      if (total < best[j]) {
        best[j] = total;
        from[j] = k;
      }
    }
  }
  std::vector<size_t> starts;
  // Follows the chosen starts back from the last line to the first, which yields them in reverse
  // order. It ends because `from[end]` is smaller than `end` for each `end` above 0.
  for (size_t end = n; end > 0; end = from[end])
    starts.push_back(from[end]);
  std::reverse(starts.begin(), starts.end());
  return starts;
}

TEST(BreakWords, OptimalFitKeepsThePlainRecurrence) {
  // Word widths from a fixed pseudo-random sequence, one or two spaces after each, budgets
  // small and large: the pruned breaker places the breaks the full recurrence does.
  const std::string spaces = "  ";
  uint32_t state = 12345;
  // Unsigned arithmetic wraps by definition, so the same seed gives the same rounds on each run.
  // The value is taken from the upper 16 bits because the low bits of such a generator repeat
  // after short periods. An extra draw anywhere shifts the values of all later rounds.
  auto next = [&](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % below;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<Word> words(1 + next(30));
    for (Word& w : words) {
      // Widths run from 0 to 11, so words without any width are covered too. `text` stays empty:
      // the breaks have to follow from widths and spaces alone.
      w.width = next(12);
      // The view is taken first so that `substr` yields another view into `spaces`. Calling
      // `substr` on the string itself would make a temporary and leave `whitespace` dangling.
      w.whitespace = std::string_view(spaces).substr(0, 1 + next(2));
    }
    // Both budgets run from 0 to 39, so the zero budget that counts as one column is among them.
    const uint64_t first = next(40);
    const uint64_t following = next(40);
    SCOPED_TRACE("round " + std::to_string(round));
    const std::optional<std::vector<size_t>> expected = optimal_by_recurrence(words, first, following);
    // No cost can overflow with these sizes: 30 words of 11 columns with 29 double gaps make 388
    // columns, a penalty below one million. An empty result would therefore be an error in the
    // reference, and the assertion stops the test before `*expected` is read.
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(break_words(words, LineBreaker::kOptimalFit, first, following), *expected);
  }
}

TEST(BreakWords, LargeBudgetsThatStillFit) {
  // Budgets too large for the unchecked sums, whose costs still fit: optimal fit, not the first
  // fit of an overflow.
  const std::string spaces = " ";
  std::vector<Word> words(3, Word{"x", spaces, 4});
  // A gap near 2^31 squares to about 2^62, and two such lines sum to about 2^63, which still fits
  // 64 bits. One line holding all three words is a last line, costs 1000 and wins.
  const uint64_t budget = uint64_t{1} << 31;
  EXPECT_EQ(break_words(words, LineBreaker::kOptimalFit, budget, budget), std::vector<size_t>{0});
  EXPECT_EQ(optimal_by_recurrence(words, budget, budget), std::vector<size_t>{0});
  // Costs that do overflow fall back to first fit, as the recurrence cannot place them.
  const uint64_t huge = uint64_t{1} << 40;
  EXPECT_EQ(optimal_by_recurrence(words, huge, huge), std::nullopt);
  EXPECT_EQ(break_words(words, LineBreaker::kOptimalFit, huge, huge), std::vector<size_t>{0});
}

TEST(EscapedNewline, Table) {
  EXPECT_EQ(strip_escaped_newline("a\\", false), "a");
  EXPECT_EQ(strip_escaped_newline("a\\\\", false), "a\\\\");
  // Three backslashes are an escaped backslash followed by one that escapes the line break. Only
  // that last one goes, and the remaining two are an even run.
  EXPECT_EQ(strip_escaped_newline("a\\\\\\", false), "a\\\\");
  EXPECT_EQ(strip_escaped_newline("a\\", true), "a\\");
  EXPECT_TRUE(ends_with_odd_backslashes("\\"));
  EXPECT_FALSE(ends_with_odd_backslashes(""));
  EXPECT_FALSE(ends_with_odd_backslashes("a\\\\"));
}

TEST(ReadsAsStructure, Table) {
  const char* structured[] = {"b. x",
                              "term - what it is",
                              "- x",
                              "3. x",
                              "1) x",
                              "(a) x",
                              "iv. x",
                              "(XII) x",
                              "#. x",
                              "> quoted",
                              ">>>",
                              "... more",
                              "```py",
                              ".. note:: x",
                              "| cell",
                              "===",
                              ":param x: y",
                              "\u2013 x",
                              "ValueError - if x",
                              "\u251c\u2500\u2500 a.txt"};
  // Near misses of the rows above: "iv. x" is an enumerator but "mix. x" is text, and " - " marks
  // a term where " -y" and " -- " do not. "see: x" is plain here because entry heads are a
  // separate test in the word separator, `parse_entry_head`.
  const char* plain[] = {"mix. x", "x",     "(see) x", "e.g. x",    "1.5 x", ".. _target: x",
                         "ab) x",  "abc x", "x -y",    "term -- x", "see: x"};
  for (const char* text : structured) EXPECT_TRUE(reads_as_structure(text)) << text;
  for (const char* text : plain) EXPECT_FALSE(reads_as_structure(text)) << text;
}

// A call line must pass at both ends. "len(x) is the size" starts a call but neither ends with ")"
// nor holds ") -> "; "the len(x)" ends well but has a space before the name that meets "(". "len
// (x)" fails for the space before its parenthesis.
TEST(CallLines, Table) {
  EXPECT_TRUE(is_call_line("add_argument(dest, ..., name=value, ...)"));
  EXPECT_TRUE(is_call_line("os.path.join(a, b) -> str"));
  EXPECT_FALSE(is_call_line("len(x) is the size"));
  EXPECT_FALSE(is_call_line("the len(x)"));
  EXPECT_FALSE(is_call_line("(x)"));
  EXPECT_TRUE(starts_call("len(x) is the size"));
  EXPECT_FALSE(starts_call("len (x)"));
}

TEST(WrapParagraph, JoinsWithSingleSpacesAndHangs) {
  RewrapWalker walker;
  walker.line_ending = "\n";
  walker.description_width = 20;
  // Tabs and runs of spaces inside the input, and the spaces at both ends of the second call, all
  // become single spaces in the output. That differs from `wrap_text`, which keeps spaces as
  // written.
  append_words(walker.paragraph.text, "one\ttwo   three");
  append_words(walker.paragraph.text, "  four five six seven  ");
  walker.paragraph.holds_lines = true;
  walker.paragraph.first_prefix = "  x: ";
  walker.paragraph.hanging = "     ";
  walker.state = SectionState::kEntry;
  wrap_paragraph(walker);
  // Both prefixes take 5 of the 20 columns, leaving 15: "one two three" uses 13 and "four" would
  // make 18.
  EXPECT_EQ(walker.output, "  x: one two three\n     four five six\n     seven\n");
  // Writing the paragraph also resets the walker: the entry state falls back to the section, and
  // the text and its flag are cleared for the next paragraph.
  EXPECT_EQ(walker.state, SectionState::kSection);
  EXPECT_FALSE(walker.paragraph.holds_lines);
  EXPECT_TRUE(walker.paragraph.text.empty());
}

TEST(WrapParagraph, RemovablePaddingIsBudgetedAsGone) {
  // A 14-character head at indentation 8 that loses 3 columns: the first line is budgeted as a
  // 19-column prefix and keeps the head as written.
  RewrapWalker walker;
  walker.line_ending = "\r\n";
  walker.description_width = 30;
  walker.paragraph.first_prefix = "        abc (int)   : ";
  // The first prefix is 22 columns as written and counts as 22 - 3 = 19, which leaves 11 of 30 for
  // text, so "aaaa bbbb" with 9 columns fits. Budgeted at its full size it would leave 8, and
  // "bbbb" would move to the next line.
  walker.paragraph.removed = 3;
  walker.paragraph.hanging = std::string(19, ' ');
  append_words(walker.paragraph.text, "aaaa bbbb cccc dd");
  walker.paragraph.holds_lines = true;
  wrap_paragraph(walker);
  EXPECT_EQ(walker.output, "        abc (int)   : aaaa bbbb\r\n                   cccc dd\r\n");
}

}  // namespace
}  // namespace velin::primitives::rewrap

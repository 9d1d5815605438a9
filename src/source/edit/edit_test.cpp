/*
 * Checks the edit primitives against small hand-computed cases, from the ordering of edits through
 * narrowing, merging and weaving to word separation and cell grouping. The table tests loop over
 * named rows, and `SCOPED_TRACE` adds the row's name to a failure, while the non-fatal `EXPECT`
 * macros let later rows still run. Expected offsets are byte offsets into the source text, so
 * changing a sample string means recounting them. Precondition violations are covered by death
 * tests, one of which depends on the build's debug checks.
 */
#include "source/edit/edit.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velin::primitives::edit {
namespace {

// Shorthands for the table rows. `del(5, 7)` and `rep(5, 7, "")` produce the same text but are
// different edits: the first has no content, the second has empty content, and both equality and
// order tell them apart.
Edit del(uint32_t s, uint32_t e) { return Edit::deletion(TextRange(s, e)); }
Edit ins(uint32_t at, std::string t) { return Edit::insertion(at, std::move(t)); }
Edit rep(uint32_t s, uint32_t e, std::string t) { return Edit::replacement(TextRange(s, e), std::move(t)); }

// Checks each pair in both directions, so a comparison that calls the two equal fails as well as
// one that reverses them.
TEST(EditOrder, TotalOrder) {
  struct Case {
    const char* name;
    Edit before;
    Edit after;
  };
  // Each row isolates one deciding key. The insertion at 5 has range [5, 5) and precedes [5, 7) by
  // its end. In the last row the lead byte 0xC3 is 195 and sorts after 'a' (97); compared as a
  // signed char it would be negative and sort first.
  const Case cases[] = {
      {"insertion before deletion at same start", ins(5, "x"), del(5, 7)},
      {"deletion before replacement of same range", del(5, 7), rep(5, 7, "")},
      {"replacement texts ab before abc", rep(5, 7, "ab"), rep(5, 7, "abc")},
      {"replacement texts abc before b", rep(5, 7, "abc"), rep(5, 7, "b")},
      {"start first", rep(4, 9, "z"), del(5, 6)},
      {"then end", del(5, 6), del(5, 7)},
      {"bytes compare unsigned", rep(1, 2, "a"), rep(1, 2, "\xc3\xa9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.before < c.after);
    EXPECT_FALSE(c.after < c.before);
  }
  EXPECT_EQ(rep(1, 2, "a") <=> rep(1, 2, "a"), std::strong_ordering::equal);
}

TEST(EditOrder, Overlap) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    bool applicable;
  };
  // Overlap is a strict comparison: for [2, 5) and [5, 9) it asks 5 < 5, which is false, while [4,
  // 6) after [2, 5) gives 4 < 5. An insertion at 3 therefore fits before [3, 6) but not after it,
  // where 3 < 6 holds.
  const Case cases[] = {
      {"touching", {del(2, 5), del(5, 9)}, true},
      {"overlapping", {del(2, 5), del(4, 6)}, false},
      {"two insertions at one offset", {ins(3, "a"), ins(3, "b")}, true},
      {"insertion after a range starting there", {del(3, 6), ins(3, "a")}, false},
      {"insertion first in total order", {ins(3, "a"), del(3, 6)}, true},
      {"unsorted", {del(5, 6), del(1, 2)}, false},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_applicable(c.edits), c.applicable);
  }
}

TEST(SortEditsDropOverlaps, Table) {
  struct Case {
    const char* name;
    std::vector<Edit> input;
    std::vector<Edit> expected;
  };
  // The three "widest kept" rows are one set in different input orders. Sorting puts [3, 6) ahead
  // of the insertion at 3, and then both the insertion and [4, 5) start before 6 and are dropped.
  // Equal ranges tie in width, so the stable sort lets the earlier input win, whatever its text.
  const Case cases[] = {
      {"widest kept (a)", {ins(3, "x"), del(3, 6), del(4, 5)}, {del(3, 6)}},
      {"widest kept (b)", {del(4, 5), del(3, 6), ins(3, "x")}, {del(3, 6)}},
      {"widest kept (c)", {del(3, 6), del(4, 5), ins(3, "x")}, {del(3, 6)}},
      {"insertions keep input order", {ins(3, "b"), ins(3, "a")}, {ins(3, "b"), ins(3, "a")}},
      {"touching both kept", {del(4, 6), del(1, 4)}, {del(1, 4), del(4, 6)}},
      {"single", {del(1, 2)}, {del(1, 2)}},
      {"equal ranges keep the first", {rep(1, 2, "b"), rep(1, 2, "a")}, {rep(1, 2, "b")}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = sort_edits_drop_overlaps(c.input);
    EXPECT_EQ(got, c.expected);
    // Tests overlap alone, since insertions at one offset stay in input order, as "b" before "a"
    // does above.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_FALSE(overlaps_predecessor(got[i - 1], got[i]));
  }
}

TEST(NarrowReplacement, Table) {
  struct Case {
    const char* name;
    std::string old_text;
    std::string replacement;
    std::optional<NarrowedReplacement> expected;  // relative to start 10
  };
  // The prefix is cut before the suffix. For "aab" to "ab" the prefix is "a" and the suffix "b",
  // leaving the old byte [11, 12) to delete. For "aa" to "aaa" the prefix uses up the old text, so
  // the suffix is empty and "a" is inserted at 12. The accented rows share a lead or tail byte,
  // yet the whole character must be replaced, or the edit would split a UTF-8 sequence.
  const Case cases[] = {
      {"equal", "abc", "abc", std::nullopt},
      {"middle deleted", "aab", "ab", NarrowedReplacement{TextRange(11, 12), ""}},
      {"tail deleted", "abc", "ab", NarrowedReplacement{TextRange(12, 13), ""}},
      {"insertion at end", "x", "xy", NarrowedReplacement{TextRange(11, 11), "y"}},
      {"one byte", "foo(a, b)", "foo(a, c)", NarrowedReplacement{TextRange(17, 18), "c"}},
      {"shared lead byte", "\xc3\xa9", "\xc3\xa8", NarrowedReplacement{TextRange(10, 12), "\xc3\xa8"}},
      {"shared tail byte", "a\xc3\xa9", "a\xc4\xa9", NarrowedReplacement{TextRange(11, 13), "\xc4\xa9"}},
      {"wide chars kept whole", "\xe4\xb8\x80x", "\xe4\xb8\x81x", NarrowedReplacement{TextRange(10, 13), "\xe4\xb8\x81"}},
      {"empty replacement", "ab", "", NarrowedReplacement{TextRange(10, 12), ""}},
      {"empty old", "", "ab", NarrowedReplacement{TextRange(10, 10), "ab"}},
      {"suffix stays out of prefix", "aa", "aaa", NarrowedReplacement{TextRange(12, 12), "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slice is taken to start at 10, not 0, so a result given relative to the slice instead of
    // the source would fail.
    auto got = narrow_replacement(c.replacement, 10, 10 + static_cast<uint32_t>(c.old_text.size()), c.old_text);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ReplacementEdit, Table) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t start, end;
    std::string replacement;
    std::optional<Edit> expected;
  };
  // In "y = aab" the slice starts at 4 and its first "a" is common, so the deletion is [5, 6). The
  // expected value has no content, so a replacement with empty text would not match it.
  const Case cases[] = {
      {"no-op", "x = foo(a, b)\n", 4, 13, "foo(a, b)", std::nullopt},
      {"one byte", "x = foo(a, b)\n", 4, 13, "foo(a, c)", rep(11, 12, "c")},
      {"deletion", "y = aab\n", 4, 7, "ab", del(5, 6)},
      {"insertion", "x\n", 0, 1, "xy", ins(1, "y")},
      {"accent", "s = '\xc3\xa9'\n", 5, 7, "\xc3\xa8", rep(5, 7, "\xc3\xa8")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replacement_edit(c.text, c.start, c.end, c.replacement), c.expected);
  }
}

TEST(MergeEdits, BorrowedAndOwned) {
  std::vector<Edit> a = {del(1, 2), rep(5, 6, "a"), del(9, 10)};
  std::vector<Edit> b = {ins(0, "z"), rep(5, 6, "a"), del(5, 7), del(12, 13)};
  EditMerge merge{a, b};
  // Comparing addresses shows that the merge hands out the callers' own elements. It is also what
  // separates `a[1]` from `b[1]`, which are equal in value.
  std::vector<const Edit*> got;
  while (const Edit* e = merge_edits_next(merge)) got.push_back(e);
  std::vector<const Edit*> expected = {&b[0], &a[0], &a[1], &b[1], &b[2], &a[2], &b[3]};
  EXPECT_EQ(got, expected);  // of two equal edits the first list's comes first

  // The lists are copied in, so `a` and `b` remain intact for building the expected values.
  // Comparison here is by value and cannot tell which of the two equal edits came first.
  OwnedEditMerge owned(a, b);
  std::vector<Edit> owned_got;
  while (auto e = merge_owned_edits_next(owned)) owned_got.push_back(std::move(*e));
  std::vector<Edit> owned_expected = {b[0], a[0], a[1], b[1], b[2], a[2], b[3]};
  EXPECT_EQ(owned_got, owned_expected);

  EditMerge empty{};
  EXPECT_EQ(merge_edits_next(empty), nullptr);
}

TEST(WeaveEdits, Table) {
  const std::string text = "0123456789";
  struct Case {
    const char* name;
    TextRange span;
    std::vector<Edit> edits;
    std::optional<std::string> expected;
  };
  // Edit offsets count from the start of the text even for a sub-span: in [2, 8) the edit at [3,
  // 4) replaces the digit 3. Insertions at both ends of the span are woven in, as "<" and ">"
  // show.
  const Case cases[] = {
      {"none", TextRange(0, 10), {}, "0123456789"},
      {"mixed", TextRange(0, 10), {ins(0, "<"), del(2, 4), rep(5, 6, "five"), ins(10, ">")}, "<014five6789>"},
      {"sub-span", TextRange(2, 8), {rep(3, 4, "x")}, "2x4567"},
      {"touching", TextRange(0, 10), {del(2, 5), rep(5, 9, "z")}, "01z9"},
      {"overlap gives none", TextRange(0, 10), {del(2, 5), del(4, 6)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(weave_edits(text, c.span, c.edits), c.expected);
  }
}

TEST(ApplyEditsToSpan, Table) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::string expected;
    bool view;
  };
  // The span is [10, 20), "k" to "t". In the first row [8, 12) starts too early and [18, 25) ends
  // too late, so both are skipped whole rather than clipped. In the last row [12, 22) is skipped
  // too, so its overlap with [11, 14) does not matter.
  const Case cases[] = {
      {"only inside edits apply",
       {del(8, 12), rep(12, 14, "MN"), del(18, 25), ins(20, "!")},
       "klMNopqrst!",
       false},
      {"no applicable edit", {del(8, 12), del(18, 25)}, "klmnopqrst", true},
      {"no edits", {}, "klmnopqrst", true},
      {"insertions at both ends", {ins(10, "<"), ins(20, ">")}, "<klmnopqrst>", false},
      {"an overlapping edit that does not apply", {del(11, 14), del(12, 22)}, "kopqrst", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpanText got = apply_edits_to_span(text, 10, 20, c.edits);
    EXPECT_EQ(got.text(), c.expected);
    EXPECT_EQ(got.is_view(), c.view);
    if (c.view) {
      EXPECT_EQ(got.text().data(), text.data() + 10);  // no copy
    }
  }
}

// Overlapping applicable edits are a caller fault: debug builds stop there, release builds give
// the unchanged span.
TEST(ApplyEditsToSpan, OverlappingApplicableEdits) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  // Both deletions lie inside [10, 20), so unlike the skipped edits in the table above they truly
  // collide.
  const std::vector<Edit> edits = {del(11, 14), del(12, 13)};
#if defined(VELIN_DEBUG_CHECKS)
  EXPECT_DEATH((void)apply_edits_to_span(text, 10, 20, edits), "invariant: edits applied to a span do not overlap");
#else
  SpanText got = apply_edits_to_span(text, 10, 20, edits);
  EXPECT_TRUE(got.is_view());
  EXPECT_EQ(got.text(), "klmnopqrst");
#endif
}

TEST(SpliceReplacements, Table) {
  const std::string text = "f(a, b, c)";
  std::vector<SplicePiece> views = {{SpanText::view("a"), TextRange(2, 3)}, {SpanText::view("c"), TextRange(8, 9)}};
  SpanText unchanged = splice_replacements(text, 0, 10, views);
  EXPECT_TRUE(unchanged.is_view());
  EXPECT_EQ(unchanged.text(), text);

  // A single owned piece is enough to force a new text. Text between pieces is copied from the
  // source: "a", ", ", "int(b)", ", " and an empty piece for "c".
  std::vector<SplicePiece> mixed = {{SpanText::view("a"), TextRange(2, 3)},
                                    {SpanText::owned("int(b)"), TextRange(5, 6)},
                                    {SpanText::owned(""), TextRange(8, 9)}};
  SpanText changed = splice_replacements(text, 2, 9, mixed);
  EXPECT_FALSE(changed.is_view());
  EXPECT_EQ(changed.text(), "a, int(b), ");

  EXPECT_TRUE(splice_replacements(text, 3, 3, {}).is_view());
}

TEST(IdentChar, BeforeOffset) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset;
    bool expected;
  };
  // Offsets count bytes, so the check must step back over a whole character: in "café" the offset
  // 5 follows a two-byte letter that starts at 3. Looking at the last byte alone could not tell
  // that letter from the em dash or the emoji.
  const Case cases[] = {
      {"offset zero", "abc", 0, false},
      {"ascii letter", "in", 2, true},
      {"underscore", "a_", 2, true},
      {"digit", "x1", 2, true},
      {"space", "in ", 3, false},
      {"paren", "f(", 2, false},
      {"accented letter", "caf\xc3\xa9", 5, true},
      {"cjk ideograph", "\xe4\xb8\x80", 3, true},
      {"superscript two (No)", "x\xc2\xb2", 3, true},
      {"roman numeral (Nl)", "\xe2\x85\xa0", 3, true},
      {"em dash", "\xe2\x80\x94", 3, false},
      {"emoji", "\xf0\x9f\x98\x80", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ident_char_before(c.text, c.offset), c.expected);
  }
}

TEST(SeparateFromPrecedingWord, Table) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset;
    std::string insert;
    std::string expected;
  };
  // A space appears only when both sides are identifier characters; a parenthesis, a preceding
  // space, offset 0 or an empty insert each prevents it. The last row starts with a two-byte
  // letter, so the first character of the insert has to be decoded too.
  const Case cases[] = {
      {"after word", "x in", 4, "x", " x"},
      {"paren after word", "x in", 4, "(x)", "(x)"},
      {"after space", "x in ", 5, "x", "x"},
      {"offset zero", "in", 0, "x", "x"},
      {"empty insert", "in", 2, "", ""},
      {"unicode word", "in", 2, "\xc3\xa9t\xc3\xa9", " \xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(separate_from_preceding_word(c.text, c.offset, c.insert), c.expected);
  }
}

TEST(CellEditGroups, Table) {
  struct Case {
    const char* name;
    std::vector<uint32_t> boundaries;
    std::vector<Edit> edits;
    std::vector<size_t> group_sizes;
  };
  // Only the starts of edits count. With starts 1 and 5, the boundary 5 satisfies 1 < 5 <= 5 and
  // splits; with starts 5 and 7 it fails 5 < 5 and does not. Starts 2 and 9 have both 4 and 8
  // between them, yet this makes one split and no empty group.
  const Case cases[] = {
      {"plain file: one group", {}, {del(1, 2), del(5, 6), ins(9, "x")}, {3}},
      {"boundary at the second edit's start", {0, 5, 10}, {del(1, 2), del(5, 6)}, {1, 1}},
      {"boundary at the first edit's start", {0, 5, 10}, {del(5, 6), del(7, 8)}, {2}},
      {"three cells", {0, 4, 8, 12}, {del(0, 1), del(2, 3), del(9, 10), del(11, 12)}, {2, 2}},
      {"empty list", {0, 4}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellEditGroups groups{c.edits, c.boundaries};
    std::vector<size_t> sizes;
    std::vector<Edit> joined;
    while (auto group = next_cell_edit_group(groups)) {
      sizes.push_back(group->size());
      joined.insert(joined.end(), group->begin(), group->end());
    }
    EXPECT_EQ(sizes, c.group_sizes);
    // The groups joined end to end must give back the input, so no edit is lost, repeated or
    // moved.
    EXPECT_EQ(joined, c.edits);
  }
}

// Both stops are expected whether or not `VELIN_DEBUG_CHECKS` is defined. The second case has an
// edit ending at 3, past the span's end at 2. The expected messages are matched as patterns
// against the failure output, so rewording a check means updating them here.
TEST(EditDeathTest, ReversedRangeIsFatal) {
  EXPECT_DEATH((void)replacement_edit("abc", 2, 1, "x"), "start.raw <= end.raw");
  EXPECT_DEATH((void)weave_edits("abc", TextRange(0, 2), std::vector<Edit>{del(1, 3)}),
               "woven edits lie inside the span");
}

}  // namespace
}  // namespace velin::primitives::edit

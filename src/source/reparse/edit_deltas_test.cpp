// Offset translation through an applied batch's markers, at the edges of edited spans.
#include "source/reparse/edit_deltas.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"
#include "source/reparse/statement_slider.h"
#include "syntax/parser.h"
#include "syntax/ranges_visit.h"

namespace velin::source::reparse {
namespace {

using Markers = std::vector<EditDelta>;
using Opt = std::optional<TextRange>;

// An edit is two markers, one at its start and one at its end, each pairing an old offset with its
// new one. For an insertion both sit at the same old offset, so offset 10 has two answers: the
// last marker at or before it moves it by 3 to 13, while no marker lies strictly before it and it
// stays 10.
const Markers kInsert3At10{{10, 10}, {10, 13}};
// Offsets from 10 up to 19 take the start marker's shift of 0 and keep their place, though the new
// span ends at 14; from 20 on they move back by 6.
const Markers kReplace10To20By4{{10, 10}, {20, 14}};
const Markers kDelete0To5{{0, 0}, {5, 0}};

// A case whose range comes out inverted has to use `kSlideChecked`, since `slide_range` aborts on
// it and would end the whole test program.
enum class Fn { kMapStrict, kSlide, kSlideChecked, kWindow };

struct Case {
  const char* name;
  Fn fn;
  // A reference, so the vector must outlive the case. The table may still name a `Markers{...}`
  // temporary in place: brace initialization of an aggregate extends its life to that of the
  // array. Copying the cases into a container would leave that reference dangling.
  const Markers& markers;
  TextRange input;
  Opt expected;
};

TEST(EditDeltas, MappingAtTheEdgesOfEditedSpans) {
  const Markers none;
  // Traced for the replacement and [5, 25]: no marker lies at or before 5, so it stays; the last
  // one before 25 is {20, 14}, a shift of -6, which gives 19.
  const Case cases[] = {
      {"empty list maps to itself", Fn::kMapStrict, none, {3, 9}, TextRange(3, 9)},
      {"empty list slides to itself", Fn::kSlide, none, {3, 9}, TextRange(3, 9)},
      {"empty list window", Fn::kWindow, none, {3, 9}, TextRange(3, 9)},
      {"insert: slide empty range at point", Fn::kSlide, kInsert3At10, {10, 10}, TextRange(13, 13)},
      {"insert: slide range ending at point", Fn::kSlide, kInsert3At10, {5, 10}, TextRange(5, 13)},
      {"insert: window takes the insertion", Fn::kWindow, kInsert3At10, {10, 10}, TextRange(10, 13)},
      {"insert: strict start at point moves", Fn::kMapStrict, kInsert3At10, {10, 20}, TextRange(13, 23)},
      {"insert: strict end at point stays", Fn::kMapStrict, kInsert3At10, {5, 10}, TextRange(5, 10)},
      {"insert: strict empty at point", Fn::kMapStrict, kInsert3At10, {10, 10}, std::nullopt},
      {"replace: whole span", Fn::kMapStrict, kReplace10To20By4, {10, 20}, std::nullopt},
      {"replace: start inside", Fn::kMapStrict, kReplace10To20By4, {12, 30}, std::nullopt},
      {"replace: end inside", Fn::kMapStrict, kReplace10To20By4, {5, 15}, std::nullopt},
      {"replace: start at end", Fn::kMapStrict, kReplace10To20By4, {20, 30}, TextRange(14, 24)},
      {"replace: contains the edit", Fn::kMapStrict, kReplace10To20By4, {5, 25}, TextRange(5, 19)},
      {"replace: slide start inside", Fn::kSlide, kReplace10To20By4, {12, 30}, TextRange(12, 24)},
      {"replace: slide keeps distance", Fn::kSlide, kReplace10To20By4, {15, 18}, TextRange(15, 18)},
      {"replace: checked inverted", Fn::kSlideChecked, Markers{{10, 10}, {20, 11}}, {15, 20}, std::nullopt},
      {"delete: slide keeps 0", Fn::kSlide, kDelete0To5, {0, 0}, TextRange(0, 0)},
      {"delete: window keeps 0", Fn::kWindow, kDelete0To5, {0, 8}, TextRange(0, 3)},
      {"delete: strict start in span", Fn::kMapStrict, kDelete0To5, {0, 8}, std::nullopt},
      {"delete: strict after span", Fn::kMapStrict, kDelete0To5, {5, 8}, TextRange(0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opt got;
    switch (c.fn) {
      case Fn::kMapStrict: got = map_range_through_deltas(c.input, c.markers); break;
      case Fn::kSlide: got = slide_range(c.markers, c.input); break;
      case Fn::kSlideChecked: got = slide_range_checked(c.markers, c.input); break;
      case Fn::kWindow: got = map_window_range(c.markers, c.input); break;
    }
    EXPECT_EQ(got, c.expected);
    // The cursor overload must give the same window as the span overload; a fresh cursor starts
    // with a hint of 0.
    if (c.fn == Fn::kWindow) {
      DeltaCursor cursor(c.markers);
      EXPECT_EQ(map_window_range(cursor, c.input), c.expected);
    }
  }
}

TEST(EditDeltas, SlideRangeAbortsOnAnInvertedResult) {
  // 15 follows the marker at 10 and stays 15, while 20 follows the marker at 20 and becomes 11, so
  // the end lands before the start.
  const Markers markers{{10, 10}, {20, 11}};
  // The expected text is a regular expression searched for in what the dying child process prints,
  // so rewording the assertion in `TextRange` breaks this test.
  EXPECT_DEATH((void)slide_range(markers, TextRange(15, 20)), "assertion failed: start.raw <= end.raw");
}

// The cursor answers as the searches do, whatever order the offsets come in: ascending (its
// fast path), descending, and jumping back and forth across many markers.
TEST(EditDeltas, CursorAgreesWithTheSearches) {
  Markers markers;
  // Thirty replacements, at 10, 23 and so on to 387, each adding 2 bytes. A start marker carries
  // the shift of the edits before it: {10, 10}, {15, 17}, then {23, 25}, {28, 32}. Eight untouched
  // bytes separate neighbours, so offsets fall in gaps as well as inside edits.
  for (uint32_t at = 10, shift = 0; at < 400; at += 13, shift += 2) {
    markers.push_back({at, at + shift});
    markers.push_back({at + 5, at + shift + 7});  // a replacement of 5 bytes by 7
  }
  // The shift here must stay the 60 bytes that the thirty replacements added, hence 420 to 480.
  markers.push_back({420, 480});
  markers.push_back({420, 480});  // an empty edit: two markers at one offset
  std::vector<uint32_t> ascending;
  for (uint32_t x = 0; x <= 450; ++x) ascending.push_back(x);
  std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
  std::vector<uint32_t> jumping;
  // 211 and 451 share no factor, so this visits each offset from 0 to 450 once, in the order 0,
  // 211, 422, 182 and so on.
  for (uint32_t i = 0; i <= 450; ++i) jumping.push_back((i * 211) % 451);
  for (const std::vector<uint32_t>* order : {&ascending, &descending, &jumping}) {
    DeltaCursor cursor(markers);
    for (uint32_t x : *order) {
      SCOPED_TRACE(x);
      // Both rules go through one cursor, so the count left by one is where the other starts. They
      // differ at a marker: at 10 the counts are 1 and 0, at 420 they are 62 and 60.
      EXPECT_EQ(cursor.shift_at_or_before(x), shift_at_or_before(markers, x));
      EXPECT_EQ(cursor.shift_before(x), shift_before(markers, x));
    }
  }
  // Windows of many lengths met in source order through one cursor, each taking in the
  // insertions at its edges, map as the searches map them.
  for (uint32_t length : {0u, 3u, 5u, 13u, 40u, 200u}) {
    DeltaCursor cursor(markers);
    // Starts ascend, but one cursor serves both edges: with a length of 200 it goes to 200 for the
    // first window's end and back to 7 for the next start. A step of 7 against edits 13 apart puts
    // the edges at varying places in and around them.
    for (uint32_t start = 0; start + length <= 450; start += 7) {
      SCOPED_TRACE(start);
      const TextRange window(start, start + length);
      EXPECT_EQ(map_window_range(cursor, window), map_window_range(markers, window));
    }
  }
  // With no markers the hint 0 is both the first and the last possible count, so `count` returns
  // before it indexes the empty span.
  DeltaCursor empty(Deltas{});
  EXPECT_EQ(empty.shift_at_or_before(7), 7u);
  EXPECT_EQ(empty.shift_before(7), 7u);
}

TEST(EditDeltas, CarriedEditsAndWindows) {
  // `edit` is in old offsets but `windows` are in new ones, so overlap is judged after mapping.
  // Through the replacement [30, 37] becomes [24, 31] and shares byte 30 with the window [30, 40],
  // while [30, 36] becomes [24, 30] and merely touches it.
  struct CarryCase {
    const char* name;
    TextRange edit;
    std::vector<TextRange> windows;
    Opt expected;
  };
  const CarryCase cases[] = {
      {"before every window", {2, 4}, {{20, 30}}, TextRange(2, 4)},
      {"overlaps a window by one byte", {30, 37}, {{30, 40}}, std::nullopt},
      {"touches a window's start", {30, 36}, {{30, 40}}, TextRange(24, 30)},
      {"touches a window's end", {46, 48}, {{30, 40}}, TextRange(40, 42)},
      {"inside an edited span", {11, 12}, {}, std::nullopt},
      {"moved by the edit", {40, 42}, {{20, 30}}, TextRange(34, 36)},
  };
  for (const CarryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Edit edit = Edit::replacement(c.edit, "x");
    auto got = carry_edit_through_deltas(edit, kReplace10To20By4, c.windows);
    // Stops the case on a mismatch, so that `*c.expected` below is not read when it is empty.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->range, *c.expected);
      EXPECT_EQ(got->content_text(), "x");
    }
  }
}

TEST(StatementSlider, ReplacesAStatementByItsExactRangeWithoutShiftingIt) {
  auto old_tree = syntax::parse_module("a = 1\nb = 2\nc = 3\n");
  auto new_tree = syntax::parse_module("aaa = 1\nb = 2\nc = 3\n");
  ASSERT_TRUE(old_tree && new_tree);
  // An insertion of two bytes at 2 (inside `a`); `b` is swapped for a re-parsed statement
  // although its text is untouched, and is not shifted.
  const Markers markers{{2, 2}, {2, 4}};
  StatementSlider slider;
  slider.deltas = markers;
  // The node stays in the arena of `new_tree`, which must therefore outlive every use of it
  // through the old body.
  syntax::Stmt* replacement = new_tree->module->body[1];
  // The key is the statement's old range, while the replacement already carries its new one, [8,
  // 13]. Sliding it as well would give [10, 15].
  slider.replacements.emplace(TextRange(6, 11), replacement);
  auto& body = old_tree->module->body;
  // The slot is taken by reference so that the slider can put another statement pointer into the
  // tree.
  for (syntax::Stmt*& slot : body) slide_statement(slider, slot);
  EXPECT_EQ(body[0]->range, TextRange(0, 7));
  EXPECT_EQ(body[1], replacement);
  EXPECT_EQ(body[1]->range, TextRange(8, 13));
  EXPECT_EQ(body[2]->range, TextRange(14, 19));
  EXPECT_TRUE(slider.replacements.empty());
}

TEST(StatementSlider, StatementsBeforeTheFirstMarkerAreNotWalked) {
  auto tree = syntax::parse_module("a = 1\nb = 2\n");
  ASSERT_TRUE(tree);
  // The insertion at 8 lies past both ends of the first statement, [0, 5]. In the second, 6 has no
  // marker at or before it and stays, while 11 moves by 3.
  const Markers markers{{8, 8}, {8, 11}};
  StatementSlider slider;
  slider.deltas = markers;
  auto& body = tree->module->body;
  for (syntax::Stmt*& slot : body) slide_statement(slider, slot);
  EXPECT_EQ(body[0]->range, TextRange(0, 5));
  EXPECT_EQ(body[1]->range, TextRange(6, 14));  // [6, 11] holds the insertion point
  // A slider with no markers and no replacements leaves the range as the first slide left it.
  StatementSlider empty;
  slide_statement(empty, body[1]);
  EXPECT_EQ(body[1]->range, TextRange(6, 14));
}

/// Every range a walk visits, in walk order.
class RangeList : public syntax::MutableRangeWalker<RangeList> {
 public:
  std::vector<TextRange> ranges;
  // Stores a copy, so a list taken before a slide keeps the old ranges while the tree changes in
  // place.
  void visit_range(TextRange& range) { ranges.push_back(range); }
};

std::vector<TextRange> ranges_of(syntax::List<syntax::Stmt*>& body) {
  RangeList list;
  list.visit_suite(body);
  return list.ranges;
}

// A batch of many small edits, markers falling before, inside and at the edges of nested
// ranges: every range moves as `slide_range` moves it, and inside a window whose statements stay
// a range's end moves as the last marker before it does.
TEST(StatementSlider, MovesEveryRangeAcrossManyMarkers) {
  const std::string text =
      "@deco(1)\n"
      "def f(a, b=(1, 2), *c, **d) -> int:\n"
      "    x = g(a, [b, c], k=h(d)) + -a\n"
      "    return {e: f2(x) for e in y if e}, 'tail'\n"
      "z = f(1)\n";
  struct Case {
    const char* name;
    uint32_t step;  // a one-byte insertion every `step` bytes
    bool kept;      // the statements lie in a window whose statements stay
  };
  const Case cases[] = {
      {"an insertion at every offset", 1, false},
      {"an insertion every third byte", 3, false},
      {"sparse insertions", 17, false},
      {"every offset, in a kept window", 1, true},
      {"every fifth byte, in a kept window", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = syntax::parse_module(text);
    ASSERT_TRUE(tree);
    Markers markers;
    uint32_t added = 0;
    // Each edit's start marker carries the bytes added before it and its end marker one more: with
    // a step of 3, {0, 0}, {0, 1}, then {3, 4}, {3, 5}.
    for (uint32_t at = 0; at <= text.size(); at += c.step) {
      markers.push_back({at, at + added});
      ++added;
      markers.push_back({at, at + added});
    }
    auto& body = tree->module->body;
    const std::vector<TextRange> before = ranges_of(body);
    StatementSlider slider;
    slider.deltas = markers;
    if (c.kept) slider.kept.push_back(TextRange(0, static_cast<uint32_t>(text.size())));
    slide_suite(slider, body);
    const std::vector<TextRange> after = ranges_of(body);
    // Sliding changes ranges but not the tree's shape, so index `i` names the same node in both
    // walks; the loop below depends on that.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      const TextRange old_range = before[i];
      TextRange expected = slide_range(markers, old_range);
      // An insertion exactly at a kept range's end stays outside it. With one at every offset, [2,
      // 5] becomes [5, 10] here instead of [5, 11]. An empty range is left out because its start
      // would pass its end: at 5 the start goes to 11 and the end to 10.
      if (c.kept && !old_range.is_empty()) expected.end = shift_before(markers, old_range.end);
      EXPECT_EQ(after[i], expected) << "range " << i << " [" << old_range.start << ", " << old_range.end
                                    << "]";
    }
  }
}

}  // namespace
}  // namespace velin::source::reparse

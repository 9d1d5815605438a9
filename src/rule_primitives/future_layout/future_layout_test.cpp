/*
 * A table of small Python texts drives one test, and each row puts a single question about where
 * something will stand, or how wide it will be, after the formatting rules have run. For each row
 * the loop parses the text, turns the needle into a byte offset, builds a `FutureLayout` from the
 * row's slots, pending edits and buffer, and adds the recorded seating and signatures. The `Ask`
 * value then picks the call. Numbers, flags and absent values are all folded into one unsigned
 * integer, so a single comparison at the end serves nearly every question; colon runs are compared
 * as text instead. The asking rule's own edits are not part of the layout but travel with the
 * question.
 */
#include "rule_primitives/future_layout/future_layout.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::future_layout {
namespace {

using primitives::columns::ColumnSlot;
using primitives::edit::Edit;
using source::reparse::testing::parse_or_die;
using syntax::TextRange;

// The range is in bytes and half open: `slot(3, 4, 5)` moves the `1` of `x = 1` from column 4 to
// 7, but leaves the `2` of `x = 12`, at byte 5, where it is.
ColumnSlot slot(int64_t shift, uint32_t start, uint32_t end) {
  return ColumnSlot{shift, 0, TextRange(start, end)};
}

// The value decides which fields of a case are read, so a field filled in for a question that does
// not use it has no effect, unless the case is there to show just that. A new value also needs a
// branch in the switch of the test.
enum class Ask : uint8_t {
  kWritten,       // written_column(offset)
  // Shifts do not add up. In `x = 1, 2` the `2` stands at 7, and with a slot of 1 at byte 0 and
  // one of 5 at byte 6 the answer is 12, not 13.
  kColumn,        // column_of(offset)
  // Length changes of pending edits before the offset are added to the slot's shift. For `x  = 1`
  // the `1` is at 5; collapsing the two spaces takes one away and a slot of 2 adds two, giving 6.
  kAfterPending,  // column_after_pending(offset)
  // The 20 is a column the caller has already measured, so only the slot's shift may be added: 20
  // + 2 = 22. An own line break before the offset on its row drops that shift and leaves 20, and a
  // lone carriage return counts as such a break. A shift of -30 gives 0, not a wrapped unsigned
  // number.
  kAfterOwn,      // column_of(offset, own, 20)
  // The two numbers exclude each other. In `x = call(a, b)` the `b` is at 12, so the lead gives
  // 15. With a break and four spaces inserted at byte 9 the row becomes `    a, b)`, where `b` is
  // at 7, and the 5 applies instead: 12. A line break already in the source switches from 3 to 5
  // in the same way.
  kEdited,        // edited_column(0, offset, own, 3, 5): written from column 3, later rows moved by 5
  // Just the own edits on the offset's row count. A break inserted at byte 5 of an earlier row
  // gives 0, and so does a pending edit that holds a line break.
  kBreaks,        // breaks(offset, own): 1 or 0
  // Unlike the column questions this measures display width, so a wide character counts two here
  // and one there. With `"\n"` as needle the span is the whole first row.
  kRowWidth,      // row_width(line start, offset)
  // A slot counts when its range overlaps the row. With a row starting at byte 6, `slot(3, 0, 6)`
  // gives 0 and `slot(3, 0, 7)` gives 3. The result does not go below 0, even when the one slot
  // has a negative shift.
  kLargestShift,  // largest_shift(line start, offset)
  // Both the comment and the spaces before it are left out. `x  =  1  # note` has 7 columns of
  // code, and two pending edits that each remove a space make it 5.
  kCodeWidth,     // code_width(line start, offset)
  // Which edits count depends on whether the rendering equals the source span. `[a,  b]` is the
  // source text itself, so the pending deletion applies: 7 - 1 = 6. `[a, b]` differs from it, so
  // that deletion is ignored and the own insertion of `f` counts: 6 + 1 = 7.
  kRendered,      // rendered_width(rendered, offset, line end, own as the rewrites)
  // The rendering already contains the effect of the own edits. In `( a) + b` the pending deletion
  // of the space touches the own deletion of the parenthesis, so it is not subtracted and ` a + b`
  // stays 6. A pending edit that runs past the end of the span is ignored too.
  kJoined,        // joined_width(rendered, offset, end of the needle, own)
  // The start of an edit decides, and the offset itself is excluded: an insertion at byte 5 does
  // not count for a row asked about up to byte 5.
  kRewritten,     // rewritten(line start, offset): 1 or 0
  // For `alpha` at column 4 with buffer 1 the sum is 4 + 5 + 1 + 2 = 12, and buffer 0 gives 11.
  // The name is measured in display width, so one wide character takes two columns: 4 + 2 + 1 + 2
  // = 9.
  kKeywordValue,  // keyword_value_column(needle, 4); no value is kNone
  // The indentation between the last break and the offset is skipped, so a blank line before an
  // indented `2` gives 2. A carriage return with its newline is one break.
  kBreaksBefore,  // breaks_before(offset)
  // The numeric answer is a fixed 0 for this question. What is checked is the text of the runs
  // against `runs`.
  kColonRuns,     // colon_runs over the keyed entries of the dict display in `text`, as `runs`
  // `Placement{6, 0, 4, 1}` is expected to give 6; the other three numbers are not compared. The
  // lookup needs the exact range: `a.b()` inside the recorded `a.b().c()` finds nothing.
  kPlacement,     // placement(needle's range): its prefix; none is kNone
  // The recorded range has to contain the asked one. `f(a, b)` covers bytes 11 to 18, so a record
  // of 9 to 18 gives 1 and one of 11 to 15 gives 0.
  kKept,          // kept_on_one_row(needle's range): 1 or 0
  // The records in the table hold the offset of the opening parenthesis, not of `def`. The second
  // function of the two-line text starts at 18, but its recorded number is 23.
  kReshaped,      // signature_reshaped(the definition the needle starts): 1 or 0
  // Containment includes equal ends: a rewrite of bytes 11 to 18 holds the range 11 to 18, while
  // one of 4 to 14 does not.
  kInside,        // inside_rewrite(needle's range): 1 or 0
};

/// The keyed entries of the first dict display of the first statement, one row each in source
/// order.
std::vector<FutureLayout::KeyedRow> keyed_rows(const source::SourceContext& ctx) {
  // Relies on the text starting with an assignment whose value is a dict display. Only the
  // `kColonRuns` cases promise that, so this must not be called for the others.
  const auto& dict = ctx.module().body[0]->as<syntax::StmtAssign>().value->as<syntax::ExprDict>();
  std::vector<FutureLayout::KeyedRow> rows;
  // The index counts every entry of the display, including the unpacking ones skipped below, so
  // `{'a': 1, **e, 'c': 3}` yields rows 0 and 2. The expected runs are written with these numbers.
  for (uint32_t i = 0; i < dict.items.size(); ++i) {
    const syntax::DictItem& item = dict.items[i];
    // An unpacking entry such as `**e` has no key, so this has to come before the key's range is
    // read.
    if (item.key == nullptr) continue;
    // The flag looks at the key alone: a parenthesized key with a line break between its strings
    // sets it, a value spanning rows does not.
    rows.push_back({i, item.key->range.start, source::holds_line_break(item.key->range.slice(ctx.text()))});
  }
  return rows;
}

/// The definition starting at `offset` among `body` and the class bodies in it; null when none.
const syntax::StmtFunctionDef* definition_at(const syntax::List<syntax::Stmt*>& body, uint32_t offset) {
  // Functions nested in other functions or in `if` blocks are not searched. The pointer returned
  // leads into the tree that `body` belongs to and is good only as long as that tree lives.
  for (const syntax::Stmt* stmt : body) {
    if (stmt->kind == syntax::StmtKind::kFunctionDef && stmt->range.start == offset)
      return &stmt->as<syntax::StmtFunctionDef>();
    if (stmt->kind == syntax::StmtKind::kClassDef) {
      // Returns only on a hit, so that a class without the definition does not end the search
      // before the statements after it are seen.
      if (const auto* def = definition_at(stmt->as<syntax::StmtClassDef>().body, offset)) return def;
    }
  }
  return nullptr;
}

/// Runs as "0 1|3": indexes by spaces, runs by "|", empty runs left out.
std::string runs_text(const std::vector<std::vector<uint32_t>>& runs) {
  std::string out;
  for (const std::vector<uint32_t>& run : runs) {
    // Skipping before the bar is added keeps empty runs from leaving a stray separator: runs of
    // {0}, {} and {1, 2} give `0|1 2`.
    if (run.empty()) continue;
    if (!out.empty()) out += '|';
    for (size_t i = 0; i < run.size(); ++i)
      out += (i > 0 ? " " : "") + std::to_string(run[i]);
  }
  return out;
}

// Stands for an absent keyword column or placement, so that these fit the same unsigned `expected`
// as a real column, 0 included.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
// Starting value of the answer. It differs from `kNone` and no case expects it, so a question
// without a branch in the switch fails instead of passing as "no value".
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max() - 1;

TEST(FutureLayout, Answers) {
  struct Case {
    const char* name;
    std::string text;
    Ask ask;
    // The first occurrence is taken, which is why needles carry a tail: `b)` or `2\n` tells the
    // wanted character from an earlier one. For questions about a range, the needle's length also
    // sets the end.
    std::string_view needle;  // the offset is the needle's first byte (the name for kKeywordValue)
    std::vector<ColumnSlot> slots;
    // Edits of the rule that asks. They are handed over with the question, whereas `pending` goes
    // into the layout when it is built.
    std::vector<Edit> own;
    std::vector<Edit> pending;
    // Empty means that align-equals does not run, which is different from a buffer of 0: the first
    // gives no keyword column at all, the second gives 11 for `alpha`.
    std::optional<uint64_t> buffer;
    // Answers that are true or false are written as 1 or 0.
    uint64_t expected;
    // From here on the fields have defaults, so a case can stop after `expected`. The initializers
    // go by position, so a new field belongs at the end, with a default.
    bool sorted = false;         // kColonRuns: the rows will be sorted
    std::string_view runs = {};  // kColonRuns: the expected runs
    std::string_view rendered = {};  // kRendered, kJoined: the rendering of the span
    SeatingRecord seating = {};      // kPlacement, kKept: what the seater recorded
    // Optional because an absent record is a case of its own: `with_signatures` is then not
    // called, and the answer for any definition should be 0.
    std::optional<SignatureRecord> signatures = {};  // kReshaped: what the signature measure recorded
  };
  // Slots, edits and records are given in byte offsets of `text` and have to be recounted when a
  // text changes. A byte-order mark takes three bytes, so in the marked `x = (1)` the `1` is at
  // byte 8 although its column is 5.
  const Case cases[] = {
      // Where an offset stands as written: characters, not bytes; a byte-order mark counts none.
      {"written: ascii", "x = f(1)\n", Ask::kWritten, "1)", {}, {}, {}, {}, 6},
      {"written: second line", "x = [1,\n  f(1)]\n", Ask::kWritten, "1)", {}, {}, {}, {}, 4},
      {"written: wide characters count one each",
       "\xc3\xa9\xc3\xa9 = f(1)\n",
       Ask::kWritten,
       "1)",
       {},
       {},
       {},
       {},
       7},
      {"written: byte-order mark", "\xef\xbb\xbfx = f(1)\n", Ask::kWritten, "1)", {}, {}, {}, {}, 6},
      {"written: tab counts one", "if x:\n\ty = f(1)\n", Ask::kWritten, "1)", {}, {}, {}, {}, 7},
      {"written: slots do not count", "x = 1\n", Ask::kWritten, "1", {slot(3, 4, 5)}, {}, {}, {}, 4},
      // Where it will stand once the aligners have padded its row.
      {"column: plain", "x = 1\n", Ask::kColumn, "1", {}, {}, {}, {}, 4},
      {"column: byte-order mark discounted once",
       "\xEF\xBB\xBFx = 1\n",
       Ask::kColumn,
       "1",
       {},
       {},
       {},
       {},
       4},
      {"column: first character after the mark", "\xEF\xBB\xBFx = 1\n", Ask::kColumn, "x", {}, {}, {}, {}, 0},
      {"column: mark only on line 1", "\xEF\xBB\xBFx = 1\ny = 2\n", Ask::kColumn, "2", {}, {}, {}, {}, 4},
      {"column: wide character counts one",
       "s = '\xE5\xAD\x97' + t\n",
       Ask::kColumn,
       "t\n",
       {},
       {},
       {},
       {},
       10},
      {"column: second line", "x = 1\nlonger = 2\n", Ask::kColumn, "2", {}, {}, {}, {}, 9},
      {"column: a slot shifts at its start", "x = 1\n", Ask::kColumn, "1", {slot(3, 4, 5)}, {}, {}, {}, 7},
      {"column: no shift at its end", "x = 12\n", Ask::kColumn, "2", {slot(3, 4, 5)}, {}, {}, {}, 5},
      {"column: no slot before", "x = 1\n", Ask::kColumn, "x", {slot(3, 4, 5)}, {}, {}, {}, 0},
      {"column: the last slot starting before wins",
       "x = 1, 2\n",
       Ask::kColumn,
       "2",
       {slot(1, 0, 2), slot(5, 6, 8)},
       {},
       {},
       {},
       12},
      {"column: a negative shift floors at zero",
       "x = 1\n",
       Ask::kColumn,
       "1",
       {slot(-10, 0, 6)},
       {},
       {},
       {},
       0},
      {"column: an overflow saturates",
       "x = 1\n",
       Ask::kColumn,
       "1",
       {slot(std::numeric_limits<int64_t>::max(), 0, 6)},
       {},
       {},
       {},
       static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 4},
      {"column: pending edits do not count",
       "x  = 1\n",
       Ask::kColumn,
       "1",
       {},
       {},
       {Edit::replacement(TextRange(1, 3), " ")},
       {},
       5},
      // ... and after the later rules' pending edits before it on its row.
      {"after pending: stranded padding removed",
       "x  = 1\n",
       Ask::kAfterPending,
       "1",
       {},
       {},
       {Edit::replacement(TextRange(1, 3), " ")},
       {},
       4},
      {"after pending: an f-string prefix added",
       "y = '%s' % x; z = 1\n",
       Ask::kAfterPending,
       "z",
       {},
       {},
       {Edit::replacement(TextRange(4, 12), "f'{x}'")},
       {},
       12},
      {"after pending: an edit after the offset",
       "x = 1  # c\n",
       Ask::kAfterPending,
       "1",
       {},
       {},
       {Edit::replacement(TextRange(5, 7), " ")},
       {},
       4},
      {"after pending: with the slot's shift",
       "x  = 1\n",
       Ask::kAfterPending,
       "1",
       {slot(2, 5, 6)},
       {},
       {Edit::replacement(TextRange(1, 3), " ")},
       {},
       6},
      // A column the caller measured (20) on its own edited text.
      {"after own: no edits, the shift applies",
       "x = call(a, b)\n",
       Ask::kAfterOwn,
       "b)",
       {slot(2, 12, 13)},
       {},
       {},
       {},
       22},
      {"after own: an edit without a line break",
       "x = call(a, b)\n",
       Ask::kAfterOwn,
       "b)",
       {slot(2, 12, 13)},
       {Edit::replacement(TextRange(4, 8), "f")},
       {},
       {},
       22},
      {"after own: a line break before the offset",
       "x = call(a, b)\n",
       Ask::kAfterOwn,
       "b)",
       {slot(2, 12, 13)},
       {Edit::insertion(12, "\n    ")},
       {},
       {},
       20},
      {"after own: a carriage return",
       "x = call(a, b)\n",
       Ask::kAfterOwn,
       "b)",
       {slot(2, 12, 13)},
       {Edit::insertion(9, "\r")},
       {},
       {},
       20},
      {"after own: a line break after the offset does not count",
       "x = call(a, b)\n",
       Ask::kAfterOwn,
       "b)",
       {slot(2, 12, 13)},
       {Edit::insertion(13, "\n")},
       {},
       {},
       22},
      {"after own: no slot, the measured column",
       "x = call(a, b)\n",
       Ask::kAfterOwn,
       "b)",
       {},
       {},
       {},
       {},
       20},
      {"after own: a negative shift floors at zero",
       "x = call(a, b)\n",
       Ask::kAfterOwn,
       "b)",
       {slot(-30, 12, 13)},
       {},
       {},
       {},
       0},
      {"after own: a break after the byte-order mark lies before",
       "\xEF\xBB\xBFx = (1)\n",
       Ask::kAfterOwn,
       "1",
       {slot(1, 8, 9)},
       {Edit::insertion(3, "\n")},
       {},
       {},
       20},
      {"after own: on the marked line without edits",
       "\xEF\xBB\xBFx = (1)\n",
       Ask::kAfterOwn,
       "1",
       {slot(1, 8, 9)},
       {},
       {},
       {},
       21},
      // Where an offset stands in the asking rule's own edited text of [0, offset).
      {"edited: no own edits, the lead applies", "x = call(a, b)\n", Ask::kEdited, "b)", {}, {}, {}, {}, 15},
      {"edited: an own edit on the row",
       "x = call(a, b)\n",
       Ask::kEdited,
       "b)",
       {},
       {Edit::replacement(TextRange(4, 8), "f")},
       {},
       {},
       12},
      {"edited: an own line break, the shift applies",
       "x = call(a, b)\n",
       Ask::kEdited,
       "b)",
       {},
       {Edit::insertion(9, "\n    ")},
       {},
       {},
       12},
      {"edited: stranded padding under the row removed",
       "x = call(a,  b)\n",
       Ask::kEdited,
       "b)",
       {},
       {},
       {Edit::replacement(TextRange(11, 13), " ")},
       {},
       15},
      {"edited: pending edits before an own line break do not count",
       "x  = call(a, b)\n",
       Ask::kEdited,
       "b)",
       {},
       {Edit::insertion(10, "\n  ")},
       {Edit::replacement(TextRange(1, 3), " ")},
       {},
       10},
      {"edited: a line break of the source, the shift applies",
       "x = [1,\n  f(a, b)]\n",
       Ask::kEdited,
       "b)",
       {},
       {},
       {},
       {},
       12},
      {"edited: slots do not count",
       "x = call(a, b)\n",
       Ask::kEdited,
       "b)",
       {slot(2, 12, 13)},
       {},
       {},
       {},
       15},
      // Where a row breaks.
      {"breaks: no own edits", "x = call(a, b)\n", Ask::kBreaks, "b)", {}, {}, {}, {}, 0},
      {"breaks: an own line break on the row",
       "x = call(a, b)\n",
       Ask::kBreaks,
       "b)",
       {},
       {Edit::insertion(9, "\n    ")},
       {},
       {},
       1},
      {"breaks: an own line break on an earlier row",
       "y = (1,\n 2)\nx = b\n",
       Ask::kBreaks,
       "b",
       {},
       {Edit::insertion(5, "\n")},
       {},
       {},
       0},
      {"breaks: pending edits do not break",
       "x = call(a, b)\n",
       Ask::kBreaks,
       "b)",
       {},
       {},
       {Edit::insertion(9, "\n")},
       {},
       0},
      // How wide a row will be: display width after the pending edits.
      // The most the aligners move anything on a row.
      {"largest shift: no slot", "x = f(a)\n", Ask::kLargestShift, "\n", {}, {}, {}, {}, 0},
      {"largest shift: the widest slot on the row",
       "x = 1, 2\n",
       Ask::kLargestShift,
       "\n",
       {slot(1, 0, 2), slot(5, 6, 8)},
       {},
       {},
       {},
       5},
      {"largest shift: a slot on the next row does not count",
       "x = 1\ny = 2\n",
       Ask::kLargestShift,
       "\n",
       {slot(4, 6, 11)},
       {},
       {},
       {},
       0},
      {"largest shift: a slot ending where the row starts does not count",
       "x = 1\ny = 2\n",
       Ask::kLargestShift,
       "2\n",
       {slot(3, 0, 6)},
       {},
       {},
       {},
       0},
      {"largest shift: a slot reaching into the row counts",
       "x = 1\ny = 2\n",
       Ask::kLargestShift,
       "2\n",
       {slot(3, 0, 7)},
       {},
       {},
       {},
       3},
      {"largest shift: a negative shift gives 0",
       "x = 1\n",
       Ask::kLargestShift,
       "\n",
       {slot(-2, 0, 5)},
       {},
       {},
       {},
       0},
      {"row: as written", "x = 1\n", Ask::kRowWidth, "\n", {}, {}, {}, {}, 5},
      {"row: a wide character counts two", "s = '\xE5\xAD\x97'\n", Ask::kRowWidth, "\n", {}, {}, {}, {}, 8},
      {"row: stranded padding removed",
       "x  =  1\n",
       Ask::kRowWidth,
       "\n",
       {},
       {},
       {Edit::replacement(TextRange(1, 3), " "), Edit::replacement(TextRange(4, 6), " ")},
       {},
       5},
      {"row: own edits and slots do not count",
       "x = 1\n",
       Ask::kRowWidth,
       "\n",
       {slot(3, 4, 5)},
       {Edit::insertion(0, "yy")},
       {},
       {},
       5},
      // The code of a row up to its trailing comment, after the pending edits.
      {"code: up to the comment", "x = 1  # note\n", Ask::kCodeWidth, "\n", {}, {}, {}, {}, 5},
      {"code: without a comment, the row", "x = 1\n", Ask::kCodeWidth, "\n", {}, {}, {}, {}, 5},
      {"code: stranded padding removed",
       "x  =  1  # note\n",
       Ask::kCodeWidth,
       "\n",
       {},
       {},
       {Edit::replacement(TextRange(1, 3), " "), Edit::replacement(TextRange(4, 6), " ")},
       {},
       5},
      {"code: a rewrite may widen it",
       "x = '%s' % y\n",
       Ask::kCodeWidth,
       "\n",
       {},
       {},
       {Edit::replacement(TextRange(4, 12), "f'{y}yyy'")},
       {},
       13},
      {"code: slots do not count", "x = 1\n", Ask::kCodeWidth, "\n", {slot(3, 4, 5)}, {}, {}, {}, 5},
      // A one-row rendering of a span: as written it meets the pending edits, written anew only
      // the rewrites.
      {"rendered: as written",
       "x = [a,  b]\n",
       Ask::kRendered,
       "[",
       {},
       {},
       {Edit::deletion(TextRange(8, 9))},
       {},
       6,
       false,
       {},
       "[a,  b]"},
      {"rendered: written anew",
       "x = [a,  b]\n",
       Ask::kRendered,
       "[",
       {},
       {Edit::insertion(5, "f")},
       {Edit::deletion(TextRange(8, 9))},
       {},
       7,
       false,
       {},
       "[a, b]"},
      // A span joined onto one row with its spacing kept: it meets the pending edits inside the
      // span but those an own edit touches.
      {"joined: rows joined, padding pending",
       "x = [ a,\n  b]\n",
       Ask::kJoined,
       "[ a,\n  b]",
       {},
       {},
       {Edit::deletion(TextRange(5, 6))},
       {},
       6,
       false,
       {},
       "[ a, b]"},
      {"joined: an own edit touching a pending one takes its text",
       "x = ( a) + b\n",
       Ask::kJoined,
       "( a) + b",
       {},
       {Edit::deletion(TextRange(4, 5)), Edit::deletion(TextRange(7, 8))},
       {Edit::deletion(TextRange(5, 6))},
       {},
       6,
       false,
       {},
       " a + b"},
      {"joined: a pending edit no own edit touches",
       "x = (a) + f( b)\n",
       Ask::kJoined,
       "(a) + f( b)",
       {},
       {Edit::deletion(TextRange(4, 5)), Edit::deletion(TextRange(6, 7))},
       {Edit::deletion(TextRange(12, 13))},
       {},
       8,
       false,
       {},
       "a + f( b)"},
      {"joined: a pending edit running past the span",
       "x = [a,  b]\n",
       Ask::kJoined,
       "[a, ",
       {},
       {},
       {Edit::deletion(TextRange(7, 9))},
       {},
       4,
       false,
       {},
       "[a, "},
      {"joined: a pending rewrite meets it",
       "x = '%s' % y\n",
       Ask::kJoined,
       "'%s' % y",
       {},
       {},
       {Edit::replacement(TextRange(4, 12), "f'{y}'")},
       {},
       6,
       false,
       {},
       "'%s' % y"},
      // Whether a later rule rewrites the row before the offset.
      {"rewritten: an edit starts on the row",
       "x = '%s' % y\n",
       Ask::kRewritten,
       "\n",
       {},
       {},
       {Edit::replacement(TextRange(4, 12), "f'{y}'")},
       {},
       1},
      {"rewritten: an edit at the offset is after it",
       "x = 1\n",
       Ask::kRewritten,
       "\n",
       {},
       {},
       {Edit::insertion(5, ",")},
       {},
       0},
      {"rewritten: an edit on the line before",
       "x  = 1\ny = 2\n",
       Ask::kRewritten,
       "2",
       {},
       {},
       {Edit::deletion(TextRange(1, 2))},
       {},
       0},
      // The value column align-equals gives a keyword argument on a row of its own at column 4.
      {"keyword value: buffer 1", "f(alpha=1)\n", Ask::kKeywordValue, "alpha", {}, {}, {}, 1, 12},
      {"keyword value: buffer 0", "f(alpha=1)\n", Ask::kKeywordValue, "alpha", {}, {}, {}, 0, 11},
      {"keyword value: a wide name",
       "f(\xE5\xAD\x97=1)\n",
       Ask::kKeywordValue,
       "\xE5\xAD\x97",
       {},
       {},
       {},
       1,
       9},
      {"keyword value: align-equals does not run",
       "f(alpha=1)\n",
       Ask::kKeywordValue,
       "alpha",
       {},
       {},
       {},
       std::nullopt,
       kNone},
      // The line breaks just before an offset.
      {"breaks before: a blank line",
       "x = [\n    1,\n\n    2,\n]\n",
       Ask::kBreaksBefore,
       "2",
       {},
       {},
       {},
       {},
       2},
      {"breaks before: CRLF counts one", "x = [1,\r\n    2]\r\n", Ask::kBreaksBefore, "2", {}, {}, {}, {}, 1},
      {"breaks before: on the same row", "x = [1, 2]\n", Ask::kBreaksBefore, "2", {}, {}, {}, {}, 0},
      // The runs align-colons will align among a dict's rows written one entry per row.
      {"colon runs: one run",
       "d = {'a': 1, 'bb': 2}\n",
       Ask::kColonRuns,
       "",
       {},
       {},
       {},
       {},
       0,
       false,
       "0 1"},
      {"colon runs: a blank line ends the run",
       "d = {\n    'a': 1,\n\n    'bb': 2,\n    'c': 3,\n}\n",
       Ask::kColonRuns,
       "",
       {},
       {},
       {},
       {},
       0,
       false,
       "0|1 2"},
      {"colon runs: sorted rows ignore blank lines",
       "d = {\n    'a': 1,\n\n    'bb': 2,\n}\n",
       Ask::kColonRuns,
       "",
       {},
       {},
       {},
       {},
       0,
       true,
       "0 1"},
      {"colon runs: a key spanning rows joins none",
       "d = {\n    'a': 1,\n    ('b'\n     'c'): 2,\n    'd': 3,\n}\n",
       Ask::kColonRuns,
       "",
       {},
       {},
       {},
       {},
       0,
       false,
       "0|2"},
      {"colon runs: a blank line before a suppressed row ends nothing",
       "d = {\n    'a': 1,\n\n    'b': 2,  # fmt: skip\n    'c': 3,\n}\n",
       Ask::kColonRuns,
       "",
       {},
       {},
       {},
       {},
       0,
       false,
       "0 2"},
      {"colon runs: a key spanning rows first",
       "d = {\n    ('a'\n     'b'): 1,\n    'c': 2,\n    'd': 3,\n}\n",
       Ask::kColonRuns,
       "",
       {},
       {},
       {},
       {},
       0,
       false,
       "1 2"},
      {"colon runs: a suppressed row is left out",
       "d = {\n    'a': 1,\n    'b': 2,  # fmt: skip\n    'c': 3,\n}\n",
       Ask::kColonRuns,
       "",
       {},
       {},
       {},
       {},
       0,
       false,
       "0 2"},
      {"colon runs: an unpacking entry is no row",
       "d = {'a': 1, **e, 'c': 3}\n",
       Ask::kColonRuns,
       "",
       {},
       {},
       {},
       {},
       0,
       false,
       "0 2"},
      // The places reflow-calls gives calls, as its seater recorded them.
      {"placement: the seated chain",
       "f(a.b().c())\n",
       Ask::kPlacement,
       "a.b().c()",
       {},
       {},
       {},
       {},
       6,
       false,
       {},
       {},
       {{}, {{placement_key(2, 11), Placement{6, 0, 4, 1}}}}},
      {"placement: none for another range",
       "f(a.b().c())\n",
       Ask::kPlacement,
       "a.b()",
       {},
       {},
       {},
       {},
       kNone,
       false,
       {},
       {},
       {{}, {{placement_key(2, 11), Placement{6, 0, 4, 1}}}}},
      {"placement: none without a record",
       "f(a.b().c())\n",
       Ask::kPlacement,
       "a.b().c()",
       {},
       {},
       {},
       {},
       kNone},
      {"kept: a recorded range holds it",
       "x = '%s' % f(a, b)\n",
       Ask::kKept,
       "f(a, b)",
       {},
       {},
       {},
       {},
       1,
       false,
       {},
       {},
       {{TextRange(9, 18)}, {}}},
      {"kept: a range it overruns",
       "x = '%s' % f(a, b)\n",
       Ask::kKept,
       "f(a, b)",
       {},
       {},
       {},
       {},
       0,
       false,
       {},
       {},
       {{TextRange(11, 15)}, {}}},
      // Whether a range lies inside a pending rewrite.
      {"inside: the rewrite of the whole value",
       "x = '%s' % f(a, b)\n",
       Ask::kInside,
       "f(a, b)",
       {},
       {},
       {Edit::replacement(TextRange(4, 18), "f'{f(a, b)}'")},
       {},
       1},
      {"inside: a range running past the rewrite",
       "x = '%s' % f(a, b)\n",
       Ask::kInside,
       "f(a, b)",
       {},
       {},
       {Edit::replacement(TextRange(4, 14), "f'{f}'")},
       {},
       0},
      {"inside: a rewrite ending before it",
       "x = '%s' % f(a, b)\n",
       Ask::kInside,
       "f(a, b)",
       {},
       {},
       {Edit::replacement(TextRange(4, 8), "f")},
       {},
       0},
      {"inside: a rewrite starting where it starts",
       "x = '%s' % f(a, b)\n",
       Ask::kInside,
       "f(a, b)",
       {},
       {},
       {Edit::replacement(TextRange(11, 18), "g")},
       {},
       1},
      {"inside: none without pending edits",
       "x = '%s' % f(a, b)\n",
       Ask::kInside,
       "f(a, b)",
       {},
       {},
       {},
       {},
       0},
      // The signatures reflow-signatures lays out one parameter per row, as the measure recorded them.
      {"reshaped: a recorded signature",
       "def f(a, b): pass\ndef g(c): pass\n",
       Ask::kReshaped,
       "def g",
       {},
       {},
       {},
       {},
       1,
       false,
       {},
       {},
       {},
       SignatureRecord{{5, 23}}},
      {"reshaped: a signature not recorded",
       "def f(a, b): pass\ndef g(c): pass\n",
       Ask::kReshaped,
       "def f",
       {},
       {},
       {},
       {},
       0,
       false,
       {},
       {},
       {},
       SignatureRecord{{23}}},
      {"reshaped: a nested definition",
       "class C:\n    def f(self, a): pass\n",
       Ask::kReshaped,
       "def f",
       {},
       {},
       {},
       {},
       1,
       false,
       {},
       {},
       {},
       SignatureRecord{{18}}},
      {"reshaped: none without a record", "def f(a, b): pass\n", Ask::kReshaped, "def f", {}, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the layouts built from it, so it outlives them within the pass.
    const source::SourceContext ctx = parse_or_die(c.text);
    const size_t found = ctx.text().find(c.needle);
    // An assertion rather than an expectation, since a missing needle would be narrowed to a huge
    // 32-bit offset and passed on to the layout. It ends the whole test, so later cases do not
    // run.
    ASSERT_NE(found, std::string_view::npos);
    const auto offset = static_cast<uint32_t>(found);
    // The seating is applied in every case; for most it is the empty default, which should then
    // yield no placement and no kept range.
    const FutureLayout seated = FutureLayout(ctx, c.slots, c.pending, c.buffer).with_seating(c.seating);
    const FutureLayout future = c.signatures ? seated.with_signatures(*c.signatures) : seated;
    uint64_t got = kMax;
    switch (c.ask) {
      case Ask::kWritten: got = future.written_column(offset); break;
      case Ask::kColumn: got = future.column_of(offset); break;
      case Ask::kAfterPending: got = future.column_after_pending(offset); break;
      case Ask::kAfterOwn: got = future.column_of(offset, c.own, 20); break;
      case Ask::kEdited: got = future.edited_column(0, offset, c.own, 3, 5); break;
      case Ask::kBreaks: got = future.breaks(offset, c.own) ? 1 : 0; break;
      // Going back to the start of the line makes the question cover the row from its first byte
      // up to the needle, however far into the text that row lies.
      case Ask::kRowWidth: got = future.row_width(source::line_start(ctx.text(), offset), offset); break;
      case Ask::kLargestShift:
        got = future.largest_shift(source::line_start(ctx.text(), offset), offset);
        break;
      case Ask::kCodeWidth: got = future.code_width(source::line_start(ctx.text(), offset), offset); break;
      case Ask::kRendered:
        // The span runs from the needle to the end of its line, so the needle only has to mark the
        // start.
        got = future.rendered_width(c.rendered, offset, source::line_end(ctx.text(), offset), c.own);
        break;
      case Ask::kJoined:
        got = future.joined_width(c.rendered, offset, offset + static_cast<uint32_t>(c.needle.size()), c.own);
        break;
      case Ask::kRewritten:
        got = future.rewritten(source::line_start(ctx.text(), offset), offset) ? 1 : 0;
        break;
      case Ask::kKeywordValue: got = future.keyword_value_column(c.needle, 4).value_or(kNone); break;
      case Ask::kBreaksBefore: got = future.breaks_before(offset); break;
      case Ask::kPlacement: {
        // Null means no placement was recorded for this range, so it is tested before `prefix` is
        // read.
        const Placement* seated = future.placement(offset, offset + static_cast<uint32_t>(c.needle.size()));
        got = seated == nullptr ? kNone : seated->prefix;
        break;
      }
      case Ask::kKept:
        got = future.kept_on_one_row(TextRange(offset, offset + static_cast<uint32_t>(c.needle.size()))) ? 1
                                                                                                         : 0;
        break;
      case Ask::kInside:
        got =
            future.inside_rewrite(TextRange(offset, offset + static_cast<uint32_t>(c.needle.size()))) ? 1 : 0;
        break;
      case Ask::kReshaped: {
        const syntax::StmtFunctionDef* def = definition_at(ctx.module().body, offset);
        // Stops the test before the pointer is dereferenced, in case the needle does not start a
        // definition that the search reaches.
        ASSERT_NE(def, nullptr);
        got = future.signature_reshaped(*def) ? 1 : 0;
        break;
      }
      case Ask::kColonRuns:
        // A blank line splits a run unless the rows will be sorted. A key spanning rows also
        // splits it: with entry 1 such a key, the result is `0|2`. A row marked `# fmt: skip` is
        // left out without splitting, which gives `0 2`.
        EXPECT_EQ(runs_text(future.colon_runs(keyed_rows(ctx), c.sorted)), c.runs);
        got = 0;
        break;
    }
    // An expectation, so one wrong answer does not hide the cases after it; the trace set at the
    // top of the loop names the case that failed.
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::future_layout

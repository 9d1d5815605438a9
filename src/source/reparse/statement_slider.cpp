#include "source/reparse/statement_slider.h"

#include <algorithm>
#include <cstdint>

#include "source/reparse/edit_deltas.h"
#include "support/check.h"
#include "syntax/ranges_visit.h"

namespace velin::source::reparse {
namespace {

/// True when a window of `windows` (sorted by start, disjoint) holds `range`, for statements met
/// in source order: `at` is the first window not yet known to end at or before the start of
/// every statement still to come (two windows may touch: a statement starting where one ends
/// lies in the next).
bool inside_window(const std::vector<TextRange>& windows, size_t& at, TextRange range) {
  while (at < windows.size() && windows[at].end <= range.start)
    ++at;
  return at < windows.size() && windows[at].start <= range.start && range.end <= windows[at].end;
}

/// Moves every range of a statement by one shift: a statement past the last marker.
class Shift : public syntax::MutableRangeWalker<Shift> {
 public:
  explicit Shift(uint32_t shift) : shift_(shift) {}
  // Both ends move alike, so the range stays ordered: no check of it as built anew.
  void visit_range(TextRange& range) {
    range.start += shift_;
    range.end += shift_;
  }

 private:
  uint32_t shift_;
};

class Slide : public syntax::MutableRangeWalker<Slide> {
 public:
  explicit Slide(StatementSlider& slider) : slider_(slider), cursor_(slider.deltas) {
    if (!slider_.deltas.empty()) {
      last_old_ = slider_.deltas.back().old_offset;
      last_shift_ = slider_.deltas.back().shift();
    }
  }

  void visit_range(TextRange& range) {
    // Past the last marker every offset moves by the last shift: no search.
    if (range.start >= last_old_) {
      range.start += last_shift_;
      range.end += last_shift_;
      return;
    }
    // Inside the gap between two markers that the last range ended in, both ends move by that
    // gap's shift: most ranges of a walk in source order fall there.
    if (range.start >= gap_start_ && range.end < gap_end_) {
      range.start += gap_shift_;
      range.end += gap_shift_;
      return;
    }
    slide_across_markers(range);
  }

  // As `slide_range`, through a cursor: the walk meets the ranges in nearly source order. Inside
  // a window whose statements stay, a range ends with its last token, before what an edit
  // inserts after it. The walk goes on into the nodes the range holds, which start where it
  // does: the cursor and the gap are left at its start.
  [[gnu::noinline]] void slide_across_markers(TextRange& range) {
    const size_t k = cursor_.count_at_or_before(range.start);
    // The markers before the end are those before the start and the few inside the range: a
    // non-empty range ends past every marker at or before its start.
    const size_t j = token_ends_ && !range.is_empty() ? markers_from(k, range.end, false)
                                                      : markers_from(k, range.end, true);
    const uint32_t start = range.start + shift_of(k);
    const uint32_t end = range.end + shift_of(j);
    VELIN_CHECK(start <= end, "assertion failed: start.raw <= end.raw");
    enter_gap(k);
    range = TextRange(start, end);
  }

  // The markers at or before `x` (`inclusive`), or before it, given `k` of them that are: a few
  // steps, then a search over the rest.
  size_t markers_from(size_t k, uint32_t x, bool inclusive) const {
    const Deltas deltas = slider_.deltas;
    auto counted = [&](size_t i) { return inclusive ? deltas[i].old_offset <= x : deltas[i].old_offset < x; };
    for (int steps = 0; k < deltas.size() && counted(k) && steps < 4; ++steps)
      ++k;
    if (k < deltas.size() && counted(k)) {
      const Deltas rest = deltas.subspan(k);
      k += inclusive ? markers_at_or_before(rest, x) : markers_before(rest, x);
    }
    return k;
  }

  void visit_suite(syntax::List<syntax::Stmt*>& body) {
    for (uint32_t i = 0; i < body.count; ++i) {
      syntax::Stmt*& slot = body.items[i];
      if (slider_.next_run < slider_.runs.size() &&
          slot->range.start == slider_.runs[slider_.next_run].old_range.start) {
        i = replace_run(body, i, slider_.runs[slider_.next_run++]);
        continue;
      }
      if (inside_window(slider_.skipped, next_skipped_, slot->range)) continue;
      // Past the last marker a statement holds no window and moves by one shift.
      if (slot->range.start > last_old_ && last_old_ != UINT32_MAX && slider_.replacements.empty()) {
        if (last_shift_ != 0) Shift(last_shift_).walk_stmt(*slot);
        continue;
      }
      if (!enter(slot)) continue;
      // A statement inside one gap between markers (`enter` found the gap it starts in) holds
      // no window either, and moves by that gap's shift.
      if (slot->range.start >= gap_start_ && slot->range.end < gap_end_ && slider_.replacements.empty()) {
        Shift(gap_shift_).walk_stmt(*slot);
        continue;
      }
      if (token_ends_ || !inside_window(slider_.kept, next_kept_, slot->range)) {
        walk_stmt(*slot);
        continue;
      }
      token_ends_ = true;
      walk_stmt(*slot);
      token_ends_ = false;
    }
  }

  /// The common test of `slide_statement`: whether the walk descends into the statement.
  bool enter(syntax::Stmt*& slot) {
    if (slider_.deltas.empty() || slot->range.end < slider_.deltas.front().old_offset) return false;
    if (!slider_.replacements.empty()) {
      auto it = slider_.replacements.find(slot->range);
      if (it != slider_.replacements.end()) {
        slot = it->second;
        slider_.replacements.erase(it);
        return false;
      }
    }
    return !unmoved(slot->range);
  }

 private:
  // True when `range` lies in one gap between markers that moves by nothing (edits before it
  // that keep their lengths, as a quote swapped for another): every range inside it stays.
  bool unmoved(TextRange range) {
    if (range.start >= last_old_) return last_shift_ == 0;
    if (range.start < gap_start_ || range.start >= gap_end_)
      enter_gap(cursor_.count_at_or_before(range.start));
    return range.end < gap_end_ && gap_shift_ == 0;
  }

  // Puts the run's statements in place of the old siblings from `first` on that it spans, and
  // returns the index of the last one put in.
  static uint32_t replace_run(syntax::List<syntax::Stmt*>& body, uint32_t first, const RunReplacement& run) {
    uint32_t last = first;
    while (last < body.count && body.items[last]->range.end < run.old_range.end) ++last;
    VELIN_CHECK(
        last < body.count && body.items[last]->range.end == run.old_range.end && !run.statements.empty(),
        "invariant: a nested window spans a run of sibling statements");
    const size_t old_count = last - first + 1;
    if (old_count == run.statements.size()) {
      std::copy(run.statements.begin(), run.statements.end(), body.items + first);
    } else {
      std::vector<syntax::Stmt*> items;
      items.reserve(body.count - old_count + run.statements.size());
      items.insert(items.end(), body.items, body.items + first);
      items.insert(items.end(), run.statements.begin(), run.statements.end());
      items.insert(items.end(), body.items + last + 1, body.items + body.count);
      body.items = run.arena->copy_array(items.data(), items.size());
      body.count = static_cast<uint32_t>(items.size());
    }
    return first + static_cast<uint32_t>(run.statements.size()) - 1;
  }

  // The shift of an offset with `k` markers at or before it.
  uint32_t shift_of(size_t k) const { return k == 0 ? 0 : slider_.deltas[k - 1].shift(); }

  // The gap [gap_start_, gap_end_) of old offsets with `k` markers at or before them.
  void enter_gap(size_t k) {
    const Deltas deltas = slider_.deltas;
    gap_start_ = k == 0 ? 0 : deltas[k - 1].old_offset;
    gap_end_ = k == deltas.size() ? UINT32_MAX : deltas[k].old_offset;
    gap_shift_ = shift_of(k);
  }

  StatementSlider& slider_;
  uint32_t last_old_ = UINT32_MAX;
  uint32_t last_shift_ = 0;
  uint32_t gap_start_ = 0;
  uint32_t gap_end_ = 0;  // an empty gap until the first search
  uint32_t gap_shift_ = 0;
  bool token_ends_ = false;  // walking a statement of a `kept` window
  size_t next_skipped_ = 0;  // `inside_window` cursors: statements are met in source order
  size_t next_kept_ = 0;
  DeltaCursor cursor_;
};

/// Sets the flags of the plain string parts inside a window from their tokens.
class Requote : public syntax::MutableRangeWalker<Requote> {
 public:
  Requote(TextRange window, std::span<const syntax::Token> tokens)
      : window_(window),
        tokens_(tokens),
        first_(static_cast<size_t>(
            std::partition_point(tokens.begin(), tokens.end(),
                                 [&](const syntax::Token& t) { return t.range.start < window.start; }) -
            tokens.begin())),
        at_(first_) {}

  void visit_range(TextRange& /*range*/) {}

  // Only the statements that meet the window are walked.
  void visit_suite(syntax::List<syntax::Stmt*>& body) {
    auto first = std::partition_point(body.begin(), body.end(),
                                      [&](const syntax::Stmt* s) { return s->range.end < window_.start; });
    for (auto it = first; it != body.end() && (*it)->range.start <= window_.end; ++it)
      walk_stmt(**it);
  }

  // The parts come nearly in source order: the search goes on from the last part's token, a few
  // steps and then by halves.
  void visit_string_part(syntax::StringPart& part) {
    if (part.interpolated || part.range.end <= window_.start || part.range.start >= window_.end) return;
    auto before = [&](const syntax::Token& t) { return t.range.start < part.range.start; };
    if (at_ > first_ && !before(tokens_[at_ - 1])) at_ = first_;
    const size_t probe_end = std::min(tokens_.size(), at_ + 8);
    while (at_ < probe_end && before(tokens_[at_]))
      ++at_;
    if (at_ == probe_end && at_ < tokens_.size() && before(tokens_[at_])) {
      at_ = static_cast<size_t>(
          std::partition_point(tokens_.begin() + static_cast<ptrdiff_t>(at_), tokens_.end(), before) -
          tokens_.begin());
    }
    // Zero-width tokens (a Dedent) may stand where the string starts.
    while (at_ < tokens_.size() && tokens_[at_].range.is_empty() &&
           tokens_[at_].range.start == part.range.start)
      ++at_;
    VELIN_CHECK(at_ < tokens_.size() && tokens_[at_].range == part.range &&
                    tokens_[at_].kind == syntax::TokenKind::kString,
                "invariant: a plain string part inside a window is its token");
    part.flags = tokens_[at_].flags;
  }

 private:
  TextRange window_;
  std::span<const syntax::Token> tokens_;
  size_t first_;  // the first token at or after the window's start
  size_t at_;     // where the last search ended
};

}  // namespace

void requote_strings(syntax::List<syntax::Stmt*>& body, TextRange window,
                     std::span<const syntax::Token> tokens) {
  Requote walk(window, tokens);
  walk.visit_suite(body);
}

void slide_statement(StatementSlider& slider, syntax::Stmt*& slot) {
  Slide walk(slider);
  if (walk.enter(slot)) walk.walk_stmt(*slot);
}

void slide_suite(StatementSlider& slider, syntax::List<syntax::Stmt*>& body) {
  Slide walk(slider);
  walk.visit_suite(body);
}

void slide_expression(StatementSlider& slider, syntax::Expr& expression) {
  Slide walk(slider);
  walk.walk_expr(expression);
}

}  // namespace velin::source::reparse

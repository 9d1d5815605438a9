#include "primitives/padding/stranded.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "source/lines.h"
#include "source/reparse/edit_deltas.h"
#include "source/sorted_offsets.h"
#include "source/suppression/suppressions.h"
#include "syntax/suites.h"


namespace velin::primitives::padding {

namespace {

// The old edits come in ascending order of their starts, as the facet keeps them: the carry
// follows them with two cursors over the markers instead of two searches per edit.
std::vector<edit::Edit> carried_edits(std::span<const edit::Edit> old, source::reparse::Deltas deltas,
                                      std::span<const syntax::TextRange> windows) {
  std::vector<edit::Edit> edits;
  edits.reserve(old.size());
  source::reparse::DeltaCursor starts(deltas);
  source::reparse::DeltaCursor ends(deltas);
  for (const edit::Edit& e : old) {
    if (auto carried = source::reparse::carry_edit_through_deltas(e, starts, ends, windows))
      edits.push_back(std::move(*carried));
  }
  return edits;
}

}  // namespace

std::vector<edit::Edit> stranded_outside_windows(std::span<const edit::Edit> old,
                                                 const source::WindowCarry& in) {
  return carried_edits(old, in.deltas, in.new_windows);
}

std::vector<edit::Edit> stranded_mapped(std::span<const edit::Edit> old, const source::WindowCarry& in) {
  return carried_edits(old, in.deltas, {});
}

void drop_inside_windows(std::vector<edit::Edit>& edits, std::span<const syntax::TextRange> windows) {
  std::erase_if(edits, [&](const edit::Edit& e) {
    // The last window that starts before the edit's end is the only one that can overlap it.
    auto it = std::partition_point(windows.begin(), windows.end(),
                                   [&](const syntax::TextRange& w) { return w.start < e.range.end; });
    return it != windows.begin() && e.range.start < (it - 1)->end;
  });
}

bool holds_directives(const source::SourceContext& model) {
  const suppression::Suppressions& map = model.suppressions();
  return !map.vetoes_nothing() || !map.on_lines.empty() || !map.ignores.empty();
}

std::vector<syntax::TextRange> edited_spans(const source::WindowCarry& in) {
  std::vector<syntax::TextRange> spans;
  spans.reserve(in.deltas.size() / 2);
  for (size_t k = 0; k + 1 < in.deltas.size(); k += 2) {
    spans.emplace_back(in.deltas[k].new_offset, in.deltas[k + 1].new_offset);
  }
  return spans;
}

namespace {

// `ranges` sorted by start, with the ones that overlap or touch merged.
//
// The callers push the ranges nearly in order (a span, the statements it touches, then the few
// beside them), so an insertion sort orders most lists with a step or two per range; one that
// has moved more than a few ranges per range is sorted in full instead. The order of ranges with
// the same start does not matter: they merge into one either way.
std::vector<syntax::TextRange> sorted_merged(std::vector<syntax::TextRange> ranges) {
  const size_t n = ranges.size();
  size_t moves = 0;
  for (size_t i = 1; i < n && moves <= 4 * n; ++i) {
    const syntax::TextRange range = ranges[i];
    size_t j = i;
    for (; j > 0 && ranges[j - 1].start > range.start; --j)
      ranges[j] = ranges[j - 1];
    ranges[j] = range;
    moves += i - j;
  }
  if (moves > 4 * n) std::ranges::sort(ranges, {}, &syntax::TextRange::start);
  // Merged in place: the merged list is never longer than the part of `ranges` read so far.
  size_t count = 0;
  for (const syntax::TextRange& range : ranges) {
    if (count > 0 && range.start <= ranges[count - 1].end) {
      ranges[count - 1].end = std::max(ranges[count - 1].end, range.end);
    } else {
      ranges[count++] = range;
    }
  }
  ranges.resize(count);
  return ranges;
}

/// True when `statement` may give a statement run of its list a row: only an annotated
/// assignment's colon is a run member.
bool is_run_row(const syntax::Stmt& statement) { return statement.kind == syntax::StmtKind::kAnnAssign; }

/// The innermost statement list that holds `window` within the statements of one of its suites,
/// starting from `body`: a window inside one statement's suite changes no run or group of the
/// lists around it, since a compound statement gives no run a row. A `match` is not entered: its
/// `case` colons form one group whose tails may reach into a clause's body.
const syntax::List<syntax::Stmt*>& innermost_body(const syntax::List<syntax::Stmt*>& body,
                                                  syntax::TextRange window) {
  const syntax::List<syntax::Stmt*>* at = &body;
  for (;;) {
    auto first = std::partition_point(at->begin(), at->end(),
                                      [&](const syntax::Stmt* st) { return st->range.end < window.start; });
    if (first == at->end() || (*first)->range.start > window.start || (*first)->range.end < window.end ||
        (*first)->kind == syntax::StmtKind::kMatch) {
      return *at;
    }
    const syntax::List<syntax::Stmt*>* inner = nullptr;
    syntax::for_each_suite(**first, [&](const syntax::List<syntax::Stmt*>& suite) {
      if (inner == nullptr && !suite.empty() && suite.front()->range.start <= window.start &&
          window.end <= suite.back()->range.end) {
        inner = &suite;
      }
    });
    if (inner == nullptr) return *at;
    at = inner;
  }
}

/// `innermost_body` asked for spans in ascending order of their starts, as a batch's edited
/// spans come. The lists on the way down from the last answer are kept with the statement the
/// search stopped at in each: the next span, which starts at or after the last one, goes down
/// the same lists while it lies in the same statements, and each search goes on from where the
/// one before stopped. A span that starts before the last one searches from the top again.
class InnermostBodies {
 public:
  explicit InnermostBodies(const syntax::List<syntax::Stmt*>& top) : path_{{&top, 0}} {}

  /// `innermost_body(top, span)`; `first` is set to the index in it of the first statement that
  /// ends at or after the span's start.
  const syntax::List<syntax::Stmt*>& find(syntax::TextRange span, uint32_t& first) {
    if (span.start < last_start_) {
      path_.resize(1);
      path_[0].at = 0;
    }
    last_start_ = span.start;
    size_t depth = 0;
    for (;;) {
      Level& level = path_[depth];
      const syntax::List<syntax::Stmt*>& at = *level.body;
      level.at = static_cast<uint32_t>(
          source::gallop_partition_point(at.begin() + level.at, at.end(),
                                         [&](const syntax::Stmt* st) { return st->range.end < span.start; }) -
          at.begin());
      first = level.at;
      const syntax::Stmt* statement = first < at.count ? at[first] : nullptr;
      const syntax::List<syntax::Stmt*>* inner = nullptr;
      if (statement != nullptr && statement->range.start <= span.start && span.end <= statement->range.end &&
          statement->kind != syntax::StmtKind::kMatch) {
        syntax::for_each_suite(*statement, [&](const syntax::List<syntax::Stmt*>& suite) {
          if (inner == nullptr && !suite.empty() && suite.front()->range.start <= span.start &&
              span.end <= suite.back()->range.end) {
            inner = &suite;
          }
        });
      }
      if (inner == nullptr) {
        path_.resize(depth + 1);
        return at;
      }
      ++depth;
      if (depth < path_.size() && path_[depth].body == inner) continue;
      path_.resize(depth);
      path_.push_back({inner, 0});
    }
  }

 private:
  struct Level {
    const syntax::List<syntax::Stmt*>* body;
    uint32_t at;  // where the last search in `body` stopped
  };
  std::vector<Level> path_;  // from the top list down to the last answer
  uint32_t last_start_ = 0;
};

}  // namespace

std::vector<syntax::TextRange> stranded_refresh_ranges(const source::SourceContext& model,
                                                       std::span<const syntax::TextRange> windows) {
  std::vector<syntax::TextRange> ranges;
  ranges.reserve(windows.size());
  for (const syntax::TextRange& window : windows) {
    uint32_t start = window.start;
    uint32_t end = window.end;
    const auto& body = innermost_body(model.module().body, window);
    if (!body.empty()) {
      // lo: the statement before the first one ending at or after the window's start; hi: the
      // statement after the last one starting at or before its end.
      auto first = std::partition_point(body.begin(), body.end(),
                                        [&](const syntax::Stmt* st) { return st->range.end < window.start; });
      auto past = std::partition_point(first, body.end(),
                                       [&](const syntax::Stmt* st) { return st->range.start <= window.end; });
      size_t lo = static_cast<size_t>(first - body.begin());
      size_t hi = past == first ? lo : static_cast<size_t>(past - body.begin()) - 1;
      if (lo > 0) --lo;
      if (hi + 1 < body.size()) ++hi;
      hi = std::min<size_t>(hi, body.size() - 1);
      // A run is a stretch of consecutive annotated assignments (any other statement closes
      // one), so the runs reaching the statements above lie within the stretches around them.
      while (lo > 0 && is_run_row(*body[lo])) --lo;
      while (hi + 1 < body.size() && is_run_row(*body[hi])) ++hi;
      start = std::min(start, body[lo]->range.start);
      end = std::max(end, body[hi]->range.end);
    }
    ranges.emplace_back(start, end);
  }
  // A range inside a suite may lie before or within the range of an earlier window at an outer
  // level: sort, then merge the ranges that overlap or touch.
  return sorted_merged(std::move(ranges));
}

namespace {

/// The parts of `statement` whose edits `span` may have changed, when the span touches the
/// statement or, `beside` it in its list, shares a line with it: the whole statement, less the
/// suites whose statements stand as they were (the only run or group a suite's statements share
/// with the header is none).
///
/// A suite the span neither overlaps nor touches stands as it was, and beside the statement so
/// does one on other lines than the span's: an edit moves the columns of the rest of its own
/// line only. Of a suite that ends on the line the span starts on, at or before its start, only
/// the last statement (its parts, in turn) and the run rows before it may change: every other
/// statement of the suite lies on earlier lines, and a run's only rows are annotated
/// assignments. A `match` stays whole: its `case` colons form one group whose tails may reach
/// into a body.
void add_parts(std::string_view text, const syntax::Stmt& statement, syntax::TextRange span, bool beside,
               std::vector<syntax::TextRange>& out) {
  if (!syntax::has_suites(statement.kind) || statement.kind == syntax::StmtKind::kMatch) {
    out.push_back(statement.range);
    return;
  }
  uint32_t at = statement.range.start;
  syntax::for_each_suite(statement, [&](const syntax::List<syntax::Stmt*>& suite) {
    if (suite.empty()) return;
    const uint32_t first = suite.front()->range.start;
    const uint32_t last = suite.back()->range.end;
    if (last <= span.start && !source::holds_line_break(text, last, span.start)) {
      if (at < first) out.emplace_back(at, first);
      size_t k = suite.size() - 1;
      add_parts(text, *suite[k], span, true, out);
      while (k > 0 && is_run_row(*suite[k - 1]))
        out.push_back(suite[--k]->range);
      at = std::max(at, last);
      return;
    }
    if (span.start <= last && first <= span.end) return;
    if (beside && span.end < first && !source::holds_line_break(text, span.end, first)) return;
    if (at < first) out.emplace_back(at, first);
    at = std::max(at, last);
  });
  if (at < statement.range.end) out.emplace_back(at, statement.range.end);
}

}  // namespace

std::vector<syntax::TextRange> stranded_edit_ranges(const source::SourceContext& model,
                                                    std::span<const syntax::TextRange> spans) {
  std::string_view text = model.text();
  std::vector<syntax::TextRange> ranges;
  ranges.reserve(spans.size() * 2);
  // The statement the last span alone touched, when its whole range was added (it has no suite,
  // or is a `match`), with the statements beside it that the last spans checked and whether
  // one added them. A span strictly inside it adds nothing new but those two: its body and
  // touched statement are the same, and so are the run rows on either side. Batches often
  // edit many spots of one long statement.
  struct Alone {
    const syntax::Stmt* statement = nullptr;
    const syntax::Stmt* before = nullptr;
    const syntax::Stmt* after = nullptr;
    bool before_added = false;
    bool after_added = false;
  } alone;
  auto adds_before = [&](const syntax::Stmt& before, const syntax::TextRange& span) {
    return !is_run_row(before) && !source::holds_line_break(text, before.range.end, span.start);
  };
  auto adds_after = [&](const syntax::Stmt& after, const syntax::TextRange& span) {
    return !is_run_row(after) && (after.kind == syntax::StmtKind::kExpr ||
                                  !source::holds_line_break(text, span.end, after.range.start));
  };
  InnermostBodies bodies(model.module().body);
  for (const syntax::TextRange& span : spans) {
    if (alone.statement != nullptr && alone.statement->range.start < span.start &&
        span.end < alone.statement->range.end) {
      if (alone.before != nullptr && !alone.before_added && adds_before(*alone.before, span)) {
        add_parts(text, *alone.before, span, true, ranges);
        alone.before_added = true;
      }
      if (alone.after != nullptr && !alone.after_added && adds_after(*alone.after, span)) {
        add_parts(text, *alone.after, span, true, ranges);
        alone.after_added = true;
      }
      continue;
    }
    alone = Alone{};
    ranges.push_back(span);
    uint32_t first_index = 0;
    const auto& body = bodies.find(span, first_index);
    if (body.empty()) continue;
    // The statements the span touches: [first, past). Most spans touch one.
    auto first = body.begin() + first_index;
    auto past = first;
    while (past != body.end() && (*past)->range.start <= span.end)
      ++past;
    for (auto it = first; it != past; ++it)
      add_parts(text, **it, span, false, ranges);
    // The runs beside the touched statements (or beside the span, between two statements):
    // the span may have split, joined or re-measured them. A run's only rows are annotated
    // assignments, so each side reaches through the run rows next to it.
    size_t lo = static_cast<size_t>(first - body.begin());
    size_t hi = static_cast<size_t>(past - body.begin());  // one past the last touched
    if (past - first == 1 &&
        (!syntax::has_suites((*first)->kind) || (*first)->kind == syntax::StmtKind::kMatch)) {
      alone.statement = *first;
      alone.before = lo > 0 ? body[lo - 1] : nullptr;
      alone.after = hi < body.size() ? body[hi] : nullptr;
    }
    if (lo > 0 && adds_before(*body[lo - 1], span)) {
      // The statement whose last line the span starts on.
      add_parts(text, *body[lo - 1], span, true, ranges);
      alone.before_added = true;
    }
    while (lo > 0 && is_run_row(*body[lo - 1])) ranges.push_back(body[--lo]->range);
    // After the span, also an expression statement: a docstring when it comes first.
    if (hi < body.size() && adds_after(*body[hi], span)) {
      add_parts(text, *body[hi], span, true, ranges);
      alone.after_added = true;
    }
    while (hi < body.size() && is_run_row(*body[hi])) ranges.push_back(body[hi++]->range);
  }
  return sorted_merged(std::move(ranges));
}

void add_stranded_found(std::vector<edit::Edit>& carried, std::span<const syntax::TextRange> ranges,
                        std::vector<edit::Edit> found) {
  std::erase_if(carried, [&](const edit::Edit& e) {
    auto it = std::lower_bound(ranges.begin(), ranges.end(), e.range.end,
                               [](const syntax::TextRange& r, uint32_t end) { return r.end < end; });
    return it != ranges.end() && it->start <= e.range.start;
  });
  auto by_start = [](const edit::Edit& a, const edit::Edit& b) { return a.range.start < b.range.start; };
  // Both lists are sorted by start (the facet keeps its edits so, and the detection returns
  // them so): one merge orders them as a stable sort of the two appended would,
  // a carried edit before a found one with the same start.
  const auto carried_count = static_cast<std::ptrdiff_t>(carried.size());
  carried.insert(carried.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  std::inplace_merge(carried.begin(), carried.begin() + carried_count, carried.end(), by_start);
}

}  // namespace velin::primitives::padding

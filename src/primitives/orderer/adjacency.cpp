/*
 * Answers layout questions about neighbouring statements, sequence members and dict items: whether
 * two share a line, what stands between them, whether a moved one spans lines, and whether
 * replaced text stays within a width. The public overloads only supply a `range_of` callback to
 * one shared template per question, so members must come in source order. A second part finds
 * class statements, either by walking the whole tree or by first scanning the text for the word
 * "class" and then descending only into statements that hold a hit.
 */
#include "primitives/orderer/adjacency.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "primitives/comments/comments.h"
#include "primitives/orderer/blocks.h"
#include "source/display_width.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::primitives::orderer {

namespace {

using syntax::TextRange;

/// True for the bytes that continue an ASCII name: A-Z, a-z, 0-9 and "_".
bool is_ascii_name_char(char c) {
  // Bytes of non-ASCII letters give false, so a "class" next to one is still reported by the word
  // scan. That costs an extra look at the tree and never a wrong class.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Looks only at the gap between neighbours, so a break inside a member does not count. In `a = 1;
// b = 2` the gap is `; `, which holds no break, so the answer is true. Fewer than two members give
// false.
template <class Ranges>
bool any_share_a_line(std::string_view text, size_t n, Ranges&& range_of) {
  for (size_t i = 1; i < n; ++i) {
    if (!source::holds_line_break(text, range_of(i - 1).end, range_of(i).start)) return true;
  }
  return false;
}

bool comment_touches(std::span<const TextRange> comments, uint32_t a, uint32_t b) {
  return source::any_range_overlaps(comments, a, b);
}

// Considers the line holding `offset`. A comment alone on its line is passed over, so only one
// that follows code can count.
bool line_has_trailing_keep(const source::SourceView& source, uint32_t offset) {
  const TextRange line = source::full_line_range(source.text, offset);
  for (const TextRange& c : source::comments_in(source.comments, line.start, line.end)) {
    if (source::is_own_line_offset(source.text, c.start)) continue;
    if (comments::has_keep_directive(c.slice(source.text))) return true;
  }
  return false;
}

// Measures display columns, not bytes. "\n", "\r" and "\r\n" each end one line: for "ab\r\ncde"
// the search stops at 2, skips to 4 and measures "cde", giving 3.
size_t widest_line(std::string_view text) {
  size_t widest = 0;
  while (true) {
    const size_t brk = text.find_first_of("\r\n");
    widest = std::max(widest, source::display_width(text.substr(0, brk)));
    if (brk == std::string_view::npos) return widest;
    size_t next = brk + 1;
    if (text[brk] == '\r' && next < text.size() && text[next] == '\n') ++next;
    text.remove_prefix(next);
  }
}

/// Every class statement of `statements` and of the bodies nested in them.
void collect_classes(std::vector<const syntax::StmtClassDef*>& out, source::Statements statements) {
  for (const syntax::Stmt* s : statements) {
    if (s->kind == syntax::StmtKind::kClassDef) {
      const auto& c = s->as<syntax::StmtClassDef>();
      out.push_back(&c);
      collect_classes(out, source::statements_of(c.body));
    } else if (s->kind == syntax::StmtKind::kFunctionDef) {
      collect_classes(out, source::statements_of(s->as<syntax::StmtFunctionDef>().body));
    } else {
      // Compound statements such as `if` or `try` add no class themselves but may hold some in any
      // of their suites.
      for (const source::Suite& suite : source::statement_suites(*s)) collect_classes(out, suite.statements);
    }
  }
}

/// `collect_classes` searching only the statements whose range holds an offset of `words`
/// (ascending): each is handed the offsets inside it, and the statements after the last offset
/// are not looked at.
void collect_classes_at(std::vector<const syntax::StmtClassDef*>& out, source::Statements statements,
                        std::span<const uint32_t> words) {
  // The cursor only moves forward, which relies on both the statements and the offsets ascending.
  auto word = words.begin();
  for (const syntax::Stmt* s : statements) {
    word = std::lower_bound(word, words.end(), s->range.start);
    if (word == words.end()) return;
    // The next offset lies past this statement, so its whole subtree is skipped; the cursor stays
    // put for the statements that follow.
    if (*word >= s->range.end) continue;
    // Ranges are half-open: an offset equal to the statement's end belongs to a later statement.
    const auto past = std::lower_bound(word, words.end(), s->range.end);
    const std::span<const uint32_t> inside(word, past);
    word = past;
    if (s->kind == syntax::StmtKind::kClassDef) {
      const auto& c = s->as<syntax::StmtClassDef>();
      // The tree decides what is a class. An offset from a string or comment can only cause a
      // needless descent.
      out.push_back(&c);
      collect_classes_at(out, source::statements_of(c.body), inside);
    } else if (s->kind == syntax::StmtKind::kFunctionDef) {
      collect_classes_at(out, source::statements_of(s->as<syntax::StmtFunctionDef>().body), inside);
    } else {
      // Every suite gets the same offsets; those before its first statement are dropped by the
      // lower bound, and those past its last are left unused.
      for (const source::Suite& suite : source::statement_suites(*s))
        collect_classes_at(out, suite.statements, inside);
    }
  }
}

}  // namespace

bool statements_share_a_line(std::string_view text, source::Statements statements) {
  return any_share_a_line(text, statements.size(), [&](size_t i) { return statements[i]->range; });
}

bool members_share_a_line(std::string_view text, Members members) {
  return any_share_a_line(text, members.size(), [&](size_t i) { return members[i]->range; });
}

bool members_share_a_line(std::string_view text, std::span<const TextRange> members) {
  return any_share_a_line(text, members.size(), [&](size_t i) { return members[i]; });
}

// Goes through `dict_item_range` so that the "**" of an unpacking counts as part of its item and
// not of the gap.
bool items_share_a_line(std::string_view text, DictItems items) {
  return any_share_a_line(text, items.size(), [&](size_t i) { return dict_item_range(text, items[i]); });
}

namespace {

// Only commas, comments and line breaks inside brackets may separate members. In `[(a), b]` the
// range of `a` leaves out its parentheses, so the ")" is found in the gap and the answer is true.
template <class RangeOf>
bool stray_token_between(std::span<const syntax::Token> tokens, size_t n, RangeOf&& range_of) {
  for (size_t i = 1; i < n; ++i) {
    const uint32_t a = range_of(i - 1).end;
    const uint32_t b = range_of(i).start;
    // Binary search for the first token starting at or after the member's end; `tokens` must be
    // sorted by start.
    auto it = std::partition_point(tokens.begin(), tokens.end(),
                                   [&](const syntax::Token& t) { return t.range.start < a; });
    for (; it != tokens.end() && it->range.start < b; ++it) {
      switch (it->kind) {
        case syntax::TokenKind::kComma:
        case syntax::TokenKind::kComment:
        case syntax::TokenKind::kNonLogicalNewline: break;
        default: return true;
      }
    }
  }
  return false;
}

// False when not `enabled` or for fewer than two members, since nothing could then change places.
template <class RangeOf>
bool comment_within(const source::SourceView& source, size_t n, bool enabled, RangeOf&& range_of) {
  if (!enabled || n < 2) return false;
  uint32_t lo = range_of(0).start;
  uint32_t hi = range_of(0).end;
  for (size_t i = 0; i < n; ++i) {
    lo = std::min(lo, range_of(i).start);
    hi = std::max(hi, range_of(i).end);
  }
  // With all members on one line no comment can stand between them, as a comment runs to the
  // line's end; one trailing the last member is then not counted.
  if (!source::holds_line_break(source.text, lo, hi)) return false;
  return comment_touches(source.comments, range_of(0).start,
                         member_tail_end(source.text, range_of(n - 1).end));
}

// `order[slot]` is the index of the member that goes to `slot`. For {1, 0, 2} members 1 and 0 are
// tested and member 2, which stays, may span lines freely.
template <class RangeOf>
bool moved_spans_lines(std::string_view text, const BlockOrder& order, size_t n, RangeOf&& range_of) {
  VELIN_CHECK(order.size() == n, "invariant: an order names every member");
  for (size_t slot = 0; slot < order.size(); ++slot) {
    if (order[slot] == slot) continue;
    const TextRange r = range_of(order[slot]);
    if (source::holds_line_break(text, r.start, r.end)) return true;
  }
  return false;
}

}  // namespace

bool stray_token_between_members(std::span<const syntax::Token> tokens, Members members) {
  return stray_token_between(tokens, members.size(), [&](size_t i) { return members[i]->range; });
}

bool stray_token_between_members(std::span<const syntax::Token> tokens, std::span<const TextRange> members) {
  return stray_token_between(tokens, members.size(), [&](size_t i) { return members[i]; });
}

bool comment_within_members(const source::SourceView& source, Members members, bool enabled) {
  return comment_within(source, members.size(), enabled, [&](size_t i) { return members[i]->range; });
}

bool comment_within_members(const source::SourceView& source, std::span<const TextRange> members,
                            bool enabled) {
  return comment_within(source, members.size(), enabled, [&](size_t i) { return members[i]; });
}

// Stricter than `comment_within`: a single item is enough, and the items need not span lines. The
// empty case must leave first, before `front()` and `back()`.
bool comment_within_items(const source::SourceView& source, DictItems items) {
  if (items.empty()) return false;
  return comment_touches(source.comments, dict_item_range(source.text, items.front()).start,
                         member_tail_end(source.text, items.back().value->range.end));
}

bool moved_member_spans_lines(std::string_view text, const BlockOrder& order, Members members) {
  return moved_spans_lines(text, order, members.size(), [&](size_t i) { return members[i]->range; });
}

bool moved_member_spans_lines(std::string_view text, const BlockOrder& order,
                              std::span<const TextRange> members) {
  return moved_spans_lines(text, order, members.size(), [&](size_t i) { return members[i]; });
}

bool keep_comment_on_dict_lines(const source::SourceView& source, uint32_t start, uint32_t end) {
  return line_has_trailing_keep(source, start) || line_has_trailing_keep(source, end);
}

bool keep_comment_on_node_lines(const source::SourceView& source, TextRange node) {
  return keep_comment_on_dict_lines(source, node.start, node.end);
}

// Compares whole lines, because the text before `start` and after `end` shares its rows with the
// replacement.
bool fits_widest_line(std::string_view text, uint32_t start, uint32_t end, std::string_view replacement,
                      size_t width) {
  VELIN_CHECK(start <= end && end <= text.size(), "assertion failed: start.raw <= end.raw");
  const TextRange old_lines = source::lines_range(text, start, end);
  // Lines already too wide may stay so but not grow: with a width of 88 and an old widest line of
  // 95, a result of 93 passes and one of 96 fails.
  const size_t allowed = std::max(width, widest_line(old_lines.slice(text)));
  std::string fresh;
  fresh.reserve(old_lines.length() + replacement.size());
  fresh.append(text.substr(old_lines.start, start - old_lines.start));
  fresh.append(replacement);
  fresh.append(text.substr(end, old_lines.end - end));
  return widest_line(fresh) <= allowed;
}

void collect_class_statements(std::vector<const syntax::StmtClassDef*>& out, source::Statements statements) {
  collect_classes(out, statements);
}

// Returns whole-word hits in ascending order, as the tree search needs. Hits inside strings and
// comments are included, since only the bytes are read.
std::vector<uint32_t> class_word_offsets(std::string_view text) {
  constexpr std::string_view kWord = "class";
  constexpr size_t kLast = kWord.size() - 1;  // from the word's "c" to its last "s"
  std::vector<uint32_t> offsets;
  // A "class" inside a longer name ("classmethod", "__class__", "subclass") is no keyword.
  const auto add_word = [&](size_t at) {
    // The vector pass tests just two bytes, so a word such as "cross" gets this far and is dropped
    // here.
    if (text.compare(at, kWord.size(), kWord) != 0) return;
    if (at > 0 && is_ascii_name_char(text[at - 1])) return;
    if (at + kWord.size() < text.size() && is_ascii_name_char(text[at + kWord.size()])) return;
    offsets.push_back(static_cast<uint32_t>(at));
  };
  size_t at = 0;
#if defined(__SSE2__)
  // Sixty-four starts at a time, sixteen per compare: a start is worth comparing when its byte
  // is the word's "c" and the byte four on is its last "s" (few "c"s of a text are followed so).
  const __m128i first = _mm_set1_epi8(kWord.front());
  const __m128i last = _mm_set1_epi8(kWord.back());
  constexpr size_t kLanes = 16;
  constexpr size_t kStep = 4 * kLanes;
  // The last load of a step ends at `at` + 48 + 4 + 16, which is `at` + kStep + kLast, so this
  // bound keeps every read inside the text.
  for (; at + kStep + kLast <= text.size(); at += kStep) {
    uint64_t mask = 0;
    for (size_t lane = 0; lane < kStep; lane += kLanes) {
      const char* p = text.data() + at + lane;
      const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kLast));
      const auto hits = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
      // Each compare yields 16 bits, one per start; shifting by `lane` makes bit i stand for the
      // start at `at` + i.
      mask |= static_cast<uint64_t>(hits) << lane;
    }
    // Takes the lowest set bit first and then clears it, which keeps the offsets ascending.
    for (; mask != 0; mask &= mask - 1) add_word(at + static_cast<size_t>(std::countr_zero(mask)));
  }
#endif
  // Picks up where the vector loop stopped, or scans the whole text without SSE2. The bound leaves
  // room for all five letters, so a "class" ending the text is still found.
  for (; at + kLast < text.size(); ++at) {
    if (text[at] == kWord.front()) add_word(at);
  }
  return offsets;
}

// `class_words` must be ascending and come from the same text as the tree; a class whose range
// holds none of the offsets is not reported.
void collect_class_statements(std::vector<const syntax::StmtClassDef*>& out, source::Statements statements,
                              std::span<const uint32_t> class_words) {
  collect_classes_at(out, statements, class_words);
}

TextRange dict_item_range(std::string_view text, const syntax::DictItem& item) {
  if (item.key != nullptr) return TextRange(item.key->range.start, item.value->range.end);
  // A "**" unpacking: the operator stands before the value, blanks and breaks allowed between.
  uint32_t s = item.value->range.start;
  // Steps back over the blanks to the operator. In `{** a}` the value starts at 4, `q` stops at 3,
  // and the two bytes before it are "**", so the item starts at 1. Testing `q` >= 2 keeps the
  // subtraction from wrapping at the start of the text.
  uint32_t q = s;
  while (q > 0 && (source::is_line_whitespace(text[q - 1]) || text[q - 1] == '\n' || text[q - 1] == '\r'))
    --q;
  if (q >= 2 && text.substr(q - 2, 2) == "**") s = q - 2;
  return TextRange(s, item.value->range.end);
}

}  // namespace velin::primitives::orderer

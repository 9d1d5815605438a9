#include "source/edit/edit.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "support/check.h"

namespace velin::primitives::edit {

namespace {

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool continuation_at(std::string_view text, size_t pos) {
  return pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]));
}

/// Decodes the character that ends just before `offset` (offset > 0, on a boundary). Malformed
/// bytes decode as U+FFFD, which is no identifier character.
char32_t char_before(std::string_view text, uint32_t offset) {
  size_t begin = offset - 1;
  while (begin > 0 && offset - begin < 4 && is_continuation(static_cast<unsigned char>(text[begin]))) --begin;
  auto lead = static_cast<unsigned char>(text[begin]);
  size_t len = offset - begin;
  if (len == 1) return lead < 0x80 ? lead : 0xFFFD;
  size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (expected != len) return 0xFFFD;
  char32_t cp = lead & (0x7F >> len);
  for (size_t i = begin + 1; i < offset; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return cp;
}

char32_t first_char(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead;
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || len > text.size()) return 0xFFFD;
  char32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return cp;
}

void check_inside(std::string_view text, uint32_t start, uint32_t end) {
  VELIN_CHECK(start <= end, "assertion failed: start.raw <= end.raw");
  VELIN_CHECK(end <= text.size(), "invariant: range lies inside the text");
}

/// Weaves the edits of [begin, end) that `keep` accepts into `span` of `text`.
template <class Keep>
std::optional<std::string> weave(std::string_view text, TextRange span, std::span<const Edit> edits,
                                 Keep keep) {
  // The exact size: a text that grew past a reservation of the span's length would be copied
  // into twice the room, the span held three times over while it is.
  int64_t size = span.length();
  for (const Edit& e : edits) {
    if (keep(e)) size += static_cast<int64_t>(e.content_text().size()) - e.range.length();
  }
  std::string out;
  out.reserve(static_cast<size_t>(std::max<int64_t>(size, 0)));
  uint32_t cursor = span.start;
  for (const Edit& e : edits) {
    if (!keep(e)) continue;
    if (e.range.start < cursor) return std::nullopt;
    VELIN_CHECK(e.range.end <= span.end, "invariant: woven edits lie inside the span");
    out.append(text.substr(cursor, e.range.start - cursor));
    if (e.content) out.append(*e.content);
    cursor = e.range.end;
  }
  out.append(text.substr(cursor, span.end - cursor));
  return out;
}

}  // namespace

std::strong_ordering operator<=>(const Edit& a, const Edit& b) {
  if (auto c = a.range.start <=> b.range.start; c != 0) return c;
  if (auto c = a.range.end <=> b.range.end; c != 0) return c;
  if (!a.content || !b.content) return a.content.has_value() <=> b.content.has_value();
  // char_traits<char> compares as unsigned bytes, a prefix before the longer text.
  int c = a.content->compare(*b.content);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

bool is_applicable(std::span<const Edit> edits) {
  for (size_t i = 1; i < edits.size(); ++i) {
    if (edits[i] < edits[i - 1] || overlaps_predecessor(edits[i - 1], edits[i])) return false;
  }
  return true;
}

std::string SpanText::into_string() && {
  if (is_view()) return std::string(std::get<0>(text_));
  return std::move(std::get<1>(text_));
}

std::optional<NarrowedReplacement> narrow_replacement(std::string_view replacement, uint32_t start,
                                                      uint32_t end, std::string_view old_text) {
  VELIN_CHECK(start <= end, "assertion failed: start.raw <= end.raw");
  VELIN_CHECK(old_text.size() == end - start, "invariant: the old text is the source slice [start, end)");
  if (replacement == old_text) return std::nullopt;

  // Byte-wise common prefix, then back to the start of a character both texts share whole.
  size_t limit = std::min(replacement.size(), old_text.size());
  size_t prefix = 0;
  while (prefix < limit && replacement[prefix] == old_text[prefix]) ++prefix;
  while (prefix > 0 && (continuation_at(replacement, prefix) || continuation_at(old_text, prefix))) --prefix;

  std::string_view new_rest = replacement.substr(prefix);
  std::string_view old_rest = old_text.substr(prefix);
  size_t suffix_limit = std::min(new_rest.size(), old_rest.size());
  size_t suffix = 0;
  while (suffix < suffix_limit &&
         new_rest[new_rest.size() - 1 - suffix] == old_rest[old_rest.size() - 1 - suffix]) {
    ++suffix;
  }
  // The suffix must begin on a character boundary (equal bytes: the same test holds for both).
  while (suffix > 0 && continuation_at(new_rest, new_rest.size() - suffix)) --suffix;

  auto p = static_cast<uint32_t>(prefix);
  auto s = static_cast<uint32_t>(suffix);
  return NarrowedReplacement{TextRange(start + p, end - s),
                             std::string(new_rest.substr(0, new_rest.size() - suffix))};
}

std::optional<Edit> replacement_edit(std::string_view text, uint32_t start, uint32_t end,
                                     std::string_view replacement) {
  check_inside(text, start, end);
  auto narrowed = narrow_replacement(replacement, start, end, text.substr(start, end - start));
  if (!narrowed) return std::nullopt;
  if (narrowed->text.empty()) return Edit::deletion(narrowed->range);
  return Edit::replacement(narrowed->range, std::move(narrowed->text));
}

std::vector<Edit> sort_edits_drop_overlaps(std::vector<Edit> edits) {
  if (edits.size() < 2) return edits;
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    return a.range.end > b.range.end;
  });
  size_t kept = 1;
  for (size_t i = 1; i < edits.size(); ++i) {
    if (edits[i].range.start < edits[kept - 1].range.end) {
      edits[i].content.reset();  // release the dropped text now
      continue;
    }
    if (i != kept) edits[kept] = std::move(edits[i]);
    ++kept;
  }
  edits.resize(kept);
  return edits;
}

const Edit* merge_edits_next(EditMerge& m) {
  bool has_first = m.first_pos < m.first.size();
  bool has_second = m.second_pos < m.second.size();
  if (!has_first && !has_second) return nullptr;
  if (has_first && (!has_second || !(m.second[m.second_pos] < m.first[m.first_pos]))) {
    return &m.first[m.first_pos++];
  }
  return &m.second[m.second_pos++];
}

std::optional<Edit> merge_owned_edits_next(OwnedEditMerge& m) {
  bool has_first = m.first_pos_ < m.first_.size();
  bool has_second = m.second_pos_ < m.second_.size();
  if (!has_first && !has_second) return std::nullopt;
  if (has_first && (!has_second || !(m.second_[m.second_pos_] < m.first_[m.first_pos_]))) {
    return std::move(m.first_[m.first_pos_++]);
  }
  return std::move(m.second_[m.second_pos_++]);
}

std::optional<std::string> weave_edits(std::string_view text, TextRange span, std::span<const Edit> edits) {
  check_inside(text, span.start, span.end);
  for (const Edit& e : edits) {
    VELIN_CHECK(span.contains_range(e.range), "invariant: woven edits lie inside the span");
  }
  return weave(text, span, edits, [](const Edit&) { return true; });
}

SpanText apply_edits_to_span(std::string_view text, uint32_t start, uint32_t end,
                             std::span<const Edit> edits) {
  check_inside(text, start, end);
  auto first =
      std::partition_point(edits.begin(), edits.end(), [&](const Edit& e) { return e.range.start < start; });
  auto last = std::partition_point(first, edits.end(), [&](const Edit& e) { return e.range.start <= end; });
  auto applicable = [&](const Edit& e) { return e.range.end <= end; };
  std::span<const Edit> candidates(first, last);
  SpanText unchanged = SpanText::view(text.substr(start, end - start));
  if (std::none_of(candidates.begin(), candidates.end(), applicable)) return unchanged;
  auto woven = weave(text, TextRange(start, end), candidates, applicable);
  // Overlapping edits have no one meaning; release builds fall back to the source text, while
  // debug builds stop the caller that passed them.
  VELIN_DCHECK(woven.has_value(), "invariant: edits applied to a span do not overlap");
  if (!woven) return unchanged;
  return SpanText::owned(std::move(*woven));
}

SpanText splice_replacements(std::string_view text, uint32_t start, uint32_t end,
                             std::span<const SplicePiece> pieces) {
  check_inside(text, start, end);
  uint32_t cursor = start;
  bool all_views = true;
  size_t total = 0;
  for (const SplicePiece& piece : pieces) {
    VELIN_CHECK(piece.range.start >= cursor && piece.range.end <= end,
                "invariant: splice pieces are in order and inside the span");
    all_views = all_views && piece.text.is_view();
    total += (piece.range.start - cursor) + piece.text.text().size();
    cursor = piece.range.end;
  }
  if (all_views) return SpanText::view(text.substr(start, end - start));
  total += end - cursor;
  std::string out;
  out.reserve(total);
  cursor = start;
  for (const SplicePiece& piece : pieces) {
    out.append(text.substr(cursor, piece.range.start - cursor));
    out.append(piece.text.text());
    cursor = piece.range.end;
  }
  out.append(text.substr(cursor, end - cursor));
  return SpanText::owned(std::move(out));
}

std::optional<std::vector<Edit>> next_cell_edit_group(CellEditGroups& g) {
  if (g.next >= g.edits.size()) return std::nullopt;
  size_t k = 1;
  while (g.next + k < g.edits.size()) {
    uint32_t a = g.edits[g.next + k - 1].range.start;
    uint32_t c = g.edits[g.next + k].range.start;
    auto d = std::upper_bound(g.boundaries.begin(), g.boundaries.end(), a);
    if (d != g.boundaries.end() && *d <= c) break;
    ++k;
  }
  auto first = g.edits.begin() + static_cast<std::ptrdiff_t>(g.next);
  std::vector<Edit> group(first, first + static_cast<std::ptrdiff_t>(k));
  g.next += k;
  return group;
}

bool is_ident_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool ident_char_before(std::string_view text, uint32_t offset) {
  VELIN_CHECK(offset <= text.size(), "invariant: offset lies inside the text");
  if (offset == 0) return false;
  return is_ident_char(char_before(text, offset));
}

std::string separate_from_preceding_word(std::string_view text, uint32_t offset, std::string insert) {
  if (insert.empty() || !is_ident_char(first_char(insert)) || !ident_char_before(text, offset)) return insert;
  insert.insert(insert.begin(), ' ');
  return insert;
}

}  // namespace velin::primitives::edit

#include "report/snippet.h"

#include <fmt/format.h>

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "report/position.h"
#include "source/display_width.h"

namespace velin::report {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kWarning = "\x1b[1;93m";
constexpr std::string_view kHelp = "\x1b[1;96m";
constexpr std::string_view kLineNumber = "\x1b[1;96m";
constexpr std::string_view kEmphasis = "\x1b[1;97m";
constexpr std::string_view kAddition = "\x1b[92m";
constexpr std::string_view kRemoval = "\x1b[91m";
constexpr size_t kTabStop = 4;
constexpr size_t kFoldAbove = 5;  // longer runs of unannotated lines are folded
// A window of at most this many lines and one more is drawn whole at once, since it shows all
// or most of them.
constexpr size_t kWholeWindow = 2 * kFoldAbove + 1;

// One drawn character of a source line: its bytes as shown and its width in columns.
struct Glyph {
  size_t bytes = 1;  // how many source bytes it covers
  char32_t cp = 0;
};

Glyph decode(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || at + length > text.size()) return {1, 0xFFFD};
  char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {1, 0xFFFD};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  return {length, cp};
}

bool is_control(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

size_t glyph_width(char32_t cp, size_t column) {
  if (cp == '\t') return kTabStop - column % kTabStop;
  if (is_control(cp)) return 1;
  return source::char_display_width(cp);
}

// A printable ASCII byte: one byte, one column, shown as itself. Most source text is made of
// these, so runs of them are measured and copied whole rather than glyph by glyph.
bool is_plain(char byte) { return byte >= 0x20 && byte < 0x7F; }

// The bits of the bytes of `bytes` that are not printable ASCII, one per byte.
unsigned not_plain_mask(__m128i bytes) {
  // As signed bytes, everything from 0x80 up is negative and so below 0x20 too.
  __m128i outside =
      _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x7E)));
  return static_cast<unsigned>(_mm_movemask_epi8(outside));
}

__m128i load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// The end of the run of printable ASCII bytes from `at`, at most `end`; sixteen bytes at a time.
size_t plain_run_end(std::string_view line, size_t at, size_t end) {
  for (; at + 16 <= end; at += 16) {
    if (unsigned mask = not_plain_mask(load16(line.data() + at)); mask != 0)
      return at + static_cast<size_t>(std::countr_zero(mask));
  }
  if (at < end && end >= 16) {
    // The last few bytes: the sixteen ending at `end`, those before `at` left out of the mask.
    size_t base = end - 16;
    unsigned mask = not_plain_mask(load16(line.data() + base)) & (~0u << (at - base));
    return mask != 0 ? base + static_cast<size_t>(std::countr_zero(mask)) : end;
  }
  while (at < end && is_plain(line[at])) ++at;
  return at;
}

// The display column at byte `offset` of `line` (clamped to the line).
size_t column_of(std::string_view line, size_t offset) {
  size_t column = 0;
  for (size_t at = 0; at < line.size() && at < offset;) {
    if (is_plain(line[at])) {
      size_t run = plain_run_end(line, at, std::min(line.size(), offset));
      column += run - at;
      at = run;
      continue;
    }
    Glyph glyph = decode(line, at);
    column += glyph_width(glyph.cp, column);
    at += glyph.bytes;
  }
  return column;
}

}  // namespace

// The types a `TextDiagnosticWriter` holds, named so that the header can point at them.
namespace snippet_drawing {

// Writes into a text chunk or a string through a pointer: room is made ahead of each piece (a
// chunk's own room, or a string grown to it up to the capacity a caller reserved at once), and
// `finish` sets what was written as the text. A small piece then costs a store or a copy, not a
// call that checks and grows.
class Cursor {
 public:
  void start(TextChunk& out) {
    chunk_ = &out;
    string_ = nullptr;
    base_ = out.data();
    at_ = base_ + out.size();
    end_ = base_ + out.capacity();
  }
  void start(std::string& out) {
    chunk_ = nullptr;
    string_ = &out;
    base_ = out.data();
    at_ = base_ + out.size();
    end_ = at_;
  }
  void finish() {
    if (chunk_ != nullptr) {
      chunk_->set_size(used());
    } else {
      string_->resize(used());
    }
  }
  // The bytes written so far, those held at `start` included.
  size_t used() const { return static_cast<size_t>(at_ - base_); }
  // Room for `n` bytes at the write position; valid until the next call.
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) grow(n);
    return at_;
  }
  void advance(size_t n) { at_ += n; }
  // Ends a piece written from `room`: `end` is one past its last byte.
  void advance_to(char* end) { at_ = end; }
  // Byte `at`, written already.
  char& byte_at(size_t at) { return base_[at]; }
  // Drops what was written after the first `used` bytes.
  void back_to(size_t used) { at_ = base_ + used; }
  void append(const char* bytes, size_t n) {
    std::memcpy(room(n), bytes, n);
    at_ += n;
  }
  void append(size_t n, char c) {
    std::memset(room(n), c, n);
    at_ += n;
  }
  Cursor& operator+=(std::string_view piece) {
    append(piece.data(), piece.size());
    return *this;
  }
  Cursor& operator+=(char c) {
    *room(1) = c;
    ++at_;
    return *this;
  }

 private:
  // Makes room for `n` bytes past the write position: a chunk grows to them or to twice its
  // capacity, what it has written kept; a string grows past the write position by them and,
  // within the capacity it has, a kilobyte more, so that a run of small pieces grows it once
  // (what it grows by is zeroed first, and what is left unwritten is cut back at `finish`).
  // Kept out of line, so that the pieces that check for room stay small functions that save no
  // registers.
  [[gnu::noinline, gnu::cold]] void grow(size_t n) {
    size_t written = used();
    size_t want = written + n;
    if (chunk_ != nullptr) {
      chunk_->set_size(written);
      chunk_->reserve(std::max(want, 2 * chunk_->capacity()));
      base_ = chunk_->data();
      end_ = base_ + chunk_->capacity();
    } else {
      string_->resize(std::max(want, std::min(want + 1024, string_->capacity())));
      base_ = string_->data();
      end_ = base_ + string_->size();
    }
    at_ = base_ + written;
  }

  TextChunk* chunk_ = nullptr;    // the chunk written into, or
  std::string* string_ = nullptr;  // the string written into
  char* base_ = nullptr;           // the start of its bytes
  char* at_ = nullptr;             // the write position
  char* end_ = nullptr;            // the end of the room made
};

}  // namespace snippet_drawing

namespace {

using snippet_drawing::Cursor;

// Appends the glyphs of `line` that lie wholly within display columns [from, to).
void append_visible(Cursor& out, std::string_view line, size_t from, size_t to) {
  size_t column = 0;
  for (size_t at = 0; at < line.size() && column < to;) {
    if (is_plain(line[at])) {
      // The run's glyphs before column `to`, of which those from column `from` on are shown.
      size_t count = std::min(plain_run_end(line, at, line.size()) - at, to - column);
      size_t skip = from > column ? std::min(from - column, count) : 0;
      out += line.substr(at + skip, count - skip);
      column += count;
      at += count;
      continue;
    }
    Glyph glyph = decode(line, at);
    size_t width = glyph_width(glyph.cp, column);
    if (column >= from && column + width <= to) {
      if (glyph.cp == '\t') {
        out.append(width, ' ');
      } else if (is_control(glyph.cp)) {
        char32_t picture = glyph.cp == 0x7F ? 0x2421 : 0x2400 + glyph.cp;
        out += static_cast<char>(0xE0 | (picture >> 12));
        out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (picture & 0x3F));
      } else {
        out += line.substr(at, glyph.bytes);
      }
    }
    column += width;
    at += glyph.bytes;
  }
}

// Whether a byte of `word` is not printable ASCII: below 0x20 (its less 0x20 borrows into its
// top bit where that bit was clear), or 0x7F and up (its plus 1 or itself has the top bit set).
// A borrow or carry crosses into the next byte only from a byte found already.
template <typename Word>
bool has_not_plain(Word word) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  constexpr Word kTops = kOnes * 0x80;
  Word below = (word - kOnes * 0x20) & ~word & kTops;
  Word above = ((word + kOnes) | word) & kTops;
  return (below | above) != 0;
}

// Copies the `n` bytes from `from` to `to`, `sizeof(Word)` to twice that many, as two words that
// overlap, if they are printable ASCII; says whether they were.
template <typename Word>
[[gnu::always_inline]] inline bool copy_if_plain_words(char* to, const char* from, size_t n) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
  if (has_not_plain(head) || has_not_plain(tail)) return false;
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
  return true;
}

// Copies `line` to `to` if it is all printable ASCII, and says whether it did; it is checked as
// it is copied, sixteen bytes at a time (a shorter line in two words), and what is copied of a
// line that turns out not to be plain is to be ignored.
[[gnu::always_inline]] inline bool copy_if_plain(char* to, std::string_view line) {
  const size_t n = line.size();
  const char* from = line.data();
  size_t at = 0;
  for (; at + 16 <= n; at += 16) {
    __m128i bytes = load16(from + at);
    if (not_plain_mask(bytes) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
  }
  if (n >= 16) {
    if (at == n) return true;
    // The last few bytes: the sixteen ending at the line's end, some of them copied again.
    __m128i bytes = load16(from + n - 16);
    if (not_plain_mask(bytes) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), bytes);
  } else if (n >= 8) {
    // A short line: the eight bytes it starts with and the eight it ends with, which overlap.
    return copy_if_plain_words<uint64_t>(to, from, n);
  } else if (n >= 4) {
    return copy_if_plain_words<uint32_t>(to, from, n);
  } else {
    for (; at < n; ++at) {
      if (!is_plain(from[at])) return false;
      to[at] = from[at];
    }
  }
  return true;
}

// Appends `line` to `out` if it is all printable ASCII, and says whether it did; nothing is kept
// of a line that turns out not to be plain.
bool append_if_plain(Cursor& out, std::string_view line) {
  if (!copy_if_plain(out.room(line.size()), line)) return false;
  out.advance(line.size());
  return true;
}

// Appends `line` cut to `budget` columns around column `anchor`; returns the number of columns
// the shown text is shifted left by (what a caret column must subtract). `width`, unless null,
// is set to the line's display width.
size_t append_fitted(Cursor& out, std::string_view line, size_t anchor, size_t budget,
                     size_t* width_out = nullptr) {
  // Most lines are plain and fit: copied as they are checked.
  if ((line.size() <= budget || budget < 3) && append_if_plain(out, line)) {
    if (width_out != nullptr) *width_out = line.size();
    return 0;
  }
  bool plain = plain_run_end(line, 0, line.size()) == line.size();
  size_t width = plain ? line.size() : column_of(line, line.size());
  if (width_out != nullptr) *width_out = width;
  if (width <= budget || budget < 3) {
    if (plain) {
      out += line;
    } else {
      append_visible(out, line, 0, width);
    }
    return 0;
  }
  size_t left = anchor > budget / 2 ? std::min(anchor - budget / 2, width - (budget - 1)) : 0;
  size_t room = budget - (left > 0 ? 1 : 0);
  bool cut_right = left + room < width;
  if (cut_right) --room;
  if (left > 0) out += "…";
  append_visible(out, line, left, left + room);
  if (cut_right) out += "…";
  return left > 0 ? left - 1 : 0;
}

// The powers of ten a 64-bit number can hold.
constexpr auto kPowersOfTen = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t power = 1;
  for (uint64_t& at : powers) {
    at = power;
    power *= 10;
  }
  return powers;
}();

// The count of decimal digits of `n`: from its bit width (1233 / 4096 is just over log10(2)),
// and one more where it reaches the next power of ten. Counted for `n | 1`, which has as many
// (a power of ten from 10 up is even), so that 0 is counted as 1.
constexpr size_t digits(uint64_t n) {
  n |= 1;
  size_t guess = static_cast<size_t>(std::bit_width(n)) * 1233 >> 12;
  return guess + (n >= kPowersOfTen[guess] ? 1 : 0);
}

constexpr bool digits_at_every_power_of_ten() {
  if (digits(0) != 1 || digits(UINT64_MAX) != 20) return false;
  for (size_t count = 1; count < kPowersOfTen.size(); ++count) {
    if (digits(kPowersOfTen[count] - 1) != count || digits(kPowersOfTen[count]) != count + 1) return false;
  }
  return true;
}
static_assert(digits_at_every_power_of_ten());

// Copies `piece` to `at` and returns the end of the copy.
char* put(char* at, std::string_view piece) {
  std::memcpy(at, piece.data(), piece.size());
  return at + piece.size();
}

// "00" to "99": a number's digits are written two at a time from the right.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the decimal digits of `number` so that they end just before `end`; returns their start.
char* put_digits_before(char* end, uint64_t number) {
  while (number >= 100) {
    size_t pair = 2 * static_cast<size_t>(number % 100);
    number /= 100;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
  }
  if (number >= 10) {
    size_t pair = 2 * static_cast<size_t>(number);
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
  } else {
    *--end = static_cast<char>('0' + number);
  }
  return end;
}

}  // namespace

namespace snippet_drawing {

// Where the drawing of a line is in `FindingWriter::drawn_`, and how it was drawn: with a gutter
// of `gutter` columns (0: not drawn) and the line's number `numbering` below it.
struct DrawnLine {
  size_t start = 0;
  size_t size = 0;
  uint64_t numbering = 0;
  uint8_t gutter = 0;
  uint8_t shape = 0;  // kWhole, kNarrow, kPlain
};

// One fix edit shown as its old and new lines.
struct PatchLines {
  size_t first_line = 1;
  // For an edit within one line that brings no break, the bytes of that line before it, which
  // begin the one new line; npos otherwise.
  size_t head = std::string_view::npos;
  uint64_t first_number = 1;
  std::vector<std::string_view> old_lines;
  std::string new_block;
  // The new lines of an edit within one line; an edit over several lines has its new lines
  // drawn from `new_block` as they are found there.
  std::vector<std::string_view> new_lines;
  size_t new_count = 0;  // the new lines, either way
};

// A line number right-aligned in the gutter's columns, spaces after it, for lines numbered one
// after another: the next number is counted on in place rather than formatted anew.
class NumberColumn {
 public:
  static constexpr size_t kSize = 32;  // the gutter (at most 20 digits) and the spaces after it

  uint64_t number() const { return number_; }
  size_t width() const { return width_; }
  const char* data() const { return bytes_.data(); }
  // `number` in `width` columns, which it fits.
  void set(uint64_t number, size_t width) {
    std::memset(bytes_.data(), ' ', kSize);
    put_digits_before(bytes_.data() + width, number);
    number_ = number;
    width_ = width;
  }
  // The number after the one held, which fits the columns too.
  void advance() {
    char* digit = bytes_.data() + width_ - 1;
    while (*digit == '9') *digit-- = '0';
    *digit = *digit == ' ' ? '1' : static_cast<char>(*digit + 1);
    ++number_;
  }

 private:
  std::array<char, kSize> bytes_{};
  uint64_t number_ = 0;
  size_t width_ = 0;  // 0: none held
};

}  // namespace snippet_drawing

namespace {

using snippet_drawing::PatchLines;

// The lines of `block`, without their breaks ("\n" or "\r\n"); a final break opens no further
// line. The breaks are found sixteen bytes at a time.
void split_lines(std::string_view block, std::vector<std::string_view>& lines) {
  const char* data = block.data();
  const size_t n = block.size();
  size_t start = 0;
  auto end_line = [&](size_t at) {  // the line from `start` ends with a break at `at`
    size_t end = at > start && data[at - 1] == '\r' ? at - 1 : at;
    lines.emplace_back(data + start, end - start);
    start = at + 1;
  };
  size_t at = 0;
  for (const __m128i breaks = _mm_set1_epi8('\n'); at + 16 <= n; at += 16) {
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(data + at), breaks)));
         mask != 0; mask &= mask - 1) {
      end_line(at + static_cast<size_t>(std::countr_zero(mask)));
    }
  }
  for (; at < n; ++at) {
    if (data[at] == '\n') end_line(at);
  }
  if (start < n) lines.emplace_back(data + start, n - start);
}

// How many lines `split_lines` finds in `block`: one for each break, and one more for text after
// the last.
size_t count_lines(std::string_view block) {
  const char* data = block.data();
  const size_t n = block.size();
  size_t breaks = 0;
  size_t at = 0;
  for (const __m128i newline = _mm_set1_epi8('\n'); at + 16 <= n; at += 16) {
    // Breaks are few in sixteen bytes: counted one at a time.
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(data + at), newline)));
         mask != 0; mask &= mask - 1) {
      ++breaks;
    }
  }
  for (; at < n; ++at) breaks += data[at] == '\n' ? 1 : 0;
  return breaks + (n > 0 && data[n - 1] != '\n' ? 1 : 0);
}

// What `split_lines` finds in `block` when no line break but one at its end can be in it (the
// text of one line, or one line with an edit that adds no break), without searching for one.
void split_one_line(std::string_view block, std::vector<std::string_view>& lines) {
  if (block.ends_with('\n')) {
    block.remove_suffix(1);
    if (block.ends_with('\r')) block.remove_suffix(1);
  } else if (block.empty()) {
    return;
  }
  lines.push_back(block);
}

}  // namespace

namespace snippet_drawing {

// Draws the findings of one file, one at a time, into whichever buffer each goes to. What the
// findings of a file share is kept between them: the line looked up last (a file's findings
// come mostly in source order, so the next lookup usually lands on or shortly after it), the
// patch buffers, whose memory the next finding's fix reuses, and the source lines drawn already.
//
// A source line shows in the snippets of up to five neighbouring findings (of each rule that
// finds something there), drawn the same in each as long as the gutter and the numbering are:
// so lines are drawn once into `drawn_`, a snippet's lines one after another where none of them
// was drawn before, and each snippet copies the lines it shows from there, a run of lines next
// to each other at once.
class FindingWriter {
 public:
  FindingWriter(const SnippetRenderer& renderer, const source::SourceFile& source,
                const outcome::NotebookIndex* index)
      : renderer_(renderer),
        source_(source),
        text_(source.text),
        lines_(source.line_index),
        starts_(source.line_index.line_starts()),
        index_(index) {}

  void write(std::string& out, const diagnostics::Diagnostic& diagnostic) {
    out_.start(out);
    draw(diagnostic);
    out_.finish();
  }
  // `out` a `std::string` or a `TextChunk`.
  template <typename Text>
  size_t write_while_room(Text& out, std::span<const diagnostics::Diagnostic> diagnostics, size_t room) {
    if (diagnostics.empty()) return 0;
    out_.start(out);
    size_t count = 0;
    do {
      draw(diagnostics[count++]);
    } while (count < diagnostics.size() && out.capacity() - out_.used() >= room);
    out_.finish();
    return count;
  }

 private:
  // Draws one finding at the cursor.
  void draw(const diagnostics::Diagnostic& diagnostic);
  // The lines a finding's snippet shows: lines [first_line, last_line], numbered on from
  // `first_number`, under the notebook cell label (empty outside a notebook); the lines of the
  // range's start and end; whether the window is drawn whole at once.
  struct Window {
    size_t first_line = 0;
    size_t last_line = 0;
    uint64_t first_number = 0;
    std::string cell_label;
    size_t range_first = 0;
    size_t range_last = 0;
    bool whole = false;
    // A line's number is the line less this.
    uint64_t numbering() const { return first_line - first_number; }
    uint64_t number_of(size_t line) const { return first_number + (line - first_line); }
  };
  Window window_of(const diagnostics::Diagnostic& diagnostic) const;
  // Fills the patches of the finding's fix; returns the largest line number the snippet shows.
  uint64_t fill_patches(const diagnostics::Diagnostic& diagnostic, const Window& window);
  // Lines [from, to) drawn, unless the window was drawn whole at once.
  void make_drawn(const Window& window, size_t from, size_t to) {
    if (!window.whole) draw_lines(from, to, window.numbering());
  }
  // The "-->" line with the file, row and column of the range's start, and a gutter bar.
  void draw_location(const diagnostics::Diagnostic& diagnostic, const Window& window);
  // The window's lines, the annotated ones with their carets, long runs between them folded.
  void draw_annotated(const diagnostics::Diagnostic& diagnostic, const Window& window, size_t budget);
  // The "replace with" section: each patch's old and new lines.
  void draw_patches(uint64_t numbering, size_t budget);
  // Draws a finding of the commonest shape as `draw` does, in one piece: unstyled, outside a
  // notebook, its range within one line of printable ASCII and its fix, if any, one edit within
  // the text of that line (or from there over its break) whose new text is printable ASCII too,
  // every line shown whole.
  // Returns false, having written nothing, for any other finding.
  bool draw_one_line(const diagnostics::Diagnostic& diagnostic);
  // Draws a finding of the commoner shapes that `draw_one_line` leaves as `draw` does, without
  // the window and patch structures it fills: unstyled, outside a notebook, the first and last
  // lines of its range printable ASCII and shown whole, no run of lines folded, and the old
  // lines of its fix, if any, shown whole beside their sign; the fix one edit, or edits that
  // each lie within the text of one line, bring no break and put printable ASCII there. These
  // are most findings over several lines: calls and collections laid out anew, statements split
  // apart, `=` operators aligned across rows.
  // Returns false, having written nothing, for any other finding.
  bool draw_few_lines(const diagnostics::Diagnostic& diagnostic);
  // The window of a finding outside a notebook whose range and edits span lines [hull_first,
  // hull_last] (the lines of their start and end offsets) and whose range ends on `range_last`:
  // its first and last lines.
  std::pair<size_t, size_t> plain_window(size_t hull_first, size_t hull_last, size_t range_last) const;
  // The last line of a window from `first_line` to `last_line`, the empty line after a final
  // line break left out, that shows the range's last line `range_last`.
  size_t closing_line(size_t first_line, size_t last_line, size_t range_last) const {
    if (last_line > first_line && line_start(last_line) == text_.size() && !text_.empty()) --last_line;
    return std::max({last_line, range_last, first_line});
  }
  // The line of `offset`: the number of line starts at or before it. The line found last is
  // checked first; away from it, the search gallops from there (forward or back) before it
  // bisects, since a finding's lookups and the next finding's lie near each other.
  size_t line_of(uint32_t offset) const {
    if (offset >= last_start_ && offset < last_end_) return last_line_;
    // The answer is the index of the first start after `offset`, within [low, high].
    const uint32_t* first = starts_.data();
    const uint32_t* low = first;
    const uint32_t* high = first + starts_.size();
    if (last_line_ > 0 && offset >= last_end_) {
      low = first + last_line_;  // the start of the line after the last one found: at or before `offset`
      for (size_t step = 1; static_cast<size_t>(high - low) > step; step *= 2) {
        if (low[step] > offset) {
          high = low + step;
          break;
        }
        low += step;
      }
    } else if (last_line_ > 0) {
      high = first + last_line_ - 1;  // the start of the line found last: after `offset`
      for (size_t step = 1; static_cast<size_t>(high - low) > step; step *= 2) {
        if (high[-static_cast<ptrdiff_t>(step)] <= offset) {
          low = high - step;
          break;
        }
        high -= step;
      }
    }
    size_t line = static_cast<size_t>(std::upper_bound(low, high, offset) - first);
    last_line_ = line;
    last_start_ = line_start(line);
    last_end_ = line < starts_.size() ? starts_[line] : UINT32_MAX;
    return line;
  }
  size_t line_count() const { return starts_.size(); }
  uint32_t line_start(size_t line) const { return starts_[line - 1]; }
  // The end of `line` including its break.
  uint32_t line_end(size_t line) const {
    return line < line_count() ? starts_[line] : static_cast<uint32_t>(text_.size());
  }
  // The text of `line` without its break.
  std::string_view line_text(size_t line) const {
    std::string_view full =
        std::string_view(text_).substr(line_start(line), line_end(line) - line_start(line));
    if (full.ends_with('\n')) full.remove_suffix(1);
    if (full.ends_with('\r')) full.remove_suffix(1);
    return full;
  }
  // Whether each of lines [from, to] ends with "\n" (or "\r\n"), or is a last line of text that
  // ends neither with a break nor with "\r": then the lines of their text, as `split_lines` finds
  // them, are those lines.
  bool ends_every_line(size_t from, size_t to) const {
    for (size_t line = from; line < to; ++line) {
      if (text_[line_end(line) - 1] != '\n') return false;
    }
    uint32_t end = line_end(to);
    return end > line_start(to) && (text_[end - 1] == '\n' || (to == line_count() && text_[end - 1] != '\r'));
  }
  // The line an end offset belongs to: a non-empty range ending at a line start ends on the line before.
  size_t end_line(syntax::TextRange range) const {
    size_t line = line_of(range.end);
    if (range.end > range.start && line > 1 && line_start(line) == range.end) --line;
    return line;
  }
  void style(std::string_view escape) {
    if (renderer_.styled) out_ += escape;
  }
  void reset() {
    if (renderer_.styled) out_ += kReset;
  }
  // Sets the gutter to `width` columns, with the limit and the bar that go with it.
  void set_gutter(size_t width);
  // The columns a source line has beside the gutter, its bar and a space; at least one.
  size_t line_budget() const { return renderer_.width > gutter_ + 3 ? renderer_.width - gutter_ - 3 : 1; }
  void gutter_bar();
  // The line number `number` right-aligned in the gutter, followed by " |" when `bar`.
  void numbered(Cursor& out, uint64_t number, bool bar);
  // Unstyled, a whole line: `number` as `numbered` puts it, the two bytes of `mark`, then a space
  // and `content` unless it is empty, and the line break; when `content` is printable ASCII of
  // at most `limit` bytes and `number` fits the gutter. Otherwise nothing, and false.
  bool plain_numbered_line(Cursor& out, uint64_t number, std::string_view mark, std::string_view content,
                           size_t limit);
  void title(std::string_view level, std::string_view level_style, std::string_view message);

  // Makes lines [from, to) drawn in `drawn_` with the current gutter, line `line` numbered
  // `line - numbering`; returns the bytes their drawings take, as `drawn_size` counts them.
  size_t draw_lines(size_t from, size_t to, uint64_t numbering);
  // Appends the drawings of lines [from, to), drawn by `draw_lines`.
  void copy_drawn(size_t from, size_t to);
  // The bytes the drawings of lines [from, to) take.
  size_t drawn_size(size_t from, size_t to) const;
  // Copies the drawings of lines [from, to) to `at`, which has room for them; returns the end.
  char* put_drawn(char* at, size_t from, size_t to) const;
  // Writes the heading of an unstyled finding to `at`, which has room for it (the message, the
  // gutter and 64 bytes more): its title, the location line at `line` and `column` and the bar
  // line under it; returns the end.
  char* put_plain_heading(char* at, std::string_view message, std::string_view name, uint64_t line,
                          uint64_t column) const;
  // The unstyled gutter bar copied in a fixed size that holds it (the gutter's at most 20
  // columns, a space and '|') to `at`, which has room for that size; returns the bar's end.
  char* put_plain_bar(char* at) const {
    std::memcpy(at, bar_.data(), kPlainBar);
    return at + bar_size_;
  }
  static constexpr size_t kPlainBar = 32;
  static constexpr size_t kMostNumber = 20;  // the digits of the largest line or column number
  const DrawnLine& drawn(size_t line) const { return drawn_lines_[line - 1]; }
  // Whether `line` is drawn with the current gutter and `numbering`, and so is every one of `shape`.
  bool drawn_as(size_t line, uint64_t numbering, uint8_t shape) const {
    const DrawnLine& line_drawn = drawn(line);
    return line_drawn.gutter == gutter_ && line_drawn.numbering == numbering &&
           (line_drawn.shape & shape) == shape;
  }
  // Whether `old_line`, a patch's old line at `line`, is that source line drawn as a patch line
  // would show it, but for its sign.
  bool old_line_drawn(size_t line, std::string_view old_line, uint64_t numbering) const;
  // Appends the drawings of lines [from, to), drawn narrow enough, as old lines: '-' for '|'.
  void copy_removed(size_t from, size_t to);
  // The lines of a patch: `lines` numbered on from `number`, after `sign` (a space and the sign)
  // in `colour`.
  void patch_lines(uint64_t number, std::span<const std::string_view> lines, std::string_view sign,
                   std::string_view colour, size_t budget);
  // One line of a patch as `patch_lines` puts it, drawn piece by piece.
  void patch_line(uint64_t number, std::string_view content, std::string_view sign, std::string_view colour,
                  size_t budget);
  // Unstyled, the first of `lines` and each next one as `plain_numbered_line` puts them with the
  // mark " " and `sign`, numbered on from `number`, while each is printable ASCII of at most
  // `limit` bytes whose number fits the gutter; returns how many it put. A number is counted on
  // from the line put before where it follows that line's.
  size_t counted_lines(uint64_t number, char sign, std::span<const std::string_view> lines, size_t limit);
  // The new lines of a patch, the lines of `block` as `split_lines` finds them, numbered on from
  // `number`: as `patch_lines` puts them.
  void new_block_lines(uint64_t number, std::string_view block, size_t budget);
  // Unstyled, the lines of `block` from its start as `counted_lines` puts them with the sign '+',
  // each found as it is checked and copied, while each is printable ASCII of at most `limit`
  // bytes whose number fits the gutter; returns how many bytes of `block` those lines and their
  // breaks take, and sets `count` to how many lines it put.
  size_t counted_block_lines(uint64_t number, std::string_view block, size_t limit, size_t& count);
  // The number column of `number` for the patch line put at `at` next, with `sign` after it.
  void put_patch_number(char* at, uint64_t number, char sign);

  const SnippetRenderer& renderer_;
  const source::SourceFile& source_;
  const std::string& text_;
  const source::LineIndex& lines_;
  std::span<const uint32_t> starts_;
  const outcome::NotebookIndex* index_;
  Cursor out_;  // into the buffer of the finding being drawn
  size_t gutter_ = 1;
  uint64_t gutter_limit_ = 10;  // the least number wider than the gutter (10 to the gutter's width)
  std::array<char, 64> bar_{};  // the gutter bar drawn: its first `bar_size_` bytes
  size_t bar_size_ = 0;
  // The line `line_of` found last and its offsets [start, end); none at first.
  mutable size_t last_line_ = 0;
  mutable uint32_t last_start_ = 1;
  mutable uint32_t last_end_ = 0;
  NumberColumn patch_numbers_;  // the number of the patch line put last
  // The patches of the finding being drawn: the first `patch_count_` of `patches_`.
  std::vector<PatchLines> patches_;
  size_t patch_count_ = 0;
  // Lines as a snippet shows them unannotated, each drawn into `drawn_` where
  // `drawn_lines_[line - 1]` says; that vector is sized at the first line drawn.
  TextChunk drawn_;
  Cursor drawn_out_;  // writes on at the end of `drawn_`, whose unwritten rest is room made
  std::vector<DrawnLine> drawn_lines_;
  // The new text of an edit `draw_few_lines` draws, kept for its memory.
  std::string new_block_;
  // The lines [from, to] of each edit of the fix `draw_few_lines` draws.
  std::vector<std::pair<size_t, size_t>> edit_lines_;
};

// What a drawn line is besides its unannotated form. kWhole: the line is shown uncut, so that it
// is drawn the same wherever a range on it starts. kNarrow: it is also shown uncut in the
// narrower room of a patch line, unstyled, so that its "-" line is the drawing with '-' for '|'.
// kPlain: unstyled, and its text (printable ASCII) is shown as it is. kAscii: styled or not, its
// text is printable ASCII shown whole, so that a column on it is a byte.
constexpr uint8_t kWhole = 1;
constexpr uint8_t kNarrow = 2;
constexpr uint8_t kPlain = 4;
constexpr uint8_t kAscii = 8;
// Past this many bytes drawn, every line is drawn afresh when next shown, so that the memory kept
// stays small beside a long file's.
constexpr size_t kDrawnBytes = size_t{4} << 20;

size_t FindingWriter::draw_lines(size_t from, size_t to, uint64_t numbering) {
  if (drawn_lines_.empty() || drawn_out_.used() > kDrawnBytes) {
    drawn_.clear();
    // Room for each line drawn once with a gutter of up to five columns, so that the drawings
    // of most files are made without being copied as they grow.
    drawn_.reserve(std::min(text_.size() + 9 * line_count(), kDrawnBytes + (size_t{64} << 10)));
    drawn_out_.start(drawn_);
    drawn_lines_.assign(line_count(), DrawnLine{});
  }
  size_t budget = line_budget();
  Cursor& out = drawn_out_;
  size_t size = 0;
  for (size_t line = from; line < to; ++line) {
    DrawnLine& drawn = drawn_lines_[line - 1];
    if (drawn.gutter == gutter_ && drawn.numbering == numbering) {
      size += drawn.size;
      continue;
    }
    size_t start = out.used();
    std::string_view content = line_text(line);
    if (!renderer_.styled && plain_numbered_line(out, line - numbering, " |", content, budget)) {
      uint8_t shape = kWhole | kPlain | kAscii | (budget > 2 && content.size() + 2 <= budget ? kNarrow : 0);
      drawn = DrawnLine{start, out.used() - start, numbering, static_cast<uint8_t>(gutter_), shape};
      size += drawn.size;
      continue;
    }
    numbered(out, line - numbering, true);
    size_t width = content.size();
    bool plain = true;
    if (!content.empty()) {
      out += ' ';
      plain = (width <= budget || budget < 3) && append_if_plain(out, content);
      if (!plain) append_fitted(out, content, 0, budget, &width);
    }
    out += '\n';
    uint8_t shape = 0;
    if (width <= budget || budget < 3) shape |= kWhole;
    if (!renderer_.styled && budget > 2 && width + 2 <= budget) shape |= kNarrow;
    if (!renderer_.styled && plain) shape |= kPlain;
    if (plain) shape |= kAscii;
    drawn = DrawnLine{start, out.used() - start, numbering, static_cast<uint8_t>(gutter_), shape};
    size += drawn.size;
  }
  return size;
}

void FindingWriter::copy_drawn(size_t from, size_t to) {
  out_.advance_to(put_drawn(out_.room(drawn_size(from, to)), from, to));
}

size_t FindingWriter::drawn_size(size_t from, size_t to) const {
  size_t size = 0;
  for (size_t line = from; line < to; ++line) size += drawn(line).size;
  return size;
}

char* FindingWriter::put_drawn(char* at, size_t from, size_t to) const {
  // Lines drawn one after another are copied together.
  size_t start = drawn(from).start;
  size_t end = start + drawn(from).size;
  for (size_t line = from + 1; line < to; ++line) {
    const DrawnLine& next = drawn(line);
    if (next.start != end) {
      at = put(at, std::string_view(drawn_.data() + start, end - start));
      start = next.start;
    }
    end = next.start + next.size;
  }
  return put(at, std::string_view(drawn_.data() + start, end - start));
}

bool FindingWriter::old_line_drawn(size_t line, std::string_view old_line, uint64_t numbering) const {
  return drawn_as(line, numbering, kNarrow) && old_line.data() == text_.data() + line_start(line) &&
         old_line.size() == line_text(line).size();
}

void FindingWriter::copy_removed(size_t from, size_t to) {
  char* at = out_.room(drawn_size(from, to));
  char* end = put_drawn(at, from, to);
  for (size_t line = from; line < to; ++line) {
    at[gutter_ + 1] = '-';
    at += drawn(line).size;
  }
  out_.advance_to(end);
}

void FindingWriter::patch_lines(uint64_t number, std::span<const std::string_view> lines,
                                std::string_view sign, std::string_view colour, size_t budget) {
  for (size_t i = 0; i < lines.size();) {
    size_t counted = renderer_.styled || budget <= 2
                         ? 0
                         : counted_lines(number + i, sign[1], lines.subspan(i), budget - 2);
    if (counted == 0) {
      patch_line(number + i, lines[i], sign, colour, budget);
      counted = 1;
    }
    i += counted;
  }
}

void FindingWriter::patch_line(uint64_t number, std::string_view content, std::string_view sign,
                               std::string_view colour, size_t budget) {
  Cursor& out = out_;
  numbered(out, number, false);
  out += ' ';
  style(colour);
  out += sign.substr(1);
  if (!content.empty()) {
    out += ' ';
    append_fitted(out, content, 0, budget > 2 ? budget - 2 : 1);
  }
  reset();
  out += '\n';
}

size_t FindingWriter::counted_lines(uint64_t number, char sign, std::span<const std::string_view> lines,
                                    size_t limit) {
  char* at = out_.room(0);
  size_t count = 0;
  for (; count < lines.size(); ++count) {
    std::string_view content = lines[count];
    uint64_t line_number = number + count;
    const size_t n = content.size();
    if (n > limit || line_number >= gutter_limit_) break;
    out_.advance_to(at);
    at = out_.room(std::max(NumberColumn::kSize, gutter_ + 4 + n));
    put_patch_number(at, line_number, sign);
    if (n == 0) {
      at[gutter_ + 2] = '\n';
      at += gutter_ + 3;
      continue;
    }
    if (!copy_if_plain(at + gutter_ + 3, content)) break;
    at[gutter_ + 3 + n] = '\n';
    at += gutter_ + 4 + n;
  }
  out_.advance_to(at);
  return count;
}

// Inlined where patch lines are counted, which call it for every line.
[[gnu::always_inline]] inline void FindingWriter::put_patch_number(char* at, uint64_t number, char sign) {
  // The number column is copied whole, its tail overwritten.
  if (patch_numbers_.width() == gutter_ && number == patch_numbers_.number() + 1) {
    patch_numbers_.advance();
  } else if (patch_numbers_.width() != gutter_ || number != patch_numbers_.number()) {
    patch_numbers_.set(number, gutter_);
  }
  std::memcpy(at, patch_numbers_.data(), NumberColumn::kSize);
  at[gutter_ + 1] = sign;
}

void FindingWriter::new_block_lines(uint64_t number, std::string_view block, size_t budget) {
  for (size_t from = 0; from < block.size();) {
    if (!renderer_.styled && budget > 2) {
      size_t count = 0;
      from += counted_block_lines(number, block.substr(from), budget - 2, count);
      number += count;
      if (from == block.size()) break;
    }
    // A line the run stopped at, drawn piece by piece: up to its break, a "\r" before that left
    // out; the text after the last break, as it is.
    size_t end = block.find('\n', from);
    std::string_view line = block.substr(from, end == std::string_view::npos ? end : end - from);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    patch_line(number++, line, " +", kAddition, budget);
    from = end == std::string_view::npos ? block.size() : end + 1;
  }
}

size_t FindingWriter::counted_block_lines(uint64_t number, std::string_view block, size_t limit,
                                          size_t& count) {
  const char* data = block.data();
  const size_t size = block.size();
  char* at = out_.room(0);
  size_t from = 0;  // the start of the line being put
  for (count = 0; from < size; ++count, ++number) {
    if (number >= gutter_limit_) break;
    const char* line = data + from;
    const size_t rest = size - from;
    // The text is copied sixteen bytes at a time as it is checked, past the line's end too, so
    // the room reaches sixteen bytes past the longest line that could be put.
    out_.advance_to(at);
    at = out_.room(std::max(NumberColumn::kSize, gutter_ + 4 + std::min(limit, rest) + 16));
    put_patch_number(at, number, '+');
    char* to = at + gutter_ + 3;
    // The line's end: its first byte that is not printable ASCII, or the end of the block. Sixteen
    // bytes at a time while they lie within the block and the line could still fit; the last few
    // bytes of the block one at a time.
    size_t end = 0;
    bool found = false;
    if (rest >= 16) {
      for (const size_t last_step = std::min(limit, rest - 16);;) {
        __m128i bytes = load16(line + end);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + end), bytes);
        if (unsigned mask = not_plain_mask(bytes); mask != 0) {
          end += static_cast<size_t>(std::countr_zero(mask));
          found = true;
          break;
        }
        end += 16;
        if (end > last_step) break;
      }
    }
    if (!found) {
      if (end > limit) break;
      while (end < rest && is_plain(line[end])) {
        to[end] = line[end];
        ++end;
      }
    }
    if (end > limit) break;
    // The line ends at a break ("\n" or "\r\n") or with the block; any other byte stops the run.
    size_t next = end;  // the start of the next line, from this one's
    if (end < rest) {
      if (line[end] == '\n') {
        next = end + 1;
      } else if (line[end] == '\r' && end + 1 < rest && line[end + 1] == '\n') {
        next = end + 2;
      } else {
        break;
      }
    }
    if (end == 0) {
      at[gutter_ + 2] = '\n';
      at += gutter_ + 3;
    } else {
      to[end] = '\n';
      at = to + end + 1;
    }
    from += next;
  }
  out_.advance_to(at);
  return from;
}

void FindingWriter::set_gutter(size_t width) {
  if (width == gutter_ && bar_size_ != 0) return;
  gutter_ = width;
  gutter_limit_ = 1;
  for (size_t i = 0; i < gutter_ && gutter_limit_ <= UINT64_MAX / 10; ++i) gutter_limit_ *= 10;
  // The bar: the gutter's spaces and one more, then '|' (a gutter is at most 20 digits wide).
  std::memset(bar_.data(), ' ', gutter_ + 1);
  char* end = bar_.data() + gutter_ + 1;
  if (renderer_.styled) end = put(end, kLineNumber);
  *end++ = '|';
  if (renderer_.styled) end = put(end, kReset);
  bar_size_ = static_cast<size_t>(end - bar_.data());
}

void FindingWriter::gutter_bar() {
  // The whole array is copied (a fixed size copies in a few stores), its tail overwritten later.
  std::memcpy(out_.room(bar_.size()), bar_.data(), bar_.size());
  out_.advance(bar_size_);
}

void FindingWriter::numbered(Cursor& out, uint64_t number, bool bar) {
  // Style, padding, digits, bar and reset made up in one piece, digits from the right (a number
  // has at most 20 digits, and the gutter is as wide as the largest number shown).
  constexpr size_t kMostDigits = 24;
  size_t width = number < gutter_limit_ ? gutter_ : std::max(gutter_, digits(number));
  char* at = out.room(kLineNumber.size() + kMostDigits + 2 + kReset.size());
  if (renderer_.styled) at = put(at, kLineNumber);
  std::memset(at, ' ', kMostDigits);  // the padding, and more that the digits overwrite or the rest follows
  char* end = at + width;
  put_digits_before(end, number);
  if (bar) {
    end[0] = ' ';
    end[1] = '|';
    end += 2;
  }
  if (renderer_.styled) end = put(end, kReset);
  out.advance_to(end);
}

// Inlined into `draw_lines`, which calls it for every line it draws.
[[gnu::always_inline]] inline bool FindingWriter::plain_numbered_line(Cursor& out, uint64_t number,
                                                                      std::string_view mark,
                                                                      std::string_view content,
                                                                      size_t limit) {
  constexpr size_t kPadding = 24;  // spaces put at once, of which the gutter's are kept
  const size_t n = content.size();
  if (n > limit || number >= gutter_limit_) return false;
  char* at = out.room(std::max(kPadding, gutter_ + 4 + n));
  std::memset(at, ' ', kPadding);
  put_digits_before(at + gutter_, number);
  std::memcpy(at + gutter_, mark.data(), 2);
  if (n == 0) {
    at[gutter_ + 2] = '\n';
    out.advance(gutter_ + 3);
    return true;
  }
  if (!copy_if_plain(at + gutter_ + 3, content)) return false;
  at[gutter_ + 2] = ' ';
  at[gutter_ + 3 + n] = '\n';
  out.advance(gutter_ + 4 + n);
  return true;
}

void FindingWriter::title(std::string_view level, std::string_view level_style, std::string_view message) {
  // In one piece: the level, ": ", the message and the line break, styled with the level's
  // colour and the message's emphasis.
  const bool styled = renderer_.styled;
  char* at = out_.room(level.size() + message.size() + 3 +
                       (styled ? level_style.size() + kEmphasis.size() + 2 * kReset.size() : 0));
  if (styled) at = put(at, level_style);
  at = put(at, level);
  if (styled) {
    at = put(at, kReset);
    at = put(at, kEmphasis);
  }
  at = put(at, ": ");
  at = put(at, message);
  if (styled) at = put(at, kReset);
  *at++ = '\n';
  out_.advance_to(at);
}

std::pair<size_t, size_t> FindingWriter::plain_window(size_t hull_first, size_t hull_last,
                                                      size_t range_last) const {
  // Two lines before the hull's first and two after its last, within the text.
  size_t first_line = hull_first > 2 ? hull_first - 2 : 1;
  size_t last_line = line_count();
  if (hull_last + 3 <= line_count() && line_start(hull_last + 3) != text_.size()) last_line = hull_last + 2;
  return {first_line, closing_line(first_line, last_line, range_last)};
}

char* FindingWriter::put_plain_heading(char* at, std::string_view message, std::string_view name,
                                       uint64_t line, uint64_t column) const {
  at = put(at, "warning: ");
  at = put(at, message);
  *at++ = '\n';
  // The gutter's spaces, from the start of the bar.
  std::memcpy(at, bar_.data(), kPlainBar);
  at = put(at + gutter_, "--> ");
  at = put(at, name);
  *at++ = ':';
  at += digits(line);
  put_digits_before(at, line);
  *at++ = ':';
  at += digits(column);
  put_digits_before(at, column);
  *at++ = '\n';
  at = put_plain_bar(at);
  *at++ = '\n';
  return at;
}

bool FindingWriter::draw_one_line(const diagnostics::Diagnostic& diagnostic) {
  if (renderer_.styled || index_ != nullptr) return false;
  const primitives::edit::Edit* edit = nullptr;
  if (diagnostic.fix) {
    if (diagnostic.fix->edits.size() != 1) return false;
    edit = &diagnostic.fix->edits.front();
  }
  const syntax::TextRange range = diagnostic.range;
  const size_t line = line_of(range.start);
  if (end_line(range) != line) return false;
  const uint32_t start = line_start(line);
  const std::string_view text = line_text(line);
  uint32_t hull_end = range.end;
  std::string_view content;
  size_t breaks = 0;
  // Where the edit ends within the line's text: its own end, or the text's end for an edit that
  // replaces the line's break too.
  uint32_t edit_end = 0;
  if (edit != nullptr) {
    // The edit lies within the line's text (its break kept), which it leaves one line; a line
    // that ends with a lone "\r" is the old line of its patch with that "\r". Or it runs from
    // within the text over the line's break, its content ending with a break of its own: the
    // patch is then as if the edit had kept the line's break and left out its content's last
    // break (the new lines are the same), but for the window, which takes in the line after.
    uint32_t end = line_end(line);
    const auto text_end = static_cast<uint32_t>(start + text.size());
    if (edit->content) content = *edit->content;
    edit_end = edit->range.end;
    if (edit_end == end && end != text_end && text_[end - 1] == '\n' && content.ends_with('\n') &&
        edit->range.start <= text_end) {
      content.remove_suffix(1);
      edit_end = text_end;
    }
    if (edit->range.start < start || edit_end > text_end || text.empty() ||
        (end != text_end && text_[end - 1] != '\n')) {
      return false;
    }
    // A line break in the content ends a new line and starts the next; the line then ends with
    // a break of its own, after the last (a break that ends the text opens no further line).
    for (size_t at = content.find('\n'); at != std::string_view::npos; at = content.find('\n', at + 1))
      ++breaks;
    if (breaks > 0 && (end == start + text.size() || content.find('\r') != std::string_view::npos))
      return false;
    hull_end = std::max(hull_end, edit->range.end);
  }
  // The hull starts on the line; it ends there too unless it takes in the line's break.
  size_t hull_last = hull_end < line_end(line) ? line : line_of(hull_end);
  const auto [first_line, last_line] = plain_window(line, hull_last, line);
  if (last_line - first_line > kWholeWindow || last_line - line > kFoldAbove) return false;
  // The one old line and the first new line of the edit are numbered `line`, and the numbers
  // count on to the line after its last new line.
  set_gutter(digits(std::max<uint64_t>(last_line, edit != nullptr ? line + 1 + breaks : 0)));
  const size_t budget = line_budget();
  const size_t window_size = draw_lines(first_line, last_line + 1, 0);
  if (!drawn_as(line, 0, kWhole | kPlain)) return false;
  // The new line: the line's text with the edit's content for its range.
  size_t head = 0;
  std::string_view tail;
  if (edit != nullptr) {
    head = edit->range.start - start;
    tail = text.substr(edit_end - start);
    if (!drawn_as(line, 0, kNarrow) || budget <= 2) return false;
    if (breaks == 0) {
      // An empty new line has no space after its sign.
      size_t new_size = head + content.size() + tail.size();
      if (new_size == 0 || new_size + 2 > budget) return false;
    } else {
      // Each new line fits beside its sign.
      size_t first_break = content.find('\n');
      size_t last_break = content.rfind('\n');
      if (head + first_break + 2 > budget || content.size() - last_break - 1 + tail.size() + 2 > budget)
        return false;
      for (size_t at = first_break; at != last_break;) {
        size_t next = content.find('\n', at + 1);
        if (next - at - 1 + 2 > budget) return false;
        at = next;
      }
    }
  }

  // The finding is copies of known sizes, bar the message and the name: room for all at once,
  // the gutter bars copied in a fixed size that holds an unstyled one (the gutter's at most 20
  // columns, a space and '|'), their tails overwritten.
  std::string_view label = rules::rule_id_text(diagnostic.rule);
  std::string_view name = source_.name;
  const DrawnLine& line_drawn = drawn(line);
  size_t room = diagnostic.message.size() + name.size() + label.size() + window_size + text.size() +
                4 * kPlainBar + gutter_ + 2 * kMostNumber + 64;
  if (edit != nullptr) room += 2 * line_drawn.size + content.size() + (breaks + 2) * kPlainBar + 32;
  char* at = out_.room(room);
  auto bar = [&]() __attribute__((always_inline)) {
    at = put_plain_bar(at);
  };
  at = put_plain_heading(at, diagnostic.message, name, line,
                         1 + std::min<size_t>(range.start, text_.size()) - start);
  at = put_drawn(at, first_line, line + 1);
  // On a line of printable ASCII, a column is a byte.
  size_t from = std::min<size_t>(range.start - start, text.size());
  size_t to = std::min<size_t>(range.end - start, text.size());
  bar();
  *at++ = ' ';
  std::memset(at, ' ', from);
  at += from;
  size_t carets = to > from ? to - from : 1;
  std::memset(at, '^', carets);
  at += carets;
  *at++ = ' ';
  at = put(at, label);
  *at++ = '\n';
  if (line < last_line) at = put_drawn(at, line + 1, last_line + 1);
  bar();
  *at++ = '\n';
  if (edit != nullptr) {
    at = put(at, "help: replace with\n");
    bar();
    *at++ = '\n';
    // The old line is the line's drawing with '-' for '|'; a new line without a break in the
    // content its drawing up to the edit with '+' for '|', then the content and the rest of the
    // line.
    const char* drawing = drawn_.data() + line_drawn.start;
    std::memcpy(at, drawing, line_drawn.size);
    at[gutter_ + 1] = '-';
    at += line_drawn.size;
    if (breaks == 0) {
      std::memcpy(at, drawing, gutter_ + 3 + head);
      at[gutter_ + 1] = '+';
      at += gutter_ + 3 + head;
      if (!copy_if_plain(at, content)) return false;
      at = put(at + content.size(), tail);
      *at++ = '\n';
    } else {
      // Else each new line is numbered on: the line up to the edit and the content's first
      // line, the content's next lines, then its last and the rest of the line. An empty one
      // has no space after its sign.
      uint64_t number = line;
      for (size_t from = 0;; ++number) {
        size_t to = std::min(content.find('\n', from), content.size());
        std::string_view before = text.substr(0, from == 0 ? head : 0);
        std::string_view after = tail.substr(to == content.size() ? 0 : tail.size());
        size_t size = before.size() + (to - from) + after.size();
        std::memcpy(at, bar_.data(), kPlainBar);  // the gutter's spaces and one more
        put_digits_before(at + gutter_, number);
        at[gutter_ + 1] = '+';
        at[gutter_ + 2] = size == 0 ? '\n' : ' ';
        at += gutter_ + 3;
        if (size > 0) {
          at = put(at, before);
          if (!copy_if_plain(at, content.substr(from, to - from))) return false;
          at = put(at + (to - from), after);
          *at++ = '\n';
        }
        if (to == content.size()) break;
        from = to + 1;
      }
    }
    bar();
    *at++ = '\n';
  }
  *at++ = '\n';
  out_.advance_to(at);
  return true;
}

bool FindingWriter::draw_few_lines(const diagnostics::Diagnostic& diagnostic) {
  if (renderer_.styled || index_ != nullptr) return false;
  std::span<const primitives::edit::Edit> edits;
  if (diagnostic.fix) edits = diagnostic.fix->edits;
  const syntax::TextRange range = diagnostic.range;
  const size_t range_first = line_of(range.start);
  const size_t range_last = end_line(range);
  if (range_last < range_first) return false;
  // The window as `window_of` finds it outside a notebook, numbered from its first line.
  uint32_t hull_start = range.start;
  uint32_t hull_end = range.end;
  for (const primitives::edit::Edit& edit : edits) {
    hull_start = std::min(hull_start, edit.range.start);
    hull_end = std::max(hull_end, edit.range.end);
  }
  const auto [first_line, last_line] = plain_window(line_of(hull_start), line_of(hull_end), range_last);
  // No run of unannotated lines is folded: before the range's first line, between it and its
  // last, or after that.
  if (range_first - first_line > kFoldAbove || last_line - range_last > kFoldAbove ||
      (range_last > range_first && range_last - range_first - 1 > kFoldAbove)) {
    return false;
  }
  // Each edit's lines [from, to] are its old lines, each the text of its source line. An edit
  // within the text of one line that brings no break has one new line, that text with the edit
  // made; it is taken here when its content is printable ASCII and the new line is not empty.
  // The new lines of any other edit are those of its lines' text with the edit made, as
  // `fill_patches` finds them: taken here for a fix of that one edit, kept in `new_block_`.
  uint64_t largest = last_line;
  bool block_edit = false;
  edit_lines_.clear();
  for (const primitives::edit::Edit& edit : edits) {
    const size_t from = line_of(edit.range.start);
    const size_t to = end_line(edit.range);
    edit_lines_.emplace_back(from, to);
    if (!ends_every_line(from, to)) return false;
    std::string_view content;
    if (edit.content) content = *edit.content;
    const uint32_t block_start = line_start(from);
    if (from == to && content.find('\n') == std::string_view::npos) {
      const size_t text_size = line_text(from).size();
      if (edit.range.end > block_start + text_size ||
          plain_run_end(content, 0, content.size()) != content.size() ||
          text_size - (edit.range.end - edit.range.start) + content.size() == 0) {
        return false;
      }
      largest = std::max<uint64_t>(largest, from + 1);
      continue;
    }
    if (edits.size() != 1) return false;
    block_edit = true;
    const std::string_view block = std::string_view(text_).substr(block_start, line_end(to) - block_start);
    new_block_.clear();
    new_block_.append(block.substr(0, edit.range.start - block_start));
    new_block_ += content;
    new_block_.append(block.substr(edit.range.end - block_start));
    largest = std::max<uint64_t>(largest, from + std::max(to - from + 1, count_lines(new_block_)));
  }
  set_gutter(digits(largest));
  const size_t budget = line_budget();
  const size_t window_size = draw_lines(first_line, last_line + 1, 0);
  if (!drawn_as(range_first, 0, kWhole | kPlain) || !drawn_as(range_last, 0, kWhole | kPlain)) return false;
  for (const auto& [from, to] : edit_lines_) {
    for (size_t line = from; line <= to; ++line) {
      if (!drawn_as(line, 0, kNarrow)) return false;
    }
  }

  // The finding up to its patches is copies of known sizes, bar the message and the names: room
  // for all at once, the gutter bars copied in a fixed size that holds an unstyled one (the
  // gutter's at most 20 columns, a space and '|'), their tails overwritten.
  const std::string_view label = rules::rule_id_text(diagnostic.rule);
  const std::string_view name = source_.name;
  const uint32_t first_start = line_start(range_first);
  const std::string_view first_text = line_text(range_first);
  const std::string_view last_text = line_text(range_last);
  size_t room = diagnostic.message.size() + name.size() + label.size() + window_size + first_text.size() +
                last_text.size() + 6 * kPlainBar + 2 * kMostNumber + 64;
  char* at = out_.room(room);
  auto bar = [&]() __attribute__((always_inline)) {
    at = put_plain_bar(at);
  };
  // On a line of printable ASCII, a column is one past the bytes before it.
  at = put_plain_heading(at, diagnostic.message, name, range_first,
                         1 + std::min<size_t>(range.start, text_.size()) - first_start);
  // The lines up to the range's first and carets under the range on it: to the end of its
  // text where the range goes on, and then the lines up to its last and carets from its start;
  // the label after the last carets, and the lines after.
  at = put_drawn(at, first_line, range_first + 1);
  const size_t from_column = std::min<size_t>(range.start - first_start, first_text.size());
  if (range_last > range_first) {
    size_t carets = first_text.size() > from_column ? first_text.size() - from_column : 1;
    bar();
    *at++ = ' ';
    std::memset(at, ' ', from_column);
    at += from_column;
    std::memset(at, '^', carets);
    at += carets;
    *at++ = '\n';
    at = put_drawn(at, range_first + 1, range_last + 1);
  }
  const size_t to_column = std::min<size_t>(range.end - line_start(range_last), last_text.size());
  const size_t last_from = range_last > range_first ? 0 : from_column;
  const size_t carets = to_column > last_from ? to_column - last_from : 1;
  bar();
  *at++ = ' ';
  std::memset(at, ' ', last_from);
  at += last_from;
  std::memset(at, '^', carets);
  at += carets;
  *at++ = ' ';
  at = put(at, label);
  *at++ = '\n';
  if (range_last < last_line) at = put_drawn(at, range_last + 1, last_line + 1);
  bar();
  *at++ = '\n';
  if (!edits.empty()) {
    at = put(at, "help: replace with\n");
    bar();
    *at++ = '\n';
    out_.advance_to(at);
    for (size_t i = 0; i < edits.size(); ++i) {
      const primitives::edit::Edit& edit = edits[i];
      const auto [from, to] = edit_lines_[i];
      if (block_edit) {
        copy_removed(from, to + 1);
        new_block_lines(from, new_block_, budget);
        continue;
      }
      // The old line is the line's drawing with '-' for '|'; the one new line, as
      // `draw_patches` puts it: when it fits and the line is plain, the line's drawing up to the
      // edit with '+' for '|', then the content and the rest of the line; otherwise made up
      // whole and put as a patch line.
      const std::string_view text = line_text(from);
      const size_t head = edit.range.start - line_start(from);
      const std::string_view content = edit.content ? std::string_view(*edit.content) : std::string_view();
      const std::string_view tail = text.substr(edit.range.end - line_start(from));
      const size_t new_size = head + content.size() + tail.size();
      const DrawnLine& line_drawn = drawn(from);
      const char* drawing = drawn_.data() + line_drawn.start;
      if (head < new_size && new_size + 2 <= budget && drawn_as(from, 0, kPlain) && !text.empty()) {
        at = out_.room(line_drawn.size + gutter_ + 4 + new_size);
        std::memcpy(at, drawing, line_drawn.size);
        at[gutter_ + 1] = '-';
        at += line_drawn.size;
        std::memcpy(at, drawing, gutter_ + 3 + head);
        at[gutter_ + 1] = '+';
        at = put(at + gutter_ + 3 + head, content);
        at = put(at, tail);
        *at++ = '\n';
        out_.advance_to(at);
      } else {
        copy_removed(from, to + 1);
        new_block_.assign(text.substr(0, head));
        new_block_ += content;
        new_block_ += tail;
        const std::string_view new_line = new_block_;
        patch_lines(from, std::span(&new_line, 1), " +", kAddition, budget);
      }
    }
    at = out_.room(kPlainBar + 2);
    bar();
    *at++ = '\n';
  }
  *at++ = '\n';
  out_.advance_to(at);
  return true;
}

FindingWriter::Window FindingWriter::window_of(const diagnostics::Diagnostic& diagnostic) const {
  // The hull of the range and the fix's edits.
  uint32_t hull_start = diagnostic.range.start;
  uint32_t hull_end = diagnostic.range.end;
  if (diagnostic.fix) {
    for (const auto& edit : diagnostic.fix->edits) {
      hull_start = std::min(hull_start, edit.range.start);
      hull_end = std::max(hull_end, edit.range.end);
    }
  }
  Window window;
  window.range_first = line_of(diagnostic.range.start);
  window.range_last = end_line(diagnostic.range);
  const outcome::NotebookIndex* index = index_;
  if (index != nullptr && !index->empty()) {
    uint32_t last_byte = hull_end > hull_start ? hull_end - 1 : hull_start;
    const outcome::CellStart* start_cell = cell_of(line_of(hull_start), *index);
    const outcome::CellStart* end_cell = cell_of(line_of(last_byte), *index);
    if (start_cell != nullptr && end_cell != nullptr && start_cell->first_row <= line_count()) {
      window.first_line = start_cell->first_row;
      window.first_number = 1;
      window.last_line = line_count();
      // The index ascends by row, so the cell after the window is the entry after `end_cell`.
      for (const outcome::CellStart* next = end_cell + 1; next != index->data() + index->size(); ++next) {
        if (next->cell > end_cell->cell && next->first_row <= line_count()) {
          uint32_t window_end = line_start(next->first_row);
          if (window_end != text_.size()) window.last_line = line_of(window_end) - 1;
          break;
        }
      }
      window.last_line = closing_line(window.first_line, window.last_line, window.range_last);
      window.cell_label = start_cell->cell == end_cell->cell
                              ? fmt::format("cell {}\n", start_cell->cell)
                              : fmt::format("cells {} to {}\n", start_cell->cell, end_cell->cell);
    }
  }
  if (window.first_number == 0) {
    std::tie(window.first_line, window.last_line) =
        plain_window(line_of(hull_start), line_of(hull_end), window.range_last);
    window.first_number = window.first_line;
  }
  // A window that folds no run is drawn whole at once; a longer one, the lines it shows as it
  // shows them.
  window.whole = window.last_line - window.first_line <= kWholeWindow;
  return window;
}

uint64_t FindingWriter::fill_patches(const diagnostics::Diagnostic& diagnostic, const Window& window) {
  patch_count_ = 0;
  uint64_t largest = window.number_of(window.last_line);
  if (!diagnostic.fix) return largest;
  // `new_lines` view into `new_block`: the vector must not move its elements once filled.
  if (patches_.size() < diagnostic.fix->edits.size()) patches_.resize(diagnostic.fix->edits.size());
  for (const auto& edit : diagnostic.fix->edits) {
    size_t from = line_of(edit.range.start);
    size_t to = end_line(edit.range);
    uint32_t block_start = line_start(from);
    std::string_view block = std::string_view(text_).substr(block_start, line_end(to) - block_start);
    PatchLines& patch = patches_[patch_count_++];
    patch.old_lines.clear();
    patch.new_block.clear();
    patch.new_lines.clear();
    patch.first_line = from;
    patch.first_number = window.number_of(from);
    // The text of one line holds no break but at its end, and so does its edited text unless
    // the edit brings one.
    bool one_line = from == to;
    patch.head = std::string_view::npos;
    if (!one_line && ends_every_line(from, to)) {
      for (size_t line = from; line <= to; ++line)
        patch.old_lines.push_back(line_text(line));
    } else {
      (one_line ? split_one_line : split_lines)(block, patch.old_lines);
    }
    patch.new_block.append(block.substr(0, edit.range.start - block_start));
    if (edit.content) {
      patch.new_block += *edit.content;
      one_line = one_line && edit.content->find('\n') == std::string::npos;
    }
    patch.new_block.append(block.substr(edit.range.end - block_start));
    if (one_line) {
      split_one_line(patch.new_block, patch.new_lines);
      patch.head = edit.range.start - block_start;
      patch.new_count = patch.new_lines.size();
    } else {
      patch.new_count = count_lines(patch.new_block);
    }
    largest = std::max(largest, patch.first_number + std::max(patch.old_lines.size(), patch.new_count));
  }
  return largest;
}

void FindingWriter::draw_location(const diagnostics::Diagnostic& diagnostic, const Window& window) {
  Cursor& out = out_;
  const size_t range_first = window.range_first;
  const uint64_t numbering = window.numbering();
  // On a line of printable ASCII, a column is one past the bytes before it.
  make_drawn(window, range_first, range_first + 1);
  LineColumn at = index_ == nullptr && drawn_as(range_first, numbering, kAscii)
                      ? LineColumn{range_first, 1 + std::min<size_t>(diagnostic.range.start, text_.size()) -
                                                    line_start(range_first)}
                      : line_column_on_row(source_, diagnostic.range.start, range_first, index_);
  fmt::format_int row(at.row);
  fmt::format_int column(at.column);
  // The gutter's spaces, the arrow, the name, row and column in one piece.
  const bool styled = renderer_.styled;
  char* place = out.room(gutter_ + 4 + (styled ? kLineNumber.size() + kReset.size() : 0) +
                         source_.name.size() + row.size() + column.size() + 3);
  std::memset(place, ' ', gutter_);
  place += gutter_;
  if (styled) place = put(place, kLineNumber);
  place = put(place, "-->");
  if (styled) place = put(place, kReset);
  *place++ = ' ';
  place = put(place, source_.name);
  *place++ = ':';
  place = put(place, std::string_view(row.data(), row.size()));
  *place++ = ':';
  place = put(place, std::string_view(column.data(), column.size()));
  *place++ = '\n';
  out.advance_to(place);
  gutter_bar();
  out += '\n';
}

void FindingWriter::draw_annotated(const diagnostics::Diagnostic& diagnostic, const Window& window,
                                   size_t budget) {
  Cursor& out = out_;
  const size_t range_first = window.range_first;
  const size_t range_last = window.range_last;
  const uint64_t numbering = window.numbering();
  std::string_view label = rules::rule_id_text(diagnostic.rule);
  // Lines [from, to) unannotated.
  auto draw_plain = [&](size_t from, size_t to) {
    make_drawn(window, from, to);
    copy_drawn(from, to);
  };
  // Lines between annotated ones; runs longer than kFoldAbove keep two lines at each end.
  auto draw_run = [&](size_t from, size_t to) {  // [from, to)
    if (to - from > kFoldAbove) {
      draw_plain(from, from + 2);
      style(kLineNumber);
      out += "...";
      reset();
      out += '\n';
      from = to - 2;
    }
    if (from < to) draw_plain(from, to);
  };
  // The unannotated lines [run, line), then annotated `line`: copied with them when it is drawn
  // whole, and the carets under it.
  auto draw_line = [&](size_t run, size_t line) {
    if (line - run > kFoldAbove) {
      draw_run(run, line);
      run = line;
    }
    bool first = line == range_first;
    bool last = line == range_last;
    std::string_view content = line_text(line);
    make_drawn(window, run, line + 1);
    // On a line of printable ASCII, a column is a byte.
    auto column_at = [&, plain = drawn_as(line, numbering, kAscii)](size_t offset) {
      return plain ? std::min(offset, content.size()) : column_of(content, offset);
    };
    size_t from = 0;
    size_t to = 0;
    if (first) from = column_at(diagnostic.range.start - line_start(line));
    if (last) to = column_at(diagnostic.range.end - line_start(line));
    else if (first) to = column_at(content.size());
    size_t shift = 0;
    if (drawn_as(line, numbering, kWhole)) {
      copy_drawn(run, line + 1);
    } else {
      if (run < line) copy_drawn(run, line);
      numbered(out, window.number_of(line), true);
      if (!content.empty()) {
        out += ' ';
        shift = append_fitted(out, content, from, budget);
      }
      out += '\n';
    }
    from = from > shift ? from - shift : 0;
    to = to > shift ? to - shift : 0;
    size_t carets = to > from ? to - from : 1;
    gutter_bar();
    out += ' ';
    out.append(from, ' ');
    style(kWarning);
    out.append(carets, '^');
    if (last) {
      out += ' ';
      out += label;
    }
    reset();
    out += '\n';
  };
  size_t next = window.first_line;
  for (size_t marked : {range_first, range_last}) {
    if (marked < next || marked > window.last_line) continue;
    draw_line(next, marked);
    next = marked + 1;
  }
  draw_run(next, window.last_line + 1);
  gutter_bar();
  out += '\n';
}

void FindingWriter::draw_patches(uint64_t numbering, size_t budget) {
  Cursor& out = out_;
  title("help", kHelp, "replace with");
  gutter_bar();
  out += '\n';
  for (const PatchLines& patch : std::span(patches_).first(patch_count_)) {
    std::span<const std::string_view> old_lines(patch.old_lines);
    for (size_t i = 0; i < old_lines.size();) {
      // Old lines that are their source lines, drawn narrow enough, are copied from their
      // drawings, a run of them at once; the others up to the next such line are put afresh.
      size_t end = i;
      while (end < old_lines.size() && old_line_drawn(patch.first_line + end, old_lines[end], numbering))
        ++end;
      if (end > i) {
        copy_removed(patch.first_line + i, patch.first_line + end);
      } else {
        while (end < old_lines.size() && !old_line_drawn(patch.first_line + end, old_lines[end], numbering))
          ++end;
        patch_lines(patch.first_number + i, old_lines.subspan(i, end - i), " -", kRemoval, budget);
      }
      i = end;
    }
    if (patch.head == std::string_view::npos) {
      new_block_lines(patch.first_number, patch.new_block, budget);
      continue;
    }
    std::span<const std::string_view> new_lines(patch.new_lines);
    // The one new line of an edit within a plain line: its drawing up to the edit, with '+' for
    // '|', then the rest as it is when that is plain and fits.
    size_t head = patch.head;
    if (!new_lines.empty() && head != std::string_view::npos && head < new_lines[0].size() &&
        new_lines[0].size() + 2 <= budget && drawn_as(patch.first_line, numbering, kPlain) &&
        head < line_text(patch.first_line).size() + 1 && !line_text(patch.first_line).empty()) {
      size_t at = out.used();
      const DrawnLine& line_drawn = drawn(patch.first_line);
      out.append(drawn_.data() + line_drawn.start, gutter_ + 3 + head);
      out.byte_at(at + gutter_ + 1) = '+';
      if (append_if_plain(out, new_lines[0].substr(head))) {
        out += '\n';
        new_lines = new_lines.subspan(1);
      } else {
        out.back_to(at);
      }
    }
    patch_lines(patch.first_number + patch.new_lines.size() - new_lines.size(), new_lines, " +", kAddition,
                budget);
  }
  gutter_bar();
  out += '\n';
}

void FindingWriter::draw(const diagnostics::Diagnostic& diagnostic) {
  if (draw_one_line(diagnostic) || draw_few_lines(diagnostic)) return;
  const Window window = window_of(diagnostic);
  // The patches, drawn last but needed now for the gutter's width.
  set_gutter(digits(fill_patches(diagnostic, window)));
  const size_t budget = line_budget();

  out_ += window.cell_label;
  title("warning", kWarning, diagnostic.message);
  if (window.whole) draw_lines(window.first_line, window.last_line + 1, window.numbering());
  draw_location(diagnostic, window);
  draw_annotated(diagnostic, window, budget);
  if (patch_count_ > 0) draw_patches(window.numbering(), budget);
  out_ += '\n';
}

}  // namespace snippet_drawing

using snippet_drawing::FindingWriter;

void append_text_diagnostics(std::string& out, const SnippetRenderer& renderer,
                             std::span<const diagnostics::Diagnostic> diagnostics,
                             const source::SourceFile& source, const outcome::NotebookIndex* index) {
  if (diagnostics.empty()) return;
  // Room for the whole report at once, so that a long one is not copied as its buffer grows;
  // an estimate over the file's mean line length, taken generously (unused room past
  // the last kilobyte is never touched).
  size_t lines = std::max<size_t>(source.line_index.line_count(), 1);
  size_t per_line = source.text.size() / lines + (renderer.styled ? 48 : 16);
  size_t estimate = source.name.size() + 9 * per_line + 160;
  size_t needed = out.size();
  for (const diagnostics::Diagnostic& diagnostic : diagnostics) {
    needed += estimate + diagnostic.message.size();
    if (diagnostic.fix) needed += 6 * per_line;
  }
  out.reserve(needed);
  FindingWriter writer(renderer, source, index);
  writer.write_while_room(out, diagnostics, 0);
}

TextDiagnosticWriter::TextDiagnosticWriter(const SnippetRenderer& renderer, const source::SourceFile& source,
                                           const outcome::NotebookIndex* index)
    : writer_(std::make_unique<FindingWriter>(renderer, source, index)) {}

TextDiagnosticWriter::~TextDiagnosticWriter() = default;

void TextDiagnosticWriter::append(std::string& out, const diagnostics::Diagnostic& diagnostic) {
  writer_->write(out, diagnostic);
}

size_t TextDiagnosticWriter::append_while_room(std::string& out,
                                               std::span<const diagnostics::Diagnostic> diagnostics,
                                               size_t room) {
  return writer_->write_while_room(out, diagnostics, room);
}

size_t TextDiagnosticWriter::append_while_room(TextChunk& out,
                                               std::span<const diagnostics::Diagnostic> diagnostics,
                                               size_t room) {
  return writer_->write_while_room(out, diagnostics, room);
}

std::string render_text_diagnostics(const SnippetRenderer& renderer,
                                    std::span<const diagnostics::Diagnostic> diagnostics,
                                    const source::SourceFile& source, const outcome::NotebookIndex* index) {
  std::string out;
  append_text_diagnostics(out, renderer, diagnostics, source, index);
  return out;
}

}  // namespace velin::report

#include "source/reparse/splice.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "source/bracket_queries.h"
#include "source/reparse/carry.h"
#include "source/reparse/statement_slider.h"
#include "source/sorted_offsets.h"
#include "source/statement_queries.h"
#include "source/text_limit.h"
#include "source/token_queries.h"
#include "source/token_summary.h"
#include "support/check.h"
#include "support/narrow.h"

namespace velin::source::reparse {
namespace {

using syntax::TokenKind;
namespace flags = syntax::token_flags;

/// Comments, line breaks and indentation: the tokens before which no Dedent is placed.
bool is_layout_trivia(TokenKind kind) {
  return kind == TokenKind::kComment || kind == TokenKind::kNewline ||
         kind == TokenKind::kNonLogicalNewline || kind == TokenKind::kIndent || kind == TokenKind::kDedent;
}

/// Four tokens are twelve words: three vectors of four, the adds four words to an instruction.
using TokenWords = uint32_t __attribute__((vector_size(16)));
static_assert(sizeof(Token) == 3 * sizeof(uint32_t), "a token is its range and one word of flags and kind");

/// Writes the four tokens read from `read` to `out`, each moved by the shift `lanes` hold: all
/// three vectors are read before any is written, so the two may overlap.
inline void move_four(const Token* read, Token* out, const TokenWords (&lanes)[3]) {
  const auto* from = reinterpret_cast<const char*>(read);
  auto* to = reinterpret_cast<char*>(out);
  TokenWords a;
  TokenWords b;
  TokenWords c;
  std::memcpy(&a, from, sizeof(a));
  std::memcpy(&b, from + 16, sizeof(b));
  std::memcpy(&c, from + 32, sizeof(c));
  a += lanes[0];
  b += lanes[1];
  c += lanes[2];
  std::memcpy(to, &a, sizeof(a));
  std::memcpy(to + 16, &b, sizeof(b));
  std::memcpy(to + 32, &c, sizeof(c));
}

/// Writes the `count` tokens read from `read` to `out`, each moved by `shift`. The two may
/// overlap: the tokens go front to back when the output lies at or before the input, back to
/// front when it lies after it, so that no token is written over before it is read.
void move_shifted(const Token* read, Token* out, size_t count, uint32_t shift) {
  if (count == 0) return;
  if (shift == 0) {
    if (out != read) std::memmove(static_cast<void*>(out), read, count * sizeof(Token));
    return;
  }
  // A token's flags follow from its own text, so a token the lexer made keeps them where it
  // moves (`token_flags` gives them back unchanged): start and end take the shift, the word of
  // flags and kind does not.
  const TokenWords lanes[3] = {{shift, shift, 0, shift}, {shift, 0, shift, shift}, {0, shift, shift, 0}};
  auto move_one = [&](size_t k) {
    Token token = read[k];
    token.range.start += shift;
    token.range.end += shift;
    out[k] = token;
  };
  // Each block of four is safe on its own; two go to a step, for fewer steps.
  if (out <= read) {
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
      move_four(read + k, out + k, lanes);
      move_four(read + k + 4, out + k + 4, lanes);
    }
    for (; k + 4 <= count; k += 4)
      move_four(read + k, out + k, lanes);
    for (; k < count; ++k)
      move_one(k);
    return;
  }
  // Back to front: a block written lands on tokens read already, its own or those after it.
  size_t k = count;
  for (; k >= 8; k -= 8) {
    move_four(read + k - 4, out + k - 4, lanes);
    move_four(read + k - 8, out + k - 8, lanes);
  }
  for (; k >= 4; k -= 4)
    move_four(read + k - 4, out + k - 4, lanes);
  while (k > 0)
    move_one(--k);
}

/// Writes the merged tokens into a buffer the caller sized with a bound on how far the output
/// can run ahead of the input (the windows' extra tokens and re-created Dedents).
class TokenMerge {
 public:
  TokenMerge(Token* buffer, size_t write, std::string_view old_text, Deltas deltas)
      : buffer_(buffer), write_(write), old_text_(old_text), cursor_(deltas) {}

  void write_window(const ReparsedWindow& window) {
    auto first_significant = std::find_if(window.tokens.begin(), window.tokens.end(),
                                          [](const Token& t) { return !is_layout_trivia(t.kind); });
    uint32_t at =
        first_significant == window.tokens.end() ? window.window.new_end : first_significant->range.start;
    write_tokens(window.tokens.begin(), first_significant);
    flush_dedents(at);
    write_tokens(first_significant, window.tokens.end());
    pending_ += window.indent_delta;
    buffered_ = 0;
  }

  void keep(const Token& token) {
    if (token.kind == TokenKind::kDedent) {
      ++buffered_;
      return;
    }
    TextRange moved =
        token.range.is_empty()
            ? TextRange::empty_at(cursor_.shift_at_or_before(token.range.start))
            : TextRange(cursor_.shift_at_or_before(token.range.start), cursor_.shift_before(token.range.end));
    if (!is_layout_trivia(token.kind)) flush_dedents(moved.start);
    buffer_[write_++] = moved == token.range ? token : token_flags(token, old_text_, moved);
  }

  /// True when every token still to come moves by one shift and needs no Dedent bookkeeping:
  /// from here on, an old Dedent re-created before the next significant token lands exactly
  /// where the old one moves to.
  bool settled() const { return buffered_ == 0 && pending_ == 0; }

  /// Writes the `count` old tokens read from `read`, each moved by `shift`: a run that one shift
  /// moves whole, met while settled. A Dedent lies where the significant token after it starts,
  /// so one the run holds moves as `keep` would re-create it.
  void copy_shifted(const Token* read, size_t count, uint32_t shift) {
    check_kept_flags(read, count);
    move_shifted(read, take_run(count), count, shift);
  }

  /// The place of the next `count` tokens, which the caller writes itself: the old tokens after
  /// the last marker and window, moved there as one run while settled (see `copy_shifted`).
  Token* take_run(size_t count) {
    Token* out = buffer_ + write_;
    write_ += count;
    return out;
  }

  /// Checks, in a build with debug checks, that the `count` old tokens from `read` keep their
  /// flags where they move: a run is copied with them as they are. Called before the run is
  /// written: in a merge in place its output overlaps it.
  void check_kept_flags([[maybe_unused]] const Token* read, [[maybe_unused]] size_t count) const {
#if defined(VELIN_DEBUG_CHECKS)
    for (size_t j = 0; j < count; ++j) {
      VELIN_DCHECK(read[j].flags == moved_token_flags(read[j], old_text_),
                   "invariant: a lexed token's flags are kept");
    }
#endif
  }

  /// The number of tokens written so far (those before the first window included).
  size_t written() const {
    return write_;
  }

  /// Ends the merge: the Dedents still owed, at the end of the text; returns the merged length.
  size_t finish(uint32_t new_length) {
    flush_dedents(new_length);
    return write_;
  }

 private:
  void write_tokens(std::vector<Token>::const_iterator first, std::vector<Token>::const_iterator last) {
    const auto count = static_cast<size_t>(last - first);
    if (count > 0) std::memcpy(static_cast<void*>(buffer_ + write_), &*first, count * sizeof(Token));
    write_ += count;
  }

  // A negative balance stays pending: the old Dedents it cancels may come only after further
  // significant tokens of the window's logical line (a ";" after a replaced block).
  void flush_dedents(uint32_t at) {
    const int64_t balance = buffered_ + pending_;
    for (int64_t k = 0; k < balance; ++k)
      buffer_[write_++] = Token{TextRange::empty_at(at), 0, TokenKind::kDedent};
    buffered_ = 0;
    pending_ = std::min<int64_t>(balance, 0);
  }

  Token* buffer_;
  size_t write_;
  std::string_view old_text_;
  DeltaCursor cursor_;  // tokens come in source order
  int64_t buffered_ = 0;
  int64_t pending_ = 0;
};

/// The start of the line that holds `offset`.
uint32_t line_start_of(std::string_view text, uint32_t offset) {
  while (offset > 0 && text[offset - 1] != '\n' && text[offset - 1] != '\r') --offset;
  return offset;
}

void adjust_boundaries(const SourceContext& old, std::string_view text, Statements top_level,
                       CellBoundaries& boundaries) {
  if (boundaries.size() < 3 || old.cell_boundaries().size() != boundaries.size()) return;
  Statements old_top = statements_of(old.module().body);
  for (size_t j = 1; j + 1 < boundaries.size(); ++j) {
    if (cell_boundary_is_clean(text, boundaries, top_level, j)) continue;
    if (!cell_boundary_is_clean(old.text(), old.cell_boundaries(), old_top, j)) continue;
    uint32_t moved = line_start_of(text, boundaries[j]);
    if (const syntax::Stmt* holder = statement_containing(moved, top_level)) moved = holder->range.start;
    if (moved > boundaries[j - 1]) boundaries[j] = moved;
  }
}

/// The old model's f-string and t-string ranges moved into the new text: a range outside every
/// window moves as its tokens do, a window's own come from its tokens. None when a range meets a
/// window without lying inside it, or a window's literals do not close inside it: the table is
/// then built again on first use.
std::optional<std::vector<TextRange>> carried_interpolated_ranges(std::span<const TextRange> old,
                                                                  Deltas deltas,
                                                                  std::span<const ReparsedWindow> windows) {
  std::vector<TextRange> out;
  out.reserve(old.size() + 8);
  DeltaCursor cursor(deltas);
  size_t w = 0;
  for (const TextRange range : old) {
    while (w < windows.size() && windows[w].window.old_end < range.start) ++w;
    // Windows from `w` on end at or after the range's start; only the first can hold or meet it.
    if (w < windows.size() && windows[w].window.old_start <= range.end) {
      const ReparseWindow& window = windows[w].window;
      if (window.old_start <= range.start && range.end <= window.old_end) continue;
      return std::nullopt;
    }
    out.emplace_back(cursor.shift_at_or_before(range.start), cursor.shift_before(range.end));
  }
  // The moved ranges keep their order: only the windows' own need sorting in among them. A
  // window without an f-string or t-string has none (its closings without an opening give none).
  const size_t moved = out.size();
  for (const ReparsedWindow& window : windows) {
    const size_t opened =
        static_cast<size_t>(std::count_if(window.tokens.begin(), window.tokens.end(), [](const Token& t) {
          return t.kind == TokenKind::kFStringStart || t.kind == TokenKind::kTStringStart;
        }));
    if (opened == 0) continue;
    std::vector<TextRange> own = build_interpolated_ranges(window.tokens);
    if (own.size() != opened) return std::nullopt;
    out.insert(out.end(), own.begin(), own.end());
  }
  if (out.size() != moved) {
    std::stable_sort(out.begin(), out.end(), [](TextRange a, TextRange b) { return a.start < b.start; });
  }
  return out;
}

/// The ranges of the windows' comments, in order.
std::vector<TextRange> window_comments(std::span<const ReparsedWindow> windows) {
  std::vector<TextRange> out;
  // Comments are few: the search's unrolled loop passes over the other tokens.
  auto is_comment = [](const Token& token) { return token.kind == TokenKind::kComment; };
  for (const ReparsedWindow& window : windows) {
    const Token* const end = window.tokens.data() + window.tokens.size();
    for (const Token* at = std::find_if(window.tokens.data(), end, is_comment); at != end;
         at = std::find_if(at + 1, end, is_comment))
      out.push_back(at->range);
  }
  return out;
}

/// The old model's comment ranges moved into the new text, each window's own in place of those
/// inside its old range: the comments of the merged tokens, found without a scan of every token.
/// `fresh` holds the windows' own comments, in order (`window_comments`): a window's tokens start
/// inside its new range, so each window takes those that start before its new end.
std::vector<TextRange> carried_comment_ranges(std::span<const TextRange> old, Deltas deltas,
                                              std::span<const ReparsedWindow> windows,
                                              std::span<const TextRange> fresh) {
  std::vector<TextRange> out;
  out.reserve(old.size() + fresh.size());
  DeltaCursor cursor(deltas);
  size_t at = 0;
  // A comment between two markers moves by one shift: the comments up to the next marker go in
  // one tight loop. One that holds a marker (never met: a window holds every edit inside a
  // comment) moves end by end.
  auto move_before = [&](uint32_t limit) {
    while (at < old.size() && old[at].start < limit) {
      const size_t k = cursor.count_at_or_before(old[at].start);
      const uint32_t gap_end = k == deltas.size() ? UINT32_MAX : deltas[k].old_offset;
      if (old[at].end > gap_end) {
        out.emplace_back(cursor.shift_at_or_before(old[at].start), cursor.shift_before(old[at].end));
        ++at;
        continue;
      }
      const uint32_t shift = k == 0 ? 0 : deltas[k - 1].shift();
      const uint32_t run_limit = std::min(limit, gap_end);
      for (; at < old.size() && old[at].start < run_limit && old[at].end <= gap_end; ++at)
        out.emplace_back(old[at].start + shift, old[at].end + shift);
    }
  };
  size_t mine = 0;
  for (const ReparsedWindow& window : windows) {
    move_before(window.window.old_start);
    while (at < old.size() && old[at].start < window.window.old_end)
      ++at;
    const size_t from = mine;
    while (mine < fresh.size() && fresh[mine].start < window.window.new_end)
      ++mine;
    out.insert(out.end(), fresh.begin() + static_cast<ptrdiff_t>(from),
               fresh.begin() + static_cast<ptrdiff_t>(mine));
  }
  VELIN_DCHECK(mine == fresh.size(), "invariant: a window's comments start before its new end");
  move_before(UINT32_MAX);
  return out;
}

/// Ascending token starts of the old text carried into the new one: those outside every window
/// moved as their tokens move, and in place of those inside the windows, the windows' own
/// (`own`: ascending, new-text offsets).
std::vector<uint32_t> carried_starts(std::span<const uint32_t> old, Deltas deltas,
                                     std::span<const ReparsedWindow> windows, std::span<const uint32_t> own) {
  // Most tables of marked tokens are short or empty: nothing to carry costs nothing.
  if (old.empty() && own.empty()) return {};
  // Written through a pointer into room for every old start and every own one, then cut to
  // what was written: each gap's starts go in one tight loop, each window's own in one copy.
  std::vector<uint32_t> out(old.size() + own.size());
  uint32_t* write = out.data();
  const uint32_t* at = old.data();
  const uint32_t* const old_end = old.data() + old.size();
  const uint32_t* mine = own.data();
  const uint32_t* const own_end = own.data() + own.size();
  // A gap between two markers moves by one shift: a step or a search per gap, not per offset.
  DeltaCursor gaps(deltas);
  auto move_before = [&](uint32_t limit) {
    while (at < old_end && *at < limit) {
      const size_t k = gaps.count_at_or_before(*at);
      const uint32_t shift = k == 0 ? 0 : deltas[k - 1].shift();
      const uint32_t gap_end = k == deltas.size() ? limit : std::min(limit, deltas[k].old_offset);
      const uint32_t* stop =
          gallop_partition_point(at, old_end, [&](uint32_t start) { return start < gap_end; });
      const auto n = static_cast<size_t>(stop - at);
      for (size_t j = 0; j < n; ++j)
        write[j] = at[j] + shift;
      write += n;
      at = stop;
    }
  };
  for (const ReparsedWindow& window : windows) {
    const bool old_left = at != old_end;
    const bool own_left = mine != own_end;
    if (!old_left && !own_left) break;
    // Most tables are sparse: a window with no start of either before its end is passed over.
    if ((!old_left || *at >= window.window.old_end) && (!own_left || *mine >= window.window.new_end))
      continue;
    move_before(window.window.old_start);
    const uint32_t old_window_end = window.window.old_end;
    at = gallop_partition_point(at, old_end, [&](uint32_t start) { return start < old_window_end; });
    const uint32_t new_window_end = window.window.new_end;
    const uint32_t* stop =
        gallop_partition_point(mine, own_end, [&](uint32_t start) { return start < new_window_end; });
    const auto n = static_cast<size_t>(stop - mine);
    if (n > 0) std::memcpy(write, mine, n * sizeof(uint32_t));
    write += n;
    mine = stop;
  }
  move_before(UINT32_MAX);
  out.resize(static_cast<size_t>(write - out.data()));
  return out;
}

/// The old model's token-start tables (`paren_starts`, the token summary), when built, carried
/// into the new text: a window holds whole statements, so its own entries are those of its
/// tokens alone, and the tokens around it keep theirs. Also the windows' comments, read in the
/// same pass over their tokens.
struct CarriedTables {
  std::optional<std::vector<uint32_t>> paren_starts;
  std::optional<TokenSummary> token_summary;
  std::vector<TextRange> window_comments;  // `window_comments` of the windows
};

CarriedTables carried_tables(LazyTables& old_tables, std::string_view new_text, Deltas deltas,
                             std::span<const ReparsedWindow> windows) {
  CarriedTables out;
  std::optional<std::vector<uint32_t>> old_parens = old_tables.paren_starts.take();
  std::optional<TokenSummary> old_summary = old_tables.token_summary.take();
  if (!old_parens && !old_summary) {
    out.window_comments = window_comments(windows);
    return out;
  }
  // The windows' tokens are read in place, one window after the other: a batch that rewrites
  // most of a file has most of its tokens in its windows, and a copy held them twice.
  std::vector<std::span<const Token>> window_tokens;
  window_tokens.reserve(windows.size());
  for (const ReparsedWindow& window : windows)
    window_tokens.emplace_back(window.tokens);
  std::vector<uint32_t> own_parens;
  if (old_summary) {
    // One pass finds the summary's marks, the parenthesis starts and the comments.
    const TokenSummary own = TokenSummary::build(new_text, window_tokens, old_parens ? &own_parens : nullptr,
                                                 &out.window_comments);
    std::array<std::vector<uint32_t>, kTokenMarkCount> starts;
    for (size_t m = 0; m < kTokenMarkCount; ++m) {
      const auto mark = static_cast<TokenMark>(m);
      starts[m] = carried_starts(old_summary->starts(mark), deltas, windows, own.starts(mark));
    }
    out.token_summary = TokenSummary::of_starts(std::move(starts));
  } else {
    own_parens = build_paren_starts(window_tokens);
    out.window_comments = window_comments(windows);
  }
  if (old_parens) out.paren_starts = carried_starts(*old_parens, deltas, windows, own_parens);
  return out;
}

#if defined(VELIN_DEBUG_CHECKS)
std::vector<TextRange> scanned_comment_ranges(std::span<const Token> tokens) {
  std::vector<TextRange> out;
  for (const Token& token : tokens) {
    if (token.kind == TokenKind::kComment) out.push_back(token.range);
  }
  return out;
}
#endif

}  // namespace

[[noreturn]] void offset_inside_token(uint32_t offset, const Token& token) {
  VELIN_UNREACHABLE(
      fmt::format("Offset {} is inside token `{}`", offset, syntax::token_kind_name(token.kind)));
}

Token token_flags(const Token& token, std::string_view old_text, TextRange new_range) {
  Token out = token;
  out.range = new_range;
  out.flags = moved_token_flags(token, old_text);
  return out;
}

uint16_t moved_token_flags(const Token& token, [[maybe_unused]] std::string_view old_text) {
  Token out = token;  // only its flags are rebuilt
  if (syntax::is_string_like(token.kind)) {
    uint16_t in = token.flags;
    uint16_t bits = in & flags::kQuoteBits;
    bool raw = (in & flags::kRawBits) != 0;
    if ((in & flags::kFString) != 0) {
      bits |= flags::kFString;
    } else if ((in & flags::kTString) != 0) {
      bits |= flags::kTString;
    } else if ((in & flags::kBytesPrefix) != 0) {
      bits |= flags::kBytesPrefix;
    } else if ((in & flags::kUnicodePrefix) != 0 && !raw) {
      bits |= flags::kUnicodePrefix;
    }
    if ((in & flags::kRawLower) != 0) {
      bits |= flags::kRawLower;
    } else if ((in & flags::kRawUpper) != 0) {
      bits |= flags::kRawUpper;
    }
    out.flags = bits;
  } else if (token.kind == TokenKind::kName) {
    // The lexer sets the bit exactly when the name holds a byte of 0x80 or more.
    out.flags = token.flags & flags::kNonAsciiName;
    VELIN_DCHECK(((out.flags != 0) ==
                  std::any_of(old_text.begin() + token.range.start, old_text.begin() + token.range.end,
                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; })),
                 "invariant: a name's non-ASCII bit matches its text");
  } else {
    out.flags = 0;
  }
  return out.flags;
}

void token_flag_entries(std::vector<Token>& tokens, int64_t count, uint32_t offset) {
  for (int64_t i = 0; i < count; ++i) {
    tokens.push_back(Token{TextRange::empty_at(offset), 0, TokenKind::kDedent});
  }
}

std::vector<Token> merge_tokens(std::vector<Token> old_tokens, std::string_view old_text, Deltas deltas,
                                std::span<const ReparsedWindow> windows, uint32_t new_length) {
  // The tokens before the first window stay as they are; the merge writes the rest.
  const size_t count = old_tokens.size();
  auto index_of_first_at = [&](uint32_t offset) {
    return static_cast<size_t>(std::partition_point(old_tokens.begin(), old_tokens.end(),
                                                    [&](const Token& t) { return t.range.start < offset; }) -
                               old_tokens.begin());
  };
  size_t first = 0;
  if (!windows.empty()) {
    const uint32_t first_start = windows.front().window.old_start;
    first = index_of_first_at(first_start);
    if (first > 0 && old_tokens[first - 1].range.end > first_start) {
      offset_inside_token(first_start, old_tokens[first - 1]);
    }
  }
  // How far the output may run ahead of the input: the most that the windows up to one, in
  // order, add in all. A window adds its tokens less the old tokens it drops (those starting in
  // its range, but for a zero-width one at its start, which is kept), and the Dedents its
  // indentation change may add; an old token between windows gives one token at most (an old
  // Dedent is re-created once or not at all). A window is written once its old tokens are read,
  // so a window that drops more than it adds leaves that much room for those after it: when no
  // run of windows from the first adds tokens, the merge goes in place with nothing moved first.
  // The windows come in order, each a few tokens long: each search goes on from where the last
  // one ended, a step and then by doubling, not over every token.
  const Token* const all = old_tokens.data();
  auto first_at = [&](size_t from, uint32_t offset) {
    return static_cast<size_t>(
        gallop_partition_point(all + from, all + count,
                               [&](const Token& t) { return t.range.start < offset; }) -
        all);
  };
  size_t slack = 0;
  int64_t added = 0;        // by the windows so far, less what they drop
  size_t searched = first;  // the tokens before it start before the windows still to come
  for (const ReparsedWindow& window : windows) {
    const size_t after_start = first_at(searched, window.window.old_start + 1);
    const bool has_width = window.window.old_end > window.window.old_start;
    const size_t end =
        has_width ? first_at(after_start, window.window.old_end) : first_at(searched, window.window.old_end);
    size_t dropped = end - std::min(after_start, end);
    // The token with width that starts where the window starts is dropped as well.
    if (has_width && after_start > first && all[after_start - 1].range.start == window.window.old_start &&
        !all[after_start - 1].range.is_empty()) {
      ++dropped;
    }
    searched = end;
    added += static_cast<int64_t>(window.tokens.size()) - static_cast<int64_t>(dropped);
    added += std::max<int64_t>(window.indent_delta, 0);
    slack = std::max(slack, static_cast<size_t>(std::max<int64_t>(added, 0)));
  }
  // The merge goes in place when the old buffer has room for the bound: the tokens from the
  // first window on move up by the slack, and the merge, never more than the slack ahead of
  // what it reads, writes the output over them from the front. A file's tokens are then held
  // once, not twice, while a batch is spliced. Else it writes into a new buffer, given room to
  // grow so that the batches after it go in place.
  //
  // In place, the tokens from `tail` on (those past the last window and the last marker, most
  // of a file's tokens when its edits lie near the front) are not moved up first: the tail is
  // most often copied whole in one shift once the merge reaches it, and it then goes straight
  // from where it lies to where it belongs. Only the `slack` tokens at its front, over which
  // the tokens before it move, are put aside. Should the merge reach the tail unsettled, the
  // tail is moved up then, as it would have been at the start.
  //
  // The old text's closing zero-width Newline belongs to a window that reaches the end of the
  // text; that window brings its own when the new text needs one.
  const auto old_length = static_cast<uint32_t>(old_text.size());
  const bool window_ends_text = !windows.empty() && windows.back().window.old_end == old_length;
  const size_t bound = count + slack;
  std::vector<Token> tokens;
  const Token* old = nullptr;  // old token i is old[i] for i at or past `first`
  size_t tail = count;         // with a set-aside front: the first old token of the tail
  std::vector<Token> tail_front;
  if (bound <= old_tokens.capacity()) {
    if (slack > 0 && !windows.empty() && !deltas.empty() && !window_ends_text) {
      tail = first_at(searched, std::max(windows.back().window.old_end, deltas.back().old_offset));
      if (tail < count) {
        tail_front.assign(all + tail, all + std::min(count, tail + slack));
      } else {
        tail = count;
      }
    }
    tokens = std::move(old_tokens);
    tokens.resize(bound);
    if (slack > 0) {
      std::memmove(static_cast<void*>(tokens.data() + first + slack), tokens.data() + first,
                   (tail - first) * sizeof(Token));
    }
    old = tokens.data() + slack;
  } else {
    tokens.reserve(bound + bound / 8);
    tokens.resize(bound);
    if (first > 0) std::memcpy(static_cast<void*>(tokens.data()), old_tokens.data(), first * sizeof(Token));
    old = old_tokens.data();
  }
  TokenMerge merge(tokens.data(), first, old_text, deltas);
  // In place, a write must stay behind the next token to read: `slack` bounds how far ahead it runs.
  [[maybe_unused]] auto write_stays_behind = [&](size_t read) {
    return old != tokens.data() + slack || merge.written() <= read + slack;
  };

  size_t next = 0;
  size_t no_run_before = 0;  // a gap already found to hold a marker: its tokens go one by one
  DeltaCursor gaps(deltas);  // the runs between windows come in source order
  // Before the tail, every token a search for a window's edge meets from the tail on fails it:
  // the searches stop there, short of the tail's tokens, which are not yet in their place.
  const Token* searched_end = old + tail;
  for (size_t i = first; i < count;) {
    VELIN_DCHECK(write_stays_behind(i), "invariant: a merge in place writes behind what it reads");
    if (i == tail && !tail_front.empty()) {
      // Every window ends at or before the tail's first token: those left are written now.
      while (next < windows.size())
        merge.write_window(windows[next++]);
      Token* const data = tokens.data();
      if (merge.settled()) {
        // The rest of the tail, where it lies, and then its front, each moved by the last shift.
        const uint32_t shift = deltas.back().shift();
        const size_t kept = tail_front.size();
        const size_t rest = count - tail - kept;
        merge.check_kept_flags(tail_front.data(), kept);
        merge.check_kept_flags(data + tail + kept, rest);
        Token* const out = merge.take_run(count - tail);
        move_shifted(data + tail + kept, out + kept, rest, shift);
        move_shifted(tail_front.data(), out, kept, shift);
        i = count;
        break;
      }
      // Unsettled: the tail moves up by the slack after all, its front from where it was put.
      // Nothing was written there: the output stays within the slack of what is read.
      if (count > tail + slack) {
        std::memmove(static_cast<void*>(data + tail + 2 * slack), data + tail + slack,
                     (count - tail - slack) * sizeof(Token));
      }
      std::memcpy(static_cast<void*>(data + tail + slack), tail_front.data(),
                  tail_front.size() * sizeof(Token));
      std::vector<Token>().swap(tail_front);
      searched_end = old + count;
    }
    const Token token = old[i];
    if (window_ends_text && token.kind == TokenKind::kNewline &&
        token.range == TextRange::empty_at(old_length)) {
      ++i;
      continue;
    }
    while (next < windows.size() && token.range.start >= windows[next].window.old_end)
      merge.write_window(windows[next++]);
    if (next == windows.size() && merge.settled() && !window_ends_text && !deltas.empty() &&
        token.range.start >= deltas.back().old_offset) {
      merge.copy_shifted(old + i, count - i, deltas.back().shift());
      i = count;
      break;
    }
    if (next < windows.size() && token.range.start >= windows[next].window.old_start) {
      // The window's old tokens are dropped: a zero-width one at its start is kept, the rest
      // skipped at once.
      const TextRange window = windows[next].window.old_range();
      if (token.range.start == window.start) {
        if (token.range.is_empty()) merge.keep(token);
        ++i;
      } else {
        i = static_cast<size_t>(
            gallop_partition_point(old + i, searched_end,
                                   [&](const Token& t) { return t.range.start < window.end; }) -
            old);
      }
      continue;
    }
    // Between windows, while settled: the tokens up to the next window's start all move by the
    // one shift when no marker lies among them.
    if (next < windows.size() && merge.settled() && i >= no_run_before) {
      const uint32_t gap_end = windows[next].window.old_start;
      size_t run_end = static_cast<size_t>(
          gallop_partition_point(old + i, searched_end,
                                 [&](const Token& t) { return t.range.start < gap_end; }) -
          old);
      if (old[run_end - 1].range.end > gap_end) --run_end;
      // The token starts before the gap's end: no marker lies between the two when the first
      // marker past the token's start is at or past the gap's end.
      const size_t k = gaps.count_at_or_before(token.range.start);
      if (run_end > i && (k == deltas.size() || deltas[k].old_offset >= gap_end)) {
        merge.copy_shifted(old + i, run_end - i, k == 0 ? 0 : deltas[k - 1].shift());
        i = run_end;
        continue;
      }
      no_run_before = std::max(run_end, i + 1);
    }
    merge.keep(token);
    ++i;
  }
  while (next < windows.size()) merge.write_window(windows[next++]);
  const size_t merged = merge.finish(new_length);
  VELIN_CHECK(merged <= bound, "invariant: a merge stays inside its bound");
  tokens.resize(merged);
  return tokens;
}

SourceContext splice_reparsed_windows(SourceContext&& old, std::string new_text, Deltas deltas,
                                      std::vector<ReparsedWindow> windows, std::string_view rule_id) {
  const uint32_t new_length = to_u32(new_text.size());
  std::shared_ptr<const SourceFile> old_file = old.shared_file();
  const std::string_view old_text = old_file->text;
  const Forecasters forecasters = old.forecasters();
  // The old model's f-string table, when built, is moved into the new text below.
  std::optional<std::vector<TextRange>> old_interpolated = old.lazy_tables().interpolated_ranges.take();
  CarriedTables tables = carried_tables(old.lazy_tables(), new_text, deltas, windows);

  std::vector<Token> tokens =
      merge_tokens(std::move(old).take_tokens(), old_text, deltas, windows, new_length);
  // The tables read from the windows' tokens are made now, and those tokens, merged, let go
  // before the analyses are carried beside the new tokens: a batch of many edits lexes windows
  // that hold a good part of the file's tokens.
  std::optional<std::vector<TextRange>> interpolated;
  if (old_interpolated) interpolated = carried_interpolated_ranges(*old_interpolated, deltas, windows);
  std::vector<TextRange> fresh_comments = std::move(tables.window_comments);
  std::vector<TextRange> comments =
      carried_comment_ranges(old.comment_ranges(), deltas, windows, fresh_comments);
  const bool old_no_directive = old.suppressions().no_directive;
  for (ReparsedWindow& window : windows)
    std::vector<Token>().swap(window.tokens);

  std::vector<TextRange> old_ranges;
  std::vector<TextRange> new_ranges;
  old_ranges.reserve(windows.size());
  new_ranges.reserve(windows.size());
  for (const ReparsedWindow& window : windows) {
    old_ranges.push_back(window.window.old_range());
    new_ranges.push_back(window.window.new_range());
  }

  const WindowCarry carry{.deltas = deltas,
                          .old_length = to_u32(old_text.size()),
                          .new_length = new_length,
                          .old_windows = old_ranges,
                          .new_windows = new_ranges,
                          .old_top_level = statements_of(old.module().body),
                          .old_text = old_text};
  PendingCarries carried = carry_facets_before_splice(old.facets(), carry);

  const SourceKind kind = old.source_kind();
  SyntaxTree tree = std::move(old).take_tree();
  syntax::Module& module = *tree.module;

  StatementSlider slider;
  slider.deltas = deltas;
  std::vector<ReparsedWindow*> top_level;
  for (ReparsedWindow& window : windows) {
    if (window.trivia) continue;  // its comments and blank lines only change tokens
    if (window.same_tree) {
      slider.kept.push_back(window.window.old_range());  // its old statements stay, slid
      continue;
    }
    if (window.top_level) {
      top_level.push_back(&window);
    } else {
      VELIN_CHECK(!window.statements.empty(), "invariant: a nested window holds the statements filling it");
      slider.runs.push_back({window.window.old_range(), window.statements, &window.arena});
    }
  }
  std::sort(slider.runs.begin(), slider.runs.end(), [](const RunReplacement& a, const RunReplacement& b) {
    return a.old_range.start < b.old_range.start;
  });
  std::sort(top_level.begin(), top_level.end(), [](const ReparsedWindow* a, const ReparsedWindow* b) {
    return a->window.old_range() < b->window.old_range();
  });
  for (const ReparsedWindow* window : top_level) slider.skipped.push_back(window->window.old_range());
  std::sort(slider.kept.begin(), slider.kept.end());

  module.range = map_window_range(deltas, module.range);

  // Runs of old top-level statements, found before the slide moves any start.
  struct Run {
    uint32_t first;
    uint32_t last;  // one past
  };
  std::vector<Run> runs;
  runs.reserve(top_level.size());
  syntax::Stmt** body_begin = module.body.begin();
  syntax::Stmt** body_end = module.body.end();
  for (const ReparsedWindow* window : top_level) {
    auto first = std::partition_point(body_begin, body_end, [&](const syntax::Stmt* s) {
      return s->range.start < window->window.old_start;
    });
    auto last = std::partition_point(
        first, body_end, [&](const syntax::Stmt* s) { return s->range.start < window->window.old_end; });
    runs.push_back({static_cast<uint32_t>(first - body_begin), static_cast<uint32_t>(last - body_begin)});
  }

  slide_suite(slider, module.body);
  VELIN_CHECK(slider.next_run == slider.runs.size(),
              "invariant: every nested window met the statements it replaces");

  bool in_place = true;
  for (size_t w = 0; w < top_level.size(); ++w) {
    if (runs[w].last - runs[w].first != 1 || top_level[w]->statements.size() != 1) in_place = false;
  }
  if (in_place) {
    for (size_t w = 0; w < top_level.size(); ++w)
      module.body[runs[w].first] = top_level[w]->statements.front();
  } else {
    std::vector<syntax::Stmt*> body;
    body.reserve(module.body.size());
    uint32_t at = 0;
    for (size_t w = 0; w < top_level.size(); ++w) {
      VELIN_CHECK(runs[w].last <= module.body.size(),
                  "invariant: a window's run lies inside the module body");
      body.insert(body.end(), module.body.begin() + at, module.body.begin() + runs[w].first);
      body.insert(body.end(), top_level[w]->statements.begin(), top_level[w]->statements.end());
      at = runs[w].last;
    }
    body.insert(body.end(), module.body.begin() + at, module.body.end());
    // The new list lives in a window's arena, which the tree keeps from here on.
    module.body.items = top_level.back()->arena.copy_array(body.data(), body.size());
    module.body.count = to_u32(body.size());
  }
  // The statements of a window that kept them while its strings swapped quotes take the new flags.
  for (const ReparsedWindow& window : windows) {
    if (window.requoted) requote_strings(module.body, window.window.new_range(), tokens);
  }
  VELIN_DCHECK(comments == scanned_comment_ranges(tokens),
               "invariant: the carried comment ranges are those of the new tokens");

  for (ReparsedWindow& window : windows) {
    // Windows parsed into a shared arena leave their own empty.
    if (window.arena.bytes_reserved() > 0) tree.arenas.push_back(std::move(window.arena));
  }
  windows.clear();

  LineIndex line_index = edited_line_index(old_file->line_index, old_text, new_text, deltas);
  SourceContext model =
      build_source_context(std::move(new_text), old_file->name, kind, CellBoundaries{}, std::move(tree),
                           std::move(tokens), std::move(line_index), std::move(comments),
                           KnownComments{.old_no_directive = old_no_directive, .fresh = fresh_comments});
  model.set_forecasters(forecasters);
  if (interpolated) {
    VELIN_DCHECK(*interpolated == build_interpolated_ranges(model.tokens()),
                 "invariant: the carried f-string ranges are those of the new tokens");
    model.lazy_tables().interpolated_ranges.set(std::move(*interpolated));
  }
  if (tables.paren_starts) {
    VELIN_DCHECK(*tables.paren_starts == build_paren_starts(model.tokens()),
                 "invariant: the carried parenthesis starts are those of the new tokens");
    model.lazy_tables().paren_starts.set(std::move(*tables.paren_starts));
  }
  if (tables.token_summary) {
    VELIN_DCHECK(*tables.token_summary == TokenSummary::build(model.text(), model.tokens()),
                 "invariant: the carried token summary is that of the new tokens");
    model.lazy_tables().token_summary.set(std::move(*tables.token_summary));
  }

  carry_facets_after_splice(std::move(carried), model, carry, rule_id);
  return model;
}

CellBoundaries map_cell_boundaries(std::span<const uint32_t> boundaries, Deltas deltas, uint32_t new_length) {
  CellBoundaries out;
  out.reserve(boundaries.size());
  uint32_t previous = 0;
  for (size_t j = 0; j < boundaries.size(); ++j) {
    const uint32_t b = boundaries[j];
    uint32_t mapped;
    if (j + 1 == boundaries.size()) {
      mapped = shift_at_or_before(deltas, b);
    } else {
      size_t i = markers_before(deltas, b);  // the first marker at or after b
      if (i < deltas.size() && deltas[i].old_offset == b) {
        mapped = deltas[i].new_offset;
      } else if (i % 2 == 1) {
        mapped = deltas[i - 1].new_offset;
      } else {
        mapped = i == 0 ? b : b + deltas[i - 1].shift();
      }
    }
    previous = std::max(previous, std::min(mapped, new_length));
    out.push_back(previous);
  }
  return out;
}

std::optional<size_t> first_broken_cell(std::string_view text, std::span<const uint32_t> boundaries) {
  for (size_t j = 0; j + 1 < boundaries.size(); ++j) {
    const uint32_t end = boundaries[j + 1];
    if (end <= boundaries[j] || end > text.size() || text[end - 1] != '\n') return j;
  }
  return std::nullopt;
}

Expected<SourceContext, syntax::ParseError> reparse_whole(const SourceContext& old, std::string new_text,
                                                          CellBoundaries boundaries) {
  if (auto size = check_text_size(new_text.size()); !size.ok()) {
    return Unexpected{syntax::ParseError{std::string(size.error().message()), TextRange()}};
  }
  auto parsed = syntax::parse_module(new_text, parse_mode_for(old.source_kind()));
  if (!parsed) return Unexpected{parsed.error()};
  syntax::ParsedModule result = std::move(parsed).value();
  if (result.module == nullptr) VELIN_UNREACHABLE("module-mode parse never yields a bare expression");

  adjust_boundaries(old, new_text, statements_of(result.module->body), boundaries);
  if (std::optional<size_t> cell = first_broken_cell(new_text, boundaries)) {
    uint32_t at = boundaries[*cell];
    return Unexpected{
        syntax::ParseError{fmt::format("notebook cell {} is empty or lost its separator newline", *cell + 1),
                           TextRange(at, at)}};
  }

  SyntaxTree tree;
  tree.module = result.module;
  tree.arenas.push_back(std::move(result.arena));
  SourceContext model =
      build_source_context(std::move(new_text), old.name(), old.source_kind(), std::move(boundaries),
                           std::move(tree), std::move(result.tokens));
  model.set_cell_numbers(std::vector<uint64_t>(old.cell_numbers().begin(), old.cell_numbers().end()));
  model.set_forecasters(old.forecasters());
  return model;
}

Expected<SourceContext, syntax::ParseError> reparse_whole(const ModelShell& shell, std::string new_text) {
  if (auto size = check_text_size(new_text.size()); !size.ok()) {
    return Unexpected{syntax::ParseError{std::string(size.error().message()), TextRange()}};
  }
  auto parsed = syntax::parse_module(new_text, parse_mode_for(shell.kind));
  if (!parsed) return Unexpected{parsed.error()};
  syntax::ParsedModule result = std::move(parsed).value();
  if (result.module == nullptr) VELIN_UNREACHABLE("module-mode parse never yields a bare expression");
  SyntaxTree tree;
  tree.module = result.module;
  tree.arenas.push_back(std::move(result.arena));
  SourceContext model = build_source_context(std::move(new_text), shell.name, shell.kind, CellBoundaries{},
                                             std::move(tree), std::move(result.tokens));
  if (!shell.cell_numbers.empty()) model.set_cell_numbers(shell.cell_numbers);
  model.set_forecasters(shell.forecasters);
  return model;
}

}  // namespace velin::source::reparse

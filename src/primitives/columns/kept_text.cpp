/*
 * Finds where an earlier and a later text agree, and checks bytes of the earlier one without
 * always holding all of it. The windowed constructor first verifies that the windows fit both
 * texts, then splits the earlier text into pieces that point into the kept bytes or the later
 * text; otherwise it falls back to a full copy. `whole_` records which form was built, and `ends`
 * and `holds` branch on it. The pieces have meaning only against the later text the windows were
 * made for.
 */
#include "primitives/columns/kept_text.h"

#include <algorithm>
#include <cstring>

namespace velin::primitives::columns {
namespace {

// The length of the longest common prefix of `a` and `b` (`backward`: suffix), compared a chunk
// at a time until the chunks differ.
size_t common_run(std::string_view a, std::string_view b, bool backward) {
  constexpr size_t kChunk = 1024;
  const size_t n = std::min(a.size(), b.size());
  // Backward, a chunk is counted from the end: with 10 bytes, 2 done and a chunk of 3, it starts
  // at offset 5.
  const auto at = [&](std::string_view t, size_t done, size_t size) {
    return t.data() + (backward ? t.size() - done - size : done);
  };
  size_t done = 0;
  while (n - done >= kChunk && std::memcmp(at(a, done, kChunk), at(b, done, kChunk), kChunk) == 0)
    done += kChunk;
  while (done < n && *at(a, done, 1) == *at(b, done, 1))
    ++done;
  return done;
}

}  // namespace

SharedEnds shared_ends(std::string_view previous, std::string_view current) {
  SharedEnds ends{.previous_length = static_cast<uint32_t>(previous.size()),
                  .length = static_cast<uint32_t>(current.size())};
  ends.prefix = static_cast<uint32_t>(common_run(previous, current, false));
  // Limits the suffix to what the prefix left over in the shorter text. For "aa" and "aaa" the
  // prefix is 2 and `rest` is 0, so the same bytes aren't counted twice.
  const size_t rest = std::min(previous.size(), current.size()) - ends.prefix;
  ends.suffix = static_cast<uint32_t>(
      common_run(previous.substr(previous.size() - rest), current.substr(current.size() - rest), true));
  return ends;
}

KeptText::KeptText(std::string_view text) : bytes_(text), size_(static_cast<uint32_t>(text.size())) {}

KeptText::KeptText(std::string_view text, std::span<const syntax::TextRange> old_windows,
                   std::span<const syntax::TextRange> windows, uint32_t length)
    : size_(static_cast<uint32_t>(text.size())), later_length_(length) {
  // Every stretch between (and around) the windows is as long in both texts.
  bool agree = old_windows.size() == windows.size();
  uint32_t old_end = 0;
  uint32_t end = 0;
  for (size_t i = 0; agree && i < windows.size(); ++i) {
    const syntax::TextRange was = old_windows[i];
    const syntax::TextRange now = windows[i];
    // The order checks come before the subtractions, which are unsigned and would wrap.
    agree = was.start >= old_end && now.start >= end && was.start - old_end == now.start - end &&
            was.end <= size_ && now.end <= length;
    old_end = was.end;
    end = now.end;
  }
  // The tail must match too: for windows [6, 12) and [6, 14) in texts of 18 and 20 bytes, both
  // leave 6.
  if (!agree || size_ - old_end != length - end) {
    *this = KeptText(text);
    return;
  }
  size_t kept = 0;
  for (const syntax::TextRange& was : old_windows)
    kept += was.length();
  bytes_.reserve(kept);
  pieces_.reserve(2 * windows.size() + 1);
  old_end = 0;
  end = 0;
  for (size_t i = 0; i < windows.size(); ++i) {
    const syntax::TextRange was = old_windows[i];
    // Empty stretches get no piece, so piece starts strictly increase, which the search in `holds`
    // relies on.
    if (was.start > old_end) pieces_.push_back({.start = old_end, .from = end, .kept = false});
    if (!was.is_empty()) {
      pieces_.push_back({.start = was.start, .from = static_cast<uint32_t>(bytes_.size()), .kept = true});
      bytes_.append(text.substr(was.start, was.length()));
    }
    old_end = was.end;
    end = windows[i].end;
  }
  if (size_ > old_end) pieces_.push_back({.start = old_end, .from = end, .kept = false});
  // Spans all windows, so unchanged text between two of them isn't reported by `ends`.
  if (!windows.empty()) edited_ = syntax::TextRange(windows.front().start, windows.back().end);
  whole_ = false;
}

SharedEnds KeptText::ends(std::string_view later) const {
  const auto length = static_cast<uint32_t>(later.size());
  if (whole_) return shared_ends(bytes_, later);
  if (length != later_length_) return {.previous_length = size_, .length = length};
  if (!edited_) return {.prefix = size_, .previous_length = size_, .length = length};
  // With later windows [0, 2) and [5, 8) in 11 bytes, the prefix is 0 and the suffix 3.
  return {
      .prefix = edited_->start, .suffix = length - edited_->end, .previous_length = size_, .length = length};
}

bool KeptText::holds(std::string_view later, uint32_t start, std::string_view bytes) const {
  // Subtracting from `size_` avoids the overflow that adding `start` and the length could cause.
  if (start > size_ || bytes.size() > size_ - start) return false;
  if (whole_) return std::string_view(bytes_).substr(start, bytes.size()) == bytes;
  if (later.size() != later_length_) return false;
  if (bytes.empty()) return true;
  // The pieces cover the text from 0 without a gap: the last one starting at or before `start`
  // holds it.
  auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), start,
                                [](uint32_t at, const Piece& p) { return at < p.start; }) -
               1;
  // Compares piece by piece, as one range may cross several; `n` stops at the nearer of the
  // piece's end and the range's end.
  for (size_t done = 0; done < bytes.size(); ++piece) {
    const uint32_t at = start + static_cast<uint32_t>(done);
    const uint32_t piece_end = piece + 1 != pieces_.end() ? (piece + 1)->start : size_;
    const size_t n = std::min<size_t>(piece_end - at, bytes.size() - done);
    const std::string_view from = piece->kept ? std::string_view(bytes_) : later;
    if (from.substr(piece->from + (at - piece->start), n) != bytes.substr(done, n)) return false;
    done += n;
  }
  return true;
}

}  // namespace velin::primitives::columns

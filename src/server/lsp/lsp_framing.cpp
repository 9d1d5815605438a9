/*
 * Splits a byte stream into message bodies and puts the header on outgoing ones. Reading is driven
 * by next_view: it takes header lines through read_header_line, which refills the input buffer by
 * fill, then copies the body's already buffered bytes and reads the rest straight from the source.
 * The unread range from begin_ to end_ lives on between calls, so the start of a following message
 * that came in the same read is kept for the next one.
 */
#include "server/lsp/lsp_framing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace velin::server::lsp {
namespace {

// Folds only ASCII A to Z, whatever the locale. Passing both ends makes texts of different length
// unequal instead of reading past the shorter one.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Header text as it may appear in a message: printable ASCII, everything else as \xHH, cut short.
std::string shown(std::string_view text) {
  // Counts input bytes, not output: 64 bytes that are all escaped give 256 characters.
  constexpr size_t kShown = 64;
  std::string out;
  for (size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\x{:02X}", c);
    }
  }
  if (text.size() > kShown) out += "...";
  return out;
}

}  // namespace

Result<uint64_t> parse_content_length(std::string_view value) {
  // all_of holds for an empty range, so the empty value needs its own test.
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Error::message(fmt::format("Content-Length `{}` is not a decimal number", shown(value)));
  }
  uint64_t length = 0;
  for (char c : value) {
    length = length * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the product cannot overflow: length is at most 536870912 before
    // it is multiplied by ten.
    if (length > kMaxContentLength) {
      return Error::message(
          fmt::format("Content-Length {} exceeds the limit of {} bytes", shown(value), kMaxContentLength));
    }
  }
  return length;
}

Result<bool> FrameReader::fill() {
  if (begin_ < end_) return true;
  // Reset before the read, so a failed read leaves an empty range.
  begin_ = end_ = 0;
  size_t got = VELIN_TRY(source_.read(buffer_.get(), kBufferSize));
  end_ = got;
  return got > 0;
}

// One header line without its "\r\n"; none at an end of input before the first byte of the
// first line.
Result<std::optional<std::string>> FrameReader::read_header_line(bool first) {
  std::string line;
  while (true) {
    bool more = VELIN_TRY(fill());
    if (!more) {
      if (first && line.empty()) return std::optional<std::string>();
      return Error::message("end of input inside the message headers");
    }
    const char* start = buffer_.get() + begin_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    // Takes the newline too, or all that is buffered when the line goes on into the next read.
    const size_t take = newline ? static_cast<size_t>(newline - start) + 1 : end_ - begin_;
    // Checked before the append, so input without a newline cannot grow the line past the limit.
    if (line.size() + take > kMaxHeaderLine) {
      return Error::message(fmt::format("a header line is longer than {} bytes", kMaxHeaderLine));
    }
    line.append(start, take);
    begin_ += take;
    if (!newline) continue;
    // The size test comes first because a lone newline has no byte before it.
    if (line.size() < 2 || line[line.size() - 2] != '\r') {
      return Error::message(fmt::format("header line `{}` is not ended by \\r\\n", shown(line)));
    }
    line.resize(line.size() - 2);
    return std::optional<std::string>(std::move(line));
  }
}

void FrameReader::reserve_body(size_t have, size_t needed) {
  if (needed <= body_capacity_) return;
  auto grown = std::make_unique_for_overwrite<char[]>(needed);
  // With nothing to keep, body_ may still be null.
  if (have > 0) std::memcpy(grown.get(), body_.get(), have);
  body_ = std::move(grown);
  body_capacity_ = needed;
}

Result<std::optional<std::string_view>> FrameReader::next_view() {
  // A large buffer is dropped only here, since the view handed out last time had to hold until
  // this call.
  if (body_capacity_ > kKeptBodyBytes) {
    body_.reset();
    body_capacity_ = 0;
  }
  std::optional<uint64_t> length;
  for (size_t lines = 0;; ++lines) {
    std::optional<std::string> line = VELIN_TRY(read_header_line(lines == 0));
    if (!line) return std::optional<std::string_view>();
    if (line->empty()) break;
    // Tested after the empty line, so 32 headers and their end pass and a 33rd header fails.
    if (lines == kMaxHeaderLines) {
      return Error::message(fmt::format("a message has more than {} header lines", kMaxHeaderLines));
    }
    const size_t colon = line->find(':');
    if (colon == std::string::npos) {
      return Error::message(fmt::format("malformed header line `{}`", shown(*line)));
    }
    const std::string_view name = trim(std::string_view(*line).substr(0, colon));
    if (!iequals(name, "Content-Length")) continue;
    if (length) return Error::message("a message has more than one Content-Length header");
    length = VELIN_TRY(parse_content_length(trim(std::string_view(*line).substr(colon + 1))));
  }
  if (!length) return Error::message("a message has no Content-Length header");

  // Buffered bytes first; the rest of a large body is read straight into it, in pieces that
  // grow with what has arrived (never with what the header claims).
  const size_t buffered = std::min<uint64_t>(end_ - begin_, *length);
  reserve_body(0, buffered);
  if (buffered > 0) std::memcpy(body_.get(), buffer_.get() + begin_, buffered);
  begin_ += buffered;
  size_t have = buffered;
  // With full reads and no buffer at the start, the pieces are 65536, 65536 and 131072 bytes, so
  // the capacity doubles as data arrives.
  while (have < *length) {
    // A buffer kept from an earlier message is filled as far as it reaches.
    const size_t piece =
        std::min<uint64_t>(*length - have, std::max({kBufferSize, have, body_capacity_ - have}));
    reserve_body(have, have + piece);
    Result<size_t> got = source_.read(body_.get() + have, piece);
    if (!got.ok()) return std::move(got).error();
    if (*got == 0) {
      return Error::message(
          fmt::format("end of input inside a message body, after {} of {} bytes", have, *length));
    }
    have += *got;
  }
  return std::optional<std::string_view>(std::string_view(body_.get(), have));
}

Result<std::optional<std::string>> FrameReader::next() {
  std::optional<std::string_view> body = VELIN_TRY(next_view());
  if (!body) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*body));
}

std::string frame(std::string_view body) {
  // The size is in bytes, not characters.
  std::string framed = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  framed.append(body);
  return framed;
}

}  // namespace velin::server::lsp

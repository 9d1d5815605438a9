#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "support/blake3.h"
#include "support/expected.h"
#include "support/narrow.h"
#include "support/result.h"
#include "support/saturating.h"
#include "support/shared_value.h"
#include "support/text_chunk.h"
#include "support/utf8.h"

namespace velin {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error::message(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_digits(std::string_view s) {
  int total = 0;
  for (char c : s) total += VELIN_TRY(parse_digit(c).context("reading digits"));
  return total;
}

Result<void> must_be_short(std::string_view s) {
  if (s.size() > 3) return Error::message("too long");
  return ok();
}

Result<void> check_then_sum(std::string_view s) {
  VELIN_TRY(must_be_short(s).context("checking length"));
  VELIN_TRY(sum_digits(s));
  return ok();
}

TEST(Result, ValuesAndChainsTravelThroughTry) {
  auto good = sum_digits("123");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 6);

  auto bad = sum_digits("1x3");
  ASSERT_FALSE(bad.ok());
  auto chain = bad.error().chain();
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "reading digits");
  EXPECT_EQ(chain[1], "not a digit: x");
  EXPECT_EQ(bad.error().to_string(), "reading digits: not a digit: x");

  EXPECT_TRUE(check_then_sum("12").ok());
  auto long_input = check_then_sum("1234");
  ASSERT_FALSE(long_input.ok());
  EXPECT_EQ(long_input.error().message(), "checking length");
  EXPECT_FALSE(check_then_sum("1y").ok());
}

enum class DigitError : uint8_t { kNotADigit, kTooLong };

Expected<int, DigitError> typed_digit(char c) {
  if (c < '0' || c > '9') return Unexpected{DigitError::kNotADigit};
  return c - '0';
}

Expected<int, DigitError> typed_sum(std::string_view s) {
  if (s.size() > 3) return Unexpected{DigitError::kTooLong};
  int total = 0;
  for (char c : s) total += VELIN_TRY(typed_digit(c));
  return total;
}

// The same macro serves `Expected`: the failure leaves as the typed error, unchanged.
TEST(Expected, TypedErrorsTravelThroughTry) {
  struct Case {
    const char* input;
    int value;
    std::optional<DigitError> error;
  };
  const Case cases[] = {{"45", 9, {}}, {"4z", 0, DigitError::kNotADigit}, {"1234", 0, DigitError::kTooLong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = typed_sum(c.input);
    ASSERT_EQ(got.ok(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(got.error(), *c.error);
    } else {
      EXPECT_EQ(*got, c.value);
    }
  }
}

TEST(Result, WithContextBuildsMessageOnlyOnFailure) {
  int built = 0;
  auto make = [&] {
    ++built;
    return std::string("outer");
  };
  Result<int> fine = Result<int>(5).with_context(make);
  EXPECT_EQ(built, 0);
  Result<int> failed = Result<int>(Error::message("inner")).with_context(make);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(failed.error().to_string(), "outer: inner");
  EXPECT_EQ(*fine, 5);
}

TEST(Error, IoErrorsKeepTheirKindUnderContext) {
  Error e = Error::io(std::make_error_code(std::errc::broken_pipe), "writing stdout")
                .context("flushing stdout");
  EXPECT_TRUE(e.is_broken_pipe());
  EXPECT_EQ(e.kind(), ErrorKind::kIo);
  auto chain = e.chain();
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], "flushing stdout");
  EXPECT_EQ(chain[1], "writing stdout");
  EXPECT_FALSE(Error::message("plain").is_broken_pipe());
  EXPECT_FALSE(Error::io(std::make_error_code(std::errc::no_such_file_or_directory), "open")
                   .is_broken_pipe());
}

TEST(Error, BareIoErrorHasOnlyTheSystemMessage) {
  Error e = Error::io(std::make_error_code(std::errc::broken_pipe));
  EXPECT_TRUE(e.is_broken_pipe());
  ASSERT_EQ(e.chain().size(), 1u);
  EXPECT_EQ(e.message(), std::make_error_code(std::errc::broken_pipe).message());
}

TEST(InvariantDeathTest, MessagesHaveTheFixedForms) {
  EXPECT_DEATH(VELIN_CHECK(1 + 1 == 3, "invariant: sorted edits with no overlap weave"),
               "^invariant: sorted edits with no overlap weave\n");
  EXPECT_DEATH(VELIN_UNREACHABLE("invariant: scope count fits in u32"),
               "^internal error: entered unreachable code: invariant: scope count fits in u32\n");
  EXPECT_DEATH((void)to_u32(size_t{1} << 33), "offset fits in u32");
  EXPECT_DEATH((void)Result<int>(Error::message("x")).value(), "value\\(\\) read from a failed");
}

// The cache's version directory is named from this hash; its value is part of the on-disk
// contract and must never drift.
TEST(Blake3, PlainHashOfVersionFraming) {
  Blake3 h;
  h.update_framed("0.10.1").update_framed("10");
  EXPECT_EQ(h.finalize_hex(8), "18dded0f4eb6ac15");
  EXPECT_EQ(h.finalize_hex(),
            "18dded0f4eb6ac1560086ae0f30d308ebdbf33ae6ba3c9abab58ec2fee9d7f07");
}

// Expected value from `b3sum --derive-key "velin 2026-12-14 cache key"` over the sample.
TEST(Blake3, DeriveKeyMatchesReferenceTool) {
  constexpr char kContext[] = "velin 2026-12-14 cache key";
  constexpr char kSample[] = "velin sample input";
  auto h = Blake3::derive_key(kContext);
  h.update(kSample);
  EXPECT_EQ(h.finalize_hex(),
            "c9ba019970ec0bbceecb4d8105c7d154f7427e2b16c03cb5b2a2909fc358ad9f");

  // Also against the reference tool itself, which the setup script installs.
  std::string path = ::testing::TempDir() + "velin_b3_sample.txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(kSample, f);
  std::fclose(f);
  std::string cmd = std::string("b3sum --no-names --derive-key '") + kContext + "' " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr) << "b3sum is required (scripts/setup installs it)";
  char buf[128] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  int status = pclose(p);
  ASSERT_EQ(status, 0) << "b3sum is required (scripts/setup installs it)";
  std::string out(buf, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  EXPECT_EQ(out, h.finalize_hex());
}

TEST(Blake3, IncrementalEqualsOneShot) {
  std::string data(100000, 'a');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  Blake3 one;
  one.update(data);
  Blake3 pieces;
  for (size_t i = 0; i < data.size(); i += 4097) pieces.update(std::string_view(data).substr(i, 4097));
  EXPECT_EQ(one.finalize_hex(), pieces.finalize_hex());
}

// A record holding a table whose type is declared only; the table type is complete where the
// table is made.
struct Table;
struct Record {
  SharedValue<Table> table;
  bool operator==(const Record&) const = default;
};
struct Table {
  std::string rows;
  bool operator==(const Table&) const = default;
};

// Invalid bytes at every position relative to the eight-byte ASCII stride are found.
TEST(Utf8, ValidityAtEveryAlignment) {
  struct Case {
    std::string_view name;
    std::string_view piece;
    bool valid;
  };
  const Case cases[] = {
      {"two-byte", "\xc3\xa9", true},
      {"four-byte", "\xf0\x9f\x98\x80", true},
      {"stray continuation", "\x80", false},
      {"overlong", "\xc0\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"cut short", "\xe2\x82", false},
  };
  for (const Case& c : cases) {
    for (size_t before = 0; before < 17; ++before) {
      SCOPED_TRACE(testing::Message() << c.name << " after " << before << " ASCII bytes");
      std::string text(before, 'a');
      text += c.piece;
      EXPECT_EQ(is_valid_utf8(text), c.valid);
      text += std::string(9, 'b');
      EXPECT_EQ(is_valid_utf8(text), c.valid);
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
}

// The validator agrees with the sequence-by-sequence reading of `utf8_sequence_length` on every
// lead byte followed by every second byte and by continuation or ASCII tails, cut short at every
// length, after ASCII runs whose lengths sweep the offsets of the 32- and 8-byte ASCII strides.
TEST(Utf8, ValidityAgreesWithTheSequenceReader) {
  auto by_sequences = [](std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      size_t n = utf8_sequence_length(text, i);
      if (n == 0) return false;
      i += n;
    }
    return true;
  };
  const std::string_view tails[] = {"\x80\x80", "\xbf\xbf", "\x80" "a", "a\x80", "\xc0\x80", "ab"};
  size_t checked = 0;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int second = 0; second < 0x100; ++second) {
      for (std::string_view tail : tails) {
        std::string piece{static_cast<char>(lead), static_cast<char>(second)};
        piece += tail;
        for (size_t cut = 1; cut <= piece.size(); ++cut) {
          size_t before = (lead * 7 + second + cut) % 41;
          std::string text = std::string(before, 'a') + piece.substr(0, cut) + std::string(before % 11, 'b');
          ASSERT_EQ(is_valid_utf8(text), by_sequences(text))
              << "lead " << lead << " second " << second << " tail " << tail << " cut " << cut << " after " << before;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 500000u);
  // ASCII alone, of every length around the strides (the fast path must stop at the end).
  for (size_t length = 0; length < 100; ++length) {
    std::string ascii(length, 'a');
    EXPECT_TRUE(is_valid_utf8(ascii)) << length;
    EXPECT_TRUE(is_valid_utf8(std::string_view(ascii).substr(0, length))) << length;
  }
}

TEST(Utf8, PrintableAsciiByEveryByteAtEveryPosition) {
  // Every byte value at every position of a text long enough for two words and a tail.
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t at = 0; at < 19; ++at) {
      std::string text(19, 'a');
      text[at] = static_cast<char>(byte);
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      EXPECT_EQ(is_printable_ascii(text), byte >= 0x20 && byte <= 0x7E);
    }
  }
  EXPECT_TRUE(is_printable_ascii(""));
  EXPECT_TRUE(is_printable_ascii(" ~ ~ ~ ~ ~ ~ ~ ~"));
  EXPECT_FALSE(is_printable_ascii("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f"));
  EXPECT_FALSE(is_printable_ascii("\xff\x7e\x7e\x7e\x7e\x7e\x7e\x7e"));
}

TEST(SharedValue, ComparesByValueAndKeepsItsValueAlive) {
  Record empty;
  Record one{SharedValue<Table>::make(Table{"ab"})};
  Record same{SharedValue<Table>::make(Table{"ab"})};
  Record other{SharedValue<Table>::make(Table{"ac"})};
  EXPECT_EQ(empty, Record{});
  EXPECT_EQ(one, same);
  EXPECT_NE(one, other);
  EXPECT_NE(one, empty);
  EXPECT_NE(empty, one);
  Record copy;
  {
    Record scoped{SharedValue<Table>::make(Table{"ab"})};
    copy = scoped;
  }
  EXPECT_EQ(copy, one);
  EXPECT_EQ(copy.table.get()->rows, "ab");
}

// A chunk keeps its text whatever grows it: appends past its room, a larger reserve, and text
// written into its room and then set as its size.
TEST(TextChunk, KeepsItsTextAsItGrows) {
  TextChunk chunk;
  std::string expected;
  EXPECT_TRUE(chunk.empty());
  for (size_t length : {0, 1, 7, 16, 100, 1000, 5000, 3}) {
    std::string piece(length, static_cast<char>('a' + length % 26));
    chunk.append(piece);
    expected += piece;
    ASSERT_EQ(chunk.view(), expected);
    EXPECT_GE(chunk.capacity(), chunk.size());
  }
  chunk.reserve(chunk.capacity() + 10);
  EXPECT_EQ(chunk.view(), expected);
  chunk.reserve(1);  // never shrinks
  EXPECT_EQ(chunk.view(), expected);
  // Written in place into the room, then counted in.
  chunk.reserve(chunk.size() + 3);
  std::memcpy(chunk.data() + chunk.size(), "xyz", 3);
  chunk.set_size(chunk.size() + 3);
  EXPECT_EQ(chunk.view(), expected + "xyz");
  chunk.clear();
  EXPECT_TRUE(chunk.empty());
  EXPECT_EQ(TextChunk("text").view(), "text");
}

// The text and room move with a chunk; the chunk moved from is empty and roomless, so that
// appending to it (a reused slot) makes room anew rather than writing into none.
TEST(TextChunk, MovedFromIsFresh) {
  TextChunk from("moved text");
  TextChunk to(std::move(from));
  EXPECT_EQ(to.view(), "moved text");
  EXPECT_EQ(from.size(), 0u);
  EXPECT_EQ(from.capacity(), 0u);
  from.append("again");
  EXPECT_EQ(from.view(), "again");
  TextChunk assigned;
  assigned = std::move(to);
  EXPECT_EQ(assigned.view(), "moved text");
  EXPECT_EQ(to.capacity(), 0u);
  to.append("x");
  EXPECT_EQ(to.view(), "x");
}

}  // namespace
TEST(Saturating, ClampsAtBothEnds) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(saturating_add(uint64_t{3}, uint64_t{4}), 7u);
  EXPECT_EQ(saturating_add(kMax - 1, uint64_t{2}), kMax);
  EXPECT_EQ(saturating_sub(uint64_t{3}, uint64_t{4}), 0u);
  EXPECT_EQ(saturating_sub(uint64_t{9}, uint64_t{4}), 5u);
  EXPECT_EQ(saturating_add_signed(uint64_t{5}, int64_t{-3}), 2u);
  EXPECT_EQ(saturating_add_signed(uint64_t{5}, int64_t{-6}), 0u);
  EXPECT_EQ(saturating_add_signed(uint64_t{5}, kMin64), 0u);
  EXPECT_EQ(saturating_add_signed(kMax, kMin64), kMax - static_cast<uint64_t>(kMax64) - 1);
  EXPECT_EQ(saturating_add_signed(kMax - 1, int64_t{5}), kMax);
  EXPECT_EQ(saturating_add(kMax64, int64_t{1}), kMax64);
  EXPECT_EQ(saturating_add(kMin64, int64_t{-1}), kMin64);
  EXPECT_EQ(saturating_add(int64_t{-2}, int64_t{5}), 3);
}

}  // namespace velin

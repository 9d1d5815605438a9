/*
 * Checks the rule id decoder, the integer reader under it and the UTF-8 check on hand-built byte
 * strings. Successful reads also compare the position the reader is left at, because decoding of
 * the next field resumes there; failing reads compare only the error kind. An `EntryReader` merely
 * views its bytes, so each test keeps the vector alive for as long as it reads.
 */
#include "cache/rule_id_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velin::cache {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes with_text(Bytes prefix, std::string_view text) {
  prefix.insert(prefix.end(), text.begin(), text.end());
  return prefix;
}

TEST(ReadRuleId, ReadsARegisteredId) {
  // 0x0c is the length 12, the size of "reflow-calls".
  Bytes bytes = with_text({0x0c}, "reflow-calls");
  bytes.push_back(0x99);  // the next field
  EntryReader reader{bytes};
  auto id = read_rule_id(reader);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, rules::RuleId::kReflowCalls);
  // One length byte and 12 text bytes are consumed; the 0x99 stays unread.
  EXPECT_EQ(reader.position, 13u);
}

TEST(ReadRuleId, Failures) {
  struct Case {
    std::string name;
    Bytes bytes;
    EntryDecodeError expected;
  };
  // The huge length decodes to UINT64_MAX and fails against the bytes left, before it is narrowed
  // to `size_t`. Text that names no rule is `kCustom` when it is valid UTF-8 and `kBadUtf8`
  // otherwise.
  const Case cases[] = {
      {"empty text", {0x00}, EntryDecodeError::kCustom},
      {"unknown id", with_text({0x03}, "foo"), EntryDecodeError::kCustom},
      {"wrong case", with_text({0x0c}, "Reflow-calls"), EntryDecodeError::kCustom},
      {"text cut short", with_text({0x0c}, "reflow-call"), EntryDecodeError::kUnexpectedEnd},
      {"no bytes", {}, EntryDecodeError::kUnexpectedEnd},
      {"length cut short", {0x80}, EntryDecodeError::kUnexpectedEnd},
      {"bad utf-8", {0x02, 0xc3, 0x28}, EntryDecodeError::kBadUtf8},
      {"overlong utf-8", {0x02, 0xc0, 0xaf}, EntryDecodeError::kBadUtf8},
      {"huge length", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, EntryDecodeError::kUnexpectedEnd},
      {"tenth byte too large", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
       EntryDecodeError::kBadInteger},
      {"tenth byte continues", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       EntryDecodeError::kBadInteger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryReader reader{c.bytes};
    auto id = read_rule_id(reader);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), c.expected);
  }
}

TEST(ReadVarint, Values) {
  struct Case {
    Bytes bytes;
    uint64_t value;
  };
  // {0x80, 0x01} is 0 + (1 << 7) = 128. Nine full groups give 63 bits, and the tenth byte adds bit
  // 63.
  const Case cases[] = {
      {{0x00}, 0},
      {{0x7f}, 127},
      {{0x80, 0x01}, 128},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, UINT64_MAX},
      {{0x80, 0x00}, 0},  // a redundant zero group is accepted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EntryReader reader{c.bytes};
    auto value = read_varint_u64(reader);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, c.value);
    EXPECT_EQ(reader.position, c.bytes.size());
  }
}

TEST(Utf8, Validation) {
  auto valid = [](std::string_view s) {
    return is_valid_utf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  EXPECT_TRUE(valid(""));
  EXPECT_TRUE(valid("plain"));
  // One sequence each of two, three and four bytes.
  EXPECT_TRUE(valid("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_FALSE(valid("\xed\xa0\x80"));          // surrogate
  EXPECT_FALSE(valid("\xf4\x90\x80\x80"));      // past U+10FFFF
  EXPECT_FALSE(valid("\xe2\x82"));              // truncated
  EXPECT_FALSE(valid("\x80"));                  // stray continuation
}

}  // namespace
}  // namespace velin::cache

#include "cache/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velin::cache {
namespace {

using diagnostics::Applicability;
using diagnostics::Diagnostic;
using diagnostics::DiagnosticFix;
using diagnostics::FixIsolation;
using diagnostics::Severity;
using primitives::edit::Edit;
using rules::RuleId;
using Bytes = std::vector<uint8_t>;

std::string_view description(RuleId id) { return rules::rule_row(id).description; }

Diagnostic format_diag(RuleId rule, uint32_t start, uint32_t end, std::string replacement) {
  return Diagnostic{.message = std::string(description(rule)),
                    .fix = DiagnosticFix{.edits = {Edit::replacement({start, end}, std::move(replacement))}},
                    .rule = rule,
                    .range = {start, end},
                    .severity = Severity::kFormat};
}

CacheEntry rich_entry() {
  CacheEntry entry;
  entry.diagnostics.push_back(format_diag(RuleId::kNormalizeLiterals, 3, 9, "'x'"));
  entry.diagnostics.push_back(Diagnostic{
      .message = "a message of its own, é",
      .fix = DiagnosticFix{.edits = {Edit::deletion({0, 4}), Edit::insertion(7, "ab")},
                           .applicability = Applicability::kUnsafe,
                           .isolation = FixIsolation::in_group(300)},
      .rule = RuleId::kLineOverflow,
      .range = {0, 4000000000u},
      .severity = Severity::kLint});
  entry.diagnostics.push_back(Diagnostic{.message = "",
                                         .fix = DiagnosticFix{.applicability = Applicability::kDisplayOnly},
                                         .rule = RuleId::kSignatureAnnotations,
                                         .range = {5, 5},
                                         .severity = Severity::kLint});
  entry.notebook = NotebookPart{.source = "x = 1\ny = 2\n", .index = NotebookIndex{{1, 1}, {2, 3}}};
  entry.rewrite = Rewritten{RewrittenNotebook{.new_cells = {"x = 1\n", ""}, .old_cells = {"x=1\n", ""}, .document = "{}"}};
  entry.replay = ReplayRecord{.config = "[tool.velin]\n",
                              .first = "a\n",
                              .rules = {RuleId::kReflowCalls, RuleId::kAlignEquals},
                              .second = "b\n"};
  return entry;
}

TEST(Codec, RoundTripsEveryShape) {
  std::vector<CacheEntry> entries;
  entries.push_back(CacheEntry{});
  entries.push_back(rich_entry());
  for (RewriteState state : {RewriteState(Rewritten{RewrittenSource{"new\n"}}), RewriteState(NotPython{}),
                             RewriteState(Checked{}), RewriteState(Unchanged{})}) {
    CacheEntry entry;
    entry.rewrite = state;
    entries.push_back(entry);
  }
  // Runs of one rule broken by others: each rule is read back as itself.
  CacheEntry runs;
  for (RuleId rule : {RuleId::kNormalizeLiterals, RuleId::kNormalizeLiterals, RuleId::kAlignEquals,
                      RuleId::kNormalizeLiterals, RuleId::kReflowCalls}) {
    runs.diagnostics.push_back(format_diag(rule, 1, 2, "x"));
  }
  entries.push_back(runs);
  CacheEntry without_index;
  without_index.notebook = NotebookPart{.source = "{\"cells\": []}", .index = std::nullopt};
  without_index.rewrite = NotPython{};
  entries.push_back(without_index);

  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    std::string bytes = encode_entry(entries[i]);
    auto decoded = decode_entry(bytes);
    ASSERT_TRUE(decoded.ok()) << decode_error_name(decoded.error());
    EXPECT_EQ(*decoded, entries[i]);
    // The totals keep every field but the diagnostics' messages and fixes.
    CacheEntry totals = entries[i];
    for (Diagnostic& diagnostic : totals.diagnostics) {
      diagnostic.message.clear();
      diagnostic.fix.reset();
    }
    auto counted = decode_entry(bytes, EntryDetail::kTotals);
    ASSERT_TRUE(counted.ok()) << decode_error_name(counted.error());
    EXPECT_EQ(*counted, totals);
  }
}

TEST(Codec, ExactBytesOfASmallEntry) {
  CacheEntry entry;
  entry.diagnostics.push_back(Diagnostic{.message = "x", .rule = RuleId::kReflowCalls, .range = {1, 200}});
  entry.rewrite = Unchanged{};
  std::string expected = std::string("\x01\x00\x01\x01x\x01\xc8\x01\x0creflow-calls\x01", 22) + std::string("\x00\x03\x00", 3);
  EXPECT_EQ(encode_entry(entry), expected);
}

TEST(Codec, DescriptionMessagesAreLeftOut) {
  CacheEntry described;
  described.diagnostics.push_back(format_diag(RuleId::kShedBackslashContinuations, 0, 1, ""));
  std::string bytes = encode_entry(described);
  EXPECT_EQ(bytes.find("remove a backslash"), std::string::npos);
  // list 1, fix present, 1 edit (0, 1, content ""), Safe, NonOverlapping, message absent.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x01\x01\x01\x00\x01\x01\x00\x02\x01\x00", 10));

  CacheEntry own = described;
  own.diagnostics[0].message = "remove a backslash line continuation!";
  EXPECT_NE(encode_entry(own).find("remove a backslash line continuation!"), std::string::npos);
  auto decoded = decode_entry(encode_entry(own));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->diagnostics[0].message, "remove a backslash line continuation!");
}

TEST(Codec, TrailingBytesAreIgnored) {
  std::string bytes = encode_entry(rich_entry()) + "trailing garbage \xff";
  auto decoded = decode_entry(bytes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, rich_entry());
}

Bytes with_text(Bytes prefix, std::string_view text, Bytes suffix = {}) {
  prefix.insert(prefix.end(), text.begin(), text.end());
  prefix.insert(prefix.end(), suffix.begin(), suffix.end());
  return prefix;
}

TEST(Codec, DecodeErrors) {
  struct Case {
    std::string name;
    Bytes bytes;
    DecodeError expected;
  };
  const Case cases[] = {
      {"empty entry", {}, DecodeError::kUnexpectedEnd},
      {"diagnostic missing", {0x01}, DecodeError::kUnexpectedEnd},
      {"no rewrite", {0x00, 0x00}, DecodeError::kUnexpectedEnd},
      {"no replay option", {0x00, 0x00, 0x03}, DecodeError::kUnexpectedEnd},
      {"count past ten bytes", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, DecodeError::kBadInteger},
      {"huge count, few bytes", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x00}, DecodeError::kUnexpectedEnd},
      {"notebook option byte 2", {0x00, 0x02}, DecodeError::kBadOption},
      {"replay option byte 7", {0x00, 0x00, 0x03, 0x07}, DecodeError::kBadOption},
      {"fix option byte 2", {0x01, 0x02}, DecodeError::kBadOption},
      {"edit content option 2", {0x01, 0x01, 0x01, 0x00, 0x00, 0x02}, DecodeError::kBadOption},
      {"rewrite variant 4", {0x00, 0x00, 0x04}, DecodeError::kBadVariant},
      {"rewritten text variant 2", {0x00, 0x00, 0x00, 0x02}, DecodeError::kBadVariant},
      {"applicability 3", {0x01, 0x01, 0x00, 0x03}, DecodeError::kBadVariant},
      {"isolation 2", {0x01, 0x01, 0x00, 0x02, 0x02}, DecodeError::kBadVariant},
      {"group past 32 bits", {0x01, 0x01, 0x00, 0x02, 0x00, 0xff, 0xff, 0xff, 0xff, 0x10}, DecodeError::kBadInteger},
      {"severity 2", with_text({0x01, 0x00, 0x00, 0x00, 0x00, 0x0c}, "reflow-calls", {0x02}), DecodeError::kBadVariant},
      {"range start past 32 bits", {0x01, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x10}, DecodeError::kBadInteger},
      {"range start sixth byte", {0x01, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, DecodeError::kBadInteger},
      {"reversed range", {0x01, 0x00, 0x00, 0x05, 0x02}, DecodeError::kReversedRange},
      {"reversed edit", {0x01, 0x01, 0x01, 0x03, 0x01}, DecodeError::kReversedRange},
      {"unknown rule", with_text({0x01, 0x00, 0x00, 0x00, 0x00, 0x03}, "foo", {0x00}), DecodeError::kUnknownRule},
      {"empty rule", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, DecodeError::kUnknownRule},
      {"rule cut short", with_text({0x01, 0x00, 0x00, 0x00, 0x00, 0x0c}, "reflow"), DecodeError::kUnexpectedEnd},
      {"message not utf-8", {0x01, 0x00, 0x01, 0x02, 0xc3, 0x28}, DecodeError::kBadUtf8},
      {"rewritten text not utf-8", {0x00, 0x00, 0x00, 0x01, 0x02, 0xed, 0xa0}, DecodeError::kBadUtf8},
      {"text longer than entry", {0x00, 0x00, 0x00, 0x01, 0x09, 'a'}, DecodeError::kUnexpectedEnd},
      {"index first row 0", {0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x01}, DecodeError::kZeroIndex},
      {"index cell 0", {0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00}, DecodeError::kZeroIndex},
      {"index cut short", {0x00, 0x01, 0x00, 0x01, 0x02, 0x01, 0x01}, DecodeError::kUnexpectedEnd},
      {"huge cell list", {0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x0f}, DecodeError::kUnexpectedEnd},
      {"replay unknown rule", with_text({0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x01, 0x01}, "x"), DecodeError::kUnknownRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (EntryDetail detail : {EntryDetail::kWhole, EntryDetail::kTotals}) {
      auto decoded = decode_entry(std::span<const uint8_t>(c.bytes), detail);
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decode_error_name(decoded.error()), decode_error_name(c.expected));
    }
  }
}

TEST(Codec, EveryPrefixOfAnEntryIsUndecodable) {
  std::string bytes = encode_entry(rich_entry());
  for (size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(decode_entry(std::string_view(bytes).substr(0, length)).ok());
    EXPECT_FALSE(decode_entry(std::string_view(bytes).substr(0, length), EntryDetail::kTotals).ok());
  }
}

TEST(Codec, VarintLimits) {
  struct Case {
    std::string name;
    Bytes bytes;
    bool ok;
    uint64_t value;
    size_t length = 0;  // the bytes the number takes, when it reads
  };
  const Case cases[] = {
      {"u32 max", {0xff, 0xff, 0xff, 0xff, 0x0f}, true, UINT32_MAX, 5},
      {"u32 fifth byte 16", {0xff, 0xff, 0xff, 0xff, 0x10}, false, 0},
      {"u32 redundant zero group", {0x80, 0x00}, true, 0, 2},
      // One, two and three bytes, with bytes after them and without.
      {"u32 one byte, more after", {0x7f, 0x81, 0x01}, true, 127, 1},
      {"u32 two bytes, more after", {0x80, 0x01, 0x05, 0x05}, true, 128, 2},
      {"u32 two bytes at the end", {0xff, 0x7f}, true, 16383, 2},
      {"u32 three bytes, more after", {0x80, 0x80, 0x01, 0x00}, true, 16384, 3},
      {"u32 three bytes at the end", {0xff, 0xff, 0x7f}, true, (1u << 21) - 1, 3},
      {"u32 four bytes", {0x80, 0x80, 0x80, 0x01, 0x00}, true, 1u << 21, 4},
      {"u32 cut short after two", {0x80, 0x80}, false, 0},
      {"u32 cut short after three", {0x80, 0x80, 0x80}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder in{std::span<const uint8_t>(c.bytes)};
    auto value = in.varint_u32();
    ASSERT_EQ(value.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*value, c.value);
      EXPECT_EQ(in.position(), c.length);
    }
  }
  std::string encoded;
  Encoder(encoded).varint(UINT64_MAX);
  EXPECT_EQ(encoded, std::string(9, '\xff') + "\x01");
}

}  // namespace
}  // namespace velin::cache

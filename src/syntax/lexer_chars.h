// Byte-level helpers of the tokenizer: character classes, bulk scans, UTF-8 decoding and the
// hard-keyword table. Internal to lexer.cpp and the tokenizer's tests.
#pragma once

#include <unicode/umachine.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "syntax/token.h"

namespace velin::syntax::lexer_detail {

// Every token kind with its spelling (the keywords' and operators' own text).
inline constexpr std::pair<std::string_view, TokenKind> kTokenSpellings[] = {
#define VELIN_TOKEN_PAIR(kind, text) {text, TokenKind::k##kind},
    VELIN_TOKEN_KINDS(VELIN_TOKEN_PAIR)
#undef VELIN_TOKEN_PAIR
};

// Character classes of bytes.
enum : uint8_t {
  kIdStart = 1,  // A-Z a-z _
  kIdCont = 2,   // A-Z a-z _ 0-9
  kDigit = 4,
  kHex = 8,
  kSpace = 16,         // space, tab, form feed
  kBackslash = 32,     // a line continuation, or a stray backslash
  kNameTail = 64,      // a quote or a byte >= 0x80: after an ASCII name run, a string prefix or more name
  kKeywordHead = 128,  // the first letter of a hard keyword
};

inline constexpr auto kClass = [] {
  struct Table {
    uint8_t v[256] = {};
  } t;
  for (int c = 'a'; c <= 'z'; ++c) t.v[c] = kIdStart | kIdCont;
  for (int c = 'A'; c <= 'Z'; ++c) t.v[c] = kIdStart | kIdCont;
  t.v[static_cast<int>('_')] = kIdStart | kIdCont;
  for (int c = '0'; c <= '9'; ++c) t.v[c] = kIdCont | kDigit | kHex;
  for (int c = 'a'; c <= 'f'; ++c) t.v[c] |= kHex;
  for (int c = 'A'; c <= 'F'; ++c) t.v[c] |= kHex;
  t.v[static_cast<int>(' ')] = kSpace;
  t.v[static_cast<int>('\t')] = kSpace;
  t.v[static_cast<int>('\f')] = kSpace;
  t.v[static_cast<int>('\\')] = kBackslash;
  t.v[static_cast<int>('"')] = kNameTail;
  t.v[static_cast<int>('\'')] = kNameTail;
  for (int c = 0x80; c <= 0xFF; ++c)
    t.v[c] = kNameTail;
  for (const auto& [text, kind] : kTokenSpellings) {
    if (is_keyword(kind)) t.v[static_cast<uint8_t>(text[0])] |= kKeywordHead;
  }
  return t;
}();

inline bool has_class(char c, uint8_t cls) { return (kClass.v[static_cast<uint8_t>(c)] & cls) != 0; }
inline bool is_high(char c) { return static_cast<uint8_t>(c) >= 0x80; }

// Bulk scans. Each returns the first offset in [p, end) whose byte ends the run (or `end`).
// The SSE2 paths look at 16 bytes at a time; bytes >= 0x80 never belong to a run.

// ASCII identifier characters: A-Z a-z 0-9 _.
inline uint32_t scan_ident(const char* s, uint32_t p, uint32_t end) {
#if defined(__SSE2__)
  // A byte is in [lo, lo + n) when adding 0x80 - lo moves it below -128 + n as a signed byte: one
  // add and one signed compare per range. Setting bit 0x20 folds A-Z onto a-z (and nothing else
  // onto them).
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i alpha_shift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
  const __m128i alpha_bound = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i digit_shift = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i digit_bound = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i under = _mm_set1_epi8('_');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i alpha = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, fold), alpha_shift), alpha_bound);
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, digit_shift), digit_bound);
    const __m128i word = _mm_or_si128(_mm_or_si128(alpha, digit), _mm_cmpeq_epi8(v, under));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(word));
    if (mask != 0xFFFF) return p + static_cast<uint32_t>(__builtin_ctz(~mask));
    p += 16;
  }
#endif
  while (p < end && has_class(s[p], kIdCont)) ++p;
  return p;
}

// Blanks (spaces only).
inline uint32_t scan_spaces(const char* s, uint32_t p, uint32_t end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    if (mask != 0xFFFF) return p + static_cast<uint32_t>(__builtin_ctz(~mask));
    p += 16;
  }
#endif
  while (p < end && s[p] == ' ') ++p;
  return p;
}

// Up to the next byte among a, b, c, d.
inline uint32_t scan_until4(const char* s, uint32_t p, uint32_t end, char a, char b, char c, char d) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + static_cast<uint32_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  while (p < end && s[p] != a && s[p] != b && s[p] != c && s[p] != d) ++p;
  return p;
}

// Up to the next byte a or b.
inline uint32_t scan_until2(const char* s, uint32_t p, uint32_t end, char a, char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const auto mask =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    if (mask != 0) return p + static_cast<uint32_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  while (p < end && s[p] != a && s[p] != b)
    ++p;
  return p;
}

// The start of the line holding offset `pos`: just after the last "\n" or "\r" before it, or 0.
inline uint32_t scan_back_to_line_start(const char* s, uint32_t pos) {
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  while (pos >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos - 16));
    const auto mask =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, nl), _mm_cmpeq_epi8(v, cr))));
    if (mask != 0) return pos - 16 + static_cast<uint32_t>(32 - __builtin_clz(mask));
    pos -= 16;
  }
#endif
  while (pos > 0 && s[pos - 1] != '\n' && s[pos - 1] != '\r')
    --pos;
  return pos;
}

// Decodes one UTF-8 sequence at text[pos] (pos < end). Returns its code point and length, or
// length 0 for an invalid sequence.
struct Decoded {
  UChar32 cp;
  uint32_t len;
};
inline Decoded decode_utf8(const char* s, uint32_t pos, uint32_t end) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  uint32_t len;
  UChar32 cp;
  UChar32 min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (end - pos < len) return {0, 0};
  for (uint32_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

// Offset of the first invalid UTF-8 sequence, or `end` when all is valid.
inline uint32_t first_invalid_utf8(const char* s, uint32_t pos, uint32_t end) {
  while (pos < end) {
    // Skip ASCII 32 bytes at a time, then eight.
#if defined(__SSE2__)
    while (end - pos >= 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos + 16));
      if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
      pos += 32;
    }
#endif
    while (end - pos >= 8) {
      uint64_t word;
      std::memcpy(&word, s + pos, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      pos += 8;
    }
    if (pos >= end) break;
    if (!is_high(s[pos])) {
      ++pos;
      continue;
    }
    const Decoded d = decode_utf8(s, pos, end);
    if (d.len == 0) return pos;
    pos += d.len;
  }
  return end;
}

// Hard keywords by perfect hashing: a name of 2 to 8 bytes packed little-endian into a u64 is
// multiplied by a constant found at compile time, whose top byte indexes a 256-slot table
// without collisions among the keywords.
constexpr uint64_t pack_word(std::string_view w) {
  uint64_t key = 0;
  for (size_t i = 0; i < w.size(); ++i) key |= uint64_t{static_cast<uint8_t>(w[i])} << (8 * i);
  return key;
}

struct KeywordEntry {
  uint64_t key = 0;
  TokenKind kind = TokenKind::kName;
};

struct KeywordTable {
  uint64_t magic = 0;
  KeywordEntry slots[256] = {};
};

constexpr KeywordTable build_keyword_table() {
  uint64_t magic = 0x9E3779B97F4A7C15ull;
  while (true) {
    KeywordTable table;
    table.magic = magic;
    bool ok = true;
    for (const auto& [text, kind] : kTokenSpellings) {
      if (!is_keyword(kind)) continue;
      const uint64_t key = pack_word(text);
      KeywordEntry& slot = table.slots[(key * magic) >> 56];
      if (slot.key != 0) {
        ok = false;
        break;
      }
      slot = KeywordEntry{key, kind};
    }
    if (ok) return table;
    magic = magic * 6364136223846793005ull + 1442695040888963407ull;
    magic |= 1;
  }
}

inline constexpr KeywordTable kKeywords = build_keyword_table();

// The low `n` bytes of a word, for n from 0 to 8.
inline constexpr uint64_t kLowBytes[9] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~uint64_t{0}};

// `avail` is the number of readable bytes from s (at least len).
inline TokenKind keyword_kind(const char* s, uint32_t len, uint32_t avail) {
  if (len < 2 || len > 8 || !has_class(s[0], kKeywordHead)) return TokenKind::kName;
  uint64_t key = 0;
  if (std::endian::native == std::endian::little && avail >= 8) {
    std::memcpy(&key, s, 8);
    key &= kLowBytes[len];
  } else {
    for (uint32_t i = 0; i < len; ++i) key |= uint64_t{static_cast<uint8_t>(s[i])} << (8 * i);
  }
  const KeywordEntry& slot = kKeywords.slots[(key * kKeywords.magic) >> 56];
  return slot.key == key ? slot.kind : TokenKind::kName;
}

}  // namespace velin::syntax::lexer_detail

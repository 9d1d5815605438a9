#include "config/glob.h"

#include "syntax/utf8.h"

#include <fmt/format.h>

#include <optional>

namespace velin::config {
namespace {

using Token = Glob::Token;
using Kind = Token::Kind;

// Decodes UTF-8 into scalar values; an invalid byte becomes U+FFFD.
std::u32string decode(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string encode(char32_t cp) {
  std::string out;
  syntax::append_utf8(out, cp);
  return out;
}

constexpr std::string_view kInvalidRecursive = "invalid use of **; must be one path component";
constexpr std::string_view kUnclosedClass = "unclosed character class; missing ']'";
constexpr std::string_view kUnopenedAlternates =
    "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
constexpr std::string_view kUnclosedAlternates =
    "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
constexpr std::string_view kNestedAlternates = "nested alternate groups are not allowed";
constexpr std::string_view kDanglingEscape = "dangling '\\'";

class Parser {
 public:
  Parser(std::u32string chars, GlobDialect dialect) : p_(std::move(chars)), dialect_(dialect) {
    if (dialect_ == GlobDialect::kPath)
      for (char32_t& c : p_)
        if (c == U'\\') c = U'/';
  }

  Expected<std::vector<Token>, std::string> parse() {
    while (i_ < p_.size()) {
      char32_t c = p_[i_];
      std::optional<std::string> err;
      switch (c) {
        case U'?': current().push_back(Token{.kind = Kind::kAny}); ++i_; break;
        case U'*': err = parse_star(); break;
        case U'[': err = parse_class(); break;
        case U'{':
          if (in_group_) return Unexpected{std::string(kNestedAlternates)};
          in_group_ = true;
          alternatives_.clear();
          alternatives_.emplace_back();
          ++i_;
          break;
        case U'}':
          if (!in_group_) return Unexpected{std::string(kUnopenedAlternates)};
          close_group();
          ++i_;
          break;
        case U',':
          if (in_group_) {
            alternatives_.emplace_back();
          } else {
            push_literal(c);
          }
          ++i_;
          break;
        case U'\\':
          if (i_ + 1 >= p_.size()) return Unexpected{std::string(kDanglingEscape)};
          push_literal(p_[i_ + 1]);
          i_ += 2;
          break;
        default: push_literal(c); ++i_; break;
      }
      if (err) return Unexpected{std::move(*err)};
    }
    if (in_group_) return Unexpected{std::string(kUnclosedAlternates)};
    return std::move(tokens_);
  }

 private:
  std::vector<Token>& current() { return in_group_ ? alternatives_.back() : tokens_; }
  void push_literal(char32_t c) { current().push_back(Token{.kind = Kind::kLiteral, .ch = c}); }

  void close_group() {
    Token group{.kind = Kind::kGroup};
    for (auto& alt : alternatives_)
      if (!alt.empty()) group.alternatives.push_back(std::move(alt));
    if (group.alternatives.empty()) group.alternatives.emplace_back();
    in_group_ = false;
    alternatives_.clear();
    tokens_.push_back(std::move(group));
  }

  std::optional<std::string> parse_star() {
    if (i_ + 1 >= p_.size() || p_[i_ + 1] != U'*') {
      current().push_back(Token{.kind = Kind::kStar});
      ++i_;
      return std::nullopt;
    }
    bool at_start = i_ == 0;
    bool after_slash = i_ > 0 && p_[i_ - 1] == U'/' && !escaped_before(i_ - 1);
    size_t after = i_ + 2;
    bool at_end = after == p_.size();
    bool before_slash = !at_end && p_[after] == U'/';
    if (!(at_start || after_slash) || !(at_end || before_slash)) return std::string(kInvalidRecursive);
    std::vector<Token>& toks = current();
    if (at_start && at_end) {
      toks.push_back(Token{.kind = Kind::kRecursiveAll});
      i_ = after;
    } else if (at_start) {
      toks.push_back(Token{.kind = Kind::kRecursivePrefix});
      i_ = after + 1;
    } else {
      // The `/` before `**` belongs to the recursive token.
      if (!toks.empty() && toks.back().kind == Kind::kLiteral && toks.back().ch == U'/') toks.pop_back();
      if (at_end) {
        toks.push_back(Token{.kind = Kind::kRecursiveSuffix});
        i_ = after;
      } else {
        toks.push_back(Token{.kind = Kind::kRecursiveMiddle});
        i_ = after + 1;
      }
    }
    return std::nullopt;
  }

  bool escaped_before(size_t at) const {
    return dialect_ == GlobDialect::kName && at > 0 && p_[at - 1] == U'\\';
  }

  std::optional<std::string> parse_class() {
    Token cls{.kind = Kind::kClass};
    size_t j = i_ + 1;
    if (j < p_.size() && p_[j] == U'!') {
      cls.negated = true;
      ++j;
    }
    bool first = true;
    while (true) {
      if (j >= p_.size()) return std::string(kUnclosedClass);
      char32_t c = p_[j];
      if (c == U']' && !first) {
        ++j;
        break;
      }
      first = false;
      if (j + 2 < p_.size() && p_[j + 1] == U'-' && p_[j + 2] != U']') {
        char32_t hi = p_[j + 2];
        if (c > hi) return fmt::format("invalid range; '{}' > '{}'", encode(c), encode(hi));
        cls.ranges.emplace_back(c, hi);
        j += 3;
      } else {
        cls.ranges.emplace_back(c, c);
        ++j;
      }
    }
    current().push_back(std::move(cls));
    i_ = j;
    return std::nullopt;
  }

  std::u32string p_;
  GlobDialect dialect_;
  size_t i_ = 0;
  std::vector<Token> tokens_;
  bool in_group_ = false;
  std::vector<std::vector<Token>> alternatives_;
};

bool class_matches(const Token& t, char32_t c) {
  bool in = false;
  for (auto [lo, hi] : t.ranges)
    if (lo <= c && c <= hi) in = true;
  return in != t.negated;
}

// Advances the set of reachable text positions `cur` over `tokens`.
std::vector<char> advance(const std::vector<Token>& tokens, const std::u32string& text,
                          std::vector<char> cur) {
  const size_t n = text.size();
  for (const Token& t : tokens) {
    std::vector<char> next(n + 1, 0);
    switch (t.kind) {
      case Kind::kLiteral:
      case Kind::kAny:
      case Kind::kClass:
        for (size_t p = 0; p < n; ++p) {
          if (!cur[p]) continue;
          char32_t c = text[p];
          bool ok = t.kind == Kind::kAny || (t.kind == Kind::kLiteral ? c == t.ch : class_matches(t, c));
          if (ok) next[p + 1] = 1;
        }
        break;
      case Kind::kStar:
      case Kind::kRecursiveAll: {
        bool seen = false;
        for (size_t p = 0; p <= n; ++p) {
          seen = seen || cur[p];
          next[p] = seen;
        }
        break;
      }
      case Kind::kRecursivePrefix: {
        bool seen = false;  // some reachable position strictly before q
        for (size_t q = 0; q <= n; ++q) {
          if (cur[q]) next[q] = 1;
          if (q > 0 && seen && text[q - 1] == U'/') next[q] = 1;
          seen = seen || cur[q];
        }
        break;
      }
      case Kind::kRecursiveSuffix: {
        bool open = false;  // a reachable `/` has been passed
        for (size_t p = 0; p < n; ++p) {
          if (cur[p] && text[p] == U'/') open = true;
          if (open) next[p + 1] = 1;
        }
        break;
      }
      case Kind::kRecursiveMiddle: {
        bool open = false;  // a reachable `/` lies before this position
        for (size_t p = 0; p < n; ++p) {
          if (text[p] == U'/' && (cur[p] || open)) next[p + 1] = 1;
          if (cur[p] && text[p] == U'/') open = true;
        }
        break;
      }
      case Kind::kGroup:
        for (const auto& alt : t.alternatives) {
          std::vector<char> reached = advance(alt, text, cur);
          for (size_t p = 0; p <= n; ++p) next[p] = next[p] || reached[p];
        }
        break;
    }
    cur = std::move(next);
  }
  return cur;
}

}  // namespace

std::string GlobError::display() const {
  if (!has_pattern) return reason;
  return fmt::format("error parsing glob '{}': {}", pattern, reason);
}

Expected<Glob, GlobError> Glob::compile(std::string_view pattern, GlobDialect dialect) {
  Parser parser(decode(pattern), dialect);
  auto tokens = parser.parse();
  if (!tokens.ok()) return Unexpected{GlobError{std::string(pattern), std::move(tokens).error()}};
  Glob glob;
  glob.tokens_ = std::move(tokens).value();
  return glob;
}

bool Glob::matches(std::string_view text) const {
  std::u32string chars = decode(text);
  std::vector<char> start(chars.size() + 1, 0);
  start[0] = 1;
  return advance(tokens_, chars, std::move(start))[chars.size()] != 0;
}

bool GlobSet::matches(std::string_view text) const {
  for (const Glob& g : globs_)
    if (g.matches(text)) return true;
  return false;
}

}  // namespace velin::config

/*
 * Compiles ignore-file lines into glob patterns and decides whether a path is ignored.
 * `Gitignore::parse` splits the text and hands each line to `GitignorePattern::parse`, which
 * strips the markers, turns the rest into tokens, folds runs of `*` and picks a shape. For a
 * query, `matched` walks the patterns from last to first, `matches` chooses the whole path or its
 * last component, and `glob` compares strings directly or runs the backtracking `Matcher`. The
 * matcher's table of failed states belongs to the thread and is reset for each match.
 */
#include "walk/gitignore.h"

#include <utility>

namespace velin::walk {
namespace {

using Token = GitignorePattern::Token;

/// The code point at `pos` and its length in bytes; a byte that does not start a valid
/// sequence stands for itself with length 1.
std::pair<char32_t, size_t> decode_utf8(std::string_view text, size_t pos) {
  // `pos` must be inside the text. The length returned is at least 1 and never reaches past the
  // end, which lets callers step by it without a further check. For C3 A9 the lead byte gives 3,
  // and (3 << 6) | 0x29 is U+00E9.
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return {b0, 1};
  }
  if (pos + len > text.size()) return {b0, 1};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[pos + k]);
    if ((b & 0xC0) != 0x80) return {b0, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

// The ranges cover ASCII only. An unknown name returns false and leaves `out` untouched, so the
// caller can read the `[` as an ordinary member.
bool add_posix_class(std::string_view name, std::vector<std::pair<char32_t, char32_t>>& out) {
  auto add = [&](char32_t lo, char32_t hi) { out.emplace_back(lo, hi); };
  if (name == "alnum") {
    add('0', '9'), add('A', 'Z'), add('a', 'z');
  } else if (name == "alpha") {
    add('A', 'Z'), add('a', 'z');
  } else if (name == "blank") {
    add(' ', ' '), add('\t', '\t');
  } else if (name == "cntrl") {
    add(0, 31), add(127, 127);
  } else if (name == "digit") {
    add('0', '9');
  } else if (name == "graph") {
    add(33, 126);
  } else if (name == "lower") {
    add('a', 'z');
  } else if (name == "print") {
    add(32, 126);
  } else if (name == "punct") {
    add(33, 47), add(58, 64), add(91, 96), add(123, 126);
  } else if (name == "space") {
    add(9, 13), add(' ', ' ');
  } else if (name == "upper") {
    add('A', 'Z');
  } else if (name == "xdigit") {
    add('0', '9'), add('A', 'F'), add('a', 'f');
  } else {
    return false;
  }
  return true;
}

/// Parses the class that opens at `line[start] == '['`. On success returns the position after
/// its closing `]`; returns 0 when the class is not closed (the `[` is then a literal).
size_t parse_class(std::string_view line, size_t start, Token& out) {
  out = Token{.kind = Token::Kind::kClass};
  size_t j = start + 1;
  if (j < line.size() && (line[j] == '!' || line[j] == '^')) {
    out.negated = true;
    ++j;
  }
  bool first = true;
  // One member character, honouring a backslash escape; advances `j`.
  auto member = [&](char32_t& cp) {
    // Callers make sure `j` is inside the line. A backslash that ends the line has nothing to
    // escape and is a member itself.
    if (line[j] == '\\' && j + 1 < line.size()) ++j;
    auto [c, len] = decode_utf8(line, j);
    cp = c;
    j += len;
  };
  while (true) {
    if (j >= line.size()) return 0;
    const char c = line[j];
    // A `]` in first place is a member: `[]a]` holds `]` and `a`. For the same reason `[]` and
    // `[!]` are not closed by their own bracket.
    if (c == ']' && !first) return j + 1;
    first = false;
    if (c == '[' && j + 1 < line.size() && line[j + 1] == ':') {
      const size_t close = line.find(":]", j + 2);
      if (close != std::string_view::npos &&
          add_posix_class(line.substr(j + 2, close - j - 2), out.ranges)) {
        j = close + 2;
        continue;
      }
    }
    char32_t lo = 0;
    member(lo);
    // A `-` just before the closing `]` is a plain member, so `[a-]` holds `a` and `-`, while
    // `[a-c]` becomes one range.
    if (j + 1 < line.size() && line[j] == '-' && line[j + 1] != ']') {
      ++j;
      char32_t hi = 0;
      member(hi);
      if (lo <= hi) out.ranges.emplace_back(lo, hi);  // a reversed range matches nothing
    } else {
      out.ranges.emplace_back(lo, lo);
    }
  }
}

bool is_slash(const Token& t) { return t.kind == Token::Kind::kLiteral && t.byte == '/'; }

/// Rewrites runs of raw `*` tokens: `**/` at the start or after `/` becomes kAnyDirs, a
/// trailing `/**` becomes kAnyRest, any other run becomes one kStar.
std::vector<Token> fold_stars(std::vector<Token> raw) {
  std::vector<Token> out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    if (raw[i].kind != Token::Kind::kStar) {
      out.push_back(std::move(raw[i++]));
      continue;
    }
    size_t end = i;
    while (end < raw.size() && raw[end].kind == Token::Kind::kStar) ++end;
    const bool run_of_two = end - i >= 2;
    const bool after_boundary = i == 0 || is_slash(raw[i - 1]);
    if (run_of_two && after_boundary && end < raw.size() && is_slash(raw[end])) {
      out.push_back(Token{.kind = Token::Kind::kAnyDirs});
      i = end + 1;  // the `/` belongs to `**/`
    } else if (run_of_two && i > 0 && is_slash(raw[i - 1]) && end == raw.size()) {
      out.push_back(Token{.kind = Token::Kind::kAnyRest});
      i = end;
    } else {
      out.push_back(Token{.kind = Token::Kind::kStar});
      i = end;
    }
  }
  return out;
}

/// Failed (token, text position) states of the current general match; the matcher is not
/// re-entrant, and each thread has its own table.
thread_local std::vector<uint8_t> g_failed;

// Backtracking matcher over one token list and one text, both of which must outlive it. Only kStar
// and kAnyDirs try alternatives, so only their failures are recorded; without that record,
// patterns with several stars could retry the same states exponentially often.
class Matcher {
 public:
  Matcher(const std::vector<Token>& tokens, std::string_view text)
      : tokens_(tokens), text_(text), width_(text.size() + 1) {
    // A position may equal the text's length, hence the extra column. With 3 bytes of text the
    // width is 4, and state (2, 3) is slot 11.
    g_failed.assign((tokens.size() + 1) * width_, 0);
  }

  // Single-way tokens advance in the loop; the branching ones hand over to a helper that calls
  // back here for the remaining tokens. Success requires tokens and text to end together.
  bool match_from(size_t ti, size_t si) {
    while (true) {
      if (ti == tokens_.size()) return si == text_.size();
      const Token& tok = tokens_[ti];
      switch (tok.kind) {
        case Token::Kind::kLiteral:
          if (si >= text_.size() || text_[si] != tok.byte) return false;
          ++si;
          ++ti;
          continue;
        case Token::Kind::kAnyChar: {
          if (si >= text_.size() || text_[si] == '/') return false;
          si += decode_utf8(text_, si).second;
          ++ti;
          continue;
        }
        case Token::Kind::kClass: {
          // The slash is refused before the ranges are looked at, so even a negated class such as
          // `[!a]` cannot cross into another component.
          if (si >= text_.size() || text_[si] == '/') return false;
          auto [cp, len] = decode_utf8(text_, si);
          bool in = false;
          for (const auto& [lo, hi] : tok.ranges) {
            if (lo <= cp && cp <= hi) {
              in = true;
              break;
            }
          }
          if (in == tok.negated) return false;
          si += len;
          ++ti;
          continue;
        }
        case Token::Kind::kAnyRest:
          return ti + 1 == tokens_.size() ? si < text_.size() : false;
        case Token::Kind::kStar:
          return star(ti, si);
        case Token::Kind::kAnyDirs:
          return any_dirs(ti, si);
      }
      return false;
    }
  }

 private:
  bool failed(size_t ti, size_t si) const { return g_failed[ti * width_ + si] != 0; }
  void mark_failed(size_t ti, size_t si) { g_failed[ti * width_ + si] = 1; }

  bool star(size_t ti, size_t si) {
    if (failed(ti, si)) return false;
    // Tries the shortest run first, beginning with the empty one. The rest is tried at the end of
    // the text or at a `/` before the loop stops there. Stepping by whole characters keeps a
    // following `?` or class from starting inside one.
    for (size_t k = si;;) {
      if (match_from(ti + 1, k)) return true;
      if (k == text_.size() || text_[k] == '/') break;
      k += decode_utf8(text_, k).second;
    }
    mark_failed(ti, si);
    return false;
  }

  bool any_dirs(size_t ti, size_t si) {
    if (failed(ti, si)) return false;
    if (match_from(ti + 1, si)) return true;
    for (size_t k = si; k < text_.size(); ++k) {
      if (text_[k] == '/' && match_from(ti + 1, k + 1)) return true;
    }
    mark_failed(ti, si);
    return false;
  }

  const std::vector<Token>& tokens_;
  std::string_view text_;
  size_t width_;
};

}  // namespace

std::optional<GitignorePattern> GitignorePattern::parse(std::string_view line) {
  // The CR goes first; otherwise it would hide trailing spaces from the loop below.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  // Trailing spaces go unless the space is escaped (an odd number of backslashes before it).
  while (!line.empty() && line.back() == ' ') {
    size_t slashes = 0;
    while (slashes + 1 < line.size() && line[line.size() - 2 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 1) break;
    line.remove_suffix(1);
  }
  GitignorePattern pattern;
  if (!line.empty() && line.front() == '!') {
    pattern.negated_ = true;
    line.remove_prefix(1);
  }
  // Removed before slashes are looked for, so `build/` stays unanchored and matches a directory of
  // that name at any depth.
  if (!line.empty() && line.back() == '/') {
    pattern.dir_only_ = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return std::nullopt;

  std::vector<Token> raw;
  bool has_slash = false;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '\\') {
      if (i + 1 == line.size()) return std::nullopt;  // a lone trailing backslash
      // An escaped character becomes a literal token, so `\*` is never folded into a star.
      raw.push_back(Token{.kind = Token::Kind::kLiteral, .byte = line[i + 1]});
      i += 2;
    } else if (c == '*') {
      raw.push_back(Token{.kind = Token::Kind::kStar});
      ++i;
    } else if (c == '?') {
      raw.push_back(Token{.kind = Token::Kind::kAnyChar});
      ++i;
    } else if (c == '[') {
      Token cls;
      const size_t after = parse_class(line, i, cls);
      if (after == 0) {
        // Only the `[` is consumed; the characters after it are read again as ordinary pattern
        // text.
        raw.push_back(Token{.kind = Token::Kind::kLiteral, .byte = '['});
        ++i;
      } else {
        raw.push_back(std::move(cls));
        i = after;
      }
    } else {
      if (c == '/') has_slash = true;
      raw.push_back(Token{.kind = Token::Kind::kLiteral, .byte = c});
      ++i;
    }
  }
  // Recorded before the leading `/` is dropped: `/build` keeps the tokens of `build` but is tested
  // against the whole path, so `src/build` does not match. Paths carry no leading `/`, so the
  // token itself could not match.
  pattern.anchored_ = has_slash;
  if (!raw.empty() && is_slash(raw.front())) raw.erase(raw.begin());
  if (raw.empty()) return std::nullopt;
  pattern.tokens_ = fold_stars(std::move(raw));

  // Shapes with a direct test: all literal, or `*` and then literals without `/`.
  size_t first_literal = 0;
  // `*.log` gives the suffix `.log`. A lone `*` gives an empty suffix, which matches any text
  // without a `/`.
  if (pattern.tokens_.front().kind == Token::Kind::kStar) first_literal = 1;
  bool literal_tail = true;
  std::string literal;
  for (size_t i = first_literal; i < pattern.tokens_.size(); ++i) {
    const Token& t = pattern.tokens_[i];
    if (t.kind != Token::Kind::kLiteral || (first_literal == 1 && t.byte == '/')) {
      literal_tail = false;
      break;
    }
    literal.push_back(t.byte);
  }
  if (literal_tail) {
    pattern.shape_ = first_literal == 0 ? Shape::kLiteral : Shape::kSuffix;
    pattern.literal_ = std::move(literal);
  }
  return pattern;
}

bool GitignorePattern::glob(std::string_view text) const {
  switch (shape_) {
    case Shape::kLiteral:
      return text == literal_;
    case Shape::kSuffix:
      return text.size() >= literal_.size() && text.ends_with(literal_) &&
             text.substr(0, text.size() - literal_.size()).find('/') == std::string_view::npos;
    case Shape::kGeneral:
      break;
  }
  Matcher matcher(tokens_, text);
  return matcher.match_from(0, 0);
}

bool GitignorePattern::matches(std::string_view relative_path, bool is_dir) const {
  if (dir_only_ && !is_dir) return false;
  if (anchored_) return glob(relative_path);
  // An unanchored `*.log` tested on `src/a.log` sees just `a.log`.
  const size_t slash = relative_path.rfind('/');
  return glob(slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1));
}

Gitignore Gitignore::parse(std::string_view text) {
  Gitignore out;
  // Left in place, the mark would become part of the first pattern, or hide a leading `#` or `!`.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    if (auto pattern = GitignorePattern::parse(line)) out.patterns_.push_back(std::move(*pattern));
    // A last line without a newline is still compiled before the loop ends.
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return out;
}

IgnoreMatch Gitignore::matched(std::string_view relative_path, bool is_dir) const {
  // Going backwards, the first hit is the last match in file order. With `*.log` followed by
  // `!keep.log`, `keep.log` is whitelisted and `other.log` ignored. Parent directories of the path
  // are not consulted.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->matches(relative_path, is_dir)) {
      return it->negated() ? IgnoreMatch::kWhitelist : IgnoreMatch::kIgnore;
    }
  }
  return IgnoreMatch::kNone;
}

}  // namespace velin::walk

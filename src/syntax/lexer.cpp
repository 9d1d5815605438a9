#include "syntax/lexer.h"

#include <unicode/uchar.h>

#include <cstring>

#include "syntax/lexer_chars.h"
#include "syntax/string_prefix.h"

namespace velin::syntax {
namespace {

namespace tf = token_flags;
using namespace lexer_detail;

constexpr uint32_t kMaxBracketDepth = 200;

// What the innermost open construct is; decides how the next bytes are read.
enum class FrameKind : uint8_t {
  kParen,    // ( ... )
  kBracket,  // [ ... ]
  kBrace,    // { ... }
  kFString,  // literal part of an f-string or t-string
  kField,    // replacement field of an f/t-string, outside any bracket opened inside it
  kSpec,     // format spec of a replacement field
};

struct Frame {
  FrameKind kind;
  uint16_t flags;   // string flags of the enclosing f/t-string (kFString, kField, kSpec)
  uint32_t offset;  // where the construct opened
};

struct Indent {
  uint32_t col;      // tabs to the next multiple of 8
  uint32_t alt_col;  // tabs count 1
};

// The indent stack and the open constructs of a lexing pass. Each thread keeps one and lends it
// to every pass it runs, so that the many small passes over re-parse windows allocate nothing
// for them.
struct Stacks {
  std::vector<Indent> indents;
  std::vector<Frame> frames;
};

struct Options {
  LexMode mode = LexMode::kModule;
  bool fragment = false;  // no indentation tracking, closers at depth 0 allowed, no final Newline
};

class Lexer {
 public:
  Lexer(std::string_view text, uint32_t start, uint32_t end, Options options, Lexed& out, Stacks& stacks)
      : s_(text.data()),
        pos_(start),
        end_(end),
        options_(options),
        out_(out),
        errors_(out.errors),
        stacks_(stacks) {
    // The token vector and the stacks are the lexer's own members while it runs, so that a push
    // reaches them without first loading where they are.
    tokens_.swap(out.tokens);
    indents_.swap(stacks.indents);
    frames_.swap(stacks.frames);
    indents_.clear();
    frames_.clear();
  }

  void run() {
    check_bytes();
    tokens_.reserve((end_ - pos_) / 3 + 16);
    indents_.push_back({0, 0});
    if (options_.fragment) {
      at_line_start_ = false;
    } else if (pos_ == 0) {
      if (end_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    } else {
      seed_indentation();
    }
    while (true) {
      if (!frames_.empty()) {
        const FrameKind top = frames_.back().kind;
        if (top == FrameKind::kFString) {
          lex_fstring_literal();
          continue;
        }
        if (top == FrameKind::kSpec) {
          lex_spec_literal();
          continue;
        }
      }
      if (at_line_start_) {
        if (!begin_line()) continue;
      }
      if (!lex_tokens()) break;
    }
    finish();
    tokens_.swap(out_.tokens);
    indents_.swap(stacks_.indents);
    frames_.swap(stacks_.frames);
  }

 private:
  // Growing the token vector is rare (run() reserves for the usual density) and kept out of
  // line, so that a push is a capacity test and a store.
  void push(TokenKind kind, uint32_t start, uint32_t end, uint16_t flags = 0) {
    if (tokens_.size() == tokens_.capacity()) [[unlikely]]
      grow_tokens();
    // There is room now: push_back's own reallocation path is dead code.
    if (tokens_.size() == tokens_.capacity()) __builtin_unreachable();
    Token token;
#ifdef NDEBUG
    // Every token is pushed with start <= end: the release build stores the offsets without the
    // test of TextRange's constructor, which the debug build keeps.
    token.range.start = start;
    token.range.end = end;
#else
    token.range = TextRange(start, end);
#endif
    token.flags = flags;
    token.kind = kind;
    tokens_.push_back(token);
  }
  [[gnu::cold, gnu::noinline]] void grow_tokens() { tokens_.reserve(tokens_.capacity() * 2 + 16); }
  [[gnu::cold, gnu::noinline]] void error(LexErrorKind kind, uint32_t start, uint32_t end) {
    errors_.push_back(LexError{kind, TextRange(start, end)});
  }
  void significant() { line_has_content_ = true; }

  // Records a null byte and invalid UTF-8 once each, before lexing, so that the scans below can
  // treat such bytes as ordinary characters.
  void check_bytes() {
    const void* nul = std::memchr(s_ + pos_, 0, end_ - pos_);
    const uint32_t bad = first_invalid_utf8(s_, pos_, end_);
    const uint32_t nul_at = nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - s_) : end_;
    if (nul_at < bad) {
      error(LexErrorKind::kNullByte, nul_at, nul_at + 1);
      if (bad < end_) error(LexErrorKind::kInvalidUtf8, bad, bad + 1);
    } else if (bad < end_) {
      error(LexErrorKind::kInvalidUtf8, bad, bad + 1);
      if (nul_at < end_) error(LexErrorKind::kNullByte, nul_at, nul_at + 1);
    }
  }

  // Window lexing: the indentation of the line holding pos_ becomes the current block.
  void seed_indentation() {
    uint32_t line = scan_back_to_line_start(s_, pos_);
    if (line == 0 && pos_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) line = 3;
    Indent ind{0, 0};
    for (uint32_t p = line; p < pos_; ++p) {
      if (!measure(s_[p], ind)) break;
    }
    if (ind.col > 0) indents_.push_back(ind);
    if (pos_ == line) {
      // The window starts at a line start: its first line's indentation is the seed itself.
      uint32_t p = pos_;
      while (p < end_ && measure(s_[p], ind)) ++p;
      if (ind.col > 0) indents_.push_back(ind);
    }
    at_line_start_ = false;
  }

  static bool measure(char c, Indent& ind) {
    if (c == ' ') {
      ++ind.col, ++ind.alt_col;
    } else if (c == '\t') {
      ind.col = (ind.col / 8 + 1) * 8, ++ind.alt_col;
    } else if (c == '\f') {
      ind.col = ind.alt_col = 0;
    } else {
      return false;
    }
    return true;
  }

  // At the start of a line outside brackets: measures indentation and emits Indent/Dedent.
  // Returns false when it consumed the whole line (an IPython escape command).
  [[gnu::always_inline]] bool begin_line() {
    at_line_start_ = false;
    uint32_t line_start;
    uint32_t p;
    Indent ind;
    char c;
    while (true) {
      line_start = pos_;
      p = scan_spaces(s_, pos_, end_);
      ind = Indent{p - pos_, p - pos_};
      while (p < end_ && measure(s_[p], ind)) ++p;
      if (p >= end_) {
        pos_ = p;
        return true;
      }
      c = s_[p];
      if (c == '#' || c == '\n' || c == '\r') {
        pos_ = p;  // blank or comment-only line: indentation does not count
        return true;
      }
      if (c == '\\' && p + 1 < end_ && (s_[p + 1] == '\n' || s_[p + 1] == '\r')) {
        // A line of only a continuation: the indentation is that of the line it continues into.
        pos_ = p + ((s_[p + 1] == '\r' && p + 2 < end_ && s_[p + 2] == '\n') ? 3 : 2);
        continue;
      }
      break;
    }
    const Indent top = indents_.back();
    if (ind.col == top.col) {
      if (ind.alt_col != top.alt_col) error(LexErrorKind::kTabsSpaces, line_start, p);
    } else if (ind.col > top.col) {
      if (ind.alt_col <= top.alt_col) error(LexErrorKind::kTabsSpaces, line_start, p);
      indents_.push_back(ind);
      push(TokenKind::kIndent, line_start, p);
    } else {
      while (indents_.size() > 1 && ind.col < indents_.back().col) {
        indents_.pop_back();
        push(TokenKind::kDedent, p, p);
      }
      if (ind.col != indents_.back().col) {
        error(LexErrorKind::kDedent, line_start, p);
      } else if (ind.alt_col != indents_.back().alt_col) {
        error(LexErrorKind::kTabsSpaces, line_start, p);
      }
    }
    pos_ = p;
    if (options_.mode == LexMode::kIPython) {
      line_first_token_ = static_cast<uint32_t>(tokens_.size());  // read by the IPython rules only
      if (is_escape_start(c)) {
        lex_escape_command(p);
        return false;
      }
    }
    return true;
  }

  static bool is_escape_start(char c) {
    return c == '%' || c == '!' || c == '?' || c == '/' || c == ',' || c == ';';
  }

  // End of the physical line at or after p, following backslash continuations.
  uint32_t command_end(uint32_t p) const {
    while (p < end_) {
      const char c = s_[p];
      if (c == '\n' || c == '\r') {
        if (p > 0 && s_[p - 1] == '\\') {
          p += (c == '\r' && p + 1 < end_ && s_[p + 1] == '\n') ? 2 : 1;
          continue;
        }
        break;
      }
      ++p;
    }
    return p;
  }

  void lex_escape_command(uint32_t start) {
    const uint32_t e = command_end(start);
    push(TokenKind::kIpyEscapeCommand, start, e);
    significant();
    pos_ = e;
  }

  // Lexes tokens in ordinary context, line after line, until an f/t-string's literal part or
  // format spec is to be read. Returns false at the end of input. The loop lives here rather than
  // in run() so that the per-token work is not a call of its own; it is flattened, so that no
  // helper of a common token (operator, bracket, number, string, line break) is a call either.
  // Rare paths stay out of line (error, grow_tokens, close_other are noinline).
  [[gnu::flatten]] bool lex_tokens() {
    // The text and its end never change; held here, they stay in registers across the stores
    // of the tokens instead of being read again from the lexer for every token.
    const char* const s = s_;
    const uint32_t end = end_;
    while (true) {
      const Step step = lex_token(s, end);
      if (step == Step::kNext) continue;
      if (step == Step::kEnd) return false;
      if (at_line_start_) {
        // No frame is open at a line start, so the next line's tokens are read here too.
        begin_line();
        continue;
      }
      if (!frames_.empty()) {
        const FrameKind top = frames_.back().kind;
        if (top == FrameKind::kFString || top == FrameKind::kSpec) return true;
      }
    }
  }

  // Skips blanks and backslash continuations from p and returns where the next token starts. A
  // backslash that continues no line becomes an Unknown token with an error.
  uint32_t skip_blanks(uint32_t p) {
    while (true) {
      while (p < end_ && has_class(s_[p], kSpace)) ++p;
      if (p >= end_ || s_[p] != '\\') return p;
      const uint32_t q = p + 1;
      if (q < end_ && (s_[q] == '\n' || s_[q] == '\r')) {
        p = q + ((s_[q] == '\r' && q + 1 < end_ && s_[q + 1] == '\n') ? 2 : 1);
        continue;
      }
      if (q >= end_) {
        error(LexErrorKind::kEofAfterContinuation, p, q);
      } else {
        error(LexErrorKind::kLineContinuation, p, q);
      }
      push(TokenKind::kUnknown, p, q);
      p = q;
    }
  }

  // What lex_token() leaves behind: the end of input, a token after which lexing simply goes on
  // (names, numbers, comments, operators and brackets other than "}": they neither end a line
  // nor enter or leave an f/t-string's literal part or format spec), or a token after which the
  // caller must look at the line start and the innermost frame.
  enum class Step : uint8_t { kEnd, kNext, kCheck };

  // Lexes one token in ordinary context.
  [[gnu::always_inline]] Step lex_token(const char* const s, const uint32_t end) {
    // Most tokens follow one space or none; a longer run of spaces is scanned in bulk, and tabs,
    // form feeds and backslashes are read by the switch below.
    uint32_t p = pos_;
    if (p >= end) return Step::kEnd;
    char c = s[p];
    if (c == ' ') {
      ++p;
      if (p < end && s[p] == ' ') p = scan_spaces(s, p + 1, end);
      if (p >= end) {
        pos_ = p;
        return Step::kEnd;
      }
      c = s[p];
    }
    pos_ = p;
    const uint32_t start = p;
    if (has_class(c, kIdStart)) return lex_name_or_string(start, s, end, false) ? Step::kCheck : Step::kNext;
    switch (c) {
      case ' ':
      case '\t':
      case '\f':
      case '\\':
        // Blanks and continuations: the next call reads the token after them.
        pos_ = skip_blanks(p);
        return Step::kNext;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': lex_number(start); return Step::kNext;
      case '\n': newline(start, 1); return Step::kCheck;
      case '\r': newline(start, (pos_ + 1 < end && s[pos_ + 1] == '\n') ? 2 : 1); return Step::kCheck;
      case '#': {
        const uint32_t p = scan_until2(s, pos_ + 1, end, '\n', '\r');
        push(TokenKind::kComment, start, p);
        pos_ = p;
        return Step::kNext;
      }
      case '"':
      case '\'': lex_string(start, start, 0); return Step::kCheck;
      case '.':
        if (pos_ + 1 < end && has_class(s[pos_ + 1], kDigit)) {
          lex_number(start);
        } else if (pos_ + 2 < end && s[pos_ + 1] == '.' && s[pos_ + 2] == '.') {
          op(TokenKind::kEllipsis, 3);
        } else {
          op(TokenKind::kDot, 1);
        }
        return Step::kNext;
      case '(': open(FrameKind::kParen, TokenKind::kLpar); return Step::kNext;
      case '[': open(FrameKind::kBracket, TokenKind::kLsqb); return Step::kNext;
      case '{': open(FrameKind::kBrace, TokenKind::kLbrace); return Step::kNext;
      case ')': close(FrameKind::kParen, TokenKind::kRpar); return Step::kNext;
      case ']': close(FrameKind::kBracket, TokenKind::kRsqb); return Step::kNext;
      case '}': close(FrameKind::kBrace, TokenKind::kRbrace); return Step::kCheck;
      case ',': op(TokenKind::kComma, 1); return Step::kNext;
      case ';': op(TokenKind::kSemi, 1); return Step::kNext;
      case '~': op(TokenKind::kTilde, 1); return Step::kNext;
      case ':':
        if (!frames_.empty() && frames_.back().kind == FrameKind::kField) {
          op(TokenKind::kColon, 1);
          frames_.push_back(Frame{FrameKind::kSpec, frames_.back().flags, start});
          return Step::kCheck;
        }
        if (peek(1) == '=') {
          op(TokenKind::kColonEqual, 2);
        } else {
          op(TokenKind::kColon, 1);
        }
        return Step::kNext;
      case '=': op2('=', TokenKind::kEqual, TokenKind::kEqEqual); return Step::kNext;
      case '!':
        if (peek(1) == '=') {
          op(TokenKind::kNotEqual, 2);
        } else if (options_.mode == LexMode::kIPython && after_assignment()) {
          lex_escape_command(start);
        } else {
          op(TokenKind::kExclamation, 1);
        }
        return Step::kCheck;
      case '%':
        if (options_.mode == LexMode::kIPython && after_assignment()) {
          lex_escape_command(start);
        } else {
          op2('=', TokenKind::kPercent, TokenKind::kPercentEqual);
        }
        return Step::kCheck;
      case '+': op2('=', TokenKind::kPlus, TokenKind::kPlusEqual); return Step::kNext;
      case '@': op2('=', TokenKind::kAt, TokenKind::kAtEqual); return Step::kNext;
      case '&': op2('=', TokenKind::kAmper, TokenKind::kAmperEqual); return Step::kNext;
      case '|': op2('=', TokenKind::kVbar, TokenKind::kVbarEqual); return Step::kNext;
      case '^': op2('=', TokenKind::kCircumFlex, TokenKind::kCircumflexEqual); return Step::kNext;
      case '-':
        if (peek(1) == '>') {
          op(TokenKind::kRarrow, 2);
        } else {
          op2('=', TokenKind::kMinus, TokenKind::kMinusEqual);
        }
        return Step::kNext;
      case '*':
        op_doubled('*', TokenKind::kStar, TokenKind::kStarEqual, TokenKind::kDoubleStar,
                   TokenKind::kDoubleStarEqual);
        return Step::kNext;
      case '/':
        op_doubled('/', TokenKind::kSlash, TokenKind::kSlashEqual, TokenKind::kDoubleSlash,
                   TokenKind::kDoubleSlashEqual);
        return Step::kNext;
      case '<':
        if (peek(1) == '>') {
          op(TokenKind::kNotEqual, 2);  // "<>" (barry_as_FLUFL); the parser rejects it
        } else {
          op_doubled('<', TokenKind::kLess, TokenKind::kLessEqual, TokenKind::kLeftShift,
                     TokenKind::kLeftShiftEqual);
        }
        return Step::kNext;
      case '>':
        op_doubled('>', TokenKind::kGreater, TokenKind::kGreaterEqual, TokenKind::kRightShift,
                   TokenKind::kRightShiftEqual);
        return Step::kNext;
      case '?':
        if (options_.mode == LexMode::kIPython && help_suffix(start)) return Step::kCheck;
        op(TokenKind::kQuestion, 1);
        return Step::kCheck;
      default:
        break;
    }
    if (is_high(c)) {
      const Decoded d = decode_utf8(s, pos_, end);
      if (d.len != 0 && (u_hasBinaryProperty(d.cp, UCHAR_XID_START) != 0)) {
        lex_name_or_string(start, s, end, true);
        return Step::kCheck;
      }
      const uint32_t len = d.len == 0 ? 1 : d.len;
      if (d.len != 0)
        error(LexErrorKind::kInvalidCharacter, start, start + len);  // bad UTF-8 is already recorded
      push(TokenKind::kUnknown, start, start + len);
      pos_ = start + len;
      significant();
      return Step::kCheck;
    }
    if (c != '\0') error(LexErrorKind::kInvalidCharacter, start, start + 1);
    push(TokenKind::kUnknown, start, start + 1);
    ++pos_;
    significant();
    return Step::kCheck;
  }

  char peek(uint32_t ahead) const { return pos_ + ahead < end_ ? s_[pos_ + ahead] : '\0'; }

  void op(TokenKind kind, uint32_t len) {
    push(kind, pos_, pos_ + len);
    pos_ += len;
    significant();
  }
  // c or c=.
  void op2(char eq, TokenKind one, TokenKind with_eq) {
    if (peek(1) == eq) {
      op(with_eq, 2);
    } else {
      op(one, 1);
    }
  }
  // c, c=, cc, cc=.
  void op_doubled(char c, TokenKind one, TokenKind one_eq, TokenKind two, TokenKind two_eq) {
    if (peek(1) == c) {
      if (peek(2) == '=') {
        op(two_eq, 3);
      } else {
        op(two, 2);
      }
    } else if (peek(1) == '=') {
      op(one_eq, 2);
    } else {
      op(one, 1);
    }
  }

  uint32_t bracket_depth() const { return bracket_depth_; }

  void open(FrameKind kind, TokenKind token) {
    const uint32_t start = pos_;
    op(token, 1);
    frames_.push_back(Frame{kind, frames_.empty() ? uint16_t{0} : frames_.back().flags, start});
    ++bracket_depth_;
    if (bracket_depth_ == kMaxBracketDepth + 1) error(LexErrorKind::kTooDeeplyNested, start, start + 1);
  }

  void close(FrameKind kind, TokenKind token) {
    if (!frames_.empty() && frames_.back().kind == kind) [[likely]] {
      frames_.pop_back();
      --bracket_depth_;
    } else {
      close_other(kind);
    }
    op(token, 1);
  }

  // A closer that is not the innermost bracket's: the end of a replacement field, or a mismatch.
  [[gnu::noinline]] void close_other(FrameKind kind) {
    const uint32_t start = pos_;
    if (!frames_.empty()) {
      const FrameKind top = frames_.back().kind;
      if (kind == FrameKind::kBrace && top == FrameKind::kField) {
        frames_.pop_back();  // the replacement field ends
      } else if (top == FrameKind::kParen || top == FrameKind::kBracket || top == FrameKind::kBrace) {
        error(LexErrorKind::kMismatchedBracket, start, start + 1);
        frames_.pop_back();
        --bracket_depth_;
      } else {
        error(LexErrorKind::kUnmatchedBracket, start, start + 1);
      }
    } else if (!options_.fragment) {
      error(LexErrorKind::kUnmatchedBracket, start, start + 1);
    }
  }

  void newline(uint32_t start, uint32_t len) {
    if (frames_.empty() && line_has_content_) {
      push(TokenKind::kNewline, start, start + len);
      line_has_content_ = false;
    } else {
      push(TokenKind::kNonLogicalNewline, start, start + len);
    }
    pos_ = start + len;
    if (frames_.empty() && !options_.fragment) at_line_start_ = true;
  }

  // IPython: the last significant token of this logical line is "=" at depth 0 ("x = !ls").
  bool after_assignment() const {
    if (!frames_.empty() || tokens_.size() <= line_first_token_) return false;
    return tokens_.back().kind == TokenKind::kEqual;
  }

  // IPython: "?" or "??" ending a line outside brackets turns the whole logical line so far into
  // one help command ("obj.attr?").
  bool help_suffix(uint32_t start) {
    if (!frames_.empty()) return false;
    uint32_t p = start + 1;
    if (p < end_ && s_[p] == '?') ++p;
    uint32_t q = p;
    while (q < end_ && has_class(s_[q], kSpace)) ++q;
    if (q < end_ && s_[q] != '\n' && s_[q] != '\r') return false;
    uint32_t first = start;
    if (tokens_.size() > line_first_token_) {
      first = tokens_[line_first_token_].range.start;
      tokens_.resize(line_first_token_);
    }
    push(TokenKind::kIpyEscapeCommand, first, p);
    pos_ = p;
    significant();
    return true;
  }

  // Returns true when the name was the prefix of a string literal, which it then lexed.
  // `high_start` says that the name starts with a non-ASCII letter.
  [[gnu::always_inline]] bool lex_name_or_string(uint32_t start, const char* const s, const uint32_t end,
                                                 bool high_start) {
    uint32_t p = high_start ? start + decode_utf8(s, start, end).len : start + 1;
    p = scan_ident(s, p, end);
    uint16_t flags = high_start ? tf::kNonAsciiName : 0;
    // Most names end at a byte that neither opens a string nor goes on with a non-ASCII letter:
    // one look-up tells them apart.
    if (p < end && has_class(s[p], kNameTail)) [[unlikely]] {
      if (!is_high(s[p])) {
        // A quote: the name may be a string prefix.
        if (p - start <= 2) {
          const uint16_t prefix = string_prefix_flags(std::string_view(s + start, p - start));
          if (prefix != kNotAStringPrefix) {
            lex_string(start, p, prefix);
            return true;
          }
        }
      } else {
        while (p < end) {
          if (has_class(s[p], kIdCont)) {
            ++p;
            continue;
          }
          if (!is_high(s[p])) break;
          const Decoded d = decode_utf8(s, p, end);
          if (d.len == 0 || u_hasBinaryProperty(d.cp, UCHAR_XID_CONTINUE) == 0) break;
          p += d.len;
          flags = tf::kNonAsciiName;
        }
      }
    }
    const TokenKind kind = flags == 0 ? keyword_kind(s + start, p - start, end - start) : TokenKind::kName;
    push(kind, start, p, flags);
    pos_ = p;
    significant();
    return false;
  }

  void lex_number(uint32_t start) {
    // Plain decimal digits that nothing of a longer literal follows ("0", "42") are most numbers:
    // they are read here without the general grammar below, which keeps the rare ones that start
    // with a zero and go on ("0777", "00").
    uint32_t p = start;
    while (p < end_ && has_class(s_[p], kDigit))
      ++p;
    if (p > start && (s_[start] != '0' || p == start + 1) &&
        (p >= end_ || (s_[p] != '.' && !has_class(s_[p], kIdCont) && !is_high(s_[p])))) {
      push(TokenKind::kInt, start, p);
      pos_ = p;
      significant();
      return;
    }
    p = start;
    TokenKind kind = TokenKind::kInt;
    bool bad = false;
    auto digits = [&](uint8_t cls) {
      // digit (["_"] digit)*; stops before an underscore that no digit follows.
      const uint32_t from = p;
      while (p < end_) {
        if (has_class(s_[p], cls)) {
          ++p;
        } else if (s_[p] == '_' && p > from && p + 1 < end_ && has_class(s_[p + 1], cls)) {
          p += 2;
        } else {
          break;
        }
      }
      return p > from;
    };
    const char c1 = p + 1 < end_ ? s_[p + 1] : '\0';
    if (s_[p] == '0' && (c1 == 'x' || c1 == 'X' || c1 == 'o' || c1 == 'O' || c1 == 'b' || c1 == 'B')) {
      p += 2;
      if (p < end_ && s_[p] == '_') ++p;
      const uint32_t from = p;
      if (c1 == 'x' || c1 == 'X') {
        digits(kHex);
      } else {
        digits(kDigit);
        // Digits outside the base make the literal invalid.
        const char top = (c1 == 'o' || c1 == 'O') ? '7' : '1';
        for (uint32_t i = from; i < p; ++i) {
          if (s_[i] > top && s_[i] != '_') bad = true;
        }
      }
      if (p == from) bad = true;
    } else {
      bool leading_zero_int = false;
      if (s_[p] != '.') {
        const uint32_t from = p;
        digits(kDigit);
        if (s_[from] == '0') {
          for (uint32_t i = from; i < p; ++i) {
            if (s_[i] != '0' && s_[i] != '_') leading_zero_int = true;
          }
        }
      }
      if (p < end_ && s_[p] == '.') {
        kind = TokenKind::kFloat;
        ++p;
        digits(kDigit);
      }
      if (p < end_ && (s_[p] == 'e' || s_[p] == 'E')) {
        uint32_t q = p + 1;
        if (q < end_ && (s_[q] == '+' || s_[q] == '-')) ++q;
        if (q < end_ && has_class(s_[q], kDigit)) {
          p = q;
          digits(kDigit);
          kind = TokenKind::kFloat;
        }
      }
      if (p < end_ && (s_[p] == 'j' || s_[p] == 'J')) {
        ++p;
        kind = TokenKind::kComplex;
      }
      if (kind == TokenKind::kInt && leading_zero_int) bad = true;
    }
    // A number running straight into a name is invalid, except before the keywords that
    // CPython still accepts there ("1if x else y").
    if (p < end_ && (has_class(s_[p], kIdCont) || is_high(s_[p]))) {
      static constexpr std::string_view kAllowed[] = {"and", "else", "for", "if", "in", "is", "not", "or"};
      const std::string_view rest(s_ + p, end_ - p);
      bool allowed = false;
      for (std::string_view kw : kAllowed) {
        if (rest.starts_with(kw)) allowed = true;
      }
      if (!allowed) bad = true;
    }
    if (bad) error(LexErrorKind::kInvalidNumber, start, p);
    push(kind, start, p);
    pos_ = p;
    significant();
  }

  // A string literal whose prefix spans [start, quote_at) with prefix flags `prefix`.
  void lex_string(uint32_t start, uint32_t quote_at, uint16_t prefix) {
    const char q = s_[quote_at];
    uint16_t flags = prefix;
    if (q == '"') flags |= tf::kDoubleQuotes;
    const bool triple = quote_at + 2 < end_ && s_[quote_at + 1] == q && s_[quote_at + 2] == q;
    if (triple) flags |= tf::kTripleQuoted;
    uint32_t p = quote_at + (triple ? 3 : 1);
    significant();
    if ((prefix & (tf::kFString | tf::kTString)) != 0) {
      const bool t = (prefix & tf::kTString) != 0;
      push(t ? TokenKind::kTStringStart : TokenKind::kFStringStart, start, p, flags);
      frames_.push_back(Frame{FrameKind::kFString, flags, start});
      pos_ = p;
      return;
    }
    while (true) {
      // Line breaks end a single-quoted string and are plain text in a triple-quoted one.
      p = triple ? scan_until2(s_, p, end_, q, '\\') : scan_until4(s_, p, end_, q, '\\', '\n', '\r');
      if (p >= end_) {
        error(triple ? LexErrorKind::kUnterminatedTripleString : LexErrorKind::kUnterminatedString, start, p);
        flags |= tf::kUnclosed;
        break;
      }
      const char c = s_[p];
      if (c == q) {
        if (!triple) {
          ++p;
          break;
        }
        if (p + 2 < end_ && s_[p + 1] == q && s_[p + 2] == q) {
          p += 3;
          break;
        }
        ++p;
      } else if (c == '\\') {
        p += 2;
        if (p > end_) p = end_;
        else if (s_[p - 1] == '\r' && p < end_ && s_[p] == '\n') ++p;
      } else if (!triple) {  // a line break
        error(LexErrorKind::kUnterminatedString, start, p);
        flags |= tf::kUnclosed;
        break;
      } else {
        ++p;
      }
    }
    push(TokenKind::kString, start, p, flags);
    pos_ = p;
  }

  TokenKind middle_kind(uint16_t flags) const {
    return (flags & tf::kTString) != 0 ? TokenKind::kTStringMiddle : TokenKind::kFStringMiddle;
  }
  TokenKind end_kind(uint16_t flags) const {
    return (flags & tf::kTString) != 0 ? TokenKind::kTStringEnd : TokenKind::kFStringEnd;
  }
  void middle(uint32_t start, uint32_t end, uint16_t flags) {
    if (end > start) push(middle_kind(flags), start, end, flags);
  }

  // True when text[p] starts the closing quote of a literal with `flags`.
  bool closes(uint32_t p, uint16_t flags) const {
    const char q = (flags & tf::kDoubleQuotes) != 0 ? '"' : '\'';
    if (s_[p] != q) return false;
    if ((flags & tf::kTripleQuoted) == 0) return true;
    return p + 2 < end_ && s_[p + 1] == q && s_[p + 2] == q;
  }

  // Ends the innermost f/t-string without its closing quote: a zero-width unclosed end token.
  void abandon_fstring(uint32_t at) {
    while (!frames_.empty() && frames_.back().kind != FrameKind::kFString) {
      if (frames_.back().kind != FrameKind::kField && frames_.back().kind != FrameKind::kSpec)
        --bracket_depth_;
      frames_.pop_back();
    }
    if (frames_.empty()) return;
    const Frame f = frames_.back();
    frames_.pop_back();
    const bool t = (f.flags & tf::kTString) != 0;
    LexErrorKind kind = t ? LexErrorKind::kUnterminatedTString : LexErrorKind::kUnterminatedFString;
    if ((f.flags & tf::kTripleQuoted) != 0) kind = LexErrorKind::kUnterminatedTripleString;
    error(kind, f.offset, at);
    push(end_kind(f.flags), at, at, f.flags | tf::kUnclosed);
  }

  // Literal text of an f/t-string up to a replacement field or the closing quote.
  void lex_fstring_literal() {
    const uint16_t flags = frames_.back().flags;
    const bool raw = (flags & tf::kRawBits) != 0;
    const bool triple = (flags & tf::kTripleQuoted) != 0;
    const char q = (flags & tf::kDoubleQuotes) != 0 ? '"' : '\'';
    uint32_t start = pos_;
    uint32_t p = pos_;
    while (true) {
      if (p >= end_) {
        middle(start, p, flags);
        pos_ = p;
        abandon_fstring(p);
        return;
      }
      const char c = s_[p];
      if (c == q) {
        if (!triple || (p + 2 < end_ && s_[p + 1] == q && s_[p + 2] == q)) {
          middle(start, p, flags);
          const uint32_t len = triple ? 3 : 1;
          push(end_kind(flags), p, p + len, flags);
          frames_.pop_back();
          pos_ = p + len;
          return;
        }
        ++p;
      } else if (c == '\\') {
        const char n = p + 1 < end_ ? s_[p + 1] : '\0';
        if (n == '{' || n == '}') {
          ++p;  // the brace keeps its meaning
        } else if (!raw && n == 'N' && p + 2 < end_ && s_[p + 2] == '{') {
          // A named escape "\N{...}": its braces are literal text.
          p += 3;
          while (p < end_ && s_[p] != '}' && s_[p] != q && s_[p] != '\n' && s_[p] != '\r') ++p;
          if (p < end_ && s_[p] == '}') ++p;
        } else {
          p += 2;
          if (p > end_) p = end_;
          else if (n == '\r' && p < end_ && s_[p] == '\n') ++p;
        }
      } else if (c == '{') {
        if (p + 1 < end_ && s_[p + 1] == '{') {
          p += 2;
          continue;
        }
        middle(start, p, flags);
        push(TokenKind::kLbrace, p, p + 1);
        frames_.push_back(Frame{FrameKind::kField, flags, p});
        pos_ = p + 1;
        return;
      } else if (c == '}') {
        if (p + 1 < end_ && s_[p + 1] == '}') {
          p += 2;
          continue;
        }
        middle(start, p, flags);
        error(LexErrorKind::kSingleCloseBrace, p, p + 1);
        push(TokenKind::kRbrace, p, p + 1);
        start = ++p;
      } else if ((c == '\n' || c == '\r') && !triple) {
        middle(start, p, flags);
        pos_ = p;
        abandon_fstring(p);
        return;
      } else {
        ++p;
      }
    }
  }

  // Format spec text of a replacement field, up to a nested field or the field's "}".
  void lex_spec_literal() {
    const uint16_t flags = frames_.back().flags;
    const bool raw = (flags & tf::kRawBits) != 0;
    const bool triple = (flags & tf::kTripleQuoted) != 0;
    const uint32_t start = pos_;
    uint32_t p = pos_;
    while (true) {
      if (p >= end_) {
        middle(start, p, flags);
        pos_ = p;
        error(LexErrorKind::kUnclosedReplacementField, p, p);
        abandon_fstring(p);
        return;
      }
      const char c = s_[p];
      if (c == '{') {
        middle(start, p, flags);
        push(TokenKind::kLbrace, p, p + 1);
        frames_.push_back(Frame{FrameKind::kField, flags, p});
        pos_ = p + 1;
        return;
      }
      if (c == '}') {
        middle(start, p, flags);
        push(TokenKind::kRbrace, p, p + 1);
        frames_.pop_back();  // the format-spec frame
        frames_.pop_back();  // its field
        pos_ = p + 1;
        return;
      }
      if (closes(p, flags)) {
        middle(start, p, flags);
        error(LexErrorKind::kUnclosedReplacementField, p, p);
        frames_.pop_back();  // the format-spec frame
        frames_.pop_back();  // its field: the literal part now reads the closing quote
        pos_ = p;
        return;
      }
      if (c == '\\') {
        const char n = p + 1 < end_ ? s_[p + 1] : '\0';
        if (n == '{' || n == '}') {
          ++p;
        } else if (!raw && n == 'N' && p + 2 < end_ && s_[p + 2] == '{') {
          p += 3;
          while (p < end_ && s_[p] != '}' && s_[p] != '\n' && s_[p] != '\r') ++p;
          if (p < end_ && s_[p] == '}') ++p;
        } else {
          p += 2;
          if (p > end_) p = end_;
        }
      } else if ((c == '\n' || c == '\r') && !triple) {
        middle(start, p, flags);
        const uint32_t len = (c == '\r' && p + 1 < end_ && s_[p + 1] == '\n') ? 2 : 1;
        push(TokenKind::kNonLogicalNewline, p, p + len);
        pos_ = p + len;
        return;
      } else {
        ++p;
      }
    }
  }

  void finish() {
    // Brackets and f/t-strings still open at the end of input.
    while (!frames_.empty()) {
      const Frame f = frames_.back();
      if (f.kind == FrameKind::kFString || f.kind == FrameKind::kField || f.kind == FrameKind::kSpec) {
        if (f.kind == FrameKind::kField)
          error(LexErrorKind::kUnclosedReplacementField, f.offset, f.offset + 1);
        abandon_fstring(end_);
        continue;
      }
      if (!options_.fragment) error(LexErrorKind::kUnclosedBracket, f.offset, f.offset + 1);
      frames_.pop_back();
    }
    if (options_.fragment) return;
    if (line_has_content_) push(TokenKind::kNewline, end_, end_);
    for (size_t i = 1; i < indents_.size(); ++i) push(TokenKind::kDedent, end_, end_);
  }

  const char* s_;
  uint32_t pos_;
  uint32_t end_;
  Options options_;
  Lexed& out_;
  std::vector<LexError>& errors_;
  Stacks& stacks_;
  std::vector<Token> tokens_;
  std::vector<Indent> indents_;
  std::vector<Frame> frames_;
  uint32_t bracket_depth_ = 0;
  uint32_t line_first_token_ = 0;
  bool at_line_start_ = true;
  bool line_has_content_ = false;
};

constexpr uint64_t kMaxText = 0xFFFFFFFFull;

Lexed lex_range(std::string_view text, uint32_t start, uint32_t end, Options options) {
  thread_local Stacks stacks;
  Lexed out;
  Lexer(text, start, end, options, out, stacks).run();
  // A pathological nesting depth leaves no large stack behind for the thread's later passes.
  if (stacks.frames.capacity() > 4096) stacks.frames = {};
  if (stacks.indents.capacity() > 4096) stacks.indents = {};
  return out;
}

Lexed too_large() {
  Lexed out;
  out.errors.push_back(LexError{LexErrorKind::kTextTooLarge, TextRange()});
  return out;
}

}  // namespace

Lexed lex_module(std::string_view text, LexMode mode) {
  if (text.size() >= kMaxText) return too_large();
  return lex_range(text, 0, static_cast<uint32_t>(text.size()), Options{.mode = mode});
}

Lexed lex_window(std::string_view text, uint32_t start, uint32_t end, LexMode mode) {
  if (text.size() >= kMaxText) return too_large();
  const auto size = static_cast<uint32_t>(text.size());
  if (end > size) end = size;
  if (start > end) start = end;
  return lex_range(text, start, end, Options{.mode = mode});
}

Lexed lex_fragment(std::string_view fragment) {
  if (fragment.size() >= kMaxText) return too_large();
  return lex_range(fragment, 0, static_cast<uint32_t>(fragment.size()), Options{.fragment = true});
}

}  // namespace velin::syntax

// String literals: implicit concatenation, escape decoding, and f-/t-string replacement fields.
#include <unicode/uchar.h>

#include <string>

#include "syntax/parser_impl.h"

namespace velin::syntax::detail {
namespace {

void append_utf8(std::string& out, uint32_t cp) {
  // Lone surrogates are kept as their three-byte form so that decoding never fails on them.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool lookup_character_name(std::string_view name, uint32_t& cp) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    UChar32 found = u_charFromName(choice, upper.c_str(), &status);
    if (U_SUCCESS(status) && found >= 0) {
      cp = static_cast<uint32_t>(found);
      return true;
    }
  }
  return false;
}

/// Prefix letters and quote length of a string token's text.
void string_shape(std::string_view text, uint16_t flags, size_t& prefix, size_t& quote) {
  prefix = 0;
  while (prefix < text.size() && text[prefix] != '\'' && text[prefix] != '"') ++prefix;
  quote = (flags & token_flags::kTripleQuoted) ? 3 : 1;
}

}  // namespace

bool Parser::decode_string_body(std::string_view body, uint32_t body_start, uint16_t flags, std::string& out) {
  const bool raw = (flags & token_flags::kRawBits) != 0;
  const bool bytes = (flags & token_flags::kBytesPrefix) != 0;
  const bool interpolated = (flags & (token_flags::kFString | token_flags::kTString)) != 0;
  size_t i = 0;
  const size_t n = body.size();
  auto error_at = [&](size_t at, size_t len, std::string_view message) {
    uint32_t start = body_start + static_cast<uint32_t>(at);
    fail(TextRange(start, start + static_cast<uint32_t>(len)), message);
    return false;
  };
  while (i < n) {
    char c = body[i];
    if (c == '\r') {  // the interpreter reads every line break as "\n"
      out += '\n';
      i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (bytes && static_cast<unsigned char>(c) >= 0x80) {
      return error_at(i, 1, "bytes can only contain ASCII literal characters");
    }
    if (interpolated && (c == '{' || c == '}') && i + 1 < n && body[i + 1] == c) {
      out += c;
      i += 2;
      continue;
    }
    if (c != '\\' || raw) {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= n) {  // a backslash before a replacement field or at the end of a middle part
      out += c;
      ++i;
      continue;
    }
    char e = body[i + 1];
    size_t escape_start = i;
    i += 2;
    switch (e) {
      case '\n': break;
      case '\r':
        if (i < n && body[i] == '\n') ++i;
        break;
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        uint32_t value = static_cast<uint32_t>(e - '0');
        for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k, ++i) {
          value = value * 8 + static_cast<uint32_t>(body[i] - '0');
        }
        if (bytes) {
          out += static_cast<char>(value & 0xFF);
        } else {
          append_utf8(out, value);
        }
        break;
      }
      case 'x': case 'u': case 'U': {
        if (bytes && e != 'x') {
          out += '\\';
          out += e;
          break;
        }
        int digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        uint32_t value = 0;
        for (int k = 0; k < digits; ++k) {
          int h = i < n ? hex_value(body[i]) : -1;
          if (h < 0) {
            return error_at(escape_start, i - escape_start,
                            bytes ? "(value error) invalid \\x escape"
                                  : e == 'x' ? "(unicode error) 'unicodeescape' codec can't decode bytes: truncated \\xXX escape"
                                  : e == 'u' ? "(unicode error) 'unicodeescape' codec can't decode bytes: truncated \\uXXXX escape"
                                             : "(unicode error) 'unicodeescape' codec can't decode bytes: truncated \\UXXXXXXXX escape");
          }
          value = value * 16 + static_cast<uint32_t>(h);
          ++i;
        }
        if (bytes) {
          out += static_cast<char>(value);
        } else if (value > 0x10FFFF) {
          return error_at(escape_start, i - escape_start,
                          "(unicode error) 'unicodeescape' codec can't decode bytes: illegal Unicode character");
        } else {
          append_utf8(out, value);
        }
        break;
      }
      case 'N': {
        if (bytes) {
          out += "\\N";
          break;
        }
        size_t close = i < n && body[i] == '{' ? body.find('}', i) : std::string_view::npos;
        uint32_t cp = 0;
        if (close == std::string_view::npos || close == i + 1 ||
            !lookup_character_name(body.substr(i + 1, close - i - 1), cp)) {
          return error_at(escape_start, (close == std::string_view::npos ? i : close + 1) - escape_start,
                          "(unicode error) 'unicodeescape' codec can't decode bytes: malformed \\N character escape");
        }
        append_utf8(out, cp);
        i = close + 1;
        break;
      }
      default:  // an unknown escape keeps its backslash
        out += '\\';
        i -= 1;
        break;
    }
  }
  return true;
}

StringPart Parser::parse_plain_string_part(const Token& tok, bool& bytes) {
  std::string_view text = tok.range.slice(text_);
  size_t prefix = 0;
  size_t quote = 1;
  string_shape(text, tok.flags, prefix, quote);
  StringPart part{};
  part.range = tok.range;
  part.flags = tok.flags;
  bytes = (tok.flags & token_flags::kBytesPrefix) != 0;
  size_t body_start = prefix + quote;
  size_t body_end = text.size() >= body_start + quote ? text.size() - quote : body_start;
  if (tok.flags & token_flags::kUnclosed) body_end = text.size();
  std::string_view body = text.substr(body_start, body_end - body_start);
  bool needs_decoding = false;
  for (char c : body) {
    if (c == '\\' || c == '\r' || (bytes && static_cast<unsigned char>(c) >= 0x80)) {
      needs_decoding = true;
      break;
    }
  }
  if (!needs_decoding) {
    part.value = arena_.copy_string(body);
    return part;
  }
  decode_buffer_.clear();
  decode_string_body(body, tok.range.start + static_cast<uint32_t>(body_start), tok.flags, decode_buffer_);
  part.value = arena_.copy_string(decode_buffer_);
  return part;
}

Expr* Parser::parse_strings() {
  uint32_t s = start();
  auto parts = builder<StringPart>();
  bool any_bytes = false;
  bool any_text = false;
  bool any_f = false;
  bool any_t = false;
  while (!failed_) {
    if (kind_ == TokenKind::kString) {
      bool bytes = false;
      parts.push(parse_plain_string_part(token(), bytes));
      (bytes ? any_bytes : any_text) = true;
      advance();
    } else if (kind_ == TokenKind::kFStringStart) {
      parts.push(parse_interpolated_part(false));
      any_f = true;
    } else if (kind_ == TokenKind::kTStringStart) {
      parts.push(parse_interpolated_part(true));
      any_t = true;
    } else {
      break;
    }
  }
  TextRange range = from(s);
  if (any_bytes && (any_text || any_f || any_t)) fail(range, "cannot mix bytes and nonbytes literals");
  if (any_t && (any_text || any_f)) fail(range, "cannot mix t-string literals with string or bytes literals");
  if (any_t) {
    auto* node = new_expr<ExprTString>(range);
    node->parts = parts.finish(arena_);
    return node;
  }
  if (any_f) {
    auto* node = new_expr<ExprFString>(range);
    node->parts = parts.finish(arena_);
    return node;
  }
  ArenaString value;
  if (parts.size() == 1) {
    value = parts[0].value;
  } else {
    decode_buffer_.clear();
    for (uint32_t i = 0; i < parts.size(); ++i) decode_buffer_ += parts[i].value.view();
    value = arena_.copy_string(decode_buffer_);
  }
  if (any_bytes) {
    auto* node = new_expr<ExprBytesLiteral>(range);
    node->parts = parts.finish(arena_);
    node->value = value;
    return node;
  }
  auto* node = new_expr<ExprStringLiteral>(range);
  node->parts = parts.finish(arena_);
  node->value = value;
  return node;
}

StringPart Parser::parse_interpolated_part(bool tstring) {
  DepthGuard guard(*this);
  StringPart part{};
  uint32_t s = start();
  part.flags = token().flags;
  part.interpolated = true;
  advance();  // start token
  auto elements = builder<InterpolatedElement>();
  parse_interpolated_elements(elements, false, part.flags);
  TokenKind end_kind = tstring ? TokenKind::kTStringEnd : TokenKind::kFStringEnd;
  if (kind_ != end_kind && !failed_) fail_here(tstring ? "t-string: expecting '}'" : "f-string: expecting '}'");
  advance();
  part.range = from(s);
  part.elements = elements.finish(arena_);
  return part;
}

void Parser::parse_interpolated_elements(ListBuilder<InterpolatedElement>& out, bool in_spec, uint16_t flags) {
  while (!failed_) {
    if (kind_ == TokenKind::kFStringMiddle || kind_ == TokenKind::kTStringMiddle) {
      const Token& tok = token();
      InterpolatedElement element{};
      element.kind = ElementKind::kLiteral;
      element.conversion = -1;
      element.range = tok.range;
      decode_buffer_.clear();
      decode_string_body(tok.range.slice(text_), tok.range.start, flags, decode_buffer_);
      element.value = arena_.copy_string(decode_buffer_);
      out.push(element);
      advance();
    } else if (kind_ == TokenKind::kLbrace) {
      out.push(parse_interpolation(flags));
    } else {
      return;
    }
  }
}

InterpolatedElement Parser::parse_interpolation(uint16_t flags) {
  DepthGuard guard(*this);
  InterpolatedElement element{};
  element.kind = ElementKind::kInterpolation;
  element.conversion = -1;
  uint32_t s = start();
  uint32_t inner_start = token().range.end;
  advance();  // {
  if (kind_ == TokenKind::kRbrace) {
    fail_here("f-string: valid expression required before '}'");
    return element;
  }
  element.expression = parse_yield_or_star_expressions();
  if (kind_ == TokenKind::kEqual) {
    advance();
    // The text of the field up to the next token, as written, without comments.
    uint32_t debug_end = start();
    decode_buffer_.clear();
    uint32_t at = inner_start;
    uint32_t first = pos_ < count_ ? pos_ : count_;
    while (first > 0 && tokens_[first - 1].range.start >= inner_start) --first;
    for (uint32_t i = first; i < count_ && tokens_[i].range.start < debug_end; ++i) {
      const Token& t = tokens_[i];
      if (t.kind != TokenKind::kComment || t.range.start < inner_start) continue;
      decode_buffer_ += text_.substr(at, t.range.start - at);
      at = t.range.end;
    }
    decode_buffer_ += text_.substr(at, debug_end - at);
    element.debug_text = arena_.copy_string(decode_buffer_);
  }
  if (kind_ == TokenKind::kExclamation) {
    uint32_t bang_end = token().range.end;
    advance();
    std::string_view name = kind_ == TokenKind::kName ? token_text() : std::string_view();
    if (kind_ != TokenKind::kName || start() != bang_end) {
      fail_here("f-string: missing conversion character");
    } else if (name != "s" && name != "r" && name != "a") {
      fail_here("f-string: invalid conversion character: expected 's', 'r', or 'a'");
    } else {
      element.conversion = name[0];
      advance();
    }
  }
  if (kind_ == TokenKind::kColon) {
    uint32_t spec_start = token().range.end;
    advance();
    auto* spec = arena_.make<FormatSpec>();
    auto elements = builder<InterpolatedElement>();
    parse_interpolated_elements(elements, true, flags);
    spec->range = TextRange(spec_start, std::max(spec_start, start()));
    spec->elements = elements.finish(arena_);
    element.format_spec = spec;
  }
  if (kind_ != TokenKind::kRbrace && !failed_) fail_here("f-string: expecting '}'");
  advance();
  element.range = from(s);
  return element;
}

}  // namespace velin::syntax::detail

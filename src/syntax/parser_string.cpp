// String literals: implicit concatenation, escape decoding, and f-/t-string replacement fields.
#include <cstring>
#include <string>

#include "syntax/literals.h"
#include "syntax/parser_impl.h"

namespace velin::syntax::detail {
namespace {

// The parser's message for a refused literal, in the compiler's words (without the codec's
// byte positions).
std::string literal_error_message(LiteralErrorKind kind) {
  constexpr std::string_view kCodec = "(unicode error) 'unicodeescape' codec can't decode bytes: ";
  switch (kind) {
    case LiteralErrorKind::kNonAsciiBytes: return std::string(literal_error_text(kind));
    case LiteralErrorKind::kInvalidByteHex: return "(value error) " + std::string(literal_error_text(kind));
    default: return std::string(kCodec) + std::string(literal_error_text(kind));
  }
}

/// Prefix letters and quote length of a string token's text.
void string_shape(std::string_view text, uint16_t flags, size_t& prefix, size_t& quote) {
  prefix = 0;
  while (prefix < text.size() && text[prefix] != '\'' && text[prefix] != '"') ++prefix;
  quote = (flags & token_flags::kTripleQuoted) ? 3 : 1;
}

/// Tokens that a string literal token may be joined with, or that come between the two.
bool continues_string(TokenKind k) {
  return k == TokenKind::kString || k == TokenKind::kFStringStart || k == TokenKind::kTStringStart ||
         is_trivia(k);
}

}  // namespace

bool Parser::decode_string_body(std::string_view body, uint32_t body_start, uint16_t flags,
                                std::string& out) {
  const LiteralShape shape{.raw = (flags & token_flags::kRawBits) != 0,
                           .bytes = (flags & token_flags::kBytesPrefix) != 0,
                           .interpolated = (flags & (token_flags::kFString | token_flags::kTString)) != 0};
  const auto error = append_literal_value(body, shape, out);
  if (!error) return true;
  fail(TextRange(body_start + error->start, body_start + error->end), literal_error_message(error->kind));
  return false;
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
  // Most bodies are taken as written; two memchr passes find out faster than a loop over the bytes.
  bool needs_decoding = std::memchr(body.data(), '\\', body.size()) != nullptr ||
                        std::memchr(body.data(), '\r', body.size()) != nullptr;
  if (bytes && !needs_decoding) {
    for (char c : body) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        needs_decoding = true;
        break;
      }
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
  if (kind_ == TokenKind::kString && at_ + 1 < end_ && !continues_string(at_[1].kind)) {
    // Most strings are one plain token: its part is the whole literal.
    bool bytes = false;
    StringPart part = parse_plain_string_part(token(), bytes);
    advance();
    if (bytes) {
      auto* node = new_expr<ExprBytesLiteral>(from(s));
      node->parts = List<StringPart>{arena_.copy_array(&part, 1), 1};
      node->value = part.value;
      return node;
    }
    auto* node = new_expr<ExprStringLiteral>(from(s));
    node->parts = List<StringPart>{arena_.copy_array(&part, 1), 1};
    node->value = part.value;
    return node;
  }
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

// A string nests an expression only within a replacement field, whose guard counts the level.
StringPart Parser::parse_interpolated_part(bool tstring) {
  StringPart part{};
  uint32_t s = start();
  part.flags = token().flags;
  part.interpolated = true;
  advance();  // start token
  auto elements = builder<InterpolatedElement>();
  parse_interpolated_elements(elements, false, part.flags);
  TokenKind end_kind = tstring ? TokenKind::kTStringEnd : TokenKind::kFStringEnd;
  if (kind_ != end_kind && !failed_)
    fail_here(tstring ? "t-string: expecting '}'" : "f-string: expecting '}'");
  advance();
  part.range = from(s);
  part.elements = elements.finish(arena_);
  return part;
}

void Parser::parse_interpolated_elements(ListBuilder<InterpolatedElement>& out, bool in_spec,
                                         uint16_t flags) {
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
    uint32_t first = pos();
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

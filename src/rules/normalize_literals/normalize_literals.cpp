#include "rules/normalize_literals/normalize_literals.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/bracket_queries.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "source/statement_queries.h"
#include "support/check.h"
#include "syntax/token.h"

namespace velin::rules::normalize_literals {
namespace {

using diagnostics::Edit;
using diagnostics::Fix;
using primitives::edit::replacement_edit;
using syntax::StringFlags;
using syntax::StringPrefixKind;
using syntax::TextRange;
using syntax::Token;
using syntax::TokenKind;

/// One bracket open inside an interpolated literal. A replacement field's own brace records
/// whether its format spec has begun and whether it carries a debug `=`.
struct OpenBracket {
  uint32_t start = 0;
  bool field = false;
  bool in_spec = false;
  bool debug = false;
};

/// An f-string or t-string whose closer has not been seen yet.
struct OpenInterpolation {
  std::vector<TextRange> runs;
  TextRange opener;
  StringFlags flags;
  std::vector<OpenBracket> brackets;
  bool spec_has_quote = false;  // a format-spec run holds a quote character
};

/// Docstring ranges, sorted and disjoint, asked about literals in source order. Found on the
/// first question: most literals are settled before it is asked, and most files ask none.
class ExemptRanges {
 public:
  explicit ExemptRanges(const syntax::Module* module) : module_(module) {}

  bool contains(TextRange r) {
    if (module_ != nullptr) {
      ranges_ = source::docstring_ranges(*module_);
      module_ = nullptr;
    }
    while (next_ < ranges_.size() && ranges_[next_].end <= r.start) ++next_;
    return next_ < ranges_.size() && ranges_[next_].start <= r.start && r.end <= ranges_[next_].end;
  }

 private:
  const syntax::Module* module_;  // until the ranges are found
  std::vector<TextRange> ranges_;
  size_t next_ = 0;
};

/// The first token from `token` that is a number or starts a literal (a string, f-string or
/// t-string), else `end`. The kinds from `kInt` to `kTStringEnd` are those and the parts of an
/// interpolated literal, which never stand outside one.
const Token* next_literal(const Token* token, const Token* end) {
  constexpr auto kFirst = static_cast<unsigned>(TokenKind::kInt);
  constexpr auto kSpan = static_cast<unsigned>(TokenKind::kTStringEnd) - kFirst;
  auto literal = [](const Token& t) { return static_cast<unsigned>(t.kind) - kFirst <= kSpan; };
  // Four tokens a step: most tokens are no literal, and this loop is the rule's cost on them.
  for (; end - token >= 4; token += 4) {
    if (literal(token[0])) return token;
    if (literal(token[1])) return token + 1;
    if (literal(token[2])) return token + 2;
    if (literal(token[3])) return token + 3;
  }
  while (token != end && !literal(*token))
    ++token;
  return token;
}

bool has_quote(std::string_view s) { return s.find_first_of("'\"") != std::string_view::npos; }

/// True when the quote choice cannot change a double-quoted literal whose parts hold no single
/// quote and no backslash: the common case, decided without building candidates. The parts are
/// asked about (`plain_parts()`) only when the flags leave it open: a docstring is not scanned.
template <class PlainParts>
bool already_settled(StringFlags flags, PlainParts plain_parts) {
  return flags.double_quotes && (flags.triple || flags.raw || plain_parts());
}

/// Two scans for one byte each, where `find_first_of` would ask of every byte whether it is either.
bool plain_part(std::string_view part) {
  return part.find('\'') == std::string_view::npos && part.find('\\') == std::string_view::npos;
}

class Rewriter {
 public:
  Rewriter(const source::SourceContext& context, const NormalizeLiteralsSettings& settings)
      : text_(context.text()),
        settings_(settings),
        exempt_(settings.unify_quotes ? &context.module() : nullptr) {}

  std::vector<Fix> run(std::span<const Token> tokens) {
    const Token* token = tokens.data();
    const Token* const end = token + tokens.size();
    while (token != end) {
      // Outside an interpolated literal only literals themselves are visited.
      if (stack_.empty() && (token = next_literal(token, end)) == end) break;
      visit(*token);
      ++token;
    }
    drop_fixes_in_debug_fields();
    return std::move(fixes_);
  }

 private:
  void visit(const Token& token) {
    switch (token.kind) {
      case TokenKind::kInt:
      case TokenKind::kFloat:
      case TokenKind::kComplex:
        if (settings_.unify_numerics) number(token);
        break;
      case TokenKind::kString: string(token); break;
      case TokenKind::kFStringStart:
      case TokenKind::kTStringStart:
        stack_.push_back(OpenInterpolation{{}, token.range, syntax::string_flags(token.flags), {}, false});
        break;
      case TokenKind::kFStringMiddle:
      case TokenKind::kTStringMiddle: {
        VELIN_CHECK(!stack_.empty(), "a literal run sits inside an open interpolated string");
        OpenInterpolation& top = stack_.back();
        top.runs.push_back(token.range);
        if (!top.brackets.empty() && has_quote(token.range.slice(text_))) top.spec_has_quote = true;
        break;
      }
      case TokenKind::kFStringEnd:
      case TokenKind::kTStringEnd: {
        VELIN_CHECK(!stack_.empty(), "an interpolated-string closer follows its opener");
        OpenInterpolation literal = std::move(stack_.back());
        stack_.pop_back();
        interpolated(literal, token.range);
        break;
      }
      case TokenKind::kLbrace:
      case TokenKind::kLpar:
      case TokenKind::kLsqb:
        if (!stack_.empty()) open_bracket(stack_.back(), token);
        break;
      case TokenKind::kRbrace:
      case TokenKind::kRpar:
      case TokenKind::kRsqb:
        if (!stack_.empty()) close_bracket(stack_.back(), token);
        break;
      case TokenKind::kColon:
        if (OpenBracket* field = open_field()) field->in_spec = true;
        break;
      case TokenKind::kEqual:
        if (OpenBracket* field = open_field()) field->debug = true;
        break;
      default: break;
    }
  }

  /// The replacement field whose expression part is directly open (no bracket of its own
  /// expression between), or null.
  OpenBracket* open_field() {
    if (stack_.empty() || stack_.back().brackets.empty()) return nullptr;
    OpenBracket& top = stack_.back().brackets.back();
    return top.field && !top.in_spec ? &top : nullptr;
  }

  /// A brace opens a replacement field at the literal's own level and inside a field's format
  /// spec; any other bracket belongs to a field's expression.
  static void open_bracket(OpenInterpolation& literal, const Token& token) {
    const bool field =
        token.kind == TokenKind::kLbrace &&
        (literal.brackets.empty() || (literal.brackets.back().field && literal.brackets.back().in_spec));
    literal.brackets.push_back(OpenBracket{token.range.start, field, false, false});
  }

  void close_bracket(OpenInterpolation& literal, const Token& token) {
    if (literal.brackets.empty()) return;
    const OpenBracket closed = literal.brackets.back();
    literal.brackets.pop_back();
    if (closed.field && closed.debug) debug_fields_.push_back(TextRange(closed.start, token.range.end));
  }

  void number(const Token& token) {
    const std::string_view old = token.range.slice(text_);
    if (!number_is_normal(old)) emit_one(token.range, normalize_number(old));
  }

  void string(const Token& token) {
    if ((token.flags & syntax::token_flags::kUnclosed) != 0) return;
    // The common literal, double quoted with no prefix, keeps its prefix; its quotes can change
    // only when it holds a backslash (with none it holds no quote of its own kind), and a
    // triple-quoted one keeps them whatever it holds.
    if ((token.flags & ~syntax::token_flags::kTripleQuoted) == syntax::token_flags::kDoubleQuotes) {
      if (!settings_.unify_quotes || !stack_.empty() ||
          (token.flags & syntax::token_flags::kTripleQuoted) != 0)
        return;
      if (TextRange(token.range.start + 1, token.range.end - 1).slice(text_).find('\\') ==
          std::string_view::npos)
        return;
    }
    const StringFlags flags = syntax::string_flags(token.flags);
    const uint32_t prefix_len = syntax::prefix_length(flags);
    const uint32_t quote_len = syntax::quote_length(flags);
    const std::string_view prefix =
        normalize_string_prefix(settings_.unify_prefixes, text_, token.range.start, flags);
    const std::string_view body = syntax::string_body_range(token).slice(text_);
    const std::string_view quote = text_.substr(token.range.start + prefix_len, quote_len);

    // Most literals are settled by a scan for quote characters and backslashes; only the rest
    // pay for rebuilding the body both ways.
    QuoteChoice choice = QuoteChoice::kStays;
    if (settings_.unify_quotes && stack_.empty()) {
      choice = quote_choice(body, flags);
      if (choice != QuoteChoice::kStays && exempt_.contains(token.range)) choice = QuoteChoice::kStays;
    }
    const bool prefix_stays = prefix == text_.substr(token.range.start, prefix_len);
    if (choice == QuoteChoice::kStays && prefix_stays) return;
    if (choice == QuoteChoice::kSwaps && prefix_stays) {
      // Single quotes become double ones around the same body: the edit narrowed from the whole
      // new spelling would run from the opening quote to the end, as this one does unnarrowed.
      const std::string_view new_quote = flags.triple ? "\"\"\"" : "\"";
      std::string requoted;
      requoted.reserve(2 * new_quote.size() + body.size());
      requoted += new_quote;
      requoted += body;
      requoted += new_quote;
      Fix fix;
      fix.edits.push_back(
          Edit::replacement(TextRange(token.range.start + prefix_len, token.range.end), std::move(requoted)));
      fixes_.push_back(std::move(fix));
      return;
    }

    std::optional<Requoted> requoted;
    if (choice == QuoteChoice::kRebuild) {
      const std::string_view parts[] = {body};
      requoted = requote_parts(parts, flags, true);
    }
    std::string_view new_quote = quote;
    if (choice == QuoteChoice::kSwaps) new_quote = flags.triple ? "\"\"\"" : "\"";
    if (requoted) new_quote = requoted->quote;
    const std::string_view new_body = requoted ? std::string_view(requoted->parts.front()) : body;

    std::string spelled;
    spelled.reserve(prefix.size() + 2 * new_quote.size() + new_body.size());
    spelled += prefix;
    spelled += new_quote;
    spelled += new_body;
    spelled += new_quote;
    emit_one(token.range, spelled);
  }

  void interpolated(const OpenInterpolation& literal, TextRange closer) {
    const StringFlags flags = literal.flags;
    const uint32_t prefix_len = syntax::prefix_length(flags);
    const std::string_view prefix =
        normalize_string_prefix(settings_.unify_prefixes, text_, literal.opener.start, flags);
    const std::string_view quote = literal.opener.slice(text_).substr(prefix_len);

    std::optional<Requoted> requoted;
    if (settings_.unify_quotes && stack_.empty() && !literal.spec_has_quote) {
      const char other = flags.double_quotes ? '\'' : '"';
      std::vector<std::string_view> parts;
      parts.reserve(literal.runs.size());
      size_t in_runs = 0;
      bool plain = true;
      for (TextRange run : literal.runs) {
        const std::string_view part = run.slice(text_);
        parts.push_back(part);
        in_runs += static_cast<size_t>(std::count(part.begin(), part.end(), other));
        plain = plain && plain_part(part);
      }
      const std::string_view interior = TextRange(literal.opener.end, closer.start).slice(text_);
      const auto in_interior = static_cast<size_t>(std::count(interior.begin(), interior.end(), other));
      if (in_runs == in_interior && !already_settled(flags, [&] { return plain; }) &&
          !exempt_.contains(literal.opener)) {
        const bool ends_at_closer = !literal.runs.empty() && literal.runs.back().end == closer.start;
        requoted = requote_parts(parts, flags, ends_at_closer);
      }
    }

    Fix fix;
    std::string opener(prefix);
    opener += requoted ? requoted->quote : quote;
    add_edit(fix, literal.opener, opener);
    if (requoted) {
      for (size_t i = 0; i < literal.runs.size(); ++i) add_edit(fix, literal.runs[i], requoted->parts[i]);
      add_edit(fix, closer, requoted->quote);
    }
    if (!fix.edits.empty()) fixes_.push_back(std::move(fix));
  }

  void add_edit(Fix& fix, TextRange range, std::string_view replacement) const {
    if (std::optional<Edit> edit = replacement_edit(text_, range.start, range.end, replacement)) {
      fix.edits.push_back(std::move(*edit));
    }
  }

  void emit_one(TextRange range, std::string_view replacement) {
    Fix fix;
    add_edit(fix, range, replacement);
    if (!fix.edits.empty()) fixes_.push_back(std::move(fix));
  }

  /// A replacement field with a debug `=` prints its own source text: no fix may start in one.
  void drop_fixes_in_debug_fields() {
    if (debug_fields_.empty()) return;
    std::erase_if(fixes_, [&](const Fix& fix) {
      const uint32_t at = fix.edits.front().range.start;
      return std::any_of(debug_fields_.begin(), debug_fields_.end(),
                         [&](TextRange field) { return field.start <= at && at < field.end; });
    });
  }

  std::string_view text_;
  const NormalizeLiteralsSettings& settings_;
  ExemptRanges exempt_;
  std::vector<OpenInterpolation> stack_;
  std::vector<TextRange> debug_fields_;
  std::vector<Fix> fixes_;
};

}  // namespace

std::string_view normalize_string_prefix(bool unify, std::string_view text, uint32_t start,
                                         StringFlags flags) {
  if (!unify) return text.substr(start, syntax::prefix_length(flags));
  switch (flags.prefix) {
    case StringPrefixKind::kFString: return flags.raw ? "rf" : "f";
    case StringPrefixKind::kTString: return flags.raw ? "rt" : "t";
    case StringPrefixKind::kBytes: return flags.raw ? "rb" : "b";
    case StringPrefixKind::kNone:
    case StringPrefixKind::kUnicode: break;
  }
  return flags.raw ? "r" : "";
}

QuoteChoice quote_choice(std::string_view body, StringFlags flags) {
  constexpr auto npos = std::string_view::npos;
  if (flags.double_quotes && (flags.triple || flags.raw)) return QuoteChoice::kStays;
  if (flags.triple) {
    const bool stuck = body.find("\"\"\"") != npos || (!body.empty() && body.back() == '"');
    return stuck ? QuoteChoice::kStays : QuoteChoice::kSwaps;
  }
  if (flags.raw) {
    // A double quote that no backslash escapes keeps the single quotes.
    for (size_t i = body.find_first_of("\\\""); i < body.size(); i = body.find_first_of("\\\"", i + 1)) {
      if (body[i] == '"') return QuoteChoice::kStays;
      ++i;
    }
    return QuoteChoice::kSwaps;
  }
  // Only quote characters change, and an escape changes only when it escapes a quote: a body
  // with neither quote, or with no backslash and only the other quote, comes back as it is.
  const bool no_double = body.find('"') == npos;
  if (flags.double_quotes) {
    if (no_double && (body.find('\'') == npos || body.find('\\') == npos)) return QuoteChoice::kStays;
    return QuoteChoice::kRebuild;
  }
  if (body.find('\'') != npos) return QuoteChoice::kRebuild;
  if (no_double) return QuoteChoice::kSwaps;
  return body.find('\\') == npos ? QuoteChoice::kStays : QuoteChoice::kRebuild;
}

std::optional<Requoted> requote_parts(std::span<const std::string_view> parts, StringFlags flags,
                                      bool ends_at_closer) {
  auto unchanged_parts = [&](std::string_view quote) {
    Requoted out{{}, quote};
    out.parts.reserve(parts.size());
    for (std::string_view part : parts) out.parts.emplace_back(part);
    return out;
  };
  if (flags.triple) {
    if (flags.double_quotes) return std::nullopt;
    for (std::string_view part : parts) {
      if (part.find("\"\"\"") != std::string_view::npos) return std::nullopt;
    }
    if (ends_at_closer && !parts.empty() && !parts.back().empty() && parts.back().back() == '"')
      return std::nullopt;
    return unchanged_parts("\"\"\"");
  }
  if (flags.raw) {
    if (flags.double_quotes) return std::nullopt;
    for (std::string_view part : parts) {
      for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '\\') {
          ++i;
        } else if (part[i] == '"') {
          return std::nullopt;
        }
      }
    }
    return unchanged_parts("\"");
  }
  const char q = flags.double_quotes ? '"' : '\'';
  const char o = flags.double_quotes ? '\'' : '"';
  size_t q_count = 0;
  size_t o_count = 0;
  std::vector<std::string> keep(parts.size());
  std::vector<std::string> change(parts.size());
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::string_view part = parts[p];
    std::string& k = keep[p];
    std::string& s = change[p];
    k.reserve(part.size() + 2);
    s.reserve(part.size() + 2);
    for (size_t i = 0; i < part.size(); ++i) {
      char c = part[i];
      const bool pair = c == '\\' && i + 1 < part.size();
      if (pair && part[i + 1] != q && part[i + 1] != o) {
        k.append(part.substr(i, 2));
        s.append(part.substr(i, 2));
        ++i;
        continue;
      }
      if (pair) c = part[++i];
      if (c == q) {
        ++q_count;
        k += '\\';
        k += q;
        s += q;
      } else if (c == o) {
        ++o_count;
        k += o;
        s += '\\';
        s += o;
      } else {
        k += c;
        s += c;
      }
    }
  }
  if (o_count < q_count) return Requoted{std::move(change), o == '"' ? "\"" : "'"};
  if (o_count == q_count && q == '\'') return Requoted{std::move(change), "\""};
  return Requoted{std::move(keep), q == '"' ? "\"" : "'"};
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

/// The character at `i` of the normalized spelling of the number `text`.
char number_char(std::string_view text, size_t i) {
  const bool base = text.size() >= 2 && text[0] == '0';
  const char letter = base ? ascii_lower(text[1]) : '\0';
  if (letter == 'b' || letter == 'o') return i == 1 ? letter : text[i];
  if (letter == 'x') return i == 1 ? 'x' : ascii_upper(text[i]);
  return ascii_lower(text[i]);
}

}  // namespace

bool number_is_normal(std::string_view text) {
  // The same test as comparing with `number_char` at every index, with the base read once.
  const char letter = text.size() >= 2 && text[0] == '0' ? ascii_lower(text[1]) : '\0';
  if (letter == 'b' || letter == 'o') return text[1] == letter;
  if (letter == 'x') {
    if (text[1] != 'x') return false;
    return std::none_of(text.begin() + 2, text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  }
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string normalize_number(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) out[i] = number_char(text, i);
  return out;
}

std::vector<diagnostics::Fix> NormalizeLiterals::rewrite(const source::SourceContext& source) const {
  const NormalizeLiteralsSettings& s = settings();
  if (!s.unify_numerics && !s.unify_prefixes && !s.unify_quotes) return {};
  return Rewriter(source, s).run(source.tokens());
}

}  // namespace velin::rules::normalize_literals

#include "source/token_summary.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "support/check.h"

namespace velin::source {

using syntax::TokenKind;

namespace {

enum class NameMark : uint8_t { kNone, kCollection, kSuper, kNamespace, kDoc, kModules };

/// The mark a plain ASCII name carries. Most names fail at their length or first letter, so the
/// tests are sorted by length first.
NameMark ascii_name_mark(std::string_view name) {
  switch (name.size()) {
    case 3:
      if (name == "set") return NameMark::kCollection;
      if (name == "dir") return NameMark::kNamespace;
      return NameMark::kNone;
    case 4:
      if (name == "dict" || name == "list") return NameMark::kCollection;
      if (name == "eval" || name == "exec" || name == "vars") return NameMark::kNamespace;
      return NameMark::kNone;
    case 5:
      if (name == "tuple") return NameMark::kCollection;
      if (name == "super") return NameMark::kSuper;
      return NameMark::kNone;
    case 6:
      if (name == "locals") return NameMark::kNamespace;
      if (name == "getdoc") return NameMark::kDoc;
      return NameMark::kNone;
    case 7:
      if (name == "globals") return NameMark::kNamespace;
      if (name == "__doc__") return NameMark::kDoc;
      if (name == "modules") return NameMark::kModules;
      return NameMark::kNone;
    default: return NameMark::kNone;
  }
}

/// The first token after `token`, a token of piece `p`, that is no comment or non-logical line
/// break, or null. The pieces read as one list, so the search goes on into the pieces after. Most
/// tokens are followed by a significant one: the search stops at the first token it reads.
const syntax::Token* significant_after(std::span<const std::span<const syntax::Token>> pieces, size_t p,
                                       const syntax::Token* token) {
  const syntax::Token* next = token + 1;
  while (true) {
    const syntax::Token* end = pieces[p].data() + pieces[p].size();
    for (; next != end; ++next) {
      if (!syntax::is_trivia(next->kind)) return next;
    }
    if (++p == pieces.size()) return nullptr;
    next = pieces[p].data();
  }
}

/// The kinds `build` acts on, the cases of its switch: a token of any other kind, most of them,
/// is passed over with one look-up.
constexpr std::array<bool, 256> kActedOn = [] {
  std::array<bool, 256> acted{};
  for (const TokenKind kind :
       {TokenKind::kLbrace,  TokenKind::kLpar,         TokenKind::kLsqb,   TokenKind::kRpar,
        TokenKind::kComment, TokenKind::kRsqb,         TokenKind::kRbrace, TokenKind::kEqual,
        TokenKind::kEqEqual, TokenKind::kNotEqual,     TokenKind::kLess,   TokenKind::kLessEqual,
        TokenKind::kGreater, TokenKind::kGreaterEqual, TokenKind::kIn,     TokenKind::kIs,
        TokenKind::kLambda,  TokenKind::kFor,          TokenKind::kRarrow, TokenKind::kName}) {
    acted[static_cast<uint8_t>(kind)] = true;
  }
  return acted;
}();

}  // namespace

TokenSummary TokenSummary::build(std::string_view text, std::span<const syntax::Token> tokens) {
  const std::span<const syntax::Token> whole[] = {tokens};
  return build(text, whole);
}

TokenSummary TokenSummary::build(std::string_view text,
                                 std::span<const std::span<const syntax::Token>> pieces) {
  return build(text, pieces, nullptr, nullptr);
}

TokenSummary TokenSummary::build(std::string_view text,
                                 std::span<const std::span<const syntax::Token>> pieces,
                                 std::vector<uint32_t>* paren_starts,
                                 std::vector<syntax::TextRange>* comments) {
  TokenSummary summary;
  auto mark = [&](TokenMark m, uint32_t start) { summary.starts_[static_cast<size_t>(m)].push_back(start); };
  uint32_t depth = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const std::span<const syntax::Token> tokens = pieces[p];
    for (const syntax::Token& token : tokens) {
      if (!kActedOn[static_cast<uint8_t>(token.kind)]) continue;
      switch (token.kind) {
        case TokenKind::kLbrace:
          mark(TokenMark::kOpenBrace, token.range.start);
          ++depth;
          break;
        case TokenKind::kLpar:
          ++depth;
          // The token after a "(" is listed where it starts, even another "(".
          if (paren_starts != nullptr) {
            if (const syntax::Token* next = significant_after(pieces, p, &token))
              paren_starts->push_back(next->range.start);
          }
          break;
        case TokenKind::kLsqb: ++depth; break;
        case TokenKind::kRpar: {
          if (depth > 0) --depth;
          // Only comments and line breaks stand between: no other mark lies before the ".".
          const syntax::Token* next = significant_after(pieces, p, &token);
          if (next != nullptr && next->kind == TokenKind::kDot) mark(TokenMark::kCallDot, next->range.start);
          break;
        }
        case TokenKind::kComment:
          if (comments != nullptr) comments->push_back(token.range);
          break;
        case TokenKind::kRsqb:
        case TokenKind::kRbrace:
          if (depth > 0) --depth;
          break;
        case TokenKind::kEqual:
          if (depth > 0) mark(TokenMark::kBracketedEqual, token.range.start);
          break;
        case TokenKind::kEqEqual:
        case TokenKind::kNotEqual:
        case TokenKind::kLess:
        case TokenKind::kLessEqual:
        case TokenKind::kGreater:
        case TokenKind::kGreaterEqual:
        case TokenKind::kIn:
        case TokenKind::kIs: mark(TokenMark::kComparison, token.range.start); break;
        case TokenKind::kLambda: mark(TokenMark::kLambda, token.range.start); break;
        case TokenKind::kFor: mark(TokenMark::kFor, token.range.start); break;
        case TokenKind::kRarrow: mark(TokenMark::kArrow, token.range.start); break;
        case TokenKind::kName: {
          // A name that is not plain ASCII may read as any of them once normalized.
          if ((token.flags & syntax::token_flags::kNonAsciiName) != 0) {
            mark(TokenMark::kCollectionName, token.range.start);
            mark(TokenMark::kSuperName, token.range.start);
            mark(TokenMark::kNamespaceName, token.range.start);
            mark(TokenMark::kModulesName, token.range.start);
            break;
          }
          // Every marked name is three to seven bytes long: most names are passed over here.
          const uint32_t length = token.range.length();
          if (length < 3 || length > 7) break;
          VELIN_DCHECK(token.range.end <= text.size(), "invariant: a token lies inside its text");
          switch (ascii_name_mark(std::string_view(text.data() + token.range.start, length))) {
            case NameMark::kNone: break;
            case NameMark::kCollection: mark(TokenMark::kCollectionName, token.range.start); break;
            case NameMark::kSuper: mark(TokenMark::kSuperName, token.range.start); break;
            case NameMark::kNamespace: mark(TokenMark::kNamespaceName, token.range.start); break;
            case NameMark::kDoc: mark(TokenMark::kDocName, token.range.start); break;
            case NameMark::kModules: mark(TokenMark::kModulesName, token.range.start); break;
          }
          break;
        }
        default: break;
      }
    }
  }
  return summary;
}

size_t TokenSummary::count(TokenMark mark, uint32_t start, uint32_t end) const {
  const std::vector<uint32_t>& starts = starts_[static_cast<size_t>(mark)];
  if (starts.empty() || start >= end) return 0;
  auto first = std::lower_bound(starts.begin(), starts.end(), start);
  // A statement holds a few marks at most: step over them before bisecting the rest.
  auto last = first;
  for (int step = 0; step < 4; ++step, ++last) {
    if (last == starts.end() || *last >= end) return static_cast<size_t>(last - first);
  }
  last = std::lower_bound(last, starts.end(), end);
  return static_cast<size_t>(last - first);
}

}  // namespace velin::source

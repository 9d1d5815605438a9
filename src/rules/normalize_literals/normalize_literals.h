// normalize-literals: every literal gets one spelling without changing its value. Strings,
// bytes, f-strings and t-strings use double quotes unless their body holds more double than
// single quote characters; a prefix is written `r` first and in lower case, and a `u` goes;
// numbers use `0x` with upper-case digits and lower-case base, exponent and imaginary letters.
// Docstrings keep their quotes (only their prefix changes); strings inside replacement fields
// keep theirs; an f-string keeps its quotes when a replacement field or a format spec holds a
// quote character. Nothing inside a replacement field with a debug `=` changes: its source text
// is part of the printed value.
//
//   u'it\'s'     ->   "it's"          0XABCdef  ->  0xABCDEF
//   F'{x}'       ->   f"{x}"          1E10J     ->  1e10j
//   Br'x'        ->   rb"x"           f'{0XF=}' ->  f"{0XF=}"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rule_base/rule.h"
#include "syntax/literals.h"

namespace velin::rules::normalize_literals {

class NormalizeLiterals final : public RuleBase<NormalizeLiterals, RuleId::kNormalizeLiterals> {
 public:
  using RuleBase::RuleBase;

  /// One fix per changed string or number token and one per changed f-string or t-string
  /// (its opener, literal runs and closer, in that order), in source order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

/// The outcome of a quote choice: the new text of each body part, in order, and the new quote.
struct Requoted {
  std::vector<std::string> parts;
  std::string_view quote;
};

/// The prefix to write for the literal at `start`: from the flags alone when `unify` (`r` first,
/// lower case, no `u`), else the literal's own prefix text.
std::string_view normalize_string_prefix(bool unify, std::string_view text, uint32_t start,
                                         syntax::StringFlags flags);

/// The quote choice for a literal whose body parts (source text, escapes as written) are
/// `parts`; `ends_at_closer` when the last part touches the closing quotes. None when the quotes
/// must stay; an outcome may equal the source.
std::optional<Requoted> requote_parts(std::span<const std::string_view> parts, syntax::StringFlags flags,
                                      bool ends_at_closer);

/// What `requote_parts` would do with the single body part of a plain string literal, where a
/// scan of the body can tell: `kStays` when it gives no outcome or one equal to the source,
/// `kSwaps` when it gives the body unchanged in double quotes, `kRebuild` when only it can say.
enum class QuoteChoice { kStays, kSwaps, kRebuild };
QuoteChoice quote_choice(std::string_view body, syntax::StringFlags flags);

/// The number literal with the letter case of its spelling normalized.
std::string normalize_number(std::string_view text);
/// True when `normalize_number` would leave `text` as it is.
bool number_is_normal(std::string_view text);

}  // namespace velin::rules::normalize_literals

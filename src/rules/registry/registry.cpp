#include "rules/registry/registry.h"

#include <cstdio>

#include "support/check.h"

namespace velin::rules {
namespace {

using R = RuleId;

struct Lists {
  std::initializer_list<RuleId> after;
  std::initializer_list<RuleId> batch_peers;
};

// Run-after and batch-peer lists, one row per rule in pipeline order. Every entry names an
// earlier rule; batch-peer lists are in pipeline order (checked by the tests).
const Lists kLists[kRuleCount] = {
    {{}, {}},  // shed-backslash-continuations
    {{}, {R::kShedBackslashContinuations}},  // normalize-literals
    {{R::kShedBackslashContinuations, R::kNormalizeLiterals}, {}},  // prune-inert-imports
    {{}, {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports}},  // strip-none-return
    {{}, {}},  // modernize-annotations
    {{}, {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn}},  // strip-trailing-commas
    {{}, {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn, R::kStripTrailingCommas}},  // normalize-comparisons
    {{R::kShedBackslashContinuations, R::kNormalizeComparisons}, {R::kPruneInertImports}},  // reflow-parentheses
    {{}, {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn, R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses}},  // shed-redundant-base
    {{R::kReflowParentheses}, {R::kStripNoneReturn, R::kShedRedundantBase}},  // simplify-comprehensions
    {{}, {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn, R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses, R::kShedRedundantBase, R::kSimplifyComprehensions}},  // frame-docstrings
    {{R::kFrameDocstrings}, {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn, R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses, R::kShedRedundantBase, R::kSimplifyComprehensions}},  // expand-docstrings
    {{}, {R::kNormalizeLiterals, R::kStripNoneReturn, R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses, R::kShedRedundantBase, R::kSimplifyComprehensions, R::kFrameDocstrings, R::kExpandDocstrings}},  // group-imports
    {{}, {R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},  // shed-super-args
    {{R::kReflowParentheses}, {R::kPruneInertImports, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},  // stack-method-chains
    {{R::kShedBackslashContinuations, R::kModernizeAnnotations, R::kReflowParentheses, R::kSimplifyComprehensions, R::kShedSuperArgs, R::kStackMethodChains}, {R::kPruneInertImports, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},  // reflow-calls
    {{R::kStripNoneReturn, R::kModernizeAnnotations, R::kReflowParentheses}, {R::kPruneInertImports, R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},  // reflow-signatures
    {{R::kModernizeAnnotations, R::kSimplifyComprehensions, R::kStackMethodChains, R::kReflowCalls, R::kReflowSignatures}, {R::kPruneInertImports, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},  // reflow-collections
    {{R::kNormalizeLiterals, R::kReflowCollections}, {}},  // prefer-fstring
    {{R::kStackMethodChains, R::kReflowCollections, R::kReflowCalls, R::kReflowSignatures}, {R::kFrameDocstrings, R::kExpandDocstrings}},  // stack-adjacent-strings
    {{R::kStripTrailingCommas, R::kReflowParentheses}, {R::kStripNoneReturn, R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports, R::kReflowSignatures}},  // align-match-case
    {{R::kShedBackslashContinuations, R::kPruneInertImports, R::kModernizeAnnotations, R::kGroupImports}, {R::kStripNoneReturn, R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses, R::kShedRedundantBase, R::kSimplifyComprehensions, R::kFrameDocstrings, R::kExpandDocstrings, R::kShedSuperArgs, R::kStackMethodChains, R::kReflowCalls, R::kReflowSignatures, R::kReflowCollections}},  // reflow-imports
    {{R::kSimplifyComprehensions, R::kPreferFstring, R::kReflowImports}, {R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings}},  // band-constants
    {{R::kNormalizeLiterals, R::kStripTrailingCommas, R::kReflowParentheses, R::kFrameDocstrings, R::kExpandDocstrings, R::kStackMethodChains, R::kReflowCollections, R::kReflowCalls, R::kReflowSignatures, R::kReflowImports, R::kBandConstants}, {R::kShedRedundantBase}},  // alphabetize-siblings
    {{R::kPruneInertImports, R::kModernizeAnnotations, R::kGroupImports, R::kAlphabetizeSiblings, R::kBandConstants}, {R::kShedRedundantBase, R::kStackAdjacentStrings, R::kAlignMatchCase}},  // space-statements
    {{R::kModernizeAnnotations, R::kReflowImports, R::kAlphabetizeSiblings, R::kBandConstants, R::kSpaceStatements}, {R::kShedRedundantBase, R::kStackAdjacentStrings, R::kAlignMatchCase}},  // align-imports
    {{R::kModernizeAnnotations, R::kStripTrailingCommas, R::kReflowParentheses, R::kReflowCollections, R::kReflowSignatures, R::kStackAdjacentStrings, R::kAlphabetizeSiblings, R::kBandConstants}, {R::kShedRedundantBase, R::kSpaceStatements, R::kAlignImports}},  // align-colons
    {{R::kFrameDocstrings, R::kExpandDocstrings, R::kAlignColons}, {R::kShedRedundantBase, R::kAlignMatchCase, R::kSpaceStatements, R::kAlignImports}},  // wrap-docstrings
    {{R::kModernizeAnnotations, R::kStripTrailingCommas, R::kReflowParentheses, R::kReflowCollections, R::kPreferFstring, R::kAlphabetizeSiblings, R::kBandConstants, R::kAlignColons}, {R::kShedRedundantBase, R::kSpaceStatements, R::kAlignImports, R::kWrapDocstrings}},  // align-equals
    {{R::kReflowParentheses, R::kNormalizeComparisons, R::kReflowCalls, R::kReflowCollections}, {R::kPruneInertImports, R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports, R::kReflowImports, R::kBandConstants, R::kAlphabetizeSiblings, R::kSpaceStatements, R::kAlignImports, R::kWrapDocstrings}},  // align-comparisons
    {{R::kReflowParentheses, R::kAlignMatchCase, R::kAlignImports, R::kAlignColons, R::kAlignEquals, R::kAlignComparisons}, {R::kShedRedundantBase, R::kWrapDocstrings}},  // strip-stranded-padding
    {{}, {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn, R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses, R::kShedRedundantBase, R::kSimplifyComprehensions, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports, R::kShedSuperArgs, R::kStackMethodChains, R::kReflowCalls, R::kReflowSignatures, R::kReflowCollections, R::kAlignMatchCase, R::kReflowImports, R::kBandConstants, R::kAlphabetizeSiblings, R::kSpaceStatements, R::kAlignImports, R::kAlignColons, R::kWrapDocstrings, R::kAlignEquals, R::kAlignComparisons, R::kStripStrandedPadding}},  // normalize-comment-spacing
    {{R::kStripTrailingCommas, R::kStripStrandedPadding, R::kNormalizeCommentSpacing}, {}},  // align-comments
    {{}, {}},  // bare-imports
    {{}, {}},  // miscased-constants
    {{}, {}},  // reassigned-constants
    {{}, {}},  // step-narration
    {{}, {}},  // inlinable-bindings
    {{}, {}},  // unsorted-positionals
    {{}, {}},  // signature-annotations
    {{R::kFrameDocstrings, R::kExpandDocstrings, R::kWrapDocstrings}, {}},  // restated-types
    {{R::kStripStrandedPadding, R::kNormalizeCommentSpacing, R::kAlignComments}, {}},  // line-overflow
};

struct Table {
  std::array<RuleRow, kRuleCount> rows;
  std::array<RuleId, kRuleCount> ids;
};

const Table& table() {
  static const Table t = [] {
    Table t{};
    size_t i = 0;
#define VELIN_RULE(cls, id_text, desc, keeps, preserves)                                \
  t.rows[i] = RuleRow{.id = id_text,                                                     \
                      .description = desc,                                               \
                      .keeps_bindings = keeps,                                           \
                      .preserves_tree = preserves,                                       \
                      .after = std::span<const RuleId>(kLists[i].after.begin(),          \
                                                       kLists[i].after.size()),          \
                      .batch_peers = std::span<const RuleId>(kLists[i].batch_peers.begin(), \
                                                             kLists[i].batch_peers.size())}; \
  t.ids[i] = RuleId::k##cls;                                                             \
  ++i;
#include "rules/registry/rules.def"
    return t;
  }();
  return t;
}

}  // namespace

const RuleRow& rule_row(size_t position) {
  if (position >= kRuleCount) VELIN_UNREACHABLE("rule id must be registered");
  return table().rows[position];
}

RuleId rule_at(size_t position) {
  if (position >= kRuleCount) VELIN_UNREACHABLE("rule id must be registered");
  return static_cast<RuleId>(position);
}

std::string_view rule_id_text(RuleId id) { return rule_row(id).id; }

std::span<const RuleId> all_rule_ids() { return table().ids; }

std::optional<RuleId> find_rule_id(std::string_view text) {
  const auto& rows = table().rows;
  for (size_t i = 0; i < kRuleCount; ++i) {
    if (rows[i].id.size() == text.size() && rows[i].id == text) return static_cast<RuleId>(i);
  }
  return std::nullopt;
}

std::string ParseRuleIdError::display() const { return "unknown rule id `" + text_ + "`"; }

std::string ParseRuleIdError::debug() const { return "ParseRuleIdError(" + debug_quote(text_) + ")"; }

Expected<RuleId, ParseRuleIdError> parse_rule_id(std::string_view text) {
  if (auto id = find_rule_id(text)) return *id;
  return Unexpected{ParseRuleIdError(std::string(text))};
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace velin::rules

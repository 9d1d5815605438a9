/*
 * Holds the table of rules and answers lookups by position, by id and by id text. Names,
 * descriptions and flags come from `rules.def`, ordering lists from `kLists`, and the first call
 * that needs a row joins the two into one static table. This works because the enum, the row count
 * and the table are all expanded from the same `.def` file, so a rule's enum value is also its
 * index everywhere. Parsing an id text goes through the same table, and its error type uses
 * `debug_quote` to show rejected text.
 */
#include "rule_registry/registry.h"

#include <cstdio>

#include "support/check.h"

namespace velin::rules {
namespace {

using R = RuleId;

using Lists = detail::RuleLists;

// Run-after and batch-peer lists, one row per rule keyed by its id, in pipeline order. Every
// entry names an earlier rule; batch-peer lists are in pipeline order (checked below at compile
// time).
constexpr Lists kLists[] = {
    {R::kShedBackslashContinuations, {}, {}},
    {R::kNormalizeLiterals, {}, {R::kShedBackslashContinuations}},
    {R::kPruneInertImports, {R::kShedBackslashContinuations, R::kNormalizeLiterals}, {}},
    {R::kStripNoneReturn, {}, {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports}},
    {R::kModernizeAnnotations, {}, {}},
    {R::kStripTrailingCommas,
     {},
     {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn}},
    {R::kNormalizeComparisons,
     {},
     {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn,
      R::kStripTrailingCommas}},
    {R::kReflowParentheses,
     {R::kShedBackslashContinuations, R::kNormalizeComparisons},
     {R::kPruneInertImports}},
    {R::kShedRedundantBase,
     {},
     {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn,
      R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses}},
    {R::kSimplifyComprehensions, {R::kReflowParentheses}, {R::kStripNoneReturn, R::kShedRedundantBase}},
    {R::kFrameDocstrings,
     {},
     {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn,
      R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses, R::kShedRedundantBase,
      R::kSimplifyComprehensions}},
    {R::kExpandDocstrings,
     {R::kFrameDocstrings},
     {R::kShedBackslashContinuations, R::kNormalizeLiterals, R::kPruneInertImports, R::kStripNoneReturn,
      R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses, R::kShedRedundantBase,
      R::kSimplifyComprehensions}},
    {R::kGroupImports,
     {},
     {R::kNormalizeLiterals, R::kStripNoneReturn, R::kStripTrailingCommas, R::kNormalizeComparisons,
      R::kReflowParentheses, R::kShedRedundantBase, R::kSimplifyComprehensions, R::kFrameDocstrings,
      R::kExpandDocstrings}},
    {R::kShedSuperArgs,
     {},
     {R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},
    {R::kStackMethodChains,
     {R::kReflowParentheses},
     {R::kPruneInertImports, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},
    {R::kReflowCalls,
     {R::kShedBackslashContinuations, R::kModernizeAnnotations, R::kReflowParentheses,
      R::kSimplifyComprehensions, R::kShedSuperArgs, R::kStackMethodChains},
     {R::kPruneInertImports, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},
    {R::kReflowSignatures,
     {R::kStripNoneReturn, R::kModernizeAnnotations, R::kReflowParentheses},
     {R::kPruneInertImports, R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings,
      R::kGroupImports}},
    {R::kReflowCollections,
     {R::kModernizeAnnotations, R::kSimplifyComprehensions, R::kStackMethodChains, R::kReflowCalls,
      R::kReflowSignatures},
     {R::kPruneInertImports, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports}},
    {R::kPreferFstring, {R::kNormalizeLiterals, R::kReflowCollections}, {}},
    {R::kStackAdjacentStrings,
     {R::kStackMethodChains, R::kReflowCollections, R::kReflowCalls, R::kReflowSignatures},
     {R::kFrameDocstrings, R::kExpandDocstrings}},
    {R::kAlignMatchCase,
     {R::kStripTrailingCommas, R::kReflowParentheses},
     {R::kStripNoneReturn, R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings, R::kGroupImports,
      R::kReflowSignatures}},
    {R::kReflowImports,
     {R::kShedBackslashContinuations, R::kPruneInertImports, R::kModernizeAnnotations, R::kGroupImports},
     {R::kStripNoneReturn, R::kStripTrailingCommas, R::kNormalizeComparisons, R::kReflowParentheses,
      R::kShedRedundantBase, R::kSimplifyComprehensions, R::kFrameDocstrings, R::kExpandDocstrings,
      R::kShedSuperArgs, R::kStackMethodChains, R::kReflowCalls, R::kReflowSignatures,
      R::kReflowCollections}},
    {R::kBandConstants,
     {R::kSimplifyComprehensions, R::kPreferFstring, R::kReflowImports},
     {R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings}},
    {R::kAlphabetizeSiblings,
     {R::kNormalizeLiterals, R::kStripTrailingCommas, R::kReflowParentheses, R::kFrameDocstrings,
      R::kExpandDocstrings, R::kStackMethodChains, R::kReflowCollections, R::kReflowCalls,
      R::kReflowSignatures, R::kReflowImports, R::kBandConstants},
     {R::kShedRedundantBase}},
    {R::kSpaceStatements,
     {R::kPruneInertImports, R::kModernizeAnnotations, R::kGroupImports, R::kAlphabetizeSiblings,
      R::kBandConstants},
     {R::kShedRedundantBase, R::kStackAdjacentStrings, R::kAlignMatchCase}},
    {R::kAlignImports,
     {R::kModernizeAnnotations, R::kReflowImports, R::kAlphabetizeSiblings, R::kBandConstants,
      R::kSpaceStatements},
     {R::kShedRedundantBase, R::kStackAdjacentStrings, R::kAlignMatchCase}},
    {R::kAlignColons,
     {R::kModernizeAnnotations, R::kStripTrailingCommas, R::kReflowParentheses, R::kReflowCollections,
      R::kReflowSignatures, R::kStackAdjacentStrings, R::kAlphabetizeSiblings, R::kBandConstants},
     {R::kShedRedundantBase, R::kSpaceStatements, R::kAlignImports}},
    {R::kWrapDocstrings,
     {R::kFrameDocstrings, R::kExpandDocstrings, R::kAlignColons},
     {R::kShedRedundantBase, R::kAlignMatchCase, R::kSpaceStatements, R::kAlignImports}},
    {R::kAlignEquals,
     {R::kModernizeAnnotations, R::kStripTrailingCommas, R::kReflowParentheses, R::kReflowCollections,
      R::kPreferFstring, R::kAlphabetizeSiblings, R::kBandConstants, R::kAlignColons},
     {R::kShedRedundantBase, R::kSpaceStatements, R::kAlignImports, R::kWrapDocstrings}},
    {R::kAlignComparisons,
     {R::kReflowParentheses, R::kNormalizeComparisons, R::kReflowCalls, R::kReflowCollections},
     {R::kPruneInertImports, R::kShedRedundantBase, R::kFrameDocstrings, R::kExpandDocstrings,
      R::kGroupImports, R::kReflowImports, R::kBandConstants, R::kAlphabetizeSiblings, R::kSpaceStatements,
      R::kAlignImports, R::kWrapDocstrings}},
    {R::kStripStrandedPadding,
     {R::kReflowParentheses, R::kAlignMatchCase, R::kAlignImports, R::kAlignColons, R::kAlignEquals,
      R::kAlignComparisons},
     {R::kShedRedundantBase, R::kWrapDocstrings}},
    {R::kNormalizeCommentSpacing,
     {},
     {R::kShedBackslashContinuations,
      R::kNormalizeLiterals,
      R::kPruneInertImports,
      R::kStripNoneReturn,
      R::kStripTrailingCommas,
      R::kNormalizeComparisons,
      R::kReflowParentheses,
      R::kShedRedundantBase,
      R::kSimplifyComprehensions,
      R::kFrameDocstrings,
      R::kExpandDocstrings,
      R::kGroupImports,
      R::kShedSuperArgs,
      R::kStackMethodChains,
      R::kReflowCalls,
      R::kReflowSignatures,
      R::kReflowCollections,
      R::kAlignMatchCase,
      R::kReflowImports,
      R::kBandConstants,
      R::kAlphabetizeSiblings,
      R::kSpaceStatements,
      R::kAlignImports,
      R::kAlignColons,
      R::kWrapDocstrings,
      R::kAlignEquals,
      R::kAlignComparisons,
      R::kStripStrandedPadding}},
    {R::kAlignComments, {R::kStripTrailingCommas, R::kStripStrandedPadding, R::kNormalizeCommentSpacing}, {}},
    {R::kBareImports, {}, {}},
    {R::kMiscasedConstants, {}, {}},
    {R::kReassignedConstants, {}, {}},
    {R::kStepNarration, {}, {}},
    {R::kInlinableBindings, {}, {}},
    {R::kUnsortedPositionals, {}, {}},
    {R::kSignatureAnnotations, {}, {}},
    {R::kRestatedTypes, {R::kFrameDocstrings, R::kExpandDocstrings, R::kWrapDocstrings}, {}},
    {R::kLineOverflow, {R::kStripStrandedPadding, R::kNormalizeCommentSpacing, R::kAlignComments}, {}},
};

// Adding, removing or moving a rule in `rules.def` without doing the same in `kLists` stops the
// build here. The check demands ascending order only of the batch-peer lists. A run-after list may
// name its rules in any order as long as each comes earlier: the one of `kStackAdjacentStrings`
// has `kReflowCollections` (position 17) before `kReflowCalls` (position 15).
static_assert(detail::lists_follow_the_registry(kLists),
              "run-after and batch-peer rows follow the registry order and name only earlier rules");

// Two parallel arrays, both indexed by pipeline position.
struct Table {
  std::array<RuleRow, kRuleCount> rows;
  // Repeats what the index already says, so that `all_rule_ids` can return a span over real
  // storage.
  std::array<RuleId, kRuleCount> ids;
};

// Access to the one shared table. Nothing changes it after it is built, so callers may keep
// references, spans and views into it.
const Table& table() {
  // A function-local static is built on first use, and the language guarantees that this happens
  // once even when several threads arrive together. It also lets code that runs during static
  // initialization elsewhere call in without depending on the order of source files.
  static const Table t = [] {
    Table t{};
    // Counts along with the entries of `rules.def`, one step per expanded `VELIN_RULE`. The n-th
    // entry takes its lists from `kLists[n]`, a pairing the assertion above has already checked.
    // It cannot run past the arrays, since `kRuleCount` is counted from the same entries. The
    // spans stored in a row point at the lists' static storage and copy nothing.
    size_t i = 0;
// clang-format off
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
#include "rule_registry/rules.def"
    // clang-format on
    return t;
  }();
  // Returned by reference, so the spans and references handed out by the functions below point
  // into the static object and not into a copy.
  return t;
}

}  // namespace

// The overload taking a `RuleId` forwards here, so an enum value cast from a bad number is caught
// as well.
const RuleRow& rule_row(size_t position) {
  // Positions run from 0 to 41, so 42 is the first to be refused. Indexing the array with it would
  // be undefined behaviour, hence a fatal stop instead of a fallback row.
  if (position >= kRuleCount) VELIN_UNREACHABLE("rule id must be registered");
  return table().rows[position];
}

// Needs no table lookup, because the enumerators are numbered in pipeline order from 0.
RuleId rule_at(size_t position) {
  // Has to come before the cast: `RuleId` is stored in eight bits, so position 256 would otherwise
  // turn into 0 and pass for the first rule.
  if (position >= kRuleCount) VELIN_UNREACHABLE("rule id must be registered");
  return static_cast<RuleId>(position);
}

// Goes through `rule_row`, so an id outside the registry is fatal and does not yield an empty
// text.
std::string_view rule_id_text(RuleId id) {
  return rule_row(id).id;
}

// The span covers the static table, so it stays valid and costs no copy.
std::span<const RuleId> all_rule_ids() {
  return table().ids;
}

// A linear scan over 42 short texts. The index of the matching row is itself the id, so no
// separate map from text to id has to be kept in step.
std::optional<RuleId> find_rule_id(std::string_view text) {
  const auto& rows = table().rows;
  for (size_t i = 0; i < kRuleCount; ++i) {
    // The lengths have to agree before the bytes are compared, so `reflow` does not match
    // `reflow-calls`, nor does a text with a trailing space.
    if (rows[i].id.size() == text.size() && rows[i].id == text) return static_cast<RuleId>(i);
  }
  // No match is an ordinary outcome here; `parse_rule_id` is what turns it into an error.
  return std::nullopt;
}

// Puts the text between the backticks unescaped, so a line break in it ends up in the message.
// `debug` is the form that escapes.
std::string ParseRuleIdError::display() const {
  return "unknown rule id `" + text_ + "`";
}

std::string ParseRuleIdError::debug() const {
  return "ParseRuleIdError(" + debug_quote(text_) + ")";
}

// Copies the text only on failure, because the error owns its string and may outlive the buffer
// behind the view.
Expected<RuleId, ParseRuleIdError> parse_rule_id(std::string_view text) {
  if (auto id = find_rule_id(text)) return *id;
  return Unexpected{ParseRuleIdError(std::string(text))};
}

// Works byte by byte and adds the surrounding quotes itself, so an empty text yields just the two
// quotes.
std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  // The bytes must be read as unsigned. Where plain `char` is signed, the bytes of a multi-byte
  // UTF-8 character would be negative, pass the test for less than 0x20 below and be escaped one
  // by one.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // What remains of the ASCII control characters, with DEL (0x7f) tested separately because
        // it sits above the printable range.
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          // Everything else is copied unchanged, including bytes from 0x80 up, so UTF-8 text stays
          // readable.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace velin::rules

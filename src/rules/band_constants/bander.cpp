/*
 * Turns a finished band plan into fixes by choosing what stands between neighbours in the new
 * order. Assembly takes the plan's block texts and asks for a separator slot by slot; each request
 * goes through the blank line decision, which weighs the two statements' kinds, tiers and import
 * groups, and comes back as line endings or as none. The plan is only read here, so the count can
 * also be asked for without building any text.
 */
#include "rules/band_constants/bander.h"

#include <algorithm>

#include "primitives/blanks/separation.h"
#include "primitives/imports/grouping.h"
#include "primitives/orderer/assemble.h"
#include "source/context_queries.h"
#include "source/line_ending.h"
#include "support/check.h"

namespace velin::rules::band_constants {
namespace {

constexpr uint8_t kImportKind = static_cast<uint8_t>(BandKind::kImport);
constexpr uint8_t kBeforeKind = static_cast<uint8_t>(BandKind::kBeforeDefinitions);
constexpr uint8_t kAfterKind = static_cast<uint8_t>(BandKind::kAfterDefinitions);
constexpr size_t kMostBlankLines = 2;

uint8_t own_kind(const BandAnalysis& analysis, size_t x) {
  return analysis.kinds[x] ? static_cast<uint8_t>(*analysis.kinds[x]) : kNoBandKind;
}

// A statement without a capped tier counts as tier 0, the tier that never calls for separation.
uint64_t capped_tier_or_zero(const BandPlan& plan, size_t i) {
  return i < plan.capped_tiers.size() && plan.capped_tiers[i] ? *plan.capped_tiers[i] : 0;
}

// The sections are in source order.
bool starts_section(const BandPlan& plan, size_t position) {
  // Finds the first section that starts at or after `position`. With starts 0, 4 and 9, position 5
  // lands on 9 and the answer is false.
  const auto at = std::lower_bound(plan.sections.begin(), plan.sections.end(), position,
                                   [](const Section& s, size_t p) { return s.first < p; });
  return at != plan.sections.end() && at->first == position;
}

}  // namespace

uint8_t band_kind_of(const BandAnalysis& analysis, size_t x, size_t y) {
  const uint8_t own = own_kind(analysis, x);
  if (own != kNoBandKind) return own;
  if (!analysis.spacing_members[x]) return kNoBandKind;
  // The neighbour's own kind is read, not its spaced kind, so two pinned values side by side both
  // count as before-definitions.
  return own_kind(analysis, y) == kAfterKind ? kAfterKind : kBeforeKind;
}

std::optional<size_t> band_plan_blank_lines(const BandConstantsSettings& settings, const BandPlan& plan,
                                            source::Statements statements, size_t k) {
  VELIN_CHECK(k + 1 < plan.order.size(), "invariant: a separator lies between two positions");
  // The member sort never moves a statement across a section start, so a section begins at the
  // same position in the new order as in the source.
  if (starts_section(plan, k + 1)) return std::nullopt;
  if (!plan.analysis) return std::nullopt;
  const BandAnalysis& analysis = *plan.analysis;
  const size_t e = plan.order[k];
  const size_t f = plan.order[k + 1];
  // The kind depends on the neighbour, so it is asked once from each side.
  const uint8_t g = band_kind_of(analysis, e, f);
  const uint8_t h = band_kind_of(analysis, f, e);
  if (g == kNoBandKind || h == kNoBandKind) return std::nullopt;
  size_t blanks = 0;
  if (g == kImportKind && h == kImportKind) {
    if (settings.group_imports) {
      const auto ge = primitives::imports::import_group(*statements[e], settings.first_party);
      const auto gf = primitives::imports::import_group(*statements[f], settings.first_party);
      // An import whose group is unknown is set apart from its neighbour, even from another
      // unknown one.
      blanks = !ge || !gf || *ge != *gf ? 1 : 0;
    }
  } else if ((g == kBeforeKind && h == kBeforeKind) || (g == kAfterKind && h == kAfterKind)) {
    // Only the later statement's flag is read: it forces a blank line above that statement
    // whatever the tiers are.
    if (analysis.separated_members[f]) {
      blanks = 1;
    } else {
      const uint64_t te = capped_tier_or_zero(plan, e);
      const uint64_t tf = capped_tier_or_zero(plan, f);
      // The deeper of the two tiers decides. Between tiers 0 and 1 a blank line appears if at
      // least two values of that kind have tier 1; a lone one stays packed.
      if (te != tf) blanks = tier_needs_separation(plan, te < tf ? f : e) ? 1 : 0;
    }
  } else {
    // Two neighbouring definitions land here too, as do pairs of different kinds.
    const primitives::blanks::Separation separation = primitives::blanks::statement_separation(
        *statements[e], *statements[f], settings.first_party, settings.group_imports);
    blanks = separation.exact ? separation.blank_lines : 1;
  }
  VELIN_CHECK(
      blanks <= kMostBlankLines,
      "internal error: entered unreachable code: invariant: module blank policy returns at most 2 blanks");
  return blanks;
}

std::optional<std::string> assemble_band_plan_edits(const BandConstantsSettings& settings,
                                                    const source::SourceContext& source, const BandPlan& plan,
                                                    source::Statements statements, size_t k) {
  const std::optional<size_t> blanks = band_plan_blank_lines(settings, plan, statements, k);
  if (!blanks) return std::nullopt;
  const std::string_view line_break = source::line_break_text(source.line_ending());
  std::string separator;
  separator.reserve(line_break.size() * (*blanks + 1));
  // The bound is inclusive because the first line ending only closes the statement's line: 0
  // blanks give one ending, 2 give three.
  for (size_t b = 0; b <= *blanks; ++b) separator.append(line_break);
  return separator;
}

// `plan.context` must be set, and a plan kept by the "columns" side has it cleared.
std::vector<diagnostics::Fix> assemble_band_plan(const BandPlan& plan) {
  const source::SourceContext& source = plan.context->source;
  std::vector<primitives::edit::SpanText> texts;
  texts.reserve(plan.blocks.size());
  // Texts are indexed by source statement, not by new position. They are views into the plan's
  // renderings or the source, so both must outlive the assembly.
  for (size_t i = 0; i < plan.blocks.size(); ++i)
    texts.push_back(primitives::edit::SpanText::view(plan.text_of(i)));
  const primitives::orderer::AssemblyPlan assembly{plan.blocks, plan.order, texts};
  const primitives::orderer::GapPolicy separator = [&](size_t slot) {
    return assemble_band_plan_edits(plan.context->settings, source, plan, plan.statements, slot);
  };
  std::vector<diagnostics::Fix> fixes;
  primitives::orderer::AssemblyCursor cursor;
  const source::SourceView view = source::view_of(source);
  // The cursor carries the progress from one call to the next, until a call gives no edits.
  while (std::optional<std::vector<primitives::edit::Edit>> edits =
             primitives::orderer::assemble_band_edits(cursor, view, assembly, separator)) {
    fixes.push_back(diagnostics::Fix{std::move(*edits)});
  }
  return fixes;
}

}  // namespace velin::rules::band_constants

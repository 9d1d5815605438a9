// The band plan: everything band-constants decides about one statement sequence before any text
// is written. The member sort turns the analysis into a new order (a band is a maximal stretch of
// members inside one section: imports, then values that may stand before the definitions, then
// the definitions in source order, then the values that need them); the plan adds the capped
// evaluation tiers that get blank lines, the renderings of statements whose own text changes
// (nested suites reordered, comments moved) and the lighter forecast other rules read.
//
//   import sys           import os
//   A = 1          ->    import sys
//   import os
//                        A = 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "primitives/orderer/blocks.h"
#include "primitives/orderer/permute.h"
#include "primitives/sections/sections.h"
#include "rule_base/settings.h"
#include "rule_primitives/reserve/moves.h"
#include "rules/band_constants/analysis.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "source/statement_queries.h"

namespace velin::rules::band_constants {

using primitives::orderer::BlockOrder;
using primitives::sections::Section;

/// What the swap guard of the member sort knows of one statement.
struct KeptFootprint;
/// The swap guard's verdict on one run: whether its sorted order swaps two members whose bindings
/// meet, with the footprints and new positions it was found for.
struct SwapVerdict;

/// Footprints kept between two models of one file, by a key of (text, column): a statement's
/// footprint is a function of its own text and the column it starts at, whatever surrounds it.
/// Each entry places its statement's text in the text of the memo's model, which the memo does
/// not hold: the next model's planning reads it through `FootprintMemos::previous_holds`.
struct FootprintMemo {
  struct Entry {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t column = 0;
    bool body_reads = true;  // the footprint holds a definition's body reads
    std::shared_ptr<const KeptFootprint> footprint;
  };
  std::unordered_map<uint64_t, Entry> entries;
  /// The swap guard's verdicts on whole runs, by a key of the run's footprints and new positions.
  std::unordered_map<uint64_t, std::shared_ptr<const SwapVerdict>> verdicts;
};

/// Where [start, end) of the current text stands in the text of the last model, the same bytes
/// there, when the caller knows; none otherwise.
using PreviousStart = std::function<std::optional<uint32_t>(uint32_t start, uint32_t end)>;

/// True when the text of the last model holds `bytes` at `start`.
using PreviousHolds = std::function<bool(uint32_t start, std::string_view bytes)>;

/// The footprints a planning reads (`previous`, the last model's; may be null) and keeps for the
/// next model (`next`: every footprint it took; may be null), for statements of `text`.
/// `previous_start`, when set, spares comparing the texts of statements that lie where the two
/// texts agree; `previous_holds` compares them (unset: no kept footprint is taken elsewhere).
struct FootprintMemos {
  const FootprintMemo* previous = nullptr;
  FootprintMemo* next = nullptr;
  std::string_view text;
  PreviousStart previous_start{};
  PreviousHolds previous_holds{};
};

/// What the plan reads of one top-level statement's surroundings: its range, its block, its
/// comments and whether it starts on the line after the statement before ends. When no two
/// top-level statements share a line, all of it is read from the text between the start of the
/// line of the statement before and the start of the statement after (the text's end for the
/// last), the suppressions aside.
struct StatementLayout {
  TextRange range;
  uint32_t line = 0;  // the start of the line the statement starts on
  Block block;
  StatementComments comments;
  bool follows = false;
  bool operator==(const StatementLayout&) const = default;
};

/// What every planning entry point reads: the settings, the file, whether the module defers its
/// annotations (`from __future__ import annotations`), the footprints kept across models and,
/// when the caller has them, the layouts of the module's top-level statements (index-aligned
/// with `source::top_level_statements`; empty when it has none). `runs_only`: the caller reads
/// the planned order of a sequence only when two of its statements may join a run
/// (`reserve::may_join_a_run`); `planned_band_ranges` then plans no other.
struct BandContext {
  const BandConstantsSettings& settings;
  const source::SourceContext& source;
  bool future_annotations = false;
  FootprintMemos footprints{};
  std::span<const StatementLayout> top_level{};
  bool runs_only = false;
  /// Where `planned_band_ranges` leaves its plan of the module's top-level sequence (a
  /// `TopLevelPlan`) when it makes one; null: it leaves none.
  std::shared_ptr<const primitives::columns::PlannerMemo>* top_level_plan = nullptr;
};

/// The top-level layouts the last model of a file kept (of its text, `length` bytes), and where
/// that text agrees with the current one: in their first `prefix` bytes, and wherever
/// `previous_start` places a range of the current text (the same bytes there).
struct KeptLayouts {
  std::span<const StatementLayout> layouts;
  uint32_t length = 0;
  uint32_t prefix = 0;
  PreviousStart previous_start;
};

/// The layouts of `statements`, the module's top-level statements; none when two of them share a
/// line or the module has notebook cells. A statement whose text around it (see
/// `StatementLayout`) is unchanged, with the same statements standing there, takes its layout
/// from `kept`, shifted; the others are read.
std::vector<StatementLayout> top_level_layouts(const source::SourceContext& source,
                                               source::Statements statements, size_t code_width,
                                               const KeptLayouts& kept);

/// One flushed run that holds imports: its imports in source order, the anchor (the import whose
/// place the sorted imports start from) and the import that sorts first.
struct ImportBandRecord {
  std::vector<size_t> imports;
  size_t anchor = 0;
  size_t first = 0;
  bool operator==(const ImportBandRecord&) const = default;
};

/// The output of the member sort.
struct BandOrdering {
  BlockOrder order;
  std::vector<ImportBandRecord> import_records;
  std::vector<std::pair<size_t, size_t>> head_pairs;  // (old first member, new first member)
};

/// Fills `ordering` from `initial` (the identity): runs of members are cut at section starts and
/// at every non-member, each sorted by `sort_band_members`; head pairs become comment moves of
/// `analysis` (the old head's leading comment goes to the new head).
void order_band_members(BandOrdering& ordering, BandAnalysis& analysis, source::Statements statements,
                        std::span<const Section> sections, const BandConstantsSettings& settings,
                        const BlockOrder& initial, FootprintMemos footprints = {});

/// Flushes one run of members (source order) into `ordering`, emptying `pending`. The run keeps
/// its source order when the sorted order would break an order constraint or swap two members
/// whose bindings meet (one binds a name the other binds or reads, or a star import).
/// `footprints`: the members' footprints kept across models, read and kept when present.
void sort_band_members(const BandAnalysis& analysis, source::Statements statements,
                       const BandConstantsSettings& settings, std::vector<size_t>& pending,
                       BandOrdering& ordering, FootprintMemos footprints = {});

/// Is-less over two imports by their import sort key.
bool import_band_precedes(source::Statements statements, const BandConstantsSettings& settings, size_t a,
                          size_t b);
/// Is-less over two values by (tier, category, name).
bool band_key_precedes(const BandAnalysis& analysis, size_t a, size_t b);

/// The band plan of one sequence.
struct BandPlan {
  const BandContext* context = nullptr;
  source::Statements statements;
  std::vector<Block> blocks;
  std::vector<std::optional<primitives::edit::SpanText>> renderings;
  std::vector<Section> sections;
  std::optional<BandAnalysis> analysis;
  BlockOrder order;
  std::vector<std::optional<uint64_t>> capped_tiers;
  std::map<std::pair<BandKind, uint64_t>, size_t> tier_counts;

  /// The text statement `i` brings: its rendering, or its block's source text.
  std::string_view text_of(size_t i) const;
  bool has_rendering() const;
};

/// True for the compound statements whose suites are banded on their own: `for`, `while`, `if`,
/// `with`, `match` and `try` (never definitions).
bool plans_suites(const syntax::Stmt& statement);

/// The plan of the module's top-level sequence made without planning or rendering the suites of
/// compound statements, as the "columns" analysis' planning made it on one model
/// (`BandContext::top_level_plan`); its `context` is null.
struct TopLevelPlan final : primitives::columns::PlannerMemo {
  BandPlan plan;
};

/// The plan of `statements`, whose first block starts no earlier than `lower_bound`. `kept`: a
/// `TopLevelPlan` of the same statements on the same model under the same settings (may be
/// null); its blocks, sections, analysis, order and tiers are taken as they are, and its
/// renderings too unless those of the nested suites and of the moved comments would both be
/// wanted.
BandPlan plan_band_members(const BandContext& context, source::Statements statements, uint32_t lower_bound,
                           const BandPlan* kept = nullptr);

/// True when statement `i` has a capped tier above 0 that it shares with another member of its kind.
bool tier_needs_separation(const BandPlan& plan, size_t i);

/// The lighter plan other rules forecast with: no renderings, tiers or nested plans.
struct BandForecast {
  std::vector<Block> blocks;
  std::vector<CommentMove> comment_moves;
  std::vector<ImportBandRecord> import_records;
  BlockOrder order;
};

/// The forecast of `statements`; none when two statements share a line or the analysis gives
/// none.
std::optional<BandForecast> plan_bands(const BandConstantsSettings& settings,
                                       const source::SourceContext& source, source::Statements statements,
                                       uint32_t lower_bound, bool future_annotations);

/// Sequence start offset -> per new position, (statement index, true when it will stand on the
/// line right after the previous statement).
using PlannedRanges = std::unordered_map<uint32_t, std::vector<std::pair<size_t, bool>>>;

/// Fills `out` with an entry for `statements` and for every nested suite (not of definitions)
/// whose planned order or line adjacency differs from the source; with `context.runs_only`, only
/// for those of them where two statements may join a run.
void planned_band_ranges(const BandContext& context, source::Statements statements, uint32_t lower_bound,
                         PlannedRanges& out);

}  // namespace velin::rules::band_constants

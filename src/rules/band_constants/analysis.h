// Band member analysis: for one statement sequence (the module body or a suite of a module-level
// compound statement), which statements take part in banding and how. Imports and definitions
// frame the bands; value statements that bind one name are candidates to move. A candidate whose
// move could change what the module does (it runs code, its name is bound twice, it reads
// something a definition may change, ...) is pinned and keeps its place; the others fall into
// the values that may stand before the definitions and those that must follow them, each with an
// evaluation tier and a subcategory.
//
//   import os
//   X = 1                  BeforeDefinitions, tier 0
//   Y = X + 1              BeforeDefinitions, tier 1, must follow X
//   Z = compute()          pinned: the call runs code
//   class Base: ...        Definition
//   B = Base               AfterDefinitions
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "primitives/orderer/blocks.h"
#include "primitives/tiering/tiering.h"
#include "rule_base/settings.h"
#include "rule_primitives/import_pruning/forecast_seams.h"
#include "source/source_context.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::rules::band_constants {

using primitives::orderer::Block;
using syntax::TextRange;

/// The subcategory of a movable value; values sort by it after their tier.
enum class BandCategory : uint8_t {
  kTypeLike = 0,  // type statements, `TypeAlias` annotations, values that read as types
  kConstant = 1,  // UPPER_SNAKE names
  kVariable = 2,  // the rest
};

/// How a statement takes part in banding.
enum class BandKind : uint8_t {
  kDefinition = 0,         // a def or class statement
  kImport = 1,             // an import statement
  kBeforeDefinitions = 2,  // a value that reads no definition of the sequence
  kAfterDefinitions = 3,   // a value that does, directly or through other values
};

/// A comment block inside the block of `from` that belongs to `to`: the record reflow-imports
/// reads of the plan, as it stands.
using CommentMove = primitives::imports::BandCommentMove;

/// Statement `reader` reads a name statement `definer` binds. With `keep_order` (a dunder or a
/// builtin name) the two keep their source order; without it `definer` must come first.
struct OrderConstraint {
  size_t reader = 0;
  size_t definer = 0;
  bool keep_order = false;
  bool operator==(const OrderConstraint&) const = default;
};

/// The sort key of a movable value.
struct BandSortKey {
  uint64_t tier = 0;
  BandCategory category = BandCategory::kTypeLike;
  std::string_view name;
  bool operator==(const BandSortKey&) const = default;
};

/// One candidate statement: a value statement that binds one plain name.
struct BandCandidate {
  std::vector<std::string_view> annotation_reads;  // names the annotation reads (none when deferred)
  std::vector<std::string_view> dotted_reads;      // roots of the value's attribute and subscript chains
  std::vector<std::string_view> value_reads;       // names the value reads, type aliases expanded
  std::string_view name;
  size_t statement = 0;
  bool has_effect = false;  // the value may run code
  BandCategory category = BandCategory::kTypeLike;
};

/// The analysis of one sequence; every per-statement table is indexed by statement index.
struct BandAnalysis {
  std::vector<CommentMove> comment_moves;
  std::vector<OrderConstraint> order_constraints;
  std::vector<bool> spacing_members;    // pinned candidates: they stay, yet are spaced as values
  std::vector<bool> separated_members;  // pinned candidates whose leading comment block floats
  std::vector<std::optional<TextRange>> leading_comment_spans;  // members' own-line comment blocks
  std::vector<std::optional<BandSortKey>> sort_keys;            // values of kind 2 and 3
  std::vector<std::optional<BandKind>> kinds;                   // every member
  std::vector<bool> local_imports;  // imports whose order among themselves the sort keeps

  bool is_member(size_t statement) const { return kinds[statement].has_value(); }
};

/// What the analysis reads of the comments of one statement, apart from the suppressions: a
/// noqa comment for E402 on its first or last line holds it in place; else, unless it follows a
/// backslash continuation, the own-line comment block above it (`span`) is its leading comment,
/// or (`detached`) belongs to the statement before, right under whose block it sits with a blank
/// line below it (`fits`: it fits the code width as that statement's trailing comment).
struct StatementComments {
  std::optional<TextRange> span;
  bool noqa = false;
  bool detached = false;
  bool fits = false;
  bool operator==(const StatementComments&) const = default;
};

/// The comments of `statements[i]`, reading of `blocks` only the start of block i and the end of
/// block i - 1.
StatementComments statement_comments(const source::SourceContext& source, source::Statements statements,
                                     std::span<const Block> blocks, size_t i, size_t code_width);

/// Whether the analysis can give `statement` a band kind: an import, a def or class statement,
/// or a value statement that binds one plain name. A sequence holding none keeps its order
/// and moves no comment.
bool may_take_part(const syntax::Stmt& statement);

/// The analysis of `statements` with their `blocks`; none when the movable values of one group
/// read each other in a cycle. `skip_annotations`: annotations are deferred by the future import
/// and make no dependency. `comments`: each statement's `statement_comments` when the caller has
/// them; read afresh when empty.
std::optional<BandAnalysis> analyse_band_members(const source::SourceContext& source,
                                                 source::Statements statements, std::span<const Block> blocks,
                                                 const BandConstantsSettings& settings, bool skip_annotations,
                                                 std::span<const StatementComments> comments = {});

using primitives::tiering::TypeAliasReads;

/// `names`, each followed by the reads of the `type` statement of that name (one level).
std::vector<std::string_view> alias_expanded_names(std::span<const std::string_view> names,
                                                   const TypeAliasReads& aliases);

/// Dependents lists: candidate -> the candidates that read it.
using Dependents = std::unordered_map<size_t, std::vector<size_t>>;
/// Records `dependent` as reading `candidate`.
void add_dependent(Dependents& dependents, size_t candidate, size_t dependent);
/// Marks every candidate that reads a marked candidate, directly or through others.
void spread_to_dependents(std::vector<bool>& marked, const Dependents& dependents);

/// The minor Python version the builtin test asks for (10 when the target is unset).
uint8_t builtin_minor(const BandConstantsSettings& settings);

}  // namespace velin::rules::band_constants

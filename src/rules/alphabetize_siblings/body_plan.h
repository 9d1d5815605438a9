// The statement pass of alphabetize-siblings: the order of the statements of every body.
//
// `plan_alphabetize` decides one body's order: the members of its section runs (class
// attributes, nested classes and methods in class bodies; definitions elsewhere) sort among the
// places their own kind held and below whatever they depend on, imports sort inside runs of
// consecutive imports, and the gaps between adjacent imports of one group shrink to one line
// break. Everything else keeps its place.
//
// `apply_alphabetize` carries the plan through a whole file, bottom-up: each block's new text
// holds the member edits inside it and the already reordered bodies nested in it, so member,
// docstring and statement reorders of one file leave as one coherent set of edits.
//
//   def c(): ...                 def a(): ...
//   def a(): ...        ->       def b(): ...
//   def b(): ...                 def c(): ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "primitives/orderer/blocks.h"
#include "primitives/orderer/member_guards.h"
#include "rule_base/settings.h"
#include "rule_primitives/reserve/moves.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "source/statement_queries.h"

namespace velin::rules::alphabetize_siblings {

/// The kind of body being planned.
enum class BodyScope : uint8_t { kClassBody = 0, kFunctionBody = 1, kModuleBody = 2 };

/// The context of one body, handed from a body to the bodies nested in it.
struct SortContext {
  std::span<const std::string> first_party;
  /// The member and docstring edits, sorted by start; read only.
  std::span<const primitives::edit::Edit> pending_edits;
  const source::SourceContext& source;
  /// The positional field limit of the class owning the body; 0 outside class bodies.
  uint32_t positional_limit = 0;
  bool future_annotations = false;
  bool group_imports = false;
  bool group_methods = false;
  bool sort_definitions = false;
  /// The owning class carries the keep directive: nothing moves, gaps between imports still go.
  bool keep_directive = false;
  /// The member sort's shortcuts: a body with fewer than two definitions of a kind free to move
  /// is not sorted at all, in class bodies a statement whose tokens mention no name the sort can
  /// tell apart is not walked for its reads, and a sweep of plain sorts is not confirmed by
  /// another. Off only for the reference the shortcuts are checked against.
  bool shortcuts = true;
};

/// The new order of one body (`order`, position → statement index, the identity on entry,
/// rewritten in place) and the positions k whose gap to position k + 1 becomes one line break.
/// `pinned_starts` (ascending) are the starts of statements that keep their place.
std::vector<size_t> plan_alphabetize(const SortContext& context, source::Statements statements,
                                     std::span<const primitives::orderer::Block> blocks,
                                     std::vector<size_t>& order, BodyScope scope,
                                     std::span<const uint32_t> pinned_starts);

/// True when `plan_alphabetize` keeps a class body's order as written and closes no gap in it,
/// found without its blocks: no two adjacent statements are imports, and no member sort can
/// move a definition (they stand in the order of their keys and none reads another of its kind,
/// or the body collects tests and is not sorted at all).
bool class_body_order_kept(const SortContext& context, source::Statements statements);

/// True when the runs of adjacent imports of `statements` stand as `plan_alphabetize` would leave
/// them, found without their blocks: in each run the imports stand in the order of their keys (no
/// stretch the import sort looks at moves), and only a line break of the file's kind and the
/// indentation of the next import stand between two of them (closing that gap to one line break
/// writes the same text) unless they belong to groups kept apart (such a gap is not closed).
/// Never with the shortcuts off.
bool import_runs_in_order(const SortContext& context, source::Statements statements);

/// True when `plan_alphabetize` keeps the order of a body of module-level code (the module, or a
/// suite of a compound statement in it) as written and writes its gaps as they stand, found
/// without its blocks: fewer than two of its definitions are free to move (the member sort leaves
/// such a body alone) or the body collects tests (it is not sorted at all), and its runs of
/// imports are in order (`import_runs_in_order`). Never with the shortcuts off.
bool module_body_order_kept(const SortContext& context, source::Statements statements);

/// One body's plan: its blocks, the new order, each statement's new block text (a view when
/// unchanged), the edits of the bodies inside pinned statements, and the collapsed gaps. A body
/// (outside notebooks) in which nothing moves and no pending edit falls holds one block, the
/// hull of its blocks, and no order or texts: it renders as its source text; when no pending
/// edit reaches past the start of its statement, it holds no block at all, and the body around
/// it leaves its text as written (the module's plan then changes nothing).
struct BodyPlan {
  std::vector<primitives::orderer::Block> blocks;
  std::vector<size_t> order;
  std::vector<primitives::edit::SpanText> block_texts;
  std::vector<primitives::edit::Edit> inner_edits;
  std::vector<size_t> collapse;
};

/// Plans `statements` and every body nested in them; no block starts before `lower_bound`.
BodyPlan apply_alphabetize(const SortContext& context, source::Statements statements, uint32_t lower_bound,
                           BodyScope scope);

/// The fixes of a module's plan: one per notebook cell chunk that changes; none when nothing does.
std::vector<diagnostics::Fix> body_plan_fixes(const BodyPlan& plan, const source::SourceContext& source);

/// The layout alphabetize-siblings will give every class body of the file (and the suites of
/// compound statements inside class bodies) it reorders, keyed by the start of the body's first
/// statement: per position, the statement index that will stand there and whether it will sit on
/// the line directly below the statement before it. Bodies whose layout does not change get no
/// entry, nor do bodies holding fewer than two assignments of any kind (the only statements that
/// join the runs of align-equals and align-colons, whose forecast is what reads the layouts: in
/// such a body every run is one row in any order). With `memos`, the bodies inside each
/// top-level statement are planned once per text of the statement and module facts: a statement
/// whose plan the last model kept (under the same settings) takes it from `memos.previous`;
/// every plan made or taken is kept in `memos.next`, an empty one for a statement holding no
/// class (so that a kept statement's text is not searched again).
primitives::reserve::PlannedMoves planned_sort_ranges(const AlphabetizeSiblingsSettings& settings,
                                                      const source::SourceContext& source,
                                                      primitives::reserve::PlanMemos memos = {});

/// `planned_sort_ranges` (no kept plans) with the reads of every statement walked: the reference
/// the forecast's shortcuts are checked against.
primitives::reserve::PlannedMoves planned_sort_ranges_walking_every_read(
    const AlphabetizeSiblingsSettings& settings, const source::SourceContext& source);

}  // namespace velin::rules::alphabetize_siblings

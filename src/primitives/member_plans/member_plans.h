// Member plans: which statements of one run of a body may trade places, under which key, and
// with which dependency data. A body (module or class) is cut into runs: its sections, split
// again at every class whose bases call or subscript something the body does not define. Each
// run gets up to four plans, one per kind of member:
//
//   attributes   class body: `name = value`, `name: T [= value]`
//   classes      class body: nested classes
//   methods      class body: defs
//   definitions  any other body: defs and classes
//
// A plan moves its members only into the places its own members held, and only where nothing
// can tell the difference: a member whose definition runs code (a call in its value, a
// parameter default, a decorator, a base or a class body) is held in place, and a plan whose
// members share a name or read each other in a cycle is not built at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "primitives/tiering/tiering.h"
#include "syntax/ast.h"

namespace velin::primitives::member_plans {

using BodyStatements = std::span<const syntax::Stmt* const>;

/// The rank of a method among the methods of one tier (all 0 when grouping is off).
enum class MethodGroup : uint8_t { kDunder = 0, kProperty = 1, kPrivate = 2, kPublic = 3 };

struct MemberEntry {
  uint64_t tier = 0;
  bool flag = false;  // definitions: the member is a def (classes sort first)
  MethodGroup group = MethodGroup::kDunder;
  std::string_view name;
  /// Defining the member runs code: it keeps its place like a pinned statement.
  bool runs_code = false;
};

/// A half-open range [start, end) of statement indices of a body.
struct RunBounds {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const RunBounds&) const = default;
};

struct MemberPlan {
  size_t start = 0;
  size_t end = 0;
  /// Statement start → entry, one per member.
  std::unordered_map<uint32_t, MemberEntry> members;
  tiering::StrandInputs strands;
};

/// The plans of one run; an absent plan moves nothing of its kind.
struct SectionRun {
  std::optional<MemberPlan> attributes;
  std::optional<MemberPlan> classes;
  std::optional<MemberPlan> methods;
  std::optional<MemberPlan> definitions;
};

/// What decides which plans a run gets.
struct PlanFlags {
  bool class_body = false;
  bool group_methods = false;
  bool keeps_member_order = false;  // the owning class gives its member order a meaning
  bool sort_definitions = false;
  /// The plans leave their strands empty (and read no `dependencies`): an order that moves
  /// nothing never reads them, and `add_strands` fills them once one does.
  bool defer_strands = false;
};

/// The maps one body's plans read, keyed by statement start: the names each statement depends
/// on (the strand check's reads), the names it reads itself (`referenced_names`, the tiers), and
/// the body's `type` alias reads (the ordered pairs of the definitions plan).
struct BodyNames {
  const tiering::NamesByStart& dependencies;
  const tiering::NamesByStart& referenced;
  const tiering::TypeAliasReads& aliases;
};

/// True for a call or subscript whose callee or subscripted value has no root name, or a root
/// that names no def or class of the body (`definition_names`).
class OpaqueBaseCall {
 public:
  explicit OpaqueBaseCall(const std::unordered_set<std::string_view>& definition_names)
      : definition_names_(definition_names) {}
  bool operator()(const syntax::Expr& expr) const;

 private:
  const std::unordered_set<std::string_view>& definition_names_;
};

/// True for a call or subscript whose callee or subscripted value has a root name.
bool named_call_root(const syntax::Expr& expr);

/// The names of the body's def and class statements.
std::unordered_set<std::string_view> definition_names(BodyStatements statements);

/// The cuts of a body, ascending: the indices of its class statements whose bases or keyword
/// values hold an `OpaqueBaseCall` at any depth (a subscript of an imported generic, a call of an
/// imported factory). A cut class is a run of its own that nothing crosses.
std::vector<size_t> collect_cuts(BodyStatements statements);

/// The state of `next_run_bound` over one section: `at` is the start of the next run.
struct RunBoundCursor {
  RunBounds section;
  std::span<const size_t> cuts;
  size_t at = 0;
  size_t next_cut = 0;
};

RunBoundCursor run_bound_cursor(RunBounds section, std::span<const size_t> cuts);

/// The next run of the section: every cut statement alone, the stretches between cuts, no
/// empty run; none when the section is used up.
std::optional<RunBounds> next_run_bound(RunBoundCursor& cursor);

/// Every run `next_run_bound` yields.
std::vector<RunBounds> collect_run_bounds(RunBounds section, std::span<const size_t> cuts);

/// `method_group` of a def (group 0 with grouping off) and its name.
std::pair<MethodGroup, std::string_view> method_group(const syntax::StmtFunctionDef& def, bool group_methods);

/// The target of `name = value` (class-variable flag true) or of `name: T [= value]` (the flag
/// set when T is `ClassVar`, possibly subscripted or dotted); none for anything else.
std::optional<std::pair<std::string_view, bool>> class_variable_target(const syntax::Stmt& statement);

/// True when defining the statement runs code at the point where it stands: a call (or
/// comprehension, `await`) in an assigned value or annotation, in a def's decorators,
/// parameter defaults or annotations, in a class's decorators or bases, or anywhere a class body
/// runs (its methods' bodies excluded), and any import inside a class body.
bool definition_runs_code(const syntax::Stmt& statement);

/// The plans of one run.
SectionRun plan_section_runs(BodyStatements statements, RunBounds bounds, const BodyNames& names,
                             PlanFlags flags);

/// Fills the strands of every plan of `run`, planned with `defer_strands`, from `names`: the
/// plans are then those `plan_section_runs` gives without it.
void add_strands(SectionRun& run, BodyStatements statements, const BodyNames& names);

/// `add_strands` for the plans of two or more members only. A plan of fewer moves nothing, so
/// `sort_class_graph` never reads its strands: the orders it gives are those of `add_strands`.
void add_movable_strands(SectionRun& run, BodyStatements statements, const BodyNames& names);

/// The state of `next_run_bounds`: the sections of a body (statement-index ranges, in order),
/// the cuts, and what every plan reads.
struct RunPlanner {
  BodyStatements statements;
  std::span<const RunBounds> sections;
  std::span<const size_t> cuts;
  const BodyNames& names;
  PlanFlags flags;
  size_t next_section = 0;
  std::optional<RunBoundCursor> runs;
};

/// The plans of the next run of the body, section by section; none when the sections are used up.
std::optional<SectionRun> next_run_bounds(RunPlanner& planner);

}  // namespace velin::primitives::member_plans

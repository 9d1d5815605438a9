/*
 * Cuts a body into runs and decides, run by run, which statements may be permuted. Cut indices
 * come first; the planner then steps through the sections, takes one run at a time and builds its
 * plans. A plan selects its members, gives up on duplicate names or cyclic reads, and stores a
 * tier and a runs-code mark per member. Strand data is filled right away or added later from the
 * same statements and names. Plans keep statement indices, source offsets and string views rather
 * than copies, so the body must stay unchanged and alive while they are used.
 */
#include "primitives/member_plans/member_plans.h"

#include <algorithm>
#include <array>

#include "primitives/walk/effects.h"
#include "primitives/walk/name_collectors.h"
#include "support/check.h"
#include "syntax/visitor_queries.h"
#include "syntax/walk.h"

namespace velin::primitives::member_plans {

using namespace syntax;

namespace {

/// A Name's identifier or an Attribute's last segment; empty for anything else.
std::string_view expr_name(const Expr& expr) {
  if (expr.is<ExprName>()) return expr.as<ExprName>().id.view();
  if (expr.is<ExprAttribute>()) return expr.as<ExprAttribute>().attr.view();
  return {};
}

/// What a call calls or a subscript subscripts; null for anything else.
const Expr* called_or_subscripted(const Expr& expr) {
  // Peels one layer only; callers look for the root name of what is left.
  if (expr.is<ExprCall>()) return expr.as<ExprCall>().func;
  if (expr.is<ExprSubscript>()) return expr.as<ExprSubscript>().value;
  return nullptr;
}

/// True for a decorator known to record nothing when applied: the descriptor and abstract
/// markers, `overload`, `final`, the property accessors and the caches. Any other decorator is
/// code of its own that may record the function (sympy's `cacheit` adds it to a list), so the
/// definition keeps its place.
bool inert_decorator(const Expr& decorator) {
  // Names are compared by last segment, so `cache` and `functools.cache` match alike, as does
  // `x.setter`, whatever module or object they come from.
  static constexpr std::array<std::string_view, 15> kInert = {
      "abstractclassmethod", "abstractmethod", "abstractproperty", "abstractstaticmethod", "cache",
      "cached_property",     "classmethod",    "deleter",          "final",                "getter",
      "overload",            "override",       "property",         "setter",               "staticmethod"};
  std::string_view name;
  if (decorator.is<ExprName>()) {
    name = decorator.as<ExprName>().id.view();
  } else if (decorator.is<ExprAttribute>()) {
    name = decorator.as<ExprAttribute>().attr.view();
  } else {
    // A decorator written as a call is refused even when its callee is listed: `@cache` is inert,
    // `@cache()` is not.
    return false;
  }
  return std::find(kInert.begin(), kInert.end(), name) != kInert.end();
}

/// Whether any expression that runs while a statement is defined may run code; a def's body
/// (and a lambda's) runs later and is not looked at, a class body runs at once and is.
class DefinitionTimeEffects : public EvaluationOrderWalker<DefinitionTimeEffects> {
 public:
  // Once set it stays set, and later visits return without looking further, so one walker serves
  // one question.
  bool found = false;

  void visit_stmt(const Stmt& stmt) {
    if (found) return;
    switch (stmt.kind) {
      case StmtKind::kFunctionDef: {
        const auto& def = stmt.as<StmtFunctionDef>();
        for (const Decorator& decorator : def.decorators) {
          if (!inert_decorator(*decorator.expression)) {
            found = true;
            return;
          }
          // Being inert covers only the application of the decorator; evaluating its expression is
          // judged like any other.
          visit_expr(*decorator.expression);
        }
        // Defs are handled by hand rather than through walk_stmt so that the body stays out: `def
        // f(a=make())` is examined at `make()`, while a `make()` inside the body is not.
        if (def.type_params != nullptr) walk_type_params(*def.type_params);
        if (def.parameters != nullptr) walk_parameters(*def.parameters);
        if (def.returns != nullptr) visit_expr(*def.returns);
        return;
      }
      case StmtKind::kImport: case StmtKind::kImportFrom:
        found = true;  // importing runs the imported module
        return;
      default:
        // A nested class takes this path, so its header and its body are both looked at, unlike a
        // def's body.
        walk_stmt(stmt);
        return;
    }
  }
  void visit_expr(const Expr& expr) {
    // The expression is judged whole by one query; this walker does not descend into it.
    if (!found && walk::expr_has_effects(expr)) found = true;
  }
};

// `a = b = 1` has two targets, and `a, b = pair` has a tuple as its target, so neither offers one
// name to sort by.
bool is_single_name_assign(const Stmt& statement) {
  if (!statement.is<StmtAssign>()) return false;
  const auto& assign = statement.as<StmtAssign>();
  return assign.targets.size() == 1 && assign.targets[0]->is<ExprName>();
}

// Holds with or without a value; `obj.x: int = 0` is out because its target is an attribute.
bool is_name_ann_assign(const Stmt& statement) {
  return statement.is<StmtAnnAssign>() && statement.as<StmtAnnAssign>().target->is<ExprName>();
}

/// The name a statement of the plan's kind defines, with its method group; none when the
/// statement is no member of the plan.
enum class PlanKind { kAttributes, kClasses, kMethods, kDefinitions };

// `index` is a position in the whole body, not in the run or in the list of members.
struct Candidate {
  size_t index;
  std::string_view name;
  MethodGroup group;
  bool flag;
};

// The one test of membership, shared by planning and strand building so that both agree on the
// members. `group_methods` changes only the reported group, never whether a statement qualifies.
std::optional<Candidate> candidate_of(const Stmt& statement, size_t index, PlanKind kind,
                                      bool group_methods) {
  switch (kind) {
    case PlanKind::kAttributes:
      // Only the target's name is used here; the class-variable flag that comes with it is
      // dropped.
      if (auto target = class_variable_target(statement))
        return Candidate{index, target->first, MethodGroup::kDunder, false};
      return std::nullopt;
    case PlanKind::kClasses:
      if (!statement.is<StmtClassDef>()) return std::nullopt;
      return Candidate{index, statement.as<StmtClassDef>().name.view(), MethodGroup::kDunder, false};
    case PlanKind::kMethods:
    case PlanKind::kDefinitions:
      if (statement.is<StmtFunctionDef>()) {
        auto [group, name] = method_group(statement.as<StmtFunctionDef>(), group_methods);
        // The flag separates defs from classes in the plan that mixes the two. In a methods plan
        // there is nothing to separate, so it stays false.
        return Candidate{index, name, group, kind == PlanKind::kDefinitions};
      }
      if (kind == PlanKind::kDefinitions && statement.is<StmtClassDef>()) {
        return Candidate{index, statement.as<StmtClassDef>().name.view(), MethodGroup::kDunder, false};
      }
      return std::nullopt;
  }
  return std::nullopt;
}

/// The `methods` plan is frozen when the run holds two or more annotated fields and a def
/// decorated with a call passing a positional argument (a decorator that may read the fields
/// and the methods in the order they are written).
bool methods_frozen(BodyStatements statements, RunBounds bounds) {
  // Both counts cover this run alone: fields on the far side of a cut do not freeze its methods.
  size_t fields = 0;
  bool positional_decorator = false;
  for (size_t i = bounds.start; i < bounds.end; ++i) {
    const Stmt& statement = *statements[i];
    if (is_name_ann_assign(statement)) ++fields;
    if (!statement.is<StmtFunctionDef>()) continue;
    for (const Decorator& decorator : statement.as<StmtFunctionDef>().decorators) {
      const Expr& expr = *decorator.expression;
      // `@check("a")` counts, while `@check` and `@check(mode="x")` do not, having no positional
      // argument.
      if (expr.is<ExprCall>() && !expr.as<ExprCall>().arguments.args.empty()) positional_decorator = true;
    }
  }
  return fields >= 2 && positional_decorator;
}

const std::vector<std::string_view>& names_at(const tiering::NamesByStart& map, const Stmt& statement) {
  // A reference is returned, so a statement missing from the map needs an empty list that outlives
  // the call.
  static const std::vector<std::string_view> kNone;
  auto found = map.find(statement.range.start);
  return found == map.end() ? kNone : found->second;
}

/// The binder-to-reader links of a plan's run: which statements bind which names, which may
/// move (the plan's members), what each reads, and for the definitions plan the ordered pairs.
void build_strands(MemberPlan& plan, BodyStatements statements, const BodyNames& names, PlanKind kind) {
  // Everything below appends, so the plan's strands must still be empty; a second pass over the
  // same plan would enter its reads and binders twice.
  tiering::StrandInputs& strands = plan.strands;
  walk::WrittenNames written;
  for (size_t i = plan.start; i < plan.end; ++i) {
    const Stmt& statement = *statements[i];
    // The collector is reused from statement to statement; without the clear, earlier names would
    // be credited to this one.
    written.names.clear();
    written.visit_stmt(statement);
    // Grouping does not affect membership, so false serves for plans built with grouping on as
    // well.
    if (candidate_of(statement, i, kind, false)) strands.member_starts.emplace(i, statement.range.start);
    for (std::string_view name : written.names) {
      std::vector<size_t>& bound = strands.binders[name];
      // Indices rise through the loop, so comparing with the last entry is enough: a statement at
      // 3 that writes `x` twice adds 3 once, and the list stays ascending.
      if (bound.empty() || bound.back() != i) bound.push_back(i);
    }
    // Statements that are not members are recorded too, since a pinned statement can also read a
    // name that a member binds.
    strands.statement_reads.emplace_back(i, names_at(names.dependencies, statement));
  }
  // Has to follow the loop above, because the pairs are built from the finished `member_starts`.
  if (kind == PlanKind::kDefinitions) {
    std::vector<tiering::IndexedStatement> run;
    run.reserve(plan.end - plan.start);
    for (size_t i = plan.start; i < plan.end; ++i) run.push_back({i, statements[i]});
    strands.ordered_pairs =
        tiering::build_ordered_pairs(run, strands.member_starts, names.referenced, names.aliases);
  }
}

// None means that two members share a name or that no tiers exist for their reads. A run without
// members still gets a plan, an empty one.
std::optional<MemberPlan> build_plan(BodyStatements statements, RunBounds bounds, const BodyNames& names,
                                     PlanKind kind, bool group_methods, bool defer_strands) {
  std::vector<Candidate> members;
  for (size_t i = bounds.start; i < bounds.end; ++i) {
    if (auto candidate = candidate_of(*statements[i], i, kind, group_methods)) members.push_back(*candidate);
  }
  // A lone member has a unique name and reads no other member: tier 0.
  std::optional<std::vector<uint64_t>> tiers = std::vector<uint64_t>(members.size(), 0);
  if (members.size() >= 2) {
    // Unique names: a redefinition, an overload pair or a property with its setter keeps them all.
    std::unordered_map<std::string_view, size_t, tiering::NameHash> by_name;
    by_name.reserve(members.size());
    for (size_t m = 0; m < members.size(); ++m) {
      if (!by_name.emplace(members[m].name, m).second) return std::nullopt;
    }
    // Entries are positions in `members`, not statement indices.
    std::vector<std::vector<size_t>> dependencies(members.size());
    for (size_t m = 0; m < members.size(); ++m) {
      for (std::string_view name : names_at(names.referenced, *statements[members[m].index])) {
        auto read = by_name.find(name);
        // Names from outside the plan are no dependency, and a member that reads itself, such as a
        // recursive def, is left out so that it does not count as a cycle of one.
        if (read != by_name.end() && read->second != m) dependencies[m].push_back(read->second);
      }
    }
    tiers = tiering::compute_tiers(dependencies);
    if (!tiers) return std::nullopt;
  }

  MemberPlan plan;
  plan.start = bounds.start;
  plan.end = bounds.end;
  plan.members.reserve(members.size());
  for (size_t m = 0; m < members.size(); ++m) {
    const Stmt& statement = *statements[members[m].index];
    // Keyed by source offset, the same key that the name maps and `member_starts` use for a
    // statement.
    plan.members.emplace(statement.range.start,
                         MemberEntry{(*tiers)[m], members[m].flag, members[m].group, members[m].name,
                                     definition_runs_code(statement)});
  }
  if (!defer_strands) build_strands(plan, statements, names, kind);
  return plan;
}

}  // namespace

bool OpaqueBaseCall::operator()(const Expr& expr) const {
  const Expr* chained = called_or_subscripted(expr);
  if (chained == nullptr) return false;
  std::optional<std::string_view> root = walk::root_name(*chained);
  // With `Local` defined in the body and `Imported` not, `Local[int]` is not opaque and
  // `Imported[int]` is. A value with no root name cannot be tied to the body, so it counts as
  // opaque.
  return !root || !definition_names_.contains(*root);
}

bool named_call_root(const Expr& expr) {
  const Expr* chained = called_or_subscripted(expr);
  return chained != nullptr && walk::root_name(*chained).has_value();
}

// Only direct statements of the body are listed; a def inside an `if` block contributes no name.
std::unordered_set<std::string_view> definition_names(BodyStatements statements) {
  std::unordered_set<std::string_view> names;
  for (const Stmt* statement : statements) {
    if (statement->is<StmtFunctionDef>()) names.insert(statement->as<StmtFunctionDef>().name.view());
    if (statement->is<StmtClassDef>()) names.insert(statement->as<StmtClassDef>().name.view());
  }
  return names;
}

std::vector<size_t> collect_cuts(BodyStatements statements) {
  std::vector<size_t> cuts;
  std::optional<std::unordered_set<std::string_view>> names;  // built at the first class with bases
  for (size_t i = 0; i < statements.size(); ++i) {
    if (!statements[i]->is<StmtClassDef>()) continue;
    const Arguments* arguments = statements[i]->as<StmtClassDef>().arguments;
    if (arguments == nullptr) continue;
    // The names come from the whole body, so a base that calls or subscripts a class defined
    // further down is not opaque.
    if (!names) names = definition_names(statements);
    const OpaqueBaseCall opaque(*names);
    // Keyword values count like bases: `metaclass=make()` cuts the body when `make` is not defined
    // in it.
    bool cut = std::any_of(arguments->args.begin(), arguments->args.end(),
                           [&](const Expr* base) { return any_over_expr(*base, opaque); }) ||
               std::any_of(arguments->keywords.begin(), arguments->keywords.end(),
                           [&](const Keyword& keyword) { return any_over_expr(*keyword.value, opaque); });
    if (cut) cuts.push_back(i);
  }
  return cuts;
}

// The cursor keeps a view of `cuts`, which must outlive it. Cuts that lie before the section may
// be included; the first step skips them.
RunBoundCursor run_bound_cursor(RunBounds section, std::span<const size_t> cuts) {
  return RunBoundCursor{section, cuts, section.start, 0};
}

// For the section [0, 5) with a cut at 2, the calls give [0, 2), [2, 3), [3, 5) and then none. The
// cuts must be ascending, because the position in them only moves forward.
std::optional<RunBounds> next_run_bound(RunBoundCursor& cursor) {
  const size_t end = cursor.section.end;
  if (cursor.at >= end) return std::nullopt;
  while (cursor.next_cut < cursor.cuts.size() && cursor.cuts[cursor.next_cut] < cursor.at) ++cursor.next_cut;
  size_t bound = end;
  if (cursor.next_cut < cursor.cuts.size() && cursor.cuts[cursor.next_cut] < end) {
    const size_t cut = cursor.cuts[cursor.next_cut];
    // A run starting on a cut takes that statement alone; otherwise it stops just before the cut.
    // Either way the run is not empty, so the cursor advances.
    bound = cut == cursor.at ? cut + 1 : cut;
  }
  RunBounds run{cursor.at, bound};
  cursor.at = bound;
  return run;
}

std::vector<RunBounds> collect_run_bounds(RunBounds section, std::span<const size_t> cuts) {
  std::vector<RunBounds> runs;
  RunBoundCursor cursor = run_bound_cursor(section, cuts);
  while (std::optional<RunBounds> run = next_run_bound(cursor)) runs.push_back(*run);
  return runs;
}

// The order of the tests decides: `__len__` is a dunder whatever its decorators, and a property
// named `_x` goes with the properties, not the private methods.
std::pair<MethodGroup, std::string_view> method_group(const StmtFunctionDef& def, bool group_methods) {
  const std::string_view name = def.name.view();
  if (!group_methods) return {MethodGroup::kDunder, name};
  // `__x` lacks the closing underscores and falls through; the bare name `__` passes both tests.
  if (name.size() >= 2 && name.starts_with("__") && name.ends_with("__")) return {MethodGroup::kDunder, name};
  if (!def.decorators.empty()) {
    const Expr& first = *def.decorators[0].expression;
    // Only the topmost decorator is looked at, with a call reduced to its callee. `@x.setter`
    // gives `setter`, so that method is grouped by its name.
    const std::string_view decorator = expr_name(first.is<ExprCall>() ? *first.as<ExprCall>().func : first);
    if (decorator == "property" || decorator == "cached_property") return {MethodGroup::kProperty, name};
  }
  if (!name.empty() && name.front() == '_') return {MethodGroup::kPrivate, name};
  return {MethodGroup::kPublic, name};
}

std::optional<std::pair<std::string_view, bool>> class_variable_target(const Stmt& statement) {
  if (is_single_name_assign(statement)) {
    return std::pair(statement.as<StmtAssign>().targets[0]->as<ExprName>().id.view(), true);
  }
  if (!is_name_ann_assign(statement)) return std::nullopt;
  const auto& assign = statement.as<StmtAnnAssign>();
  const Expr* annotation = assign.annotation;
  // One subscript is removed: `typing.ClassVar[int]` becomes `typing.ClassVar`, whose last segment
  // matches. `Annotated[ClassVar[int], 1]` becomes `Annotated` and does not.
  if (annotation->is<ExprSubscript>()) annotation = annotation->as<ExprSubscript>().value;
  return std::pair(assign.target->as<ExprName>().id.view(), expr_name(*annotation) == "ClassVar");
}

bool definition_runs_code(const Stmt& statement) {
  DefinitionTimeEffects effects;
  if (statement.is<StmtClassDef>()) {
    effects.walk_stmt(statement);  // decorators, bases, the body (methods by their headers)
  } else {
    effects.visit_stmt(statement);
  }
  return effects.found;
}

SectionRun plan_section_runs(BodyStatements statements, RunBounds bounds, const BodyNames& names,
                             PlanFlags flags) {
  // The plans index `statements` with these bounds unchecked, so a bad range has to stop here.
  VELIN_CHECK(bounds.start <= bounds.end && bounds.end <= statements.size(),
              "run bounds lie inside the body");
  SectionRun run;
  const bool defer = flags.defer_strands;
  if (flags.class_body) {
    // A meaningful member order holds back only the attributes; nested classes and methods are
    // still planned.
    if (!flags.keeps_member_order) {
      run.attributes = build_plan(statements, bounds, names, PlanKind::kAttributes, false, defer);
    }
    if (flags.sort_definitions) {
      run.classes = build_plan(statements, bounds, names, PlanKind::kClasses, false, defer);
      // Freezing drops the methods plan alone and leaves the classes plan of the same run in
      // place.
      if (!methods_frozen(statements, bounds)) {
        run.methods = build_plan(statements, bounds, names, PlanKind::kMethods, flags.group_methods, defer);
      }
    }
  } else if (flags.sort_definitions) {
    run.definitions =
        build_plan(statements, bounds, names, PlanKind::kDefinitions, flags.group_methods, defer);
  }
  return run;
}

// Meant for plans whose strands were deferred, with the `statements` they were planned from. The
// kind passed must match the slot, as it decides which statements count as members.
void add_strands(SectionRun& run, BodyStatements statements, const BodyNames& names) {
  if (run.attributes) build_strands(*run.attributes, statements, names, PlanKind::kAttributes);
  if (run.classes) build_strands(*run.classes, statements, names, PlanKind::kClasses);
  if (run.methods) build_strands(*run.methods, statements, names, PlanKind::kMethods);
  if (run.definitions) build_strands(*run.definitions, statements, names, PlanKind::kDefinitions);
}

void add_movable_strands(SectionRun& run, BodyStatements statements, const BodyNames& names) {
  const auto fill = [&](std::optional<MemberPlan>& plan, PlanKind kind) {
    // A plan passed over here keeps its empty strands, so they must not be taken to mean that its
    // statements read nothing.
    if (plan && plan->members.size() >= 2) build_strands(*plan, statements, names, kind);
  };
  fill(run.attributes, PlanKind::kAttributes);
  fill(run.classes, PlanKind::kClasses);
  fill(run.methods, PlanKind::kMethods);
  fill(run.definitions, PlanKind::kDefinitions);
}

// An empty section yields no run, so the loop goes on to the next one instead of reporting the
// end. A returned run may have all its plans absent; only none means that the body is finished.
std::optional<SectionRun> next_run_bounds(RunPlanner& planner) {
  while (true) {
    if (planner.runs) {
      if (std::optional<RunBounds> bounds = next_run_bound(*planner.runs)) {
        return plan_section_runs(planner.statements, *bounds, planner.names, planner.flags);
      }
      planner.runs.reset();
    }
    if (planner.next_section >= planner.sections.size()) return std::nullopt;
    // The full list of cuts is handed over for each section, and the new cursor finds its own
    // place in it.
    planner.runs = run_bound_cursor(planner.sections[planner.next_section++], planner.cuts);
  }
}

}  // namespace velin::primitives::member_plans

/*
 * Decides whether the module's annotations could be evaluated where they stand, without the future
 * import. Module-level annotated assignments settle the matter early for targets that are not
 * lazy; otherwise the final place of each statement is worked out first, and then one walker finds
 * the annotations while a second inspects the expressions inside them. Both walkers share one
 * context, whose flag starts true and is only ever cleared, so the first expression that needs
 * postponing ends the checks.
 */
#include "rules/prune_inert_imports/future.h"

#include <vector>

#include "rule_primitives/import_pruning/forecast_seams.h"
#include "source/context_queries.h"
#include "source/source_context.h"
#include "source/statement_queries.h"
#include "support/check.h"
#include "syntax/builtins.h"
#include "syntax/walk.h"

namespace velin::rules::prune_inert_imports {
namespace {

using namespace syntax;
using primitives::binding::BindingKind;

/// What one inertness test reads.
struct DeferralContext {
  const primitives::binding::BindingTable& table;
  source::Statements body;
  std::vector<size_t> positions;  // final position of each body statement, by current position
  uint32_t text_length = 0;
  uint8_t minor = 10;
  bool notebook = false;
  bool sorts_definitions = false;
  std::optional<config::PythonVersion> target;
  bool inert = true;
};

// Gives the index of the last body statement that starts at or before `offset`: with statements
// starting at 0, 20 and 50, offset 30 counts two and yields index 1.
size_t statement_of(const DeferralContext& c, uint32_t offset) {
  const size_t n = source::statements_starting_at_or_before(c.body, offset);
  if (n == 0) VELIN_UNREACHABLE("invariant: an annotation or a module-scope write sits inside a statement");
  return n - 1;
}

// For `minor` 10, a 3.9 target is below and a 3.10 target is not; a later major version never is.
bool target_below(const DeferralContext& c, uint8_t minor) {
  // With no target, the oldest interpreter the file may meet is unknown: assume it is old.
  return !c.target || (c.target->major == 3 && c.target->minor < minor) || c.target->major < 3;
}

/// True when reading `name` at `at` in the annotation of body statement `holder` needs the
/// evaluation postponed.
bool name_needs_deferral(const DeferralContext& c, std::string_view name, uint32_t at, size_t holder) {
  const auto& table = c.table;
  // These two sets are asked before the builtin test, so even a builtin name found in one of them
  // counts as needing deferral.
  if (table.deleted_names.contains(name)) return true;
  if (table.global_writes.contains(name)) return true;
  // Passing the end of the text as the limit asks about the whole module: a builtin name that is
  // rebound even below the annotation goes on to the binding checks.
  if (is_python_builtin(name, c.minor, c.notebook) &&
      !primitives::binding::module_binds_before(table, name, c.text_length)) {
    return false;
  }
  const primitives::binding::Binding* binding = table.module_binding(name);
  // Sorting may move a definition, so its present place proves nothing about whether it runs
  // before the annotation.
  if (c.sorts_definitions && binding != nullptr &&
      (binding->has_kind(BindingKind::kClassDef) || binding->has_kind(BindingKind::kFunctionDef))) {
    return true;
  }
  if (binding == nullptr) return true;
  // Without an unconditional binding, nothing shows that the name exists when the annotation is
  // evaluated.
  if (!binding->first_unconditional) return true;
  const uint32_t site = *binding->first_unconditional;
  // A class or function is bound only once its statement has run: an annotation inside it
  // cannot read its name yet.
  if (const Stmt* bound_by = source::innermost_statement_covering(c.body, TextRange(site, site))) {
    // In `class Node` with a method returning `Node`, the site is the class's own name and the
    // annotation lies inside the class, so the answer is true. Matching the identifier's start
    // excludes sites that merely fall somewhere within the definition.
    const Identifier* id = bound_by->is<StmtClassDef>()      ? &bound_by->as<StmtClassDef>().name
                           : bound_by->is<StmtFunctionDef>() ? &bound_by->as<StmtFunctionDef>().name
                                                             : nullptr;
    if (id != nullptr && id->range.start == site && bound_by->range.start <= at && at < bound_by->range.end) {
      return true;
    }
  }
  if (site >= at) {
    const size_t binder = statement_of(c, site);
    VELIN_CHECK(binder < c.positions.size() && holder < c.positions.size(),
                "invariant: a final position exists for every module statement");
    // A binding written later is still ready in time if its statement ends up earlier: binder at 2
    // and holder at 5 gives false. Equal positions mean one statement holds both, with the binding
    // after the annotation, so they need deferral.
    return c.positions[binder] >= c.positions[holder];
  }
  return false;
}

/// Walks one annotation and clears the flag at the first expression that needs deferral.
class AnnotationCheck : public EvaluationOrderWalker<AnnotationCheck> {
 public:
  AnnotationCheck(DeferralContext& c, size_t holder) : c_(c), holder_(holder) {}

  void visit_expr(const Expr& expr) {
    if (!c_.inert) return;
    switch (expr.kind) {
      case ExprKind::kName:
        if (expr.ctx == ExprContext::kLoad &&
            name_needs_deferral(c_, expr.as<ExprName>().id.view(), expr.range.start, holder_)) {
          c_.inert = false;
        }
        return;
      case ExprKind::kBinOp:
        // The operand types are not known here, so every `|` in an annotation counts for a target
        // below 3.10.
        if (expr.as<ExprBinOp>().op == Operator::kBitOr && target_below(c_, 10)) {
          c_.inert = false;
          return;
        }
        break;
      case ExprKind::kSubscript: {
        const Expr* value = expr.as<ExprSubscript>().value;
        // What an attribute refers to is unknown, so `a.B[int]` is treated like `list[int]`. A
        // subscripted name that is no builtin passes this test, and the walk below still checks it
        // and its arguments.
        const bool builtin_generic =
            value->is<ExprAttribute>() ||
            (value->is<ExprName>() &&
             is_python_builtin(value->as<ExprName>().id.view(), c_.minor, c_.notebook));
        if (builtin_generic && target_below(c_, 9)) {
          c_.inert = false;
          return;
        }
        break;
      }
      default:
        break;
    }
    walk_expr(expr);
  }

 private:
  DeferralContext& c_;
  size_t holder_;
};

/// Every annotation of the module at every depth.
class AnnotationDeferral : public EvaluationOrderWalker<AnnotationDeferral> {
 public:
  explicit AnnotationDeferral(DeferralContext& c) : c_(c) {}

  void visit_stmt(const Stmt& stmt) {
    if (!c_.inert) return;
    if (stmt.is<StmtFunctionDef>()) {
      const auto& s = stmt.as<StmtFunctionDef>();
      if (s.parameters != nullptr) {
        const Parameters& p = *s.parameters;
        for (const ParameterWithDefault& q : p.posonlyargs) check(q.parameter.annotation);
        for (const ParameterWithDefault& q : p.args) check(q.parameter.annotation);
        if (p.vararg != nullptr) check(p.vararg->annotation);
        for (const ParameterWithDefault& q : p.kwonlyargs) check(q.parameter.annotation);
        if (p.kwarg != nullptr) check(p.kwarg->annotation);
      }
      check(s.returns);
    } else if (stmt.is<StmtAnnAssign>()) {
      check(stmt.as<StmtAnnAssign>().annotation);
    }
    // Runs for definitions as well, so annotations of nested functions and methods are reached.
    walk_stmt(stmt);
  }
  // Annotations hold no statements: other expressions need no walk.
  void visit_expr(const Expr&) {}
  // The annotations were already taken from the parameters in `visit_stmt`, so the walk has
  // nothing to do here.
  void walk_parameters(const Parameters&) {}

 private:
  void check(const Expr* annotation) {
    // Parameters without an annotation and functions without a return type arrive here as null.
    if (annotation == nullptr || !c_.inert) return;
    // The holder is looked up from the annotation's offset, so one deep inside a class maps to the
    // top-level statement around it, the unit that reordering moves.
    AnnotationCheck check(c_, statement_of(c_, annotation->range.start));
    check.visit_expr(*annotation);
  }

  DeferralContext& c_;
};

}  // namespace

std::optional<size_t> is_future_annotations_import(const Stmt& statement) {
  if (!statement.is<StmtImportFrom>()) return std::nullopt;
  const auto& s = statement.as<StmtImportFrom>();
  if (s.level != 0 || !s.module.present() || s.module.view() != "__future__") return std::nullopt;
  // `import division, annotations` gives 1, the index within the statement's alias list.
  for (uint32_t i = 0; i < s.names.size(); ++i) {
    if (s.names[i].name.view() == "annotations") return i;
  }
  return std::nullopt;
}

bool holds_module_annotated_assignment(const Stmt& statement) {
  if (statement.is<StmtAnnAssign>()) return true;
  if (statement.is<StmtFunctionDef>() || statement.is<StmtClassDef>()) return false;
  // Recursion follows nested blocks, so `x: int = 1` in a `try` under an `if` is found.
  for (const source::Suite& suite : source::statement_suites(statement)) {
    for (const Stmt* s : suite.statements) {
      if (holds_module_annotated_assignment(*s)) return true;
    }
  }
  return false;
}

bool future_annotations_inert(const PruneInertImportsSettings& settings, const source::SourceContext& source,
                              const primitives::binding::BindingTable& table) {
  const source::Statements body = source::top_level_statements(source);
  const std::optional<config::PythonVersion>& target = settings.target_version;
  // From 3.14 on, Python itself evaluates annotations lazily, so module-level annotated
  // assignments no longer decide the answer. The walk below still runs for such a target.
  const bool lazy = target && (target->major > 3 || (target->major == 3 && target->minor >= 14));
  if (!lazy) {
    for (const Stmt* s : body) {
      if (holds_module_annotated_assignment(*s)) return false;
    }
  }
  DeferralContext c{.table = table,
                    .body = body,
                    .positions = {},
                    .text_length = static_cast<uint32_t>(source.text().size()),
                    .minor = static_cast<uint8_t>(target && target->major == 3 ? target->minor : 10),
                    .notebook = !source.cell_boundaries().empty(),
                    .sorts_definitions = settings.sorts_definitions,
                    .target = target};
  c.positions.resize(body.size());
  // Each statement keeps its current place unless a forecast below says otherwise.
  for (size_t i = 0; i < body.size(); ++i) c.positions[i] = i;
  if (settings.folds.bands) {
    if (auto forecast = primitives::imports::forecast_band_plan(*settings.folds.bands, source, body, false)) {
      VELIN_CHECK(forecast->order.size() == body.size(), "invariant: a band order places every statement");
      // `order` lists current indices by final place, and `positions` is its inverse: an order of
      // 2, 0, 1 gives positions 1, 2, 0.
      for (size_t place = 0; place < forecast->order.size(); ++place)
        c.positions[forecast->order[place]] = place;
    }
  }
  AnnotationDeferral walk(c);
  walk.visit_body(source.module().body);
  return c.inert;
}

}  // namespace velin::rules::prune_inert_imports

#include "rules/shed_super_args/shed_super_args.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "primitives/binding/binding_table.h"
#include "primitives/orderer/assemble.h"
#include "primitives/reseat/reseat.h"
#include "primitives/walk/name_collectors.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "source/context_queries.h"
#include "source/source_context.h"
#include "syntax/walk.h"

namespace velin::rules::shed_super_args {
namespace {

using diagnostics::Edit;
using primitives::binding::BindingKind;
using primitives::binding::BindingTable;
using syntax::TextRange;

constexpr std::string_view kClassCell = "__class__";

/// Class decorators known to hand back the class they are given: the name a later read of the
/// class finds is still the class whose `__class__` cell the methods hold.
constexpr std::array<std::string_view, 5> kClassKeepingDecorators = {
    "dataclass", "final", "runtime_checkable", "total_ordering", "unique"};

/// One function-like scope around the node visited: a `def`, a lambda, or (with no first
/// parameter) a comprehension or an annotation.
struct Frame {
  std::optional<std::string_view> first_parameter;
  size_t class_depth = 0;  // the depth of the class stack when the frame was entered
  const syntax::StmtFunctionDef* def = nullptr;
  const syntax::ExprLambda* lambda = nullptr;
};

/// One class statement around the node visited.
struct ClassEntry {
  const syntax::StmtClassDef* cls = nullptr;
  bool in_loop = false;  // the statement lies in a `for` or `while` body, so it may run again
};

/// The first positional-only parameter, else the first ordinary one: the argument the
/// zero-argument `super()` reads.
std::optional<std::string_view> first_parameter(const syntax::Parameters* params) {
  if (params == nullptr) return std::nullopt;
  if (!params->posonlyargs.empty()) return params->posonlyargs[0].parameter.name.view();
  if (!params->args.empty()) return params->args[0].parameter.name.view();
  return std::nullopt;
}

/// The name a decorator's expression calls or is: `x` for `x`, `m.x`, `x(...)` and `m.x(...)`.
std::optional<std::string_view> decorator_name(const syntax::Expr& expression) {
  const syntax::Expr* callee =
      expression.is<syntax::ExprCall>() ? expression.as<syntax::ExprCall>().func : &expression;
  if (callee->is<syntax::ExprName>()) return callee->as<syntax::ExprName>().id.view();
  if (callee->is<syntax::ExprAttribute>()) return callee->as<syntax::ExprAttribute>().attr.view();
  return std::nullopt;
}

bool is_staticmethod(const syntax::StmtFunctionDef& def) {
  return std::ranges::any_of(def.decorators, [](const syntax::Decorator& decorator) {
    return decorator_name(*decorator.expression) == std::optional<std::string_view>("staticmethod");
  });
}

/// True when some name token reads `super`, or may after normalization (one that is not plain
/// ASCII): a file without one calls no `super`, and neither its bindings nor its tree are read.
bool may_call_super(const source::SourceContext& source) {
  return source::token_summary(source).any(source::TokenMark::kSuperName);
}

/// True when some scope of the file binds `super` or `__class__`: then no call is safe to read.
bool binds_super_or_class_cell(const BindingTable& table) {
  return std::ranges::any_of(table.scopes, [](const primitives::binding::Scope& scope) {
    return scope.find("super").has_value() || scope.find(kClassCell).has_value();
  });
}

class SuperArgsVisitor : public syntax::EvaluationOrderWalker<SuperArgsVisitor> {
 public:
  SuperArgsVisitor(const source::SourceContext& source, const BindingTable& table)
      : source_(source), table_(table), marks_(source::token_summary(source)) {}

  /// A statement with no name token that may read `super` (its decorators included) holds no
  /// call to rewrite, and its visit leaves the frames and classes as it found them: it is not
  /// walked.
  void visit_stmt(const syntax::Stmt& stmt) {
    if (!marks_.any(source::TokenMark::kSuperName, stmt.range.start, stmt.range.end)) return;
    super_args_visit_stmt(stmt);
  }
  void visit_expr(const syntax::Expr& expr) { super_args_visit_expr(expr); }

  /// Defaults run where the definition stands; annotations are never rewritten (their text may
  /// be kept as a string, and deferred ones run in a scope of their own).
  void walk_parameters(const syntax::Parameters& params) {
    for (const auto* list : {&params.posonlyargs, &params.args, &params.kwonlyargs}) {
      for (const syntax::ParameterWithDefault& p : *list) {
        if (p.default_value != nullptr) visit_expr(*p.default_value);
      }
    }
    opaque([&] {
      for (const auto* list : {&params.posonlyargs, &params.args, &params.kwonlyargs}) {
        for (const syntax::ParameterWithDefault& p : *list) visit_optional(p.parameter.annotation);
      }
      if (params.vararg != nullptr) visit_optional(params.vararg->annotation);
      if (params.kwarg != nullptr) visit_optional(params.kwarg->annotation);
    });
  }
  void walk_type_params(const syntax::TypeParams& params) {
    opaque([&] { EvaluationOrderWalker::walk_type_params(params); });
  }
  /// A field with `=` prints its own text, so nothing in it changes.
  void visit_fstring_element(const syntax::InterpolatedElement& element) {
    if (element.kind == syntax::ElementKind::kInterpolation && element.debug_text.present()) return;
    EvaluationOrderWalker::visit_fstring_element(element);
  }

  /// The deletions of the accepted calls, in the order met.
  std::vector<TextRange> deletions;

 private:
  void super_args_visit_stmt(const syntax::Stmt& stmt) {
    switch (stmt.kind) {
      case syntax::StmtKind::kFunctionDef: {
        const auto& def = stmt.as<syntax::StmtFunctionDef>();
        for (const syntax::Decorator& decorator : def.decorators) visit_expr(*decorator.expression);
        if (def.type_params != nullptr) walk_type_params(*def.type_params);
        if (def.parameters != nullptr) walk_parameters(*def.parameters);
        opaque([&] { visit_optional(def.returns); });
        frames_.push_back(Frame{first_parameter(def.parameters), classes_.size(), &def, nullptr});
        visit_body(def.body);
        frames_.pop_back();
        return;
      }
      case syntax::StmtKind::kClassDef: {
        const auto& cls = stmt.as<syntax::StmtClassDef>();
        for (const syntax::Decorator& decorator : cls.decorators) visit_expr(*decorator.expression);
        if (cls.type_params != nullptr) walk_type_params(*cls.type_params);
        if (cls.arguments != nullptr) walk_arguments(*cls.arguments);
        classes_.push_back(ClassEntry{&cls, loop_depth_ > 0});
        visit_body(cls.body);
        classes_.pop_back();
        return;
      }
      case syntax::StmtKind::kAnnAssign: {
        const auto& s = stmt.as<syntax::StmtAnnAssign>();
        visit_optional(s.value);
        opaque([&] { visit_expr(*s.annotation); });
        visit_expr(*s.target);
        return;
      }
      case syntax::StmtKind::kTypeAlias:
        // The value runs later, in a scope of its own.
        opaque([&] { super_args_walk_stmt(stmt); });
        return;
      case syntax::StmtKind::kFor:
      case syntax::StmtKind::kWhile:
        ++loop_depth_;
        super_args_walk_stmt(stmt);
        --loop_depth_;
        return;
      default: super_args_walk_stmt(stmt); return;
    }
  }

  void super_args_walk_stmt(const syntax::Stmt& stmt) { walk_stmt(stmt); }

  // The descent keeps its frame small, the work of one node apart: a chain of calls or
  // attributes recurses once per link.
  void super_args_visit_expr(const syntax::Expr& expr) {
    switch (expr.kind) {
      case syntax::ExprKind::kLambda:
      case syntax::ExprKind::kListComp:
      case syntax::ExprKind::kSetComp:
      case syntax::ExprKind::kDictComp:
      case syntax::ExprKind::kGenerator:
      case syntax::ExprKind::kTString: visit_scoped(expr); return;
      case syntax::ExprKind::kCall: note_call(expr.as<syntax::ExprCall>()); break;
      default: break;
    }
    walk_expr(expr);
  }

  [[gnu::noinline]] void visit_scoped(const syntax::Expr& expr) {
    switch (expr.kind) {
      case syntax::ExprKind::kLambda: {
        const auto& lambda = expr.as<syntax::ExprLambda>();
        if (lambda.parameters != nullptr) walk_parameters(*lambda.parameters);
        frames_.push_back(Frame{first_parameter(lambda.parameters), classes_.size(), nullptr, &lambda});
        visit_expr(*lambda.body);
        frames_.pop_back();
        return;
      }
      case syntax::ExprKind::kTString:
        // A template keeps each field's expression text.
        return;
      default: opaque([&] { walk_expr(expr); }); return;
    }
  }

  [[gnu::noinline]] void note_call(const syntax::ExprCall& call) {
    if (accepts(call)) {
      const TextRange parens = call.arguments.range;
      deletions.emplace_back(parens.start + 1, parens.end - 1);
    }
  }

  void visit_optional(const syntax::Expr* expr) {
    if (expr != nullptr) visit_expr(*expr);
  }

  /// Visits under a frame without a first parameter, where no call is rewritten.
  template <class F>
  void opaque(F&& visit) {
    frames_.push_back(Frame{std::nullopt, classes_.size(), nullptr, nullptr});
    visit();
    frames_.pop_back();
  }

  bool accepts(const syntax::ExprCall& call) const {
    if (!call.func->is<syntax::ExprName>() || call.func->as<syntax::ExprName>().id.view() != "super")
      return false;
    const syntax::Arguments& arguments = call.arguments;
    if (!arguments.keywords.empty() || arguments.args.size() != 2) return false;
    if (!arguments.args[0]->is<syntax::ExprName>() || !arguments.args[1]->is<syntax::ExprName>())
      return false;
    const std::string_view class_name = arguments.args[0]->as<syntax::ExprName>().id.view();
    const std::string_view instance = arguments.args[1]->as<syntax::ExprName>().id.view();
    if (frames_.empty() || classes_.empty() || frames_.back().class_depth != classes_.size()) return false;
    const Frame& frame = frames_.back();
    if (frame.first_parameter != instance) return false;
    if (!names_the_class(class_name) || class_name_rebound(class_name)) return false;
    const syntax::StmtClassDef& cls = *classes_.back().cls;
    if (has_slotted_dataclass_decorator(cls)) return false;
    if (frame.def != nullptr && is_staticmethod(*frame.def)) return false;
    if (class_name != kClassCell && !name_stays_the_class(classes_.back())) return false;
    const TextRange parens = arguments.range;
    if (source_.any_comment_overlaps(parens.start + 1, parens.end - 1)) return false;
    const TextRange rest = source::logical_line_end(source_, parens.end - 1);
    return !string_line_reaches_column(
        source_, TextRange(parens.end - 1, std::max(rest.end, parens.end)),
        primitives::future_layout::FutureLayout(source_).written_column(parens.start + 1));
  }

  /// `__class__`, or the name of the one class around the call (not nested in another class).
  bool names_the_class(std::string_view name) const {
    return name == kClassCell || (classes_.size() == 1 && classes_.front().cls->name.view() == name);
  }

  /// True when a function-like scope around the call binds `name`, so the call may not read the
  /// class: the scope each `def` opens, a lambda's parameters and `:=` targets. A class defined
  /// in a function is bound in that function's scope.
  bool class_name_rebound(std::string_view name) const {
    for (const Frame& frame : frames_) {
      if (frame.def != nullptr) {
        const primitives::binding::ScopeId* scope = table_.function_scopes.find(frame.def->range.start);
        if (scope != nullptr && table_.scopes[*scope].find(name).has_value()) return true;
      } else if (frame.lambda != nullptr) {
        primitives::walk::WrittenNames written;
        if (frame.lambda->parameters != nullptr) {
          for (const auto* list : {&frame.lambda->parameters->posonlyargs, &frame.lambda->parameters->args,
                                   &frame.lambda->parameters->kwonlyargs}) {
            for (const syntax::ParameterWithDefault& p : *list)
              written.names.push_back(p.parameter.name.view());
          }
          for (const syntax::Parameter* p :
               {frame.lambda->parameters->vararg, frame.lambda->parameters->kwarg}) {
            if (p != nullptr) written.names.push_back(p->name.view());
          }
        }
        written.visit_expr(*frame.lambda->body);
        if (std::ranges::find(written.names, name) != written.names.end()) return true;
      }
    }
    return false;
  }

  /// True when the module-level name of `entry`'s class names that class whenever a method runs:
  /// the statement runs once, only it binds the name (no other binding, `del`, `global` write or
  /// later star import), and every decorator is known to hand the class back.
  bool name_stays_the_class(const ClassEntry& entry) const {
    const syntax::StmtClassDef& cls = *entry.cls;
    if (entry.in_loop) return false;
    const bool keeps_class = std::ranges::all_of(cls.decorators, [](const syntax::Decorator& decorator) {
      std::optional<std::string_view> name = decorator_name(*decorator.expression);
      return name.has_value() &&
             std::ranges::find(kClassKeepingDecorators, *name) != kClassKeepingDecorators.end();
    });
    if (!keeps_class) return false;
    const std::string_view name = cls.name.view();
    const primitives::binding::Binding* binding = table_.module_binding(name);
    if (binding == nullptr || binding->definitions.size() != 1 ||
        binding->definitions[0] != cls.name.range.start || binding->kinds.size() != 1 ||
        binding->kinds[0] != BindingKind::kClassDef) {
      return false;
    }
    if (table_.deleted_names.contains(name) || table_.global_writes.contains(name)) return false;
    const primitives::binding::Binding* star = table_.module_binding("*");
    return star == nullptr ||
           std::ranges::none_of(star->definitions, [&](uint32_t site) { return site > cls.range.start; });
  }

  const source::SourceContext& source_;
  const BindingTable& table_;
  const source::TokenSummary& marks_;
  std::vector<Frame> frames_;
  std::vector<ClassEntry> classes_;
  uint32_t loop_depth_ = 0;
};

/// The fixes of the accepted deletions (sorted by start): a deletion without a line break
/// carries the rows that hang on the brackets it moves (`reseat_spans`). The deletions of one
/// logical line are reseated together, since each moves the rows below the others; when that
/// reseats any row they share one fix.
std::vector<diagnostics::Fix> fixes_of(const source::SourceContext& source,
                                       std::span<const TextRange> deletions) {
  std::vector<diagnostics::Fix> fixes;
  const std::string_view text = source.text();
  for (size_t i = 0; i < deletions.size();) {
    const uint32_t line_end = source::logical_line_end(source, deletions[i].start).end;
    size_t j = i + 1;
    while (j < deletions.size() && source::logical_line_end(source, deletions[j].start).end == line_end) ++j;
    const std::span<const TextRange> group = deletions.subspan(i, j - i);
    i = j;

    std::vector<Edit> single_line;
    for (TextRange d : group) {
      if (text.substr(d.start, d.length()).find_first_of("\r\n") == std::string_view::npos) {
        single_line.push_back(Edit::deletion(d));
      }
    }
    std::vector<Edit> reseated;
    primitives::reseat::reseat_spans(source, single_line, reseated);
    // A row that starts inside a deletion spanning lines goes with that deletion.
    std::erase_if(reseated, [&](const Edit& e) {
      return std::ranges::any_of(group,
                                 [&](TextRange d) { return e.range.start < d.end && d.start < e.range.end; });
    });
    if (group.size() > 1 && reseated.empty()) {
      for (TextRange d : group) fixes.push_back(diagnostics::Fix{{Edit::deletion(d)}});
      continue;
    }
    diagnostics::Fix fix{std::move(reseated)};
    for (TextRange d : group) primitives::orderer::insert_by_start(fix.edits, Edit::deletion(d));
    fixes.push_back(std::move(fix));
  }
  return fixes;
}

}  // namespace

bool string_line_reaches_column(const source::SourceContext& source, TextRange range, uint64_t column) {
  const std::vector<bool> continues = source::string_continuation_lines(source, range.start, range.end);
  const size_t first_line = source.line_index().line_number(range.start);
  const std::string_view text = source.text();
  for (size_t k = 0; k < continues.size(); ++k) {
    if (!continues[k]) continue;
    uint32_t at = source.line_index().line_start_offset(first_line + k);
    uint64_t blanks = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\f')) {
      ++at;
      ++blanks;
    }
    if (blanks >= column) return true;
  }
  return false;
}

bool has_slotted_dataclass_decorator(const syntax::StmtClassDef& cls) {
  for (const syntax::Decorator& decorator : cls.decorators) {
    const syntax::Expr& expression = *decorator.expression;
    if (!expression.is<syntax::ExprCall>() ||
        decorator_name(expression) != std::optional<std::string_view>("dataclass")) {
      continue;
    }
    for (const syntax::Keyword& keyword : expression.as<syntax::ExprCall>().arguments.keywords) {
      if (!keyword.arg.present() || keyword.arg.view() != "slots") continue;
      if (keyword.value->is<syntax::ExprBooleanLiteral>() &&
          keyword.value->as<syntax::ExprBooleanLiteral>().value) {
        return true;
      }
      break;
    }
  }
  return false;
}

std::vector<diagnostics::Fix> ShedSuperArgs::rewrite(const source::SourceContext& source) const {
  if (!may_call_super(source)) return {};
  const BindingTable& table = primitives::binding::carried_bindings(source);
  if (binds_super_or_class_cell(table)) return {};
  SuperArgsVisitor visitor(source, table);
  visitor.visit_body(source.module().body);
  std::ranges::sort(visitor.deletions, {}, &TextRange::start);
  return fixes_of(source, visitor.deletions);
}

}  // namespace velin::rules::shed_super_args

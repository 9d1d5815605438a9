/*
 * Reports missing parameter and return annotations in two passes over one syntax tree. The first
 * pass walks the module and records, per function node and parameter name, the arguments that
 * plain-name calls pass. The second visits the function definitions, merges each unannotated
 * parameter's default with those arguments into a TypeEvidence, and words the finding from its
 * suggestion. The walk has to finish before any function is examined, since a call may stand
 * before or after the definition. The recorded map is keyed by node address and points into the
 * tree, so it is usable only with the same parsed source.
 */
#include "rules/signature_annotations/signature_annotations.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "primitives/walk/function_defs.h"
#include "source/source_context.h"

namespace velin::rules::signature_annotations {
namespace {

using namespace syntax;

using ArgumentPairs = std::vector<std::pair<std::string_view, const Expr*>>;

/// The call's arguments under the names of the parameters they fill: positional arguments past
/// the positional-only parameters paired in order with the regular ones, then the keywords under
/// their own names. None when an argument is starred or `**`, when there are more positional
/// arguments than positional parameters, or when a name would be given twice.
std::optional<ArgumentPairs> pair_arguments(const Arguments& arguments, const Parameters* parameters) {
  // Null parameters count as zero of each kind. Any positional argument then fails the size check
  // below, so the loop never dereferences the null pointer.
  uint32_t positional_only = parameters == nullptr ? 0 : parameters->posonlyargs.size();
  uint32_t regular = parameters == nullptr ? 0 : parameters->args.size();
  if (arguments.args.size() > positional_only + regular) return std::nullopt;
  ArgumentPairs pairs;
  for (uint32_t i = 0; i < arguments.args.size(); ++i) {
    const Expr* argument = arguments.args[i];
    if (argument->is<ExprStarred>()) return std::nullopt;
    // A positional-only argument is still checked for a star but then dropped, so it gives no
    // evidence. For `def f(a, /, b)` and `f(1, 2)`, index 0 is skipped and index 1 pairs
    // `args[0]`, which is `b`, with `2`.
    if (i < positional_only) continue;
    pairs.emplace_back(parameters->args[i - positional_only].parameter.name.view(), argument);
  }
  for (const Keyword& keyword : arguments.keywords) {
    if (!keyword.arg.present()) return std::nullopt;
    std::string_view name = keyword.arg.view();
    // One clash discards the whole call: `f(1, x=2)` for `def f(x)` adds nothing, not even the
    // `1`. A keyword that matches no parameter is kept, but examine_function looks up by parameter
    // name and so never reads it.
    if (std::ranges::any_of(pairs, [&](const auto& pair) { return pair.first == name; })) return std::nullopt;
    pairs.emplace_back(name, keyword.value);
  }
  return pairs;
}

/// True when a `return` with a value other than `None` stands in `body`, outside nested `def`
/// and `class` bodies.
bool returns_value(List<Stmt*> body) {
  return std::ranges::any_of(body, [](const Stmt* statement) {
    if (statement->is<StmtFunctionDef>() || statement->is<StmtClassDef>()) return false;
    if (statement->is<StmtReturn>()) {
      const Expr* value = statement->as<StmtReturn>().value;
      return value != nullptr && !value->is<ExprNoneLiteral>();
    }
    bool found = false;
    // Recurses into the suites of compound statements, such as an `if` inside a `for`. Once a
    // value is found, the short circuit keeps the remaining suites from being searched.
    for_each_suite(*statement, [&](List<Stmt*> suite) { found = found || returns_value(suite); });
    return found;
  });
}

diagnostics::Diagnostic finding(std::string message, TextRange range) {
  return diagnostics::Diagnostic{.message = std::move(message),
                                 .rule = RuleId::kSignatureAnnotations,
                                 .range = range,
                                 .severity = diagnostics::Severity::kLint};
}

/// The finding for one unannotated parameter, with a suggested type when the evidence agrees.
diagnostics::Diagnostic parameter_finding(const ParameterWithDefault& parameter,
                                          const std::vector<const Expr*>* call_arguments) {
  // The default and the call arguments weigh the same, so one unrecognised expression among them
  // removes the suggestion. With `x=None` and a call `f(1)` the suggestion is `int | None`.
  TypeEvidence evidence;
  if (parameter.default_value != nullptr) evidence.add(*parameter.default_value);
  if (call_arguments != nullptr) {
    for (const Expr* argument : *call_arguments) evidence.add(*argument);
  }
  const Identifier& name = parameter.parameter.name;
  const std::string_view name_text = name.view();
  std::optional<std::string> suggestion = evidence.suggestion();
  // The message is joined by hand into one allocation: a file can hold thousands of these.
  constexpr std::string_view kHead = "Parameter `";
  constexpr std::string_view kTail = "` has no type annotation";
  constexpr std::string_view kConsider = ". Consider `";
  std::string message;
  // The 3 covers the two characters of `: ` and the closing backtick.
  message.reserve(kHead.size() + name_text.size() + kTail.size() +
                  (suggestion ? kConsider.size() + name_text.size() + suggestion->size() + 3 : 0));
  message += kHead;
  message += name_text;
  message += kTail;
  if (!suggestion) return finding(std::move(message), name.range);
  message += kConsider;
  message += name_text;
  message += ": ";
  message += *suggestion;
  message += '`';
  diagnostics::Diagnostic out = finding(std::move(message), name.range);
  // The insertion point is the end of the name, ahead of any default, so `x=1` becomes `x: int=1`.
  out.fix = diagnostics::DiagnosticFix{
      .edits = {diagnostics::Edit::insertion(name.range.end, ": " + *suggestion)},
      .applicability = diagnostics::Applicability::kDisplayOnly};
  return out;
}

void examine_function(const StmtFunctionDef& function, const CallSiteArguments& calls,
                      std::vector<diagnostics::Diagnostic>& findings) {
  // Looks up by node address. A function without recorded calls leaves `by_name` null, and its
  // parameters are then judged by their defaults alone.
  auto called = calls.find(&function);
  const ArgumentsByName* by_name = called == calls.end() ? nullptr : &called->second;
  if (const Parameters* parameters = function.parameters) {
    const ParameterWithDefault* first_positional = nullptr;
    if (!parameters->posonlyargs.empty()) first_positional = &parameters->posonlyargs[0];
    else if (!parameters->args.empty()) first_positional = &parameters->args[0];
    for (const List<ParameterWithDefault>* group :
         {&parameters->posonlyargs, &parameters->args, &parameters->kwonlyargs}) {
      for (const ParameterWithDefault& parameter : *group) {
        if (parameter.parameter.annotation != nullptr) continue;
        std::string_view name = parameter.parameter.name.view();
        // Comparing addresses limits the exemption to the first positional parameter. A `self` in
        // second place or among the keyword-only parameters is still reported, while a first
        // `self` is skipped even outside a class.
        if (&parameter == first_positional && (name == "self" || name == "cls")) continue;
        const std::vector<const Expr*>* call_arguments = nullptr;
        if (by_name != nullptr) {
          if (auto found = by_name->find(name); found != by_name->end()) call_arguments = &found->second;
        }
        findings.push_back(parameter_finding(parameter, call_arguments));
      }
    }
  }
  if (function.returns == nullptr && returns_value(function.body)) {
    constexpr std::string_view kTail = "` returns a value but has no return type annotation";
    const std::string_view name = function.name.view();
    std::string message;
    message.reserve(1 + name.size() + kTail.size());
    message += '`';
    message += name;
    message += kTail;
    findings.push_back(finding(std::move(message), function.name.range));
  }
}

}  // namespace

void TypeEvidence::add(const Expr& expr) {
  const Expr* at = &expr;
  if (at->is<ExprUnaryOp>()) {
    UnaryOperator op = at->as<ExprUnaryOp>().op;
    if (op != UnaryOperator::kUAdd && op != UnaryOperator::kUSub) {
      unrecognised = true;
      return;
    }
    // Only one sign is looked through: `-1` counts as int, while in `- -1` the operand is another
    // unary operator and falls to the default case as unrecognised.
    at = at->as<ExprUnaryOp>().operand;
  }
  switch (at->kind) {
    case ExprKind::kStringLiteral: types.insert("str"); break;
    case ExprKind::kBytesLiteral: types.insert("bytes"); break;
    case ExprKind::kBooleanLiteral: types.insert("bool"); break;
    case ExprKind::kNoneLiteral: none_seen = true; break;
    case ExprKind::kNumberLiteral:
      switch (at->as<ExprNumberLiteral>().number_kind) {
        case NumberKind::kInt: types.insert("int"); break;
        case NumberKind::kFloat: types.insert("float"); break;
        case NumberKind::kComplex: types.insert("complex"); break;
      }
      break;
    default: unrecognised = true; break;
  }
}

std::optional<std::string> TypeEvidence::suggestion() const {
  // `None` sets a flag and adds no type, so a parameter given only `None` has zero types and gets
  // no suggestion. `1` together with `2.0` gives two types and gets none either.
  if (unrecognised || types.size() != 1) return std::nullopt;
  std::string type(*types.begin());
  return none_seen ? type + " | None" : type;
}

CallArgumentCollector::CallArgumentCollector(const source::SourceContext& source)
    : functions_(primitives::binding::module_function_references(source)) {
  sites_.reserve(functions_.size());
  for (const auto& [site, function] : functions_)
    sites_.push_back(site);
  // The map yields its keys in no set order, and the binary search in visit_stmt needs them
  // ascending.
  std::ranges::sort(sites_);
}

void CallArgumentCollector::visit_stmt(const Stmt& stmt) {
  // A definition's decorators stand before its range.
  uint32_t start = stmt.range.start;
  // Without this, a call such as `@g(f(1))` would lie before the start searched from, and the
  // statement could be skipped with the call unseen.
  if (stmt.is<StmtFunctionDef>() && !stmt.as<StmtFunctionDef>().decorators.empty()) {
    start = std::min(start, stmt.as<StmtFunctionDef>().decorators[0].range.start);
  } else if (stmt.is<StmtClassDef>() && !stmt.as<StmtClassDef>().decorators.empty()) {
    start = std::min(start, stmt.as<StmtClassDef>().decorators[0].range.start);
  }
  // Finds the first site at or after the start; the statement holds a site only if that one lies
  // before its end. With sites 5 and 40, a statement spanning 10 to 30 finds 40 and is skipped,
  // while one spanning 30 to 50 is walked.
  auto site = std::ranges::lower_bound(sites_, start);
  if (site != sites_.end() && *site < stmt.range.end) walk_stmt(stmt);
}

void CallArgumentCollector::visit_expr(const Expr& expr) {
  if (expr.is<ExprCall>() && !functions_.empty()) note_call(expr.as<ExprCall>());
  // The walk goes on below a recorded call, so in `f(f(1))` the inner call is recorded too.
  walk_expr(expr);
}

void CallArgumentCollector::note_call(const ExprCall& call) {
  if (!call.func->is<ExprName>()) return;
  // Sites are matched by the offset where the callee's name starts, so a name that the binding
  // lookup did not tie to a module-level function is ignored.
  if (auto callee = functions_.find(call.func->range.start); callee != functions_.end()) {
    if (std::optional<ArgumentPairs> pairs = pair_arguments(call.arguments, callee->second->parameters)) {
      auto& by_name = arguments[callee->second];
      // Appends, so that evidence from several calls of one function adds up under each parameter
      // name.
      for (const auto& [name, argument] : *pairs) by_name[name].push_back(argument);
    }
  }
}

std::vector<diagnostics::Diagnostic> SignatureAnnotations::lint(const source::SourceContext& source) const {
  CallArgumentCollector collector(source);
  collector.visit_body(source.module().body);
  std::vector<const StmtFunctionDef*> functions;
  primitives::walk::collect_function_defs(functions, source.module().body);
  std::vector<diagnostics::Diagnostic> findings;
  for (const StmtFunctionDef* function : functions) {
    examine_function(*function, collector.arguments, findings);
  }
  return findings;
}

}  // namespace velin::rules::signature_annotations

#include "rules/inlinable_bindings/inlinable_bindings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "source/edit/edit_widths.h"
#include "source/source_context.h"
#include "support/check.h"

namespace velin::rules::inlinable_bindings {
namespace {

using namespace syntax;
using primitives::binding::Binding;
using primitives::binding::BindingKind;
using primitives::binding::Site;
using primitives::binding::UnpackState;

bool inside(Site site, TextRange range) { return range.start <= site && site < range.end; }

/// From the start of the suite's first statement to the end of its last; none when empty.
std::optional<TextRange> suite_range(List<Stmt*> suite) {
  if (suite.empty()) return std::nullopt;
  return TextRange{suite.front()->range.start, suite.back()->range.end};
}

void add_suites(const Stmt& statement, std::vector<TextRange>& guards) {
  for_each_suite(statement, [&](List<Stmt*> suite) {
    if (std::optional<TextRange> range = suite_range(suite)) guards.push_back(*range);
  });
}

/// The text that would replace the read of `binding`, defined at `definition`: the assigned
/// value, or element i of an unpacked value as `value[i]`; none when there is no such record,
/// the unpacking is opaque, or the text spans lines.
std::optional<std::string> value_text(const ScanContext& scan, primitives::binding::BindingId id,
                                      Site definition) {
  std::string_view text = scan.source.text();
  std::string value;
  if (auto unpacked = scan.table.unpacked_values.find(id); unpacked != scan.table.unpacked_values.end()) {
    if (unpacked->second.state == UnpackState::kOpaque) return std::nullopt;
    TextRange range = unpacked->second.value;
    value = fmt::format("{}[{}]", text.substr(range.start, range.end - range.start), unpacked->second.index);
  } else if (const TextRange* range = scan.table.assigned_values.find(definition)) {
    value = std::string(text.substr(range->start, range->end - range->start));
  } else {
    return std::nullopt;
  }
  // Two searches of one byte each: a set search tests each byte with a call of its own.
  if (value.find('\n') != std::string::npos || value.find('\r') != std::string::npos) return std::nullopt;
  return value;
}

/// True when `binding` passes the tests that read the table alone: one assignment (or `:=`)
/// read once, never deleted. Whether the allow pattern names it is asked last, by
/// `inlinable_finding`: matching the pattern costs more than any other test.
bool read_once_local(const ScanContext& scan, const Binding& binding) {
  if (binding.kinds.size() != 1) return false;
  BindingKind kind = binding.kinds[0];
  if (kind != BindingKind::kAssignment && kind != BindingKind::kNamedExpression) return false;
  if (binding.definitions.size() != 1 || binding.references.size() != 1) return false;
  return !scan.table.deleted_names.contains(binding.name);
}

/// The finding for a `read_once_local` binding when it passes the remaining tests, in order, and
/// its name is not allowed; none at the first failure. A binding the pattern allows stays among
/// the candidates whose sites the guards are collected for: a guard lies inside a node holding
/// a site it is tested against, so the extra sites add no guard that tells another binding's
/// read and definition apart.
std::optional<diagnostics::Diagnostic> inlinable_finding(const ScanContext& scan,
                                                         primitives::binding::BindingId id,
                                                         std::span<const TextRange> guards) {
  const Binding& binding = scan.table.bindings[id];
  Site definition = binding.definitions[0];
  Site read = binding.references[0];
  for (TextRange guard : guards) {
    if (inside(read, guard) != inside(definition, guard)) return std::nullopt;
  }
  std::optional<std::string> value = value_text(scan, id, definition);
  if (!value) return std::nullopt;
  if (scan.settings.allow_pattern.matches(binding.name)) return std::nullopt;
  auto name_length = static_cast<uint32_t>(binding.name.size());
  diagnostics::Edit replace = diagnostics::Edit::replacement(TextRange{read, read + name_length}, *value);
  if (!primitives::edit::edited_lines_fit(scan.source, read, read, {&replace, 1},
                                          scan.settings.code_line_length)) {
    return std::nullopt;
  }
  constexpr std::string_view kMiddle =
      "` is read once and inlining its value costs nothing. Consider inlining `";
  std::string message;
  message.reserve(binding.name.size() + kMiddle.size() + value->size() + 2);
  message += '`';
  message += binding.name;
  message += kMiddle;
  message += *value;
  message += '`';
  return diagnostics::Diagnostic{.message = std::move(message),
                                 .rule = RuleId::kInlinableBindings,
                                 .range = TextRange{definition, definition + name_length},
                                 .severity = diagnostics::Severity::kLint};
}

void examine_function(ScanContext& scan, const StmtFunctionDef& function) {
  // The guards matter only to a local read once: most functions hold none, and their bodies are
  // not walked for guards nor for `global` and `nonlocal`.
  const primitives::binding::Scope* scope = primitives::binding::definition_scope(scan.table, function);
  if (scope == nullptr) return;
  std::vector<primitives::binding::BindingId> candidates;
  for (const auto& [name, id] : scope->bindings) {
    if (read_once_local(scan, scan.table.bindings[id])) candidates.push_back(id);
  }
  if (candidates.empty()) return;
  if (declares_global_or_nonlocal(function.body)) return;
  std::vector<Site> sites;
  for (auto id : candidates) {
    sites.push_back(scan.table.bindings[id].definitions[0]);
    sites.push_back(scan.table.bindings[id].references[0]);
  }
  std::ranges::sort(sites);
  std::vector<TextRange> guards;
  collect_statement_guards(function.body, sites, guards);
  GuardCollector expressions(guards, sites);
  expressions.visit_body(function.body);
  for (auto id : candidates) {
    if (auto finding = inlinable_finding(scan, id, guards)) scan.findings.push_back(std::move(*finding));
  }
}

}  // namespace

void find_inlinable_bindings(ScanContext& scan, List<Stmt*> body) {
  for (const Stmt* statement : body) {
    if (statement->is<StmtFunctionDef>()) examine_function(scan, statement->as<StmtFunctionDef>());
    for_each_suite(*statement, [&](List<Stmt*> suite) { find_inlinable_bindings(scan, suite); });
  }
}

bool declares_global_or_nonlocal(List<Stmt*> body) {
  return std::ranges::any_of(body, [](const Stmt* statement) {
    if (statement->is<StmtGlobal>() || statement->is<StmtNonlocal>()) return true;
    bool found = false;
    for_each_suite(*statement,
                   [&](List<Stmt*> suite) { found = found || declares_global_or_nonlocal(suite); });
    return found;
  });
}

bool holds_site(std::span<const Site> sites, TextRange range) {
  auto at = std::ranges::lower_bound(sites, range.start);
  return at != sites.end() && *at < range.end;
}

void collect_statement_guards(List<Stmt*> body, std::span<const Site> sites, std::vector<TextRange>& guards) {
  for (const Stmt* statement : body) {
    if (!holds_site(sites, statement->range)) continue;
    switch (statement->kind) {
      case StmtKind::kFor:
      case StmtKind::kWith:
      case StmtKind::kFunctionDef: add_suites(*statement, guards); break;
      case StmtKind::kWhile:
        guards.push_back(statement->as<StmtWhile>().test->range);
        add_suites(*statement, guards);
        break;
      case StmtKind::kTry:
        for (const ExceptHandler& handler : statement->as<StmtTry>().handlers) {
          if (handler.type != nullptr) guards.push_back(handler.type->range);
        }
        add_suites(*statement, guards);
        break;
      default: break;
    }
    for_each_suite(*statement, [&](List<Stmt*> suite) { collect_statement_guards(suite, sites, guards); });
  }
}

void GuardCollector::add(uint32_t start, uint32_t end) {
  if (start < end) guards_.push_back(TextRange{start, end});
}

template <class Comp>
void GuardCollector::add_comprehension(const Comp& comprehension) {
  VELIN_CHECK(!comprehension.generators.empty(),
              "invariant: a comprehension always carries one `for` clause");
  TextRange iterable = comprehension.generators[0].iter->range;
  add(comprehension.range.start, iterable.start);
  add(iterable.end, comprehension.range.end);
}

void GuardCollector::visit_expr(const Expr& expr) {
  if (!holds_site(sites_, expr.range)) return;
  switch (expr.kind) {
    case ExprKind::kListComp: add_comprehension(expr.as<ExprListComp>()); break;
    case ExprKind::kSetComp: add_comprehension(expr.as<ExprSetComp>()); break;
    case ExprKind::kDictComp: add_comprehension(expr.as<ExprDictComp>()); break;
    case ExprKind::kGenerator: add_comprehension(expr.as<ExprGenerator>()); break;
    case ExprKind::kLambda: guards_.push_back(expr.as<ExprLambda>().body->range); break;
    default: break;
  }
  walk_expr(expr);
}

std::vector<diagnostics::Diagnostic> InlinableBindings::lint(const source::SourceContext& source) const {
  std::vector<diagnostics::Diagnostic> findings;
  ScanContext scan{findings, settings(), primitives::binding::carried_bindings(source), source};
  find_inlinable_bindings(scan, source.module().body);
  return findings;
}

}  // namespace velin::rules::inlinable_bindings

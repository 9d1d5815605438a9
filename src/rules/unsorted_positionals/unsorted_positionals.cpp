/*
 * Reports dataclass fields and function parameters whose positional order differs from their sort
 * order, and changes nothing. A recursive walk visits each statement, checks it if it is a class
 * or a function, then descends into its nested bodies. Both checks compare each sort key with the
 * one before it, which is enough to tell whether a whole run is sorted. Findings gather in one
 * vector passed down through the recursion.
 */
#include "rules/unsorted_positionals/unsorted_positionals.h"

#include <algorithm>
#include <optional>

#include "primitives/comments/statement_comments.h"
#include "primitives/orderer/member_guards.h"
#include "primitives/orderer/permute.h"
#include "source/source_context.h"

namespace velin::rules::unsorted_positionals {
namespace {

using namespace syntax;
using primitives::orderer::FieldKey;

diagnostics::Diagnostic unsorted_finding(TextRange range) {
  return diagnostics::Diagnostic{.message = std::string(rule_row(RuleId::kUnsortedPositionals).description),
                                 .rule = RuleId::kUnsortedPositionals,
                                 .range = range,
                                 .severity = diagnostics::Severity::kLint};
}

/// The range over every keyed positional field when two neighbours are out of order.
std::optional<TextRange> unsorted_fields(const StmtClassDef& class_def) {
  // Fields that start at or after this offset are not positional, so the loop stops there.
  const uint32_t limit = primitives::orderer::positional_field_limit(class_def);
  std::optional<FieldKey> previous;
  std::optional<TextRange> run;
  bool unsorted = false;
  for (const Stmt* statement : class_def.body) {
    if (statement->range.start >= limit) break;
    std::optional<FieldKey> key = primitives::orderer::dataclass_field(*statement);
    // A statement without a key is passed over and `previous` stays, so the fields on either side
    // of it are still compared with each other.
    if (!key) continue;
    // Strictly greater: equal keys count as in order. The loop runs on after a hit because the
    // reported range must reach the last keyed field.
    if (previous && *previous > *key) unsorted = true;
    previous = key;
    run = run ? TextRange(std::min(run->start, statement->range.start),
                          std::max(run->end, statement->range.end))
              : statement->range;
  }
  return unsorted ? run : std::nullopt;
}

/// A decorator call with a positional argument may read the parameters by position.
bool decorated_by_positional_call(const StmtFunctionDef& function) {
  // `@deco(1)` counts, while a bare `@deco` and `@deco(x=1)` do not.
  return std::ranges::any_of(function.decorators, [](const Decorator& decorator) {
    return decorator.expression->is<ExprCall>() &&
           !decorator.expression->as<ExprCall>().arguments.args.empty();
  });
}

// Keys compare as pairs, with false before true. `(a, b=1)` gives (false, a) then (true, b) and is
// in order; `(b, a)` gives (false, b) then (false, a) and is reported. Parameters without a key
// are skipped, and the first pair out of order settles the answer.
bool unsorted_parameters(const StmtFunctionDef& function) {
  if (decorated_by_positional_call(function)) return false;
  std::optional<std::pair<bool, std::string_view>> previous;
  if (function.parameters == nullptr) return false;
  for (const ParameterWithDefault& parameter : function.parameters->args) {
    auto key = primitives::orderer::parameter_sort_key(parameter);
    if (!key) continue;
    if (previous && *previous > *key) return true;
    previous = key;
  }
  return false;
}

}  // namespace

void find_unsorted_positionals(const source::SourceContext& source, List<Stmt*> statements,
                               std::vector<diagnostics::Diagnostic>& findings) {
  for (const Stmt* statement : statements) {
    if (statement->is<StmtClassDef>()) {
      const auto& class_def = statement->as<StmtClassDef>();
      // The keep comment is looked for only in a class whose fields are out of order: most are
      // in order, and the look reads the class's comments.
      if (std::optional<TextRange> run = unsorted_fields(class_def);
          run && !primitives::comments::has_keep_comment(source, class_def)) {
        findings.push_back(unsorted_finding(*run));
      }
    } else if (statement->is<StmtFunctionDef>()) {
      const auto& function = statement->as<StmtFunctionDef>();
      // A true result implies that `parameters` is not null, so its range can be read here.
      if (unsorted_parameters(function)) findings.push_back(unsorted_finding(function.parameters->range));
    }
    // Runs for every statement, whatever its kind or result, so definitions under an `if` and
    // inside a class with a keep comment are reached too.
    for_each_suite(*statement, [&](List<Stmt*> body) { find_unsorted_positionals(source, body, findings); });
  }
}

std::vector<diagnostics::Diagnostic> UnsortedPositionals::lint(const source::SourceContext& source) const {
  std::vector<diagnostics::Diagnostic> findings;
  find_unsorted_positionals(source, source.module().body, findings);
  return findings;
}

}  // namespace velin::rules::unsorted_positionals

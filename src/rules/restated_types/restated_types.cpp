/*
 * Reports docstring entries that spell out a type for a name the definition itself already
 * annotates. For each docstring, lint first drops definitions with no annotation to restate, then
 * sorts sections by header and looks each typed entry up in the signature or the class body. The
 * helpers are free functions without shared mutable state, and findings come out in docstring,
 * section and entry order.
 */
#include "rules/restated_types/restated_types.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "rule_primitives/docstring/entries.h"
#include "source/bracket_queries.h"
#include "source/context_queries.h"
#include "syntax/ast.h"

namespace velin::rules::restated_types {
namespace {

using primitives::docstring::DocstringEntry;
using primitives::docstring::DocstringSection;

/// Where a header's entries are looked up.
enum class Home : uint8_t { kNone, kSignature, kClassBody };

/// The header table, matched exactly (case and spacing as written).
Home home_of(std::string_view header) {
  static constexpr std::string_view kParameterHeaders[] = {
      "Args",       "Arguments",       "Parameters",   "Keyword Args",     "Keyword Arguments",
      "Other Args", "Other Arguments", "Other Params", "Other Parameters",
  };
  for (std::string_view h : kParameterHeaders) {
    if (header == h) return Home::kSignature;
  }
  // Headers such as Returns or Raises end as kNone, so typed entries under them are never looked
  // up.
  return header == "Attributes" ? Home::kClassBody : Home::kNone;
}

bool annotated(const syntax::Parameter& p, std::string_view name) {
  return p.annotation != nullptr && p.name.view() == name;
}

/// True when a parameter named `name` carries an annotation; positional-only, ordinary, `*`,
/// keyword-only and `**` parameters are searched in that order.
bool signature_annotates(const syntax::StmtFunctionDef& def, std::string_view name) {
  const syntax::Parameters* params = def.parameters;
  if (params == nullptr) return false;
  for (const syntax::ParameterWithDefault& p : params->posonlyargs) {
    if (annotated(p.parameter, name)) return true;
  }
  for (const syntax::ParameterWithDefault& p : params->args) {
    if (annotated(p.parameter, name)) return true;
  }
  // The two starred parameters are nullable pointers, so each is tested before it is dereferenced.
  if (params->vararg != nullptr && annotated(*params->vararg, name)) return true;
  for (const syntax::ParameterWithDefault& p : params->kwonlyargs) {
    if (annotated(p.parameter, name)) return true;
  }
  return params->kwarg != nullptr && annotated(*params->kwarg, name);
}

/// True when a statement directly in the class body annotates the plain name `name`.
bool class_body_annotates(const syntax::StmtClassDef& def, std::string_view name) {
  for (const syntax::Stmt* s : def.body) {
    // Only direct children count: an annotation inside an `if` block or a method of the class is
    // not seen.
    if (!s->is<syntax::StmtAnnAssign>()) continue;
    const syntax::Expr* target = s->as<syntax::StmtAnnAssign>().target;
    // The target of `box.x: int` is no plain name and is passed over; the kind test has to stay
    // ahead of the cast.
    if (target != nullptr && target->is<syntax::ExprName>() &&
        target->as<syntax::ExprName>().id.view() == name) {
      return true;
    }
  }
  return false;
}

/// True when the definition annotates some name where its docstring's entries are looked up:
/// a parameter of a function, a plain name in a class body. A docstring whose definition
/// annotates none restates nothing, and its sections are not read.
bool annotates_any(const syntax::Stmt& definition) {
  if (definition.is<syntax::StmtFunctionDef>()) {
    const syntax::Parameters* params = definition.as<syntax::StmtFunctionDef>().parameters;
    if (params == nullptr) return false;
    auto any_of = [](const syntax::List<syntax::ParameterWithDefault>& list) {
      return std::ranges::any_of(
          list, [](const syntax::ParameterWithDefault& p) { return p.parameter.annotation != nullptr; });
    };
    // These are the same five places signature_annotates searches. If one were left out, a
    // function annotated only there would be skipped before any lookup.
    return any_of(params->posonlyargs) || any_of(params->args) || any_of(params->kwonlyargs) ||
           (params->vararg != nullptr && params->vararg->annotation != nullptr) ||
           (params->kwarg != nullptr && params->kwarg->annotation != nullptr);
  }
  // Whatever is not a function is cast to a class here, so callers must pass one of the two.
  return std::ranges::any_of(definition.as<syntax::StmtClassDef>().body, [](const syntax::Stmt* s) {
    if (!s->is<syntax::StmtAnnAssign>()) return false;
    const syntax::Expr* target = s->as<syntax::StmtAnnAssign>().target;
    return target != nullptr && target->is<syntax::ExprName>();
  });
}

}  // namespace

std::vector<diagnostics::Diagnostic> RestatedTypes::lint(const source::SourceContext& source) const {
  const std::vector<source::DefinitionDocstring>& docstrings = source::definition_docstrings(source);
  std::vector<diagnostics::Diagnostic> findings;
  for (const source::DefinitionDocstring& doc : docstrings) {
    // Saves reading the sections without changing the result, since either lookup would fail for
    // every name.
    if (!annotates_any(*doc.definition)) continue;
    const bool is_function = doc.definition->is<syntax::StmtFunctionDef>();
    for (const DocstringSection& section : primitives::docstring::docstring_sections(source, *doc.literal)) {
      if (!section.header.has_value()) continue;
      const Home home = home_of(*section.header);
      // kNone needs its own test: in a class it gives false != false, which would let a Returns
      // section through to the class body lookup. Otherwise header and definition must agree, so
      // Attributes under a function (false != true) and Args under a class (true != false) are
      // skipped, which also keeps the casts below valid.
      if (home == Home::kNone || (home == Home::kSignature) != is_function) continue;
      for (const DocstringEntry& entry : section.entries) {
        if (!entry.type_range.has_value()) continue;
        const bool restated =
            home == Home::kSignature
                ? signature_annotates(doc.definition->as<syntax::StmtFunctionDef>(), entry.name)
                : class_body_annotates(doc.definition->as<syntax::StmtClassDef>(), entry.name);
        if (!restated) continue;
        // The two types are not compared, so `x (str)` is reported against `x: int` as well.
        findings.push_back(diagnostics::Diagnostic{
            .message = fmt::format("`{}` restates a type the {} already annotates", entry.name,
                                   home == Home::kSignature ? "signature" : "class body"),
            .fix = std::nullopt,
            .rule = RuleId::kRestatedTypes,
            .range = *entry.type_range,
            .severity = diagnostics::Severity::kLint});
      }
    }
  }
  return findings;
}

}  // namespace velin::rules::restated_types

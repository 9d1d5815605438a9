/*
 * Runs one walk over a module and turns what it gathered into fixes or findings. `rewrite` and
 * `lint` each fill a new `AnnotationWalk` through `walk_annotations`, and an absent visitor
 * afterwards tells them there was nothing to walk for. `rewrite` hands out the visitor's kept
 * edits. `lint` reports the edits of evaluated annotations one by one, then asks which typing
 * imports those kept edits would leave unread and joins each removal with the edits that make it
 * possible.
 */
#include "rules/modernize_annotations/modernize_annotations.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "primitives/binding/binding_table.h"
#include "primitives/imports/runs.h"
#include "primitives/walk/parented_walk.h"
#include "rule_primitives/import_pruning/pruning.h"
#include "rules/modernize_annotations/drops.h"
#include "rules/modernize_annotations/modernize.h"
#include "rules/modernize_annotations/typing_imports.h"
#include "source/context_queries.h"
#include "source/source_context.h"

namespace velin::rules::modernize_annotations {
namespace {

/// The rule's walk over one module: what it rewrites, what it leaves, and what it counted.
struct AnnotationWalk {
  // The order matters: the context holds a reference to `imports`, and the visitor one to the
  // context. The struct is therefore filled in place and not copied or moved once filled, which
  // would leave both references pointing into the old object.
  TypingImports imports;
  std::optional<AnnotationContext> context;
  std::optional<AnnotationVisitor> visitor;
};

// Leaves `walk.visitor` empty when both switches are off or no typing import was collected, so the
// binding table is not asked for and the module not walked.
void walk_annotations(const ModernizeAnnotationsSettings& s, const source::SourceContext& source,
                      AnnotationWalk& walk) {
  if (!s.generics && !s.unions) return;
  const source::Statements body = source::top_level_statements(source);
  walk.imports = collect_typing_imports(body);
  if (walk.imports.empty()) return;
  walk.context.emplace(AnnotationContext{.imports = walk.imports,
                                         .source = source,
                                         .table = primitives::binding::carried_bindings(source),
                                         .generics = s.generics,
                                         .unions = s.unions,
                                         .postponed = primitives::imports::has_future_annotations(body),
                                         .used = {},
                                         .bindings = {}});
  // Has to come before the walk: it fills `bindings`, which starts empty here and which decides
  // what names may be rewritten.
  resolve_typing_names(*walk.context);
  walk.visitor.emplace(*walk.context, ModernizeAnnotations::kId);
  primitives::walk::walk_module(source.module(), *walk.visitor);
}

// `dropped` holds indices into `aliases`. For `List, Dict, Set as S` with 0, 1 and 2 dropped the
// result is "`List`, `Dict` and `S`". The last separator is found by comparing index values, so
// the indices must be distinct.
std::string quoted_names(std::span<const syntax::Alias> aliases, std::span<const size_t> dropped) {
  std::string names;
  for (size_t k : dropped) {
    const syntax::Alias& alias = aliases[k];
    if (!names.empty()) names += k == dropped.back() ? " and " : ", ";
    names += fmt::format("`{}`", alias.asname.present() ? alias.asname.view() : alias.name.view());
  }
  return names;
}

}  // namespace

std::vector<diagnostics::Fix> ModernizeAnnotations::rewrite(const source::SourceContext& source) const {
  AnnotationWalk walk;
  walk_annotations(settings(), source, walk);
  if (!walk.visitor) return {};
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(walk.visitor->edits.size());
  // One fix per edit lets each rewrite stand alone. The edits can be moved out because the walk
  // ends with this call.
  for (primitives::edit::Edit& edit : walk.visitor->edits)
    fixes.push_back(diagnostics::Fix{{std::move(edit)}});
  return fixes;
}

std::vector<diagnostics::Diagnostic> ModernizeAnnotations::lint(const source::SourceContext& source) const {
  constexpr std::string_view kEvaluated =
      "Legacy `typing` form in an annotation Python evaluates. The object lands in `__annotations__`, which "
      "dataclasses, pydantic and `typing.get_type_hints` read, and the rewrite changes it "
      "(`typing.List[int]` is not "
      "`list[int]`; `typing.get_origin` tells `Optional[int]` from `int | None`), so rewrite it by hand once "
      "nothing "
      "reads it at run time";
  AnnotationWalk walk;
  walk_annotations(settings(), source, walk);
  if (!walk.visitor) return {};
  AnnotationVisitor& visitor = *walk.visitor;
  std::vector<diagnostics::Diagnostic> findings;
  // `evaluated_edits` and `evaluated_ranges` run in parallel, so one index serves both.
  for (size_t i = 0; i < visitor.evaluated_edits.size(); ++i) {
    primitives::edit::Edit& edit = visitor.evaluated_edits[i];
    const syntax::TextRange range = visitor.evaluated_ranges[i];
    findings.push_back(diagnostics::Diagnostic{
        .message = std::string(kEvaluated),
        .fix = diagnostics::DiagnosticFix{.edits = {std::move(edit)},
                                          .applicability = diagnostics::Applicability::kUnsafe},
        .rule = kId,
        .range = range,
        .severity = diagnostics::Severity::kLint});
  }
  // A typing import every use of which the rewrites remove: its removal is offered together with
  // those rewrites, so the fix holds on its own.
  const std::vector<primitives::imports::ImportDrop> drops =
      import_drops(walk.imports, walk.context->table, source, visitor.rewritten);
  for (const primitives::imports::ImportDrop& drop : drops) {
    // Passing a span of one drop keeps the removals apart, so each finding carries its own
    // import's edits only.
    std::vector<diagnostics::Fix> removal = primitives::imports::apply_import_drops(
        settings().folds, source, std::span(&drop, 1), kId, primitives::imports::LeadingComments::kStay);
    // The finding below has room for one removal; a drop that yields none, or several, is not
    // reported.
    if (removal.size() != 1) continue;
    std::vector<primitives::edit::Edit> edits = std::move(removal.front().edits);
    for (size_t i = 0; i < visitor.edits.size(); ++i) {
      // Compares local names, since those are what the edits recorded: for `List as L` the name to
      // match is `L`.
      const bool reads_dropped = std::ranges::any_of(visitor.edit_names[i], [&](std::string_view local) {
        return std::ranges::any_of(drop.dropped, [&](size_t k) {
          const syntax::Alias& alias = drop.aliases[k];
          return local == (alias.asname.present() ? alias.asname.view() : alias.name.view());
        });
      });
      // Copied, not moved: one edit can stop reading names of several drops, and each of their
      // fixes needs it.
      if (reads_dropped) edits.push_back(visitor.edits[i]);
    }
    // The removal's edits were put in first, yet the import may stand below a rewritten
    // annotation, so source order is restored here.
    std::ranges::sort(edits, {}, [](const primitives::edit::Edit& e) { return e.range.start; });
    const std::string names = quoted_names(drop.aliases, drop.dropped);
    // Chooses the wording for one name ("is", "it") or several ("are", "them").
    const bool one = drop.dropped.size() == 1;
    findings.push_back(diagnostics::Diagnostic{
        .message =
            fmt::format("{} read only by annotations this rule rewrites, and left unused once they are. "
                        "Other modules may still read {} of this one, so remove {} by hand once nothing does",
                        names + (one ? " is" : " are"), one ? "it as an attribute" : "them as attributes",
                        one ? "it" : "them"),
        .fix = diagnostics::DiagnosticFix{.edits = std::move(edits),
                                          .applicability = diagnostics::Applicability::kUnsafe},
        .rule = kId,
        .range = drop.aliases[drop.dropped.front()].range,
        .severity = diagnostics::Severity::kLint});
  }
  return findings;
}

}  // namespace velin::rules::modernize_annotations

// Whether `from __future__ import annotations` still does anything: it is inert when no
// annotation of the module needs its evaluation postponed, judged in the order the module's
// statements will have once the later reordering rules of the pipeline have run.
#pragma once

#include <cstddef>
#include <optional>

#include "primitives/binding/binding_table.h"
#include "rule_base/rule_settings.h"
#include "syntax/ast.h"

namespace velin::source {
class SourceContext;
}

namespace velin::rules::prune_inert_imports {

/// The position of the first alias imported as "annotations" when `statement` is a level-0
/// `from __future__ import` (the `as` name is not looked at); none otherwise.
std::optional<size_t> is_future_annotations_import(const syntax::Stmt& statement);

/// True for an annotated assignment, or a compound statement other than a definition with one
/// somewhere in its suites (definitions below it not searched).
bool holds_module_annotated_assignment(const syntax::Stmt& statement);

/// True when no annotation of the module needs postponed evaluation: before 3.14 (or with no
/// target) no module-level annotated assignment, and no annotation reads a name that is not
/// bound, for certain, before the annotation's statement runs in the final order (a name bound
/// by the definition that holds the annotation is not yet bound), nor uses a form the target
/// cannot evaluate (`X | Y` before 3.10, `list[int]` or `a.B[int]` before 3.9).
bool future_annotations_inert(const PruneInertImportsSettings& settings, const source::SourceContext& source,
                              const primitives::binding::BindingTable& table);

}  // namespace velin::rules::prune_inert_imports

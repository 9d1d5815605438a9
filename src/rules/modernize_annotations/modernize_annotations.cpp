#include "rules/modernize_annotations/modernize_annotations.h"

#include <utility>

#include "primitives/binding/binding_table.h"
#include "primitives/walk/parented_walk.h"
#include "rules/modernize_annotations/modernize.h"
#include "rules/modernize_annotations/typing_imports.h"
#include "source/context_queries.h"
#include "source/source_context.h"

namespace velin::rules::modernize_annotations {

std::vector<diagnostics::Fix> ModernizeAnnotations::rewrite(const source::SourceContext& source) const {
  const ModernizeAnnotationsSettings& s = settings();
  if (!s.generics && !s.unions) return {};
  const source::Statements body = source::top_level_statements(source);
  const TypingImports imports = collect_typing_imports(body);
  if (imports.empty()) return {};
  const primitives::binding::BindingTable& table = primitives::binding::carried_bindings(source);
  AnnotationContext context{.imports = imports, .source = source, .table = table, .generics = s.generics,
                            .unions = s.unions, .bindings = {}};
  resolve_typing_names(context);
  AnnotationVisitor visitor(context, kId);
  primitives::walk::walk_module(source.module(), visitor);

  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(visitor.edits.size());
  for (primitives::edit::Edit& edit : visitor.edits) fixes.push_back(diagnostics::Fix{{std::move(edit)}});
  return fixes;
}

}  // namespace velin::rules::modernize_annotations

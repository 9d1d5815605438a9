// Import drops: the one primitive through which the rules that remove names from module-level
// imports (prune-inert-imports, and modernize-annotations in the fixes it offers) turn "these
// aliases go" into fixes.
//
// A statement that keeps some aliases loses only the dropped ones. A statement that loses all of
// them is deleted as whole lines, and consecutive deleted statements go as one deletion. An
// import that loses all its aliases under own-line comments either hands its place to a later
// import of the same run (the landing: that import moves up under the comments, so they keep
// leading an import) or goes together with those comments, unless they hold a divider, a
// suppression directive or a tool pragma, which govern what follows and always stay.
//
//   # compat                         # compat
//   from six import moves      ->    from six import text_type      (merging members)
//   from six import text_type
//
// A statement that shares its line with code that stays loses exactly itself and one adjacent
// ";" with its blanks: `x = 1; import os` becomes `x = 1`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule_settings.h"
#include "rule_registry/registry.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::source {
class SourceContext;
}

namespace velin::primitives::imports {

/// The aliases one import statement of the module body loses.
struct ImportDrop {
  size_t statement_index = 0;      // in the module body
  syntax::TextRange statement_range;
  std::span<const syntax::Alias> aliases;  // the statement's alias list
  std::vector<size_t> dropped;             // indices into `aliases`, ascending, at least one
};

/// What becomes of the own-line comments that lead a statement losing every alias where no
/// import lands under them: they go with it, or they stay, to lead what follows.
enum class LeadingComments : uint8_t { kGoAlong, kStay };

/// The fixes that carry out `drops` (in source order, statements of the module body of `source`):
/// at most one per drop, in drop order, each holding every edit of its drop. `rule` is the
/// caller's id, for suppression tests. A drop of a suppressed statement, or of one that cannot
/// be pruned cleanly (a comment inside it, a backslash continuation), gives no fix.
std::vector<diagnostics::Fix> apply_import_drops(const rules::Folds& folds,
                                                 const source::SourceContext& source,
                                                 std::span<const ImportDrop> drops, rules::RuleId rule,
                                                 LeadingComments comments = LeadingComments::kGoAlong);

/// A landing: the drop of statement `first` lands on statement `second` (module body indices).
using Landing = std::pair<size_t, size_t>;

/// What `drop_span` reads: the caller's folds, the source, the statements that lose every alias
/// (ascending) and the caller's id.
struct LandingContext {
  const rules::Folds& folds;
  const source::SourceContext& source;
  std::span<const size_t> emptied;
  rules::RuleId rule;
};

/// The import that takes the place of statement `a` (which loses every alias) under its leading
/// comments, or none: with members merged, the first later `from` import of the same module in
/// a's run; else, when a anchors a band, the import that sorts first there, then any other of
/// the run. The landing import must stand alone on its lines, survive the drops and carry no
/// leading comment; neither statement may be suppressed.
std::optional<Landing> drop_span(const LandingContext& context, size_t a);

/// True when statement `o` of the module body may take the place of the dropped statement `a`:
/// it comes after a, survives the drops, stands alone on its lines and has no leading comment.
bool statement_stands_alone(const LandingContext& context, size_t a, size_t o);

}  // namespace velin::primitives::imports

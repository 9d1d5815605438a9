// Module facts for pruning imports: what the module does to `__all__`, whether a comment marks the
// whole file for other tools, which imports carry their own `noqa`, whether the file is a package
// `__init__`, and whether the module binds any name of its own. A name listed in `__all__`,
// re-exported by a package `__init__`, or imported into a module that only gathers names may be
// read from outside the file, where no drop can be proved safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "primitives/binding/binding_table.h"
#include "syntax/ast.h"

namespace velin::source {
class SourceContext;
}

namespace velin::primitives::imports {

enum class DunderAllState : uint8_t {
  kAbsent,  // the module never writes `__all__`
  kListed,  // every write is a literal list of strings: the names are known
  kOpaque,  // some write cannot be read
};

/// What one statement does to `__all__`.
struct DunderAllWrite {
  enum class Kind : uint8_t { kNothing, kNames, kOpaque };
  Kind kind = Kind::kNothing;
  std::vector<std::string> names;
};

/// The write of one statement: a plain, augmented or annotated assignment to the name `__all__`
/// with a list or tuple display of string literals gives the names; any other value, an
/// assignment to a subscript of `__all__`, a method call on it, or an import binding it is
/// opaque; everything else (`__all__ = x = [...]` and `__all__, y = ...` included) is nothing.
DunderAllWrite dunder_all_write(const syntax::Stmt& statement);

/// The values of the elements when every one is a string literal (an implicit concatenation gives
/// its joined value); none at the first element that is not.
std::optional<std::vector<std::string>> string_elements(std::span<syntax::Expr* const> elements);

/// True when some statement of `statements`, or of the definitions' bodies and compound
/// statements' suites below them at any depth, writes `__all__` in any way.
bool writes_dunder_all_nested(std::span<syntax::Stmt* const> statements);

/// The `__all__` state of a module body and the names it lists. Any write below the module
/// level, even a literal list inside an `if`, makes it opaque.
struct DunderAll {
  DunderAllState state = DunderAllState::kAbsent;
  std::unordered_set<std::string> names;
};
DunderAll dunder_all_of(std::span<syntax::Stmt* const> body);

/// True when one comment at column 0 turns off another tool's removal of unreferenced imports
/// for the whole file: `# pyright: reportUnusedImport=false` (or `none`, among other settings),
/// `# flake8: noqa: F401` (any letter case) or `# ruff: noqa: F401` ("ruff" in lower case).
bool file_marked(std::string_view text, std::span<const syntax::TextRange> comments);
/// The test of one comment's text (from its "#").
bool marks_file(std::string_view comment);

/// True when the last component of `name` is exactly "__init__.py" or "__init__.pyi".
bool is_package_init(std::string_view name);

/// True unless some statement of the module body binds a name that is its own: `if` and `try`
/// statements, imports and annotated assignments without a value are passed over, dunder names
/// skipped; a name binds on its own when its module binding has no kinds or a kind other than
/// import.
bool binds_no_name_of_its_own(std::span<syntax::Stmt* const> body,
                              const primitives::binding::BindingTable& table);

/// True for a name of two characters or more that starts and ends with "__".
bool is_dunder(std::string_view name);

}  // namespace velin::primitives::imports

// Names an import may be needed for although the tree never loads them: names read inside
// annotations and type expressions written as strings (`'Foo'`, `cast('Foo', x)`,
// `Optional['Foo']`), and dotted uses of a plain import (`import os.path` used as
// `os.path.join`). Both sets cover the whole module and are built only when asked for.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "syntax/ast.h"
#include "syntax/text_range.h"
#include "syntax/walk.h"

namespace velin::primitives::imports {

using NameSet = std::unordered_set<std::string>;

/// Every name loaded in an expression (lambdas, comprehensions and f-string interpolations
/// included) joins `names`; the value of every string literal is queued (an implicit
/// concatenation as its joined value). Store and delete names, bytes and the literal text of
/// f-strings contribute nothing, and neither do the strings of a `Literal[...]`, which are values.
class NamesAndStrings : public syntax::EvaluationOrderWalker<NamesAndStrings> {
 public:
  explicit NamesAndStrings(NameSet* names) : names_(names) {}

  void visit_expr(const syntax::Expr& expr);
  /// Parses each queued string as an expression and walks it, until the queue is empty; a
  /// string that does not parse contributes nothing. Each inner string is shorter than the one
  /// it came from, so this ends.
  void parse_queued_strings();

  std::deque<std::string> queue;

 private:
  NameSet* names_;  // null: names are discarded
  int literal_depth_ = 0;
};

/// The strings `NamesAndStrings` would queue for `expr`.
std::vector<std::string> strings_in_expression(const syntax::Expr& expr);

/// Local name → imported name, from every `from` import of the file at any depth.
using FromAliases = std::unordered_map<std::string_view, std::string_view>;
FromAliases from_import_aliases(const syntax::Module& module);

/// The typing name an expression stands for: a subscript's value is taken first; an attribute
/// gives its attribute name, a name the imported name it aliases (or itself). None otherwise.
std::optional<std::string_view> typing_name_of(const syntax::Expr& expr, const FromAliases& aliases);

/// True for the typing generics whose subscripts take type expressions (`Optional`, `list`,
/// `Callable`, ...; not `Literal`).
bool is_typing_generic_name(std::string_view name);

/// The names of the module's annotations, type-alias values, type-parameter bounds and
/// defaults, and of the strings in typing calls and in the subscripts of names and attributes
/// (typing generics and the module's own generic aliases), strings parsed in turn.
NameSet collect_type_expression_names(const syntax::Module& module);

/// The names `collect_type_expression_names` finds inside strings only (forward references):
/// the names read directly in annotations left out.
NameSet collect_type_expression_string_names(const syntax::Module& module);

/// For every dotted use of a module-level plain import, the first two segments of the path it
/// resolves to ("a.b" for `a.b.c` under `import a`, or `z.f` under `import a.b as z`). Empty,
/// with no walk, when the module body holds no plain import.
NameSet collect_dotted_import_uses(const syntax::Module& module);

/// The identifiers on the prompt lines (">>>" or "..." after blanks) of every string literal of
/// the module: the names its doctests read from the module's globals.
NameSet collect_doctest_names(const syntax::Module& module);

/// The root names read by the type comments of the file: every identifier not led by a "." in
/// the text after "type:" (up to a next "#") of a comment that opens with it, signature comments
/// (`# type: (int, Basic) -> Expr`) and assignment comments (`# type: List[Basic]`) alike;
/// `# type: ignore` reads none. A type checker resolves these names in the module's globals.
NameSet collect_type_comment_names(std::string_view text, std::span<const syntax::TextRange> comments);

}  // namespace velin::primitives::imports

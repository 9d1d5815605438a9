/*
 * Records which local names the top-level imports of the typing modules bind, and maps an
 * expression back to the typing member it names. `collect_typing_imports` stores each name with
 * the dotted path it stands for, and `typing_member` looks up the first name of an expression
 * there and checks that path and attribute together make up module plus member.
 */
#include "rules/modernize_annotations/typing_imports.h"

namespace velin::rules::modernize_annotations {
namespace {

using syntax::Alias;

bool is_typing_module(std::string_view name) { return name == "typing" || name == "typing_extensions"; }

// Gives at least one segment, so callers may take `front()`: `typing.io` splits into `typing` and
// `io`. The views point into the argument's text.
std::vector<std::string_view> split_dotted(std::string_view dotted) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    const size_t dot = dotted.find('.', start);
    segments.push_back(
        dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return segments;
    start = dot + 1;
  }
}

}  // namespace

// Searches from the end so that the latest import of a repeated local name wins.
const TypingName* TypingImports::find(std::string_view local) const {
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it->local == local) return &*it;
  }
  return nullptr;
}

TypingImports collect_typing_imports(source::Statements body) {
  TypingImports imports;
  for (size_t i = 0; i < body.size(); ++i) {
    const syntax::Stmt& s = *body[i];
    bool contributed = false;
    if (s.is<syntax::StmtImport>()) {
      for (const Alias& alias : s.as<syntax::StmtImport>().names) {
        std::vector<std::string_view> segments = split_dotted(alias.name.view());
        if (!is_typing_module(segments.front())) continue;
        // Without `as`, an import binds only the first segment: `import typing.io` binds `typing`,
        // yet both segments are stored.
        const std::string_view local =
            alias.asname.present() ? split_dotted(alias.asname.view()).front() : segments.front();
        imports.names.push_back(TypingName{local, std::move(segments), alias.name.range.start});
        contributed = true;
      }
    } else if (s.is<syntax::StmtImportFrom>()) {
      const auto& from = s.as<syntax::StmtImportFrom>();
      // A relative `.typing` is some other module, hence the level check.
      if (from.level != 0 || !from.module.present() || !is_typing_module(from.module.view())) continue;
      for (const Alias& alias : from.names) {
        // A star names no single local, so only its position is kept.
        if (alias.name.view() == "*") {
          imports.typing_star_sites.push_back(alias.name.range.start);
          continue;
        }
        const std::string_view local = alias.asname.present() ? alias.asname.view() : alias.name.view();
        imports.names.push_back(
            TypingName{local, {from.module.view(), alias.name.view()}, alias.name.range.start});
        contributed = true;
      }
    }
    // Set once per statement, however many of its aliases matched.
    if (contributed) {
      imports.statements.push_back(
          TypingStatement{.index = i, .statement = &s, .from_import = s.is<syntax::StmtImportFrom>()});
    }
  }
  return imports;
}

std::optional<std::pair<std::string_view, std::string_view>> typing_member(const TypingImports& imports,
                                                                           const syntax::Expr& expr) {
  if (!expr.is<syntax::ExprName>() && !expr.is<syntax::ExprAttribute>()) return std::nullopt;
  // Only chains of at most one attribute can name a member: count before collecting.
  size_t depth = 0;
  const syntax::Expr* at = &expr;
  while (at->is<syntax::ExprAttribute>()) {
    at = at->as<syntax::ExprAttribute>().value;
    if (++depth > 1) return std::nullopt;
  }
  if (!at->is<syntax::ExprName>()) return std::nullopt;
  const std::string_view first = at->as<syntax::ExprName>().id.view();
  const TypingName* name = imports.find(first);
  // Path length plus attributes must be two: `List` is 2 + 0 and `t.List` 1 + 1, while a bare
  // `typing` is 1 + 0 and `typing.List` after `import typing.io` is 2 + 1.
  if (name == nullptr || name->segments.size() + depth != 2) return std::nullopt;
  if (!is_typing_module(name->segments.front())) return std::nullopt;
  const std::string_view member =
      depth == 1 ? expr.as<syntax::ExprAttribute>().attr.view() : name->segments.back();
  return std::pair{first, member};
}

}  // namespace velin::rules::modernize_annotations

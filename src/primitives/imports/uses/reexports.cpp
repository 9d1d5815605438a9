/*
 * Reads how a module writes `__all__`, looks for file-level comments that switch off unused-import
 * reports, and tests whether a module body binds names other than by import. `dunder_all_write`
 * classifies one statement as a readable list of names, an opaque write or neither.
 * `dunder_all_of` merges these over the body and turns opaque once a write cannot be read or sits
 * in a nested suite. `file_marked` hands comments at a line start to `marks_file`, which picks a
 * parser by the tool named.
 */
#include "primitives/imports/uses/reexports.h"

#include <algorithm>

#include "primitives/walk/name_collectors.h"
#include "source/line_queries.h"
#include "source/lines.h"
#include "source/statement_queries.h"

namespace velin::primitives::imports {
namespace {

using namespace syntax;

bool is_name(const Expr* expr, std::string_view name) {
  return expr != nullptr && expr->is<ExprName>() && expr->as<ExprName>().id.view() == name;
}

// A list or tuple of string literals gives its names. One other element, as in `["a", x]`, makes
// the whole value opaque, and so does another kind of expression. `[]` still counts as readable,
// with no names. `value` must not be null.
DunderAllWrite value_rule(const Expr* value) {
  std::optional<std::vector<std::string>> names;
  if (value->is<ExprList>()) {
    const auto& elts = value->as<ExprList>().elts;
    names = string_elements({elts.items, elts.count});
  } else if (value->is<ExprTuple>()) {
    const auto& elts = value->as<ExprTuple>().elts;
    names = string_elements({elts.items, elts.count});
  }
  if (!names) return {.kind = DunderAllWrite::Kind::kOpaque, .names = {}};
  return {.kind = DunderAllWrite::Kind::kNames, .names = std::move(*names)};
}

bool alias_binds(const List<Alias>& names, bool from_import, std::string_view name) {
  for (const Alias& alias : names) {
    std::string_view bound = alias.asname.present() ? alias.asname.view() : alias.name.view();
    // `import a.b` binds `a`, while an alias or a `from` import binds the name as written. Without
    // a dot `find` gives npos and `substr` keeps the whole name.
    if (!alias.asname.present() && !from_import) bound = bound.substr(0, bound.find('.'));
    if (bound == name) return true;
  }
  return false;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequal(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s) {
  return source::trim_unicode_whitespace_end(source::trim_unicode_whitespace_start(s));
}

/// After optional whitespace, `c`; the rest after it, or none.
std::optional<std::string_view> expect_char(std::string_view s, char c) {
  s = source::trim_unicode_whitespace_start(s);
  if (s.empty() || s.front() != c) return std::nullopt;
  return s.substr(1);
}

// Wants `:` and then comma-separated items: in `: basic, reportUnusedImport=false` the first has
// no `=` and is skipped, the second matches. The setting name is case-sensitive, its value is not;
// a value other than false or none lets the search go on.
bool pyright_marks(std::string_view rest) {
  std::optional<std::string_view> settings = expect_char(rest, ':');
  if (!settings) return false;
  std::string_view items = source::trim_unicode_whitespace_start(*settings);
  while (true) {
    const size_t comma = items.find(',');
    const std::string_view item = items.substr(0, comma);
    const size_t eq = item.find('=');
    if (eq != std::string_view::npos && trim(item.substr(0, eq)) == "reportUnusedImport") {
      const std::string_view value = trim(item.substr(eq + 1));
      if (ascii_iequal(value, "false") || ascii_iequal(value, "none")) return true;
    }
    if (comma == std::string_view::npos) return false;
    items = items.substr(comma + 1);
  }
}

// Wants `: noqa:` and then codes split at spaces, tabs and commas. `: noqa: E501, F401` matches on
// its second code. A bare `: noqa` does not match, and codes are compared whole, so `F4010` fails
// too.
bool noqa_marks(std::string_view rest) {
  std::optional<std::string_view> after = expect_char(rest, ':');
  if (!after) return false;
  std::string_view s = source::trim_unicode_whitespace_start(*after);
  if (!ascii_istarts_with(s, "noqa")) return false;
  after = expect_char(s.substr(4), ':');
  if (!after) return false;
  std::string_view codes = *after;
  size_t i = 0;
  while (i < codes.size()) {
    while (i < codes.size() && (codes[i] == ' ' || codes[i] == '\t' || codes[i] == ',')) ++i;
    size_t j = i;
    while (j < codes.size() && codes[j] != ' ' && codes[j] != '\t' && codes[j] != ',') ++j;
    if (j > i && ascii_iequal(codes.substr(i, j - i), "F401")) return true;
    i = j;
  }
  return false;
}

}  // namespace

bool is_dunder(std::string_view name) {
  return name.size() >= 2 && name.starts_with("__") && name.ends_with("__");
}

std::optional<std::vector<std::string>> string_elements(std::span<Expr* const> elements) {
  std::vector<std::string> out;
  out.reserve(elements.size());
  for (const Expr* e : elements) {
    if (!e->is<ExprStringLiteral>()) return std::nullopt;
    out.emplace_back(e->as<ExprStringLiteral>().value.view());
  }
  return out;
}

DunderAllWrite dunder_all_write(const Stmt& statement) {
  constexpr std::string_view kAll = "__all__";
  switch (statement.kind) {
    case StmtKind::kAssign: {
      const auto& s = statement.as<StmtAssign>();
      // Subscripts are looked for before the single-target test, so `x = __all__[0] = "a"` is
      // opaque despite its two targets.
      for (const Expr* target : s.targets) {
        if (target->is<ExprSubscript>() && is_name(target->as<ExprSubscript>().value, kAll)) {
          return {.kind = DunderAllWrite::Kind::kOpaque, .names = {}};
        }
      }
      if (s.targets.size() == 1 && is_name(s.targets[0], kAll)) return value_rule(s.value);
      return {};
    }
    case StmtKind::kAugAssign: {
      const auto& s = statement.as<StmtAugAssign>();
      if (is_name(s.target, kAll)) return value_rule(s.value);
      if (s.target->is<ExprSubscript>() && is_name(s.target->as<ExprSubscript>().value, kAll)) {
        return {.kind = DunderAllWrite::Kind::kOpaque, .names = {}};
      }
      return {};
    }
    case StmtKind::kAnnAssign: {
      const auto& s = statement.as<StmtAnnAssign>();
      // A bare `__all__: list[str]` writes nothing. The null test must come first because
      // `value_rule` dereferences the value.
      if (is_name(s.target, kAll) && s.value != nullptr) return value_rule(s.value);
      return {};
    }
    case StmtKind::kImport:
      if (alias_binds(statement.as<StmtImport>().names, false, kAll))
        return {.kind = DunderAllWrite::Kind::kOpaque};
      return {};
    case StmtKind::kImportFrom:
      if (alias_binds(statement.as<StmtImportFrom>().names, true, kAll)) {
        return {.kind = DunderAllWrite::Kind::kOpaque, .names = {}};
      }
      return {};
    case StmtKind::kExpr: {
      const Expr* value = statement.as<StmtExpr>().value;
      if (value->is<ExprCall>()) {
        const Expr* callee = value->as<ExprCall>().func;
        // A method call such as `__all__.append("x")` is opaque whatever the method, since its
        // arguments are not read.
        if (callee->is<ExprAttribute>() && is_name(callee->as<ExprAttribute>().value, kAll)) {
          return {.kind = DunderAllWrite::Kind::kOpaque, .names = {}};
        }
      }
      return {};
    }
    default:
      return {};
  }
}

// Recurses through the suites and stops at a write of either kind. Even a readable list counts
// here, so `__all__ = ["a"]` under an `if` makes the module opaque for `dunder_all_of`.
bool writes_dunder_all_nested(std::span<Stmt* const> statements) {
  for (const Stmt* s : statements) {
    if (dunder_all_write(*s).kind != DunderAllWrite::Kind::kNothing) return true;
    bool nested = false;
    for_each_suite(*s, [&](const List<Stmt*>& body) {
      nested = nested || writes_dunder_all_nested(source::statements_of(body));
    });
    if (nested) return true;
  }
  return false;
}

DunderAll dunder_all_of(std::span<Stmt* const> body) {
  DunderAll out;
  for (const Stmt* s : body) {
    DunderAllWrite write = dunder_all_write(*s);
    if (write.kind == DunderAllWrite::Kind::kOpaque) {
      out.state = DunderAllState::kOpaque;
      // Drops the names gathered from earlier statements, so an opaque result carries no partial
      // list.
      out.names.clear();
      return out;
    }
    if (write.kind == DunderAllWrite::Kind::kNames) {
      out.state = DunderAllState::kListed;
      // Names add up over the writes: `__all__ = ["a"]` followed by `__all__ += ["b"]` gives both.
      for (std::string& name : write.names) out.names.insert(std::move(name));
    }
    bool nested = false;
    for_each_suite(*s, [&](const List<Stmt*>& suite) {
      nested = nested || writes_dunder_all_nested(source::statements_of(suite));
    });
    if (nested) {
      out.state = DunderAllState::kOpaque;
      out.names.clear();
      return out;
    }
  }
  return out;
}

// `flake8` matches in any letter case, `pyright` and `ruff` in lower case only. The offsets 7, 6
// and 4 are the lengths of those names; the parser then needs a `:`, so `ruffle` does not pass.
bool marks_file(std::string_view comment) {
  std::string_view s = comment;
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  s = source::trim_unicode_whitespace_start(s);
  if (s.starts_with("pyright")) return pyright_marks(s.substr(7));
  if (ascii_istarts_with(s, "flake8")) return noqa_marks(s.substr(6));
  if (s.starts_with("ruff")) return noqa_marks(s.substr(4));
  return false;
}

bool file_marked(std::string_view text, std::span<const TextRange> comments) {
  for (const TextRange& c : comments) {
    // A comment after code or indentation begins past the start of its line and is skipped.
    if (source::line_start(text, c.start) != c.start) continue;
    if (marks_file(text.substr(c.start, c.end - c.start))) return true;
  }
  return false;
}

bool is_package_init(std::string_view name) {
  // The part after the last `/` is compared whole: `pkg/__init__.py` passes, `my__init__.py` does
  // not.
  const size_t slash = name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return last == "__init__.py" || last == "__init__.pyi";
}

// Passes over `if`, `try` and import statements whole and allows dunder names such as
// `__version__`. Other written names must have import bindings alone in `table`; one it does not
// know gives false. An empty body gives true.
bool binds_no_name_of_its_own(std::span<Stmt* const> body, const primitives::binding::BindingTable& table) {
  for (const Stmt* s : body) {
    switch (s->kind) {
      case StmtKind::kIf: case StmtKind::kTry: case StmtKind::kImport: case StmtKind::kImportFrom:
        continue;
      case StmtKind::kAnnAssign:
        // `x: int` without a value binds nothing at run time, so it skips the name check.
        if (s->as<StmtAnnAssign>().value == nullptr) continue;
        break;
      default:
        break;
    }
    primitives::walk::WrittenNames written;
    written.visit_stmt(*s);
    for (std::string_view name : written.names) {
      if (is_dunder(name)) continue;
      const primitives::binding::Binding* binding = table.module_binding(name);
      if (binding == nullptr || binding->kinds.empty()) return false;
      for (primitives::binding::BindingKind kind : binding->kinds) {
        if (kind != primitives::binding::BindingKind::kImport) return false;
      }
    }
  }
  return true;
}

}  // namespace velin::primitives::imports

/*
 * Gathers names that a Python module may read through type expressions, strings, doctest prompts,
 * type comments or dotted import paths. The type walks first map `from` imports to their original
 * names, then visit the tree with TypeExpressionWalk, which hands annotations to a NamesAndStrings
 * collector. That collector records loaded names at once and queues string literals; the queue is
 * parsed only after the walk, and strings found inside parsed strings join it in turn. The
 * remaining collectors run a walker of their own or, for type comments, scan the raw text. The
 * alias and root maps hold views, so the module must outlive them.
 */
#include "primitives/imports/uses/type_names.h"

#include <algorithm>
#include <array>

#include "syntax/parser.h"

namespace velin::primitives::imports {
namespace {

using namespace syntax;

// The array size must match the list: with a larger size the spare elements would be empty views,
// and an empty name would then be found as a generic.
constexpr std::array<std::string_view, 63> kTypingGenerics = {"IO",
                                                              "Set",
                                                              "set",
                                                              "dict",
                                                              "Dict",
                                                              "List",
                                                              "Type",
                                                              "list",
                                                              "type",
                                                              "Deque",
                                                              "Final",
                                                              "Match",
                                                              "Tuple",
                                                              "Union",
                                                              "deque",
                                                              "tuple",
                                                              "TextIO",
                                                              "Unpack",
                                                              "Counter",
                                                              "Generic",
                                                              "Mapping",
                                                              "Pattern",
                                                              "WeakSet",
                                                              "BinaryIO",
                                                              "Callable",
                                                              "ChainMap",
                                                              "ClassVar",
                                                              "Iterable",
                                                              "Iterator",
                                                              "KeysView",
                                                              "Optional",
                                                              "Sequence",
                                                              "Awaitable",
                                                              "Container",
                                                              "Coroutine",
                                                              "FrozenSet",
                                                              "Generator",
                                                              "ItemsView",
                                                              "TypeGuard",
                                                              "frozenset",
                                                              "Annotated",
                                                              "ByteString",
                                                              "Collection",
                                                              "MutableSet",
                                                              "Reversible",
                                                              "ValuesView",
                                                              "AbstractSet",
                                                              "Concatenate",
                                                              "DefaultDict",
                                                              "MappingView",
                                                              "OrderedDict",
                                                              "defaultdict",
                                                              "AsyncIterable",
                                                              "AsyncIterator",
                                                              "AsyncGenerator",
                                                              "ContextManager",
                                                              "MutableMapping",
                                                              "MutableSequence",
                                                              "WeakKeyDictionary",
                                                              "AsyncContextManager",
                                                              "WeakValueDictionary",
                                                              "AbstractContextManager",
                                                              "AbstractAsyncContextManager"};

// Compared with the callee's name after aliases are resolved. "cast" takes its type first; for the
// rest the type walk skips the first argument, so a new entry has to fit one of these two shapes.
constexpr std::array<std::string_view, 9> kTypingCalls = {"cast",      "NewType",     "TypeVar",
                                                          "ParamSpec", "TypedDict",   "NamedTuple",
                                                          "assert_type", "TypeVarTuple", "TypeAliasType"};

/// Every `from` import of the file, at any depth.
class FromImports : public EvaluationOrderWalker<FromImports> {
 public:
  // Holds views of the names in the tree, not copies. When two imports bind the same local name,
  // the one visited last wins.
  FromAliases aliases;
  void visit_stmt(const Stmt& stmt) {
    if (stmt.is<StmtImportFrom>()) {
      for (const Alias& alias : stmt.as<StmtImportFrom>().names) {
        // `from typing import cast as c` stores c -> cast; without `as`, the name maps to itself.
        aliases[alias.asname.present() ? alias.asname.view() : alias.name.view()] = alias.name.view();
      }
      return;
    }
    walk_stmt(stmt);
  }
  // Expressions cannot contain import statements, so the walk stops at them.
  void visit_expr(const Expr&) {}
};

/// One walk over every statement and expression: annotations, type-alias values and type
/// parameters feed the names and their strings; typing calls and generics feed strings only.
class TypeExpressionWalk : public EvaluationOrderWalker<TypeExpressionWalk> {
 public:
  // A null `names` still queues strings but drops the names read directly. The alias map is kept
  // by reference and must live as long as the walk.
  TypeExpressionWalk(NameSet* names, const FromAliases& aliases) : collector_(names), aliases_(aliases) {}

  // Feeds the type positions of a statement to the collector, then walks the whole statement so
  // that nested bodies and the calls and subscripts in its expressions are reached too.
  void visit_stmt(const Stmt& stmt) {
    switch (stmt.kind) {
      case StmtKind::kFunctionDef: {
        const auto& s = stmt.as<StmtFunctionDef>();
        if (s.parameters != nullptr) annotations_of(*s.parameters);
        if (s.returns != nullptr) collect(*s.returns);
        if (s.type_params != nullptr) type_params(*s.type_params);
        break;
      }
      case StmtKind::kClassDef: {
        const auto& s = stmt.as<StmtClassDef>();
        if (s.type_params != nullptr) type_params(*s.type_params);
        break;
      }
      case StmtKind::kTypeAlias: {
        const auto& s = stmt.as<StmtTypeAlias>();
        // In `type X = list["Foo"]` the value is a type expression, so both `list` and the string
        // "Foo" are taken.
        collect(*s.value);
        if (s.type_params != nullptr) type_params(*s.type_params);
        break;
      }
      case StmtKind::kAnnAssign: {
        const auto& s = stmt.as<StmtAnnAssign>();
        collect(*s.annotation);
        const Expr* a = s.annotation;
        // The value of an annotated assignment is ordinary code unless the annotation says
        // TypeAlias: `X: TypeAlias = "Foo"` yields Foo, while `x: str = "Foo"` must not. Comparing
        // the last segment accepts both `TypeAlias` and `typing.TypeAlias`.
        const bool alias = (a->is<ExprName>() && a->as<ExprName>().id.view() == "TypeAlias") ||
                           (a->is<ExprAttribute>() && a->as<ExprAttribute>().attr.view() == "TypeAlias");
        if (alias && s.value != nullptr) collect(*s.value);
        break;
      }
      default:
        break;
    }
    // Needed for every kind, handled above or not: functions inside classes, functions or `if`
    // suites are found only through this descent.
    walk_stmt(stmt);
  }

  void visit_expr(const Expr& expr) {
    if (expr.is<ExprCall>()) {
      const auto& call = expr.as<ExprCall>();
      // Only the last segment of an attribute counts, so `typing.cast(...)` and `t.cast(...)` both
      // give "cast".
      std::optional<std::string_view> name = typing_name_of(*call.func, aliases_);
      if (name && std::ranges::find(kTypingCalls, *name) != kTypingCalls.end()) {
        const auto& args = call.arguments.args;
        if (*name == "cast") {
          // In `cast("Foo", x)` only the first argument is a type; strings in the second are plain
          // values.
          if (!args.empty()) queue_strings(*args[0]);
        } else {
          // The first argument is the new type's name, or the checked value for assert_type.
          // `TypeVar("T", "A", "B")` queues "A" and "B"; `NamedTuple("P", [("x", "int")])` queues
          // "x" and "int", as the strings of nested displays are taken without telling field names
          // from types.
          for (uint32_t i = 1; i < args.size(); ++i) queue_strings(*args[i]);
        }
        // Covers forms such as `TypeVar("T", bound="Foo")`. Every keyword is read, whatever its
        // name.
        for (const Keyword& keyword : call.arguments.keywords) queue_strings(*keyword.value);
      }
    } else if (expr.is<ExprSubscript>()) {
      // Not only the typing generics: a module's own generic aliases (`Alias["dtype[X]"]`) take
      // forward references too, and reading a subscript's strings too widely only keeps more.
      std::optional<std::string_view> name = typing_name_of(*expr.as<ExprSubscript>().value, aliases_);
      // An ordinary lookup such as `row["name"]` queues "name" as well. A value that gives no
      // name, such as the call in `f()["x"]`, queues nothing.
      if (name && *name != "Literal") queue_strings(*expr.as<ExprSubscript>().slice);
    }
    // The descent may queue a string twice: `Optional[List["Foo"]]` gives "Foo" for the outer and
    // again for the inner subscript. The result is a set, so the repeat changes nothing.
    walk_expr(expr);
  }

  // Call this once the walk is done; until then the queued strings have added no names.
  void finish() { collector_.parse_queued_strings(); }
  /// The strings queued so far, not yet parsed.
  std::deque<std::string> take_strings() { return std::move(collector_.queue); }

 private:
  void collect(const Expr& expr) { collector_.visit_expr(expr); }
  // Takes the strings alone: the names in the expression go to a temporary collector that discards
  // them.
  void queue_strings(const Expr& expr) {
    for (std::string& s : strings_in_expression(expr)) collector_.queue.push_back(std::move(s));
  }
  // Visits every parameter group; `*args` and `**kwargs` are single pointers that are null when
  // the signature lacks them.
  void annotations_of(const Parameters& params) {
    auto one = [&](const Parameter& p) {
      if (p.annotation != nullptr) collect(*p.annotation);
    };
    for (const ParameterWithDefault& p : params.posonlyargs) one(p.parameter);
    for (const ParameterWithDefault& p : params.args) one(p.parameter);
    if (params.vararg != nullptr) one(*params.vararg);
    for (const ParameterWithDefault& p : params.kwonlyargs) one(p.parameter);
    if (params.kwarg != nullptr) one(*params.kwarg);
  }
  // For `def f[T: Base = Impl]` both Base and Impl are collected; either part may be missing.
  void type_params(const TypeParams& params) {
    for (const TypeParam& p : params.params) {
      if (p.bound != nullptr) collect(*p.bound);
      if (p.default_value != nullptr) collect(*p.default_value);
    }
  }

  NamesAndStrings collector_;
  const FromAliases& aliases_;
};

/// Every attribute chain over a plain import's bound root.
class DottedUses : public EvaluationOrderWalker<DottedUses> {
 public:
  DottedUses(const std::unordered_map<std::string_view, std::string_view>& roots, NameSet* out)
      : roots_(roots), out_(out) {}

  // Each inner attribute is recorded as well: `a.b.c` is handled once as `a.b.c` and once as
  // `a.b`. Under `import a` both insert "a.b".
  void visit_expr(const Expr& expr) {
    if (expr.is<ExprAttribute>()) record(expr);
    walk_expr(expr);
  }

 private:
  // Expects an attribute expression, so the loop runs at least once and `tail` is never empty when
  // its last element is read.
  void record(const Expr& expr) {
    std::vector<std::string_view> tail;  // the segments after the root, innermost last
    const Expr* e = &expr;
    while (e->is<ExprAttribute>()) {
      tail.push_back(e->as<ExprAttribute>().attr.view());
      e = e->as<ExprAttribute>().value;
    }
    // A chain that begins with something else, such as `f().x`, names no import.
    if (!e->is<ExprName>()) return;
    auto root = roots_.find(e->as<ExprName>().id.view());
    if (root == roots_.end()) return;
    std::string_view mapped = root->second;
    const size_t dot = mapped.find('.');
    // Only an `as` import maps to a dotted path, and that path alone already supplies two
    // segments. For `import a.b.c as z`, the dots are at 1 and 3 and substr(0, 3) gives "a.b"; for
    // `import a.b as z` the second search finds nothing and the whole "a.b" is kept.
    if (dot != std::string_view::npos) {
      const size_t second = mapped.find('.', dot + 1);
      out_->insert(std::string(mapped.substr(0, second)));
      return;
    }
    // The chain's segments run from the outermost attribute inwards: the last is the first
    // segment after the root.
    out_->insert(std::string(mapped) + "." + std::string(tail.back()));
  }

  const std::unordered_map<std::string_view, std::string_view>& roots_;
  NameSet* out_;
};

/// Every string literal of the module, its prompt lines scanned for identifiers.
class DoctestNames : public EvaluationOrderWalker<DoctestNames> {
 public:
  explicit DoctestNames(NameSet* out) : out_(out) {}

  void visit_expr(const Expr& expr) {
    if (expr.is<ExprStringLiteral>()) {
      scan(expr.as<ExprStringLiteral>().value.view());
      return;
    }
    // A docstring turned into an f-string keeps its prompt lines in its literal text.
    if (expr.is<ExprFString>()) scan_interpolated(expr.as<ExprFString>().parts);
    if (expr.is<ExprTString>()) scan_interpolated(expr.as<ExprTString>().parts);
    // Goes on into replacement fields and other children, where further string literals may hold
    // prompt lines.
    walk_expr(expr);
  }

 private:
  /// The literal text of the parts, a replacement field read as one blank.
  void scan_interpolated(const syntax::List<syntax::StringPart>& parts) {
    // The pieces are joined before scanning, because a prompt line may be spread over several
    // parts and only its beginning carries the prompt.
    std::string text;
    for (const syntax::StringPart& part : parts) {
      if (!part.interpolated) {
        text += part.value.view();
        continue;
      }
      for (const syntax::InterpolatedElement& element : part.elements) {
        // The blank written for a field keeps its neighbours apart: `>>> a{x}b` gives a and b, not
        // ab.
        if (element.kind == syntax::ElementKind::kLiteral) text += element.value.view();
        else text += ' ';
      }
    }
    scan(text);
  }

  static bool is_start(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool is_part(char c) { return is_start(c) || (c >= '0' && c <= '9'); }

  // Adds each identifier-like word on a prompt line, including keywords, attribute names and words
  // inside quotes: `>>> os.path` adds both os and path.
  void scan(std::string_view text) {
    // A text without any ">>>" is passed over whole, even when it has lines that start with "...".
    if (text.find(">>>") == std::string_view::npos) return;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(at, end - at);
      // After the last line this steps one past the end, which stops the loop.
      at = end + 1;
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos) continue;
      line.remove_prefix(first);
      if (!line.starts_with(">>>") && !line.starts_with("...")) continue;
      // Starting behind the three prompt characters keeps line[i - 1] in range.
      for (size_t i = 3; i < line.size();) {
        // A letter that follows a digit does not start a word, so `0x1F` adds neither x nor F.
        if (!is_start(line[i]) || is_part(line[i - 1])) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < line.size() && is_part(line[j])) ++j;
        out_->insert(std::string(line.substr(i, j - i)));
        i = j;
      }
    }
  }

  NameSet* out_;
};

}  // namespace

// Names and strings end the descent here; subscripts are walked by hand to track Literal, and
// everything else goes through the generic walk, which comes back to this method for the children.
void NamesAndStrings::visit_expr(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::kName:
      if (names_ != nullptr && expr.ctx == ExprContext::kLoad)
        names_->insert(std::string(expr.as<ExprName>().id.view()));
      return;
    case ExprKind::kStringLiteral:
      if (literal_depth_ == 0) queue.emplace_back(expr.as<ExprStringLiteral>().value.view());
      return;
    case ExprKind::kSubscript: {
      // The strings of `Literal[...]` are values, not type expressions.
      const Expr* value = expr.as<ExprSubscript>().value;
      const bool literal =
          (value->is<ExprName>() && value->as<ExprName>().id.view() == "Literal") ||
          (value->is<ExprAttribute>() && value->as<ExprAttribute>().attr.view() == "Literal");
      // The subscripted value is visited before the depth is raised, since it lies outside the
      // brackets.
      visit_expr(*value);
      // A counter rather than a flag: in `Literal[Literal["a"], "b"]` the depth goes 1, 2, 1, so
      // "b" is still skipped after the inner Literal closes. Names are recorded at any depth, so
      // `Literal[Color.RED]` yields Color.
      literal_depth_ += literal ? 1 : 0;
      visit_expr(*expr.as<ExprSubscript>().slice);
      literal_depth_ -= literal ? 1 : 0;
      return;
    }
    default:
      walk_expr(expr);
  }
}

void NamesAndStrings::parse_queued_strings() {
  // Walking a parsed string may append to the queue: "List['Foo']" adds List and queues "Foo",
  // which a later turn parses to add Foo.
  while (!queue.empty()) {
    // The text is moved out first because pop_front destroys the element.
    const std::string text = std::move(queue.front());
    queue.pop_front();
    auto parsed = parse_expression(text);
    if (!parsed) continue;
    visit_expr(*parsed.value().expression);
  }
}

std::vector<std::string> strings_in_expression(const Expr& expr) {
  NamesAndStrings walker(nullptr);
  walker.visit_expr(expr);
  // The walker is local, so its strings can be moved out, in the order they were met.
  return {std::make_move_iterator(walker.queue.begin()), std::make_move_iterator(walker.queue.end())};
}

FromAliases from_import_aliases(const Module& module) {
  FromImports walk;
  walk.visit_body(module.body);
  return std::move(walk.aliases);
}

// The result is a view into the tree's text, not an owned string.
std::optional<std::string_view> typing_name_of(const Expr& expr, const FromAliases& aliases) {
  const Expr* e = &expr;
  // Removes one subscript level only: `A[T]` gives A, whereas `A[T][U]` still has a subscript left
  // and gives none.
  if (e->is<ExprSubscript>()) e = e->as<ExprSubscript>().value;
  if (e->is<ExprAttribute>()) return e->as<ExprAttribute>().attr.view();
  if (e->is<ExprName>()) {
    const std::string_view name = e->as<ExprName>().id.view();
    auto found = aliases.find(name);
    // A name without an alias stands for itself, which covers builtins such as `list`.
    return found != aliases.end() ? found->second : name;
  }
  return std::nullopt;
}

bool is_typing_generic_name(std::string_view name) {
  return std::ranges::find(kTypingGenerics, name) != kTypingGenerics.end();
}

NameSet collect_type_expression_names(const Module& module) {
  NameSet names;
  // The aliases are complete before the walk starts, so an import placed below its use, or inside
  // a function, still resolves.
  const FromAliases aliases = from_import_aliases(module);
  TypeExpressionWalk walk(&names, aliases);
  walk.visit_body(module.body);
  walk.finish();
  return names;
}

NameSet collect_type_expression_string_names(const Module& module) {
  const FromAliases aliases = from_import_aliases(module);
  // With no name set, the walk discards `Foo` in `x: Foo` but queues the string in `x: "Foo"`.
  TypeExpressionWalk walk(nullptr, aliases);
  walk.visit_body(module.body);
  NameSet names;
  // A second collector with a real set parses the queue, so names found in strings, and in strings
  // within those, are kept.
  NamesAndStrings strings(&names);
  strings.queue = walk.take_strings();
  strings.parse_queued_strings();
  return names;
}

NameSet collect_doctest_names(const Module& module) {
  NameSet out;
  DoctestNames walk(&out);
  walk.visit_body(module.body);
  return out;
}

NameSet collect_dotted_import_uses(const Module& module) {
  std::unordered_map<std::string_view, std::string_view> roots;
  // Looks only at the top level of the body; imports inside `if`, `try` or functions add no root.
  for (const Stmt* s : module.body) {
    if (!s->is<StmtImport>()) continue;
    for (const Alias& alias : s->as<StmtImport>().names) {
      const std::string_view name = alias.name.view();
      // `import a.b as z` binds z to the full path a.b, while `import a.b` binds just a, so the
      // root a maps to itself.
      if (alias.asname.present()) roots[alias.asname.view()] = name;
      else roots[name.substr(0, name.find('.'))] = name.substr(0, name.find('.'));
    }
  }
  NameSet out;
  if (roots.empty()) return out;
  DottedUses walk(roots, &out);
  walk.visit_body(module.body);
  return out;
}

namespace {

// Bytes from 0x80 up count as name characters, which keeps a name with multi-byte UTF-8 letters in
// one piece. The cast matters because plain char may be signed.
constexpr bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
constexpr bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
constexpr bool is_comment_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The type text of a `# type:` comment: after "type:" up to the next "#"; none for another
// comment and for `# type: ignore`.
std::optional<std::string_view> type_comment_text(std::string_view comment) {
  size_t k = 0;
  while (k < comment.size() && comment[k] == '#') ++k;
  while (k < comment.size() && is_comment_blank(comment[k])) ++k;
  if (comment.substr(k, 4) != "type") return std::nullopt;
  k += 4;
  while (k < comment.size() && is_comment_blank(comment[k])) ++k;
  // Blanks may stand before the colon. A word such as "types:" fails here, because the character
  // after "type" is s.
  if (k == comment.size() || comment[k] != ':') return std::nullopt;
  std::string_view rest = comment.substr(k + 1);
  // For `# type: int  # note` this leaves " int  "; the leading blank is dropped below and the
  // trailing ones stay.
  rest = rest.substr(0, rest.find('#'));
  const size_t first = rest.find_first_not_of(" \t\f");
  if (first == std::string_view::npos) return std::nullopt;
  rest = rest.substr(first);
  // `ignore` and `ignore[code]` are rejected, but `ignored_t` passes as a type since its seventh
  // character continues the name. The size test guards the read of rest[6].
  if (rest.substr(0, 6) == "ignore" && (rest.size() == 6 || !is_name_char(rest[6]))) return std::nullopt;
  return rest;
}

}  // namespace

NameSet collect_type_comment_names(std::string_view text, std::span<const syntax::TextRange> comments) {
  NameSet names;
  for (const syntax::TextRange& c : comments) {
    const std::optional<std::string_view> type = type_comment_text(c.slice(text));
    if (!type) continue;
    const std::string_view t = *type;
    char before = ' ';  // the last character that is no blank before the current one
    for (size_t k = 0; k < t.size();) {
      if (!is_name_start(t[k])) {
        // Blanks leave `before` alone, so `a . b` is read like `a.b`.
        if (!is_comment_blank(t[k])) before = t[k];
        ++k;
        continue;
      }
      size_t e = k;
      while (e < t.size() && is_name_char(t[e])) ++e;
      // For `List[mod.Basic]`, List and mod are added, while Basic follows a "." and is left out.
      if (before != '.') names.emplace(t.substr(k, e - k));
      // Replaces an earlier ".", so that the next separate name is not mistaken for an attribute.
      before = t[e - 1];
      k = e;
    }
  }
  return names;
}

}  // namespace velin::primitives::imports

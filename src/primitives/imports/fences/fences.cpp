#include "primitives/imports/fences/fences.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "primitives/comments/comments.h"
#include "primitives/imports/grouping.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "source/token_summary.h"
#include "syntax/visitor.h"

namespace velin::primitives::imports {

namespace {

constexpr bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The directive right after "isort" at `rest`: blanks, ":", blanks, a known word.
IsortDirective directive_after(std::string_view rest) {
  size_t k = 0;
  while (k < rest.size() && is_blank(rest[k])) ++k;
  if (k == rest.size() || rest[k] != ':') return IsortDirective::kNone;
  ++k;
  while (k < rest.size() && is_blank(rest[k])) ++k;
  size_t e = k;
  while (e < rest.size() && is_word_char(rest[e])) ++e;
  const std::string_view word = rest.substr(k, e - k);
  if (word == "skip") return IsortDirective::kSkip;
  if (word == "skip_file") return IsortDirective::kSkipFile;
  if (word == "off") return IsortDirective::kOff;
  if (word == "on") return IsortDirective::kOn;
  if (word == "split") return IsortDirective::kSplit;
  return IsortDirective::kNone;
}

// The first segment of a dotted module name is one of `names`.
template <class Names>
bool head_in(std::string_view module, const Names& names) {
  const std::string_view head = module.substr(0, module.find('.'));
  return std::any_of(names.begin(), names.end(),
                     [&](const auto& name) { return std::string_view(name) == head; });
}

bool is_docstring(const syntax::Stmt& statement) {
  return statement.kind == syntax::StmtKind::kExpr &&
         statement.as<syntax::StmtExpr>().value->kind == syntax::ExprKind::kStringLiteral;
}

bool is_name(const syntax::Expr* expr, std::string_view name) {
  return expr != nullptr && expr->is<syntax::ExprName>() && expr->as<syntax::ExprName>().id.view() == name;
}

/// A call of the builtin `name` without arguments.
bool is_bare_call(const syntax::Expr* expr, std::string_view name) {
  if (expr == nullptr || !expr->is<syntax::ExprCall>()) return false;
  const auto& call = expr->as<syntax::ExprCall>();
  return is_name(call.func, name) && call.arguments.args.empty() && call.arguments.keywords.empty();
}

/// `X.modules[__name__]`.
bool is_own_module(const syntax::Expr* expr) {
  if (expr == nullptr || !expr->is<syntax::ExprSubscript>()) return false;
  const auto& subscript = expr->as<syntax::ExprSubscript>();
  return subscript.value->is<syntax::ExprAttribute>() &&
         subscript.value->as<syntax::ExprAttribute>().attr.view() == "modules" &&
         is_name(subscript.slice, "__name__");
}

bool is_namespace_read(const syntax::Expr* expr, bool module_level) {
  return is_bare_call(expr, "globals") || is_own_module(expr) ||
         (module_level && (is_bare_call(expr, "vars") || is_bare_call(expr, "locals")));
}

/// Where a read of the module's own namespace may stand: every such read spells `globals`,
/// `vars`, `locals` or `modules` (`sys.modules[__name__]`), tokens the summary marks, with every
/// name not plain ASCII, which may read as one once normalized.
class NamespaceSpellings {
 public:
  explicit NamespaceSpellings(const source::SourceContext& context)
      : marks_(source::token_summary(context)) {}

  bool none() const {
    return !marks_.any(source::TokenMark::kNamespaceName) && !marks_.any(source::TokenMark::kModulesName);
  }

  /// True when one of the spellings starts in `range`.
  bool any(syntax::TextRange range) const {
    return marks_.any(source::TokenMark::kNamespaceName, range.start, range.end) ||
           marks_.any(source::TokenMark::kModulesName, range.start, range.end);
  }

 private:
  const source::TokenSummary& marks_;
};

/// The walk of `reads_own_namespace`. A parent sees its children first: those it only looks a
/// name up in are noted as such before the walk reaches them. A statement that spells none of
/// the words a read is spelled with is not entered: nothing in it is a read, nor a lookup the
/// walk must note (a parent notes only the read it holds).
class NamespaceReads : public syntax::SourceOrderVisitor<NamespaceReads> {
 public:
  explicit NamespaceReads(const NamespaceSpellings& spellings) : spellings_(spellings) {}

  bool found = false;

  void visit_stmt(const syntax::Stmt& stmt) {
    if (found || !spellings_.any(stmt.range)) return;
    if (stmt.kind == syntax::StmtKind::kFunctionDef || stmt.kind == syntax::StmtKind::kClassDef) {
      ++depth_;
      walk_stmt(stmt);
      --depth_;
      return;
    }
    walk_stmt(stmt);
  }

  void visit_expr(const syntax::Expr& expr) {
    if (found) return;
    note_lookups(expr);
    if (is_namespace_read(&expr, depth_ == 0)) {
      // A read its parent only looks a name up in was noted there, and is met once: let it go, so
      // that the list holds only the reads still to come, never every lookup of the file.
      const auto noted = std::find(looked_up_.begin(), looked_up_.end(), &expr);
      if (noted == looked_up_.end()) {
        found = true;
        return;
      }
      looked_up_.erase(noted);
    }
    if (expr.is<syntax::ExprLambda>()) {
      ++depth_;
      walk_expr(expr);
      --depth_;
      return;
    }
    walk_expr(expr);
  }

 private:
  void note_lookups(const syntax::Expr& expr) {
    const syntax::Expr* inner = nullptr;
    if (expr.is<syntax::ExprSubscript>()) {
      inner = expr.as<syntax::ExprSubscript>().value;
    } else if (expr.is<syntax::ExprAttribute>()) {
      const auto& attribute = expr.as<syntax::ExprAttribute>();
      const std::string_view attr = attribute.attr.view();
      if (is_own_module(attribute.value)) {
        if (attr != "__dict__") inner = attribute.value;
      } else if (attr == "get" || attr == "update" || attr == "setdefault" || attr == "pop") {
        inner = attribute.value;
      }
    } else if (expr.is<syntax::ExprCompare>()) {
      const auto& compare = expr.as<syntax::ExprCompare>();
      if (compare.comparators.size() == 1 &&
          (compare.ops[0] == syntax::CmpOperator::kIn || compare.ops[0] == syntax::CmpOperator::kNotIn)) {
        inner = compare.comparators[0];
      }
    } else if (expr.is<syntax::ExprCall>()) {
      const auto& call = expr.as<syntax::ExprCall>();
      if ((is_name(call.func, "getattr") || is_name(call.func, "setattr") || is_name(call.func, "hasattr") ||
           is_name(call.func, "delattr")) &&
          !call.arguments.args.empty()) {
        inner = call.arguments.args[0];
      }
    }
    if (inner != nullptr && is_namespace_read(inner, depth_ == 0)) looked_up_.push_back(inner);
  }

  const NamespaceSpellings& spellings_;
  uint32_t depth_ = 0;  // the defs, classes and lambdas around
  std::vector<const syntax::Expr*> looked_up_;
};

/// What the import rules ask of a file once per body, kept for the last model this thread asked
/// about: the weak reference to the model's file tells it apart from every other model, even one
/// whose file reuses the address. `comments` holds the comments with the word "isort", the only
/// ones that can be directives, in token order. Each fact is found on first use: many models are
/// asked only whether they read their own namespace, and their comments are not searched.
struct KeptFacts {
  std::weak_ptr<const source::SourceFile> file;
  std::optional<std::vector<syntax::TextRange>> comments;
  std::optional<bool> namespace_read;
};

KeptFacts& kept_facts(const source::SourceContext& context) {
  thread_local KeptFacts kept;
  const std::shared_ptr<const source::SourceFile>& file = context.shared_file();
  const bool same = !kept.file.expired() && !kept.file.owner_before(file) && !file.owner_before(kept.file);
  if (!same) {
    kept.file = file;
    kept.comments.reset();
    kept.namespace_read.reset();
  }
  return kept;
}

const std::vector<syntax::TextRange>& isort_comments(const source::SourceContext& context) {
  KeptFacts& kept = kept_facts(context);
  if (!kept.comments) {
    std::vector<syntax::TextRange>& comments = kept.comments.emplace();
    const std::string_view text = context.text();
    for (const syntax::TextRange& c : context.comment_ranges()) {
      if (c.slice(text).find("isort") != std::string_view::npos) comments.push_back(c);
    }
  }
  return *kept.comments;
}

// A comment on the statement's lines pins it: an isort skip or split, or a noqa that is blanket
// or names E402 (module level import not at top of file).
bool marked_in_place(const source::SourceContext& context, const syntax::Stmt& statement) {
  const std::string_view text = context.text();
  const syntax::TextRange lines = source::lines_range(text, statement.range.start, statement.range.end);
  for (const syntax::TextRange& c : source::comments_in(context.comment_ranges(), lines.start, lines.end)) {
    const std::string_view comment = c.slice(text);
    const IsortDirective d = isort_directive(comment);
    if (d == IsortDirective::kSkip || d == IsortDirective::kSplit) return true;
    if (comments::noqa_covers_code(comment, "E402")) return true;
  }
  return false;
}

bool in_off_region(const IsortRegions& regions, const syntax::Stmt& statement) {
  return std::any_of(regions.off.begin(), regions.off.end(), [&](const syntax::TextRange& r) {
    return r.start <= statement.range.start && statement.range.start < r.end;
  });
}

}  // namespace

IsortDirective isort_directive(std::string_view comment) {
  for (size_t at = comment.find("isort"); at != std::string_view::npos; at = comment.find("isort", at + 1)) {
    if (at > 0 && is_word_char(comment[at - 1])) continue;
    const IsortDirective d = directive_after(comment.substr(at + 5));
    if (d != IsortDirective::kNone) return d;
  }
  return IsortDirective::kNone;
}

bool reads_own_namespace(const source::SourceContext& context) {
  KeptFacts& kept = kept_facts(context);
  if (!kept.namespace_read) {
    // Most files spell none of the words, and are not walked; the others only in the
    // statements that do.
    const NamespaceSpellings spellings(context);
    NamespaceReads walk(spellings);
    if (!spellings.none()) walk.visit_body(context.module().body);
    kept.namespace_read = walk.found;
  }
  return *kept.namespace_read;
}

IsortRegions isort_regions(const source::SourceContext& context) {
  IsortRegions out;
  out.namespace_read = reads_own_namespace(context);
  const std::string_view text = context.text();
  std::optional<uint32_t> off_from;
  for (const syntax::TextRange& c : isort_comments(context)) {
    const IsortDirective d = isort_directive(c.slice(text));
    if (d == IsortDirective::kSkipFile) {
      out.skip_file = true;
    } else if (d == IsortDirective::kOff && !off_from) {
      off_from = c.end;
    } else if (d == IsortDirective::kOn && off_from) {
      out.off.emplace_back(*off_from, c.start);
      off_from.reset();
    }
  }
  if (off_from) out.off.emplace_back(*off_from, static_cast<uint32_t>(text.size()));
  return out;
}

bool import_names_kept(const source::SourceContext& context, const IsortRegions& regions,
                       const syntax::Stmt& statement, std::span<const std::string> first_party) {
  if (regions.skip_file || regions.namespace_read || in_off_region(regions, statement) ||
      marked_in_place(context, statement))
    return true;
  return is_local_import(statement, first_party, path_packages(context.name()));
}

std::vector<std::string_view> path_packages(std::string_view file_name) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  for (size_t k = 0; k < file_name.size(); ++k) {
    if (file_name[k] != '/' && file_name[k] != '\\') continue;
    const std::string_view part = file_name.substr(begin, k - begin);
    if (!part.empty() && part != "." && part != "..") out.push_back(part);
    begin = k + 1;
  }
  return out;
}

bool is_local_import(const syntax::Stmt& statement, std::span<const std::string> first_party,
                     std::span<const std::string_view> path) {
  if (statement.kind == syntax::StmtKind::kImportFrom) {
    const auto& from = statement.as<syntax::StmtImportFrom>();
    if (from.level > 0) return true;
    if (!from.module.present()) return false;
    return head_in(from.module.view(), first_party) || head_in(from.module.view(), path);
  }
  if (statement.kind != syntax::StmtKind::kImport) return false;
  for (const syntax::Alias& alias : statement.as<syntax::StmtImport>().names) {
    if (head_in(alias.name.view(), first_party) || head_in(alias.name.view(), path)) return true;
  }
  return false;
}

ImportFences import_fences(const source::SourceContext& context, source::Statements statements,
                           std::span<const orderer::Block> blocks, std::span<const std::string> first_party) {
  const size_t n = statements.size();
  ImportFences fences{std::vector<bool>(n, false), std::vector<bool>(n, false)};
  const std::vector<std::string_view> path = path_packages(context.name());
  std::optional<IsortRegions> directives;
  bool code_above = false;
  for (size_t i = 0; i < n; ++i) {
    const syntax::Stmt& s = *statements[i];
    if (!is_import(s)) {
      if (!(i == 0 && is_docstring(s))) code_above = true;
      continue;
    }
    fences.local[i] = is_local_import(s, first_party, path);
    if (!directives) directives = isort_regions(context);
    bool held = code_above || directives->skip_file || directives->namespace_read ||
                marked_in_place(context, s) || in_off_region(*directives, s);
    // A comment above the import travels with it: moving it would carry the comment past the
    // imports around it.
    if (!held && i < blocks.size() && blocks[i].start < s.range.start) {
      held = comments::own_line_comment_span(context, blocks[i].start, s.range.start).has_value();
    }
    fences.held[i] = held;
  }
  return fences;
}

std::vector<IndexRange> movable_stretches(const ImportFences& fences, source::Statements statements,
                                          size_t first, size_t last) {
  std::vector<IndexRange> out;
  size_t begin = first;
  for (size_t k = first; k <= last; ++k) {
    if (k < last && is_import(*statements[k]) && !fences.held[k]) continue;
    if (k >= begin + 2) out.emplace_back(begin, k);
    begin = k + 1;
  }
  return out;
}

}  // namespace velin::primitives::imports

#include "primitives/imports/fences/fences.h"

#include <memory>

#include "primitives/comments/comments.h"
#include "primitives/imports/grouping.h"
#include "source/lines.h"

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

// The comments of the model that hold the word "isort", the only ones that can be directives, in
// token order. The import rules ask for the file's directives once per body, so the list is kept
// for the last model this thread asked about: the weak reference to the model's file tells it
// apart from every other model, even one whose file reuses the address.
const std::vector<syntax::TextRange>& isort_comments(const source::SourceContext& context) {
  struct Kept {
    std::weak_ptr<const source::SourceFile> file;
    std::vector<syntax::TextRange> comments;
  };
  thread_local Kept kept;
  const std::shared_ptr<const source::SourceFile>& file = context.shared_file();
  const bool same = !kept.file.expired() && !kept.file.owner_before(file) && !file.owner_before(kept.file);
  if (!same) {
    kept.file = file;
    kept.comments.clear();
    const std::string_view text = context.text();
    for (const syntax::TextRange& c : context.comment_ranges()) {
      if (c.slice(text).find("isort") != std::string_view::npos) kept.comments.push_back(c);
    }
  }
  return kept.comments;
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

IsortRegions isort_regions(const source::SourceContext& context) {
  IsortRegions out;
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
  if (regions.skip_file || in_off_region(regions, statement) || marked_in_place(context, statement))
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
    bool held =
        code_above || directives->skip_file || marked_in_place(context, s) || in_off_region(*directives, s);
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

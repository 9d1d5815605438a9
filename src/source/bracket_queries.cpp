#include "source/bracket_queries.h"

#include <algorithm>
#include <optional>

#include "source/line_queries.h"
#include "source/lines.h"
#include "source/sorted_offsets.h"
#include "source/token_queries.h"
#include "support/check.h"
#include "syntax/parenthesized_range.h"

namespace velin::source {

namespace {

using syntax::Token;
using syntax::TokenKind;

bool overlaps_any(std::span<const TextRange> ranges, TextRange r) {
  // The last range that starts before r's end is the only candidate among disjoint ranges.
  auto it = std::partition_point(ranges.begin(), ranges.end(), [&](TextRange x) { return x.start < r.end; });
  return it != ranges.begin() && (it - 1)->end > r.start;
}

// `ranges` (sorted by start, possibly overlapping) with every overlapping run joined into one
// range, so the result is disjoint and `overlaps_any` can test it with one binary search.
std::vector<TextRange> join_overlapping(std::span<const TextRange> ranges) {
  std::vector<TextRange> joined;
  joined.reserve(ranges.size());
  for (const TextRange& r : ranges) {
    VELIN_CHECK(joined.empty() || joined.back().start <= r.start, "invariant: ranges are sorted by start");
    if (!joined.empty() && r.start < joined.back().end) {
      joined.back().end = std::max(joined.back().end, r.end);
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

bool string_spans_lines(std::string_view text, const Token& t) {
  const std::string_view body = t.range.slice(text);
  return body.find('\n') != std::string_view::npos || body.find('\r') != std::string_view::npos;
}

/// True when a "(" after `previous` may open a parenthesized expression.
bool groups_after(std::string_view text, const Token& previous) {
  if (!ends_value(previous.kind)) return true;
  if (previous.kind != TokenKind::kName) return false;
  if ((previous.flags & syntax::token_flags::kNonAsciiName) != 0) return true;
  const std::string_view name = previous.range.slice(text);
  return name == "match" || name == "case";
}

}  // namespace

bool ends_value(TokenKind kind) {
  switch (kind) {
    case TokenKind::kName:
    case TokenKind::kInt:
    case TokenKind::kFloat:
    case TokenKind::kComplex:
    case TokenKind::kString:
    case TokenKind::kFStringEnd:
    case TokenKind::kTStringEnd:
    case TokenKind::kRpar:
    case TokenKind::kRsqb:
    case TokenKind::kRbrace:
    case TokenKind::kFalse:
    case TokenKind::kNone:
    case TokenKind::kTrue:
    case TokenKind::kEllipsis: return true;
    default: return false;
  }
}

std::vector<uint32_t> build_paren_starts(std::span<const Token> tokens) {
  const std::span<const Token> whole[] = {tokens};
  return build_paren_starts(whole);
}

std::vector<uint32_t> build_paren_starts(std::span<const std::span<const Token>> pieces) {
  // The scan looks for the "(" alone; after one, the next token that is no trivia (in this piece
  // or a later one) is listed, and may itself be a "(".
  std::vector<uint32_t> out;
  bool after_open = false;
  for (std::span<const Token> tokens : pieces) {
    const Token* t = tokens.data();
    const Token* const end = t + tokens.size();
    while (t != end) {
      if (after_open) {
        while (t != end && syntax::is_trivia(t->kind))
          ++t;
        if (t == end) break;
        out.push_back(t->range.start);
        after_open = false;
      }
      t = std::find_if(t, end, [](const Token& x) { return x.kind == TokenKind::kLpar; });
      if (t == end) break;
      after_open = true;
      ++t;
    }
  }
  return out;
}

std::vector<uint32_t> build_grouping_opens(std::string_view text, std::span<const Token> tokens) {
  // A "(" is one token in ten or fewer: the scan looks for it alone, and only at one looks back
  // over the trivia before it for the token it follows.
  std::vector<uint32_t> out;
  const Token* const first = tokens.data();
  const Token* const end = first + tokens.size();
  auto is_open = [](const Token& t) { return t.kind == TokenKind::kLpar; };
  for (const Token* t = std::find_if(first, end, is_open); t != end; t = std::find_if(t + 1, end, is_open)) {
    const Token* before = t;
    while (before != first && syntax::is_trivia(before[-1].kind))
      --before;
    if (before == first || groups_after(text, before[-1])) out.push_back(t->range.start);
  }
  return out;
}

TextRange parenthesized_range(std::span<const Token> tokens, std::span<const uint32_t> paren_starts,
                              TextRange expr, ParenParent parent) {
  if (!std::binary_search(paren_starts.begin(), paren_starts.end(), expr.start)) return expr;
  // A call's argument list never lends its own closing parenthesis.
  const uint32_t bound =
      parent.is_arguments && parent.range.end > 0 ? parent.range.end - 1 : parent.range.end;
  return syntax::parenthesized_range(tokens, expr, bound).value_or(expr);
}

TextRange multiline_parenthesized_range(std::string_view text, std::span<const Token> tokens,
                                        std::span<const uint32_t> paren_starts, TextRange expr,
                                        ParenParent parent) {
  if (!holds_line_break(expr.slice(text))) return expr;
  return parenthesized_range(tokens, paren_starts, expr, parent);
}

bool comma_follows_element(std::string_view text, std::span<syntax::Expr* const> elements) {
  VELIN_CHECK(!elements.empty(), "invariant: a comma follows a non-empty element list");
  return comma_follows_on_line(text, elements.back()->range.end);
}

bool multi_item_collection_without_comments(std::span<const TextRange> comments, const syntax::Expr& expr) {
  if (!is_multi_item_collection(expr)) return false;
  return comments.empty() || !any_range_overlaps(comments, expr.range.start, expr.range.end);
}

bool arguments_without_comments(std::span<const TextRange> comments, const syntax::Arguments& arguments) {
  if (arguments.args.empty() && arguments.keywords.empty()) return false;
  if (comments.empty()) return true;
  VELIN_CHECK(arguments.range.length() >= 2, "invariant: an argument list holds its parentheses");
  return !any_range_overlaps(comments, arguments.range.start + 1, arguments.range.end - 1);
}

std::vector<bool> string_continuation_lines(std::string_view text, const LineIndex& index,
                                            std::span<const Token> tokens, uint32_t a, uint32_t b) {
  const size_t la = index.line_number(a);
  const size_t lb = index.line_number(b);
  VELIN_CHECK(la <= lb, "assertion failed: start.raw <= end.raw");
  std::vector<bool> out(lb - la + 1, false);
  for (size_t i = token_scan_first(tokens, a); i < tokens.size() && tokens[i].range.start < b; ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::kString && t.kind != TokenKind::kFStringMiddle &&
        t.kind != TokenKind::kTStringMiddle) {
      continue;
    }
    if (!string_spans_lines(text, t)) continue;
    const size_t ls = index.line_number(t.range.start);
    const size_t le = index.line_number(t.range.end);
    for (size_t line = std::max(ls + 1, la); line <= std::min(le, lb); ++line) out[line - la] = true;
  }
  return out;
}

const syntax::ExprStringLiteral* docstring_expression(const syntax::Stmt& statement) {
  if (!statement.is<syntax::StmtExpr>()) return nullptr;
  const syntax::Expr* value = statement.as<syntax::StmtExpr>().value;
  if (value == nullptr || !value->is<syntax::ExprStringLiteral>()) return nullptr;
  return &value->as<syntax::ExprStringLiteral>();
}

const syntax::ExprStringLiteral* docstring_literal(const syntax::Stmt& statement) {
  const syntax::ExprStringLiteral* literal = docstring_expression(statement);
  return literal != nullptr && literal->parts.size() == 1 ? literal : nullptr;
}

bool builds_ply_tables(Statements statements) {
  size_t grammar_rules = 0;
  size_t token_rules = 0;
  for (const syntax::Stmt* statement : statements) {
    if (!statement->is<syntax::StmtFunctionDef>()) continue;
    const std::string_view name = statement->as<syntax::StmtFunctionDef>().name.view();
    grammar_rules += name.starts_with("p_") ? 1 : 0;
    token_rules += name.starts_with("t_") ? 1 : 0;
    if (grammar_rules >= 2 || token_rules >= 2) return true;
  }
  return false;
}

bool is_ply_rule(const syntax::Stmt& statement, bool in_ply_table) {
  if (!in_ply_table || !statement.is<syntax::StmtFunctionDef>()) return false;
  const std::string_view name = statement.as<syntax::StmtFunctionDef>().name.view();
  return name.starts_with("p_") || name.starts_with("t_");
}

namespace {

// Calls `on_body` with every function and class definition among `statements` and inside their
// bodies and the suites of compound statements, its body, and whether it is a PLY rule
// (`is_ply_rule`), in walk order: a definition's body before the definitions nested in it.
// `for_each_entered(statements, enter)` calls `enter` with the statements of a list the walk
// goes into, in order; the others are passed over whole.
template <typename OnBody, typename ForEachEntered>
void walk_definition_bodies(Statements statements, const OnBody& on_body,
                            const ForEachEntered& for_each_entered) {
  using namespace syntax;
  // Whether the list builds PLY tables is asked only for a function named as a PLY rule: most
  // lists hold none, and the answer reads the whole list.
  std::optional<bool> ply_table;
  auto ply_rule = [&](const Stmt& definition) {
    if (!is_ply_rule(definition, true)) return false;
    if (!ply_table.has_value()) ply_table = builds_ply_tables(statements);
    return *ply_table;
  };
  auto visit_definition_body = [&](const Stmt& definition, const List<Stmt*>& body) {
    on_body(definition, body, ply_rule(definition));
    walk_definition_bodies(statements_of(body), on_body, for_each_entered);
  };
  for_each_entered(statements, [&](const Stmt* s) {
    switch (s->kind) {
      case StmtKind::kFunctionDef:
        visit_definition_body(*s, s->as<StmtFunctionDef>().body);
        break;
      case StmtKind::kClassDef:
        visit_definition_body(*s, s->as<StmtClassDef>().body);
        break;
      case StmtKind::kFor:
      case StmtKind::kWhile:
      case StmtKind::kIf:
      case StmtKind::kWith:
      case StmtKind::kMatch:
      case StmtKind::kTry:
        // The suites are read in place, in source order: a list of them is never built.
        for_each_suite(*s, [&](const List<Stmt*>& suite) {
          walk_definition_bodies(statements_of(suite), on_body, for_each_entered);
        });
        break;
      default:
        break;
    }
  });
}

template <typename OnBody>
void walk_definition_bodies(Statements statements, const OnBody& on_body) {
  walk_definition_bodies(statements, on_body, [](Statements list, const auto& enter) {
    for (const syntax::Stmt* s : list)
      enter(s);
  });
}

// Appends the docstrings under `statements` that overlap `ranges`, which are sorted and disjoint.
void collect_docstrings_in_disjoint(std::span<const TextRange> ranges,
                                    std::vector<const syntax::ExprStringLiteral*>& out,
                                    Statements statements) {
  // A docstring lies inside its definition: a statement that overlaps no range holds none. The
  // statements of a list that overlap a range stand together, from the first that ends past
  // its start: each list is entered at those alone, where a test of every statement against
  // the ranges read the whole of each list entered.
  // The first range ending after the last list entered starts: the walk enters the lists in
  // source order, so each search goes on from the answer for the list before.
  size_t cursor = 0;
  walk_definition_bodies(
      statements,
      [&](const syntax::Stmt&, const syntax::List<syntax::Stmt*>& body, bool ply_rule) {
        if (body.empty() || ply_rule) return;
        const syntax::ExprStringLiteral* doc = docstring_literal(*body.front());
        if (doc != nullptr && overlaps_any(ranges, doc->range)) out.push_back(doc);
      },
      [&](Statements list, const auto& enter) {
        if (list.empty()) return;
        auto at = list.begin();
        const uint32_t list_start = list.front()->range.start;
        const uint32_t list_end = list.back()->range.end;
        if (cursor > 0 && ranges[cursor - 1].end > list_start) cursor = 0;
        auto range =
            gallop_partition_point(ranges.begin() + static_cast<std::ptrdiff_t>(cursor), ranges.end(),
                                   [&](const TextRange& r) { return r.end <= list_start; });
        cursor = static_cast<size_t>(range - ranges.begin());
        for (; range != ranges.end() && range->start < list_end && at != list.end(); ++range) {
          at = gallop_partition_point(at, list.end(),
                                      [&](const syntax::Stmt* s) { return s->range.end <= range->start; });
          for (; at != list.end() && (*at)->range.start < range->end; ++at)
            enter(*at);
        }
      });
}

}  // namespace

void collect_docstrings_in_ranges(std::span<const TextRange> ranges,
                                  std::vector<const syntax::ExprStringLiteral*>& out, Statements statements) {
  collect_docstrings_in_disjoint(join_overlapping(ranges), out, statements);
}

void docstrings_in_ranges(const syntax::Module& module, std::span<const TextRange> ranges,
                          std::vector<const syntax::ExprStringLiteral*>& out) {
  const std::vector<TextRange> joined = join_overlapping(ranges);
  if (!module.body.empty()) {
    const syntax::ExprStringLiteral* doc = docstring_literal(*module.body.front());
    if (doc != nullptr && overlaps_any(joined, doc->range)) out.push_back(doc);
  }
  collect_docstrings_in_disjoint(joined, out, statements_of(module.body));
}

void collect_docstring_ranges(Statements statements, std::vector<TextRange>& out) {
  // Every docstring range, a PLY rule's too: its readers leave what lies inside as written.
  walk_definition_bodies(statements, [&](const syntax::Stmt&, const syntax::List<syntax::Stmt*>& body, bool) {
    if (body.empty()) return;
    if (const syntax::ExprStringLiteral* doc = docstring_expression(*body.front())) out.push_back(doc->range);
  });
}

std::vector<TextRange> docstring_ranges(const syntax::Module& module) {
  std::vector<TextRange> out;
  if (!module.body.empty()) {
    if (const syntax::ExprStringLiteral* doc = docstring_expression(*module.body.front())) {
      out.push_back(doc->range);
    }
  }
  collect_docstring_ranges(statements_of(module.body), out);
  return out;
}

void collect_docstrings(Statements statements, std::vector<DefinitionDocstring>& out) {
  walk_definition_bodies(statements, [&](const syntax::Stmt& definition,
                                         const syntax::List<syntax::Stmt*>& body, bool ply_rule) {
    if (body.empty() || ply_rule) return;
    if (const syntax::ExprStringLiteral* doc = docstring_literal(*body.front()))
      out.push_back({&definition, doc});
  });
}

}  // namespace velin::source

#include "source/statement_queries.h"

#include <algorithm>

#include "source/lines.h"

namespace velin::source {

namespace {

using syntax::Stmt;

// The last statement of `statements` that starts at or before `offset`.
const Stmt* last_starting_at_or_before(Statements statements, uint32_t offset) {
  const size_t n = statements_starting_at_or_before(statements, offset);
  return n == 0 ? nullptr : statements[n - 1];
}

}  // namespace

size_t statements_starting_at_or_before(Statements statements, uint32_t offset) {
  auto it = std::partition_point(statements.begin(), statements.end(),
                                 [&](const Stmt* s) { return s->range.start <= offset; });
  return static_cast<size_t>(it - statements.begin());
}

void Suites::spill(Suite suite) {
  if (heap_.empty()) {
    heap_.assign(inline_.suites.begin(), inline_.suites.begin() + static_cast<std::ptrdiff_t>(size_));
  }
  heap_.push_back(suite);
  ++size_;
}

Suites statement_suites(const syntax::Stmt& s) {
  using namespace syntax;
  Suites out;
  switch (s.kind) {
    case StmtKind::kFor: {
      const auto& f = s.as<StmtFor>();
      out.push_back({statements_of(f.body), s.range});
      out.push_back({statements_of(f.orelse), s.range});
      break;
    }
    case StmtKind::kWhile: {
      const auto& w = s.as<StmtWhile>();
      out.push_back({statements_of(w.body), s.range});
      out.push_back({statements_of(w.orelse), s.range});
      break;
    }
    case StmtKind::kIf: {
      const auto& i = s.as<StmtIf>();
      out.push_back({statements_of(i.body), s.range});
      for (const ElifElseClause& clause : i.elif_else_clauses)
        out.push_back({statements_of(clause.body), clause.range});
      break;
    }
    case StmtKind::kWith:
      out.push_back({statements_of(s.as<StmtWith>().body), s.range});
      break;
    case StmtKind::kMatch:
      for (const MatchCase& c : s.as<StmtMatch>().cases) out.push_back({statements_of(c.body), c.range});
      break;
    case StmtKind::kTry: {
      const auto& t = s.as<StmtTry>();
      out.push_back({statements_of(t.body), s.range});
      for (const ExceptHandler& h : t.handlers) out.push_back({statements_of(h.body), h.range});
      out.push_back({statements_of(t.orelse), s.range});
      out.push_back({statements_of(t.finalbody), s.range});
      break;
    }
    default:
      break;
  }
  return out;
}

const syntax::Stmt* statement_covering(Statements statements, TextRange range) {
  const Stmt* s = last_starting_at_or_before(statements, range.start);
  return s != nullptr && range.end <= s->range.end ? s : nullptr;
}

const syntax::Stmt* innermost_statement_covering(Statements statements, TextRange range) {
  using namespace syntax;
  const Stmt* found = statement_covering(statements, range);
  while (found != nullptr) {
    const Stmt* inner = nullptr;
    if (found->is<StmtFunctionDef>()) {
      inner = statement_covering(statements_of(found->as<StmtFunctionDef>().body), range);
    } else if (found->is<StmtClassDef>()) {
      inner = statement_covering(statements_of(found->as<StmtClassDef>().body), range);
    } else {
      for (const Suite& suite : statement_suites(*found)) {
        inner = statement_covering(suite.statements, range);
        if (inner != nullptr) break;
      }
    }
    if (inner == nullptr) break;
    found = inner;
  }
  return found;
}

const syntax::Stmt* statement_containing(uint32_t offset, Statements statements) {
  const Stmt* s = last_starting_at_or_before(statements, offset);
  return s != nullptr && s->range.start < offset && offset < s->range.end ? s : nullptr;
}

bool is_multi_item_collection(const syntax::Expr& e) {
  using namespace syntax;
  switch (e.kind) {
    case ExprKind::kDict: return e.as<ExprDict>().items.size() >= 1;
    case ExprKind::kList: return e.as<ExprList>().elts.size() >= 2;
    case ExprKind::kSet: return e.as<ExprSet>().elts.size() >= 2;
    case ExprKind::kTuple: {
      const auto& t = e.as<ExprTuple>();
      return t.parenthesized && t.elts.size() >= 2;
    }
    default: return false;
  }
}

bool cell_boundary_is_clean(std::string_view text, std::span<const uint32_t> cells, Statements top_level,
                            size_t index) {
  if (index >= cells.size()) return true;
  const uint32_t p = cells[index];
  if (p != 0 && !(text[p - 1] == '\n' || text[p - 1] == '\r')) return false;
  return statement_containing(p, top_level) == nullptr;
}

}  // namespace velin::source

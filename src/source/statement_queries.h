// Statement lookups over the syntax tree: the statement that covers or contains an offset or a
// range, the suites of a compound statement, the multi-item collection test, and whether a
// notebook cell boundary lets the cell be re-parsed alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/ast.h"
#include "syntax/text_range.h"

namespace velin::source {

using syntax::TextRange;

/// A view of a statement list (a body or suite).
using Statements = std::span<syntax::Stmt* const>;

/// The statements of an arena list, as a view.
inline Statements statements_of(const syntax::List<syntax::Stmt*>& list) { return {list.items, list.count}; }

/// A function or class definition and the docstring literal that opens its body.
struct DefinitionDocstring {
  const syntax::Stmt* definition = nullptr;
  const syntax::ExprStringLiteral* literal = nullptr;
};

/// One suite of a compound statement: its statements and the range that stands for it.
struct Suite {
  Statements statements;
  TextRange range;
};

/// The suites of one statement; up to four are held without allocating. Most statements have
/// none, so an empty list costs no more than its size and an empty vector: the inline slots are
/// left unset until a suite is written to them.
class Suites {
 public:
  void push_back(Suite suite) {
    if (size_ < inline_.suites.size() && heap_.empty()) {
      inline_.suites[size_++] = suite;
      return;
    }
    spill(suite);
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Suite& operator[](size_t i) const { return data()[i]; }
  const Suite* begin() const { return data(); }
  const Suite* end() const { return data() + size_; }

 private:
  /// Slots that a new list does not initialize; only the first `size_` are ever read.
  union Slots {
    Slots() {}  // NOLINT(modernize-use-equals-default): "= default" would set each slot
    std::array<Suite, 4> suites;
  };

  /// Moves the list to the heap (once it outgrows the slots) and appends `suite` there.
  void spill(Suite suite);
  const Suite* data() const { return heap_.empty() ? inline_.suites.data() : heap_.data(); }
  Slots inline_;
  std::vector<Suite> heap_;
  size_t size_ = 0;
};

/// The suites of `statement`, in order: for and while give body and else (always two); if gives
/// its body and then each elif/else clause's body; with gives its body; match gives each case's
/// body; try gives body, each handler's body, else and finally (always three plus one per
/// handler). Bodies of for, while, with and the try's own suites stand for the statement's range;
/// clause, case and handler bodies for the clause's own range. Others (definitions too): none.
Suites statement_suites(const syntax::Stmt& statement);

/// The number of leading statements of `statements` (sorted by start) that start at or before
/// `offset`: 0 when the list is empty or its first statement starts after `offset`.
size_t statements_starting_at_or_before(Statements statements, uint32_t offset);

/// The statement of `statements` (sorted by start) that covers [start, end]: the last one that
/// starts at or before `start`, when `end` lies at or before its end. Null otherwise.
const syntax::Stmt* statement_covering(Statements statements, TextRange range);

/// The innermost statement that covers `range`: `statement_covering` at the given level, then
/// repeatedly in the body of a found definition or the suites of a found compound statement.
/// Null when no statement of `statements` covers it.
const syntax::Stmt* innermost_statement_covering(Statements statements, TextRange range);

/// The statement of `statements` (sorted by start) that strictly contains `offset`
/// (start < offset < end). Null otherwise.
const syntax::Stmt* statement_containing(uint32_t offset, Statements statements);

/// True for a dict display with an entry, a list or set display with two elements or more, and
/// a parenthesized tuple with two elements or more.
bool is_multi_item_collection(const syntax::Expr& expr);

/// True when notebook cell `index` may be re-parsed on its own at its starting boundary: the
/// boundary is a line start and no top-level statement strictly contains it. Every index at or
/// past the number of boundaries is clean.
bool cell_boundary_is_clean(std::string_view text, std::span<const uint32_t> cells, Statements top_level,
                            size_t index);

}  // namespace velin::source

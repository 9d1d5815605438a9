// space-statements: the blank lines between adjacent statements. None before the first statement
// of the file; a bounded gap after the file's header comment; the module blank policy between
// top-level statements; and, inside class and function bodies, the line after the header and a
// few pairs of members. It only inserts and removes line breaks, never moves a statement.
//
//   import os              import os
//   def f():        ->
//       if x: ...
//                          def f():
//
//                              if x: ...
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rule_base/rule.h"
#include "source/edit/edit.h"
#include "source/statement_queries.h"

namespace velin::rules::space_statements {

/// The policy a gap is judged by: class bodies (and the line after a class header), function
/// bodies (and the line after a `def` header), or the module body.
enum class SpacingMode : uint8_t { kClass, kFunction, kModule };

/// The working state of one run over a file: what it reads and the edits made so far.
struct SpacingState {
  const source::SourceContext& context;
  const SpaceStatementsSettings& settings;
  std::vector<diagnostics::Edit> edits;
};

/// Makes the whitespace before `offset` (a line start) hold exactly `count` line endings, the
/// trailing blanks of the line above included. Leaves it alone when the line of `offset`, or the
/// first line of the run, continues a backslash line, and when the run holds a form feed (a page
/// break the author placed).
void set_blank_lines(SpacingState& state, uint32_t offset, uint32_t count);

/// Makes [offset, line_start) hold exactly `count` line endings. Leaves it alone when it holds
/// anything but whitespace or a form feed, when a notebook cell boundary lies in
/// [offset, line_start], and when the line of `line_start` continues a backslash line.
void set_blank_lines_after(SpacingState& state, uint32_t offset, uint32_t line_start, uint32_t count);

/// The blank lines `mode` wants between `previous` and `next`; none to leave the gap as it is.
/// At a body's opening `previous` is the definition itself.
std::optional<uint32_t> wanted_blank_lines(const SpacingState& state, const syntax::Stmt& previous,
                                           const syntax::Stmt& next, SpacingMode mode);

/// Makes the gap from `gap_start` to `next`'s start hold `wanted` blank lines: they go above the
/// gap's own-line comments, which then sit directly above `next` (a directive or divider keeps
/// one blank line below it). Statements sharing a line or in different cells are left alone.
void space_gap(SpacingState& state, uint32_t gap_start, const syntax::Stmt& next, uint32_t wanted);

/// Spaces every gap between adjacent statements of `statements`; a gap starts after the deeper
/// indented comments that close the previous statement's body.
void space_adjacent_statements(SpacingState& state, source::Statements statements, SpacingMode mode);

/// Spaces the opening and the body of every function and class among `statements`, at any depth.
void space_body_openings(SpacingState& state, source::Statements statements);

class SpaceStatements final : public RuleBase<SpaceStatements, RuleId::kSpaceStatements> {
 public:
  using RuleBase::RuleBase;

  /// One fix per blank-line edit, in source order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::space_statements

// Whole-statement deletions that take the right blank lines with them, never join two notebook
// cells, and never remove a line break that a suppressed region protects.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "rule_registry/registry.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/source_view.h"
#include "source/statement_queries.h"
#include "source/suppression/suppressions.h"

namespace velin::primitives::range {

/// The deletion sequence of a set of statements of one statement list; step it with
/// `next_deletion_edit`. Statements separated only by blank lines (within one cell) form a run;
/// a run takes the smaller of the blank gaps around it (the following one on a tie is kept),
/// and a run that ends without a line break takes the break before it instead, unless that break
/// is suppressed for `rule`. Each run yields one contiguous deletion per statement.
///
///   x = 1                      x = 1
///                        ->
///   y = 2    (deleted)         z = 3
///
///   z = 3
class StatementDeletions {
 public:
  StatementDeletions(const source::SourceView& source, const suppression::Suppressions& suppressions,
                     source::Statements statements, std::span<const size_t> indices, rules::RuleId rule);
  /// The same over spans to delete as whole lines (statements, possibly with the comment lines
  /// above them), sorted by start and disjoint.
  StatementDeletions(const source::SourceView& source, const suppression::Suppressions& suppressions,
                     std::span<const syntax::TextRange> spans, rules::RuleId rule);

 private:
  void add_span(syntax::TextRange span);
  friend std::optional<edit::Edit> next_deletion_edit(StatementDeletions& deletions);
  void plan_next_run();

  source::SourceView source_;
  const suppression::Suppressions* suppressions_;
  rules::RuleId rule_;
  std::vector<syntax::TextRange> ranges_;  // each deleted statement's cell-cut full lines
  size_t next_range_ = 0;
  std::vector<edit::Edit> run_;  // the edits of the current run, yielded in order
  size_t next_edit_ = 0;
};

/// The deletion sequence for `statements` at `indices` (no repeats, any order).
inline StatementDeletions statement_deletions(const source::SourceView& source,
                                              const suppression::Suppressions& suppressions,
                                              source::Statements statements, std::span<const size_t> indices,
                                              rules::RuleId rule) {
  return StatementDeletions(source, suppressions, statements, indices, rule);
}

/// The deletion sequence over a source model (which must outlive it) and its suppression map.
inline StatementDeletions statement_deletions(const source::SourceContext& ctx, source::Statements statements,
                                              std::span<const size_t> indices, rules::RuleId rule) {
  return StatementDeletions(source::view_of(ctx), ctx.suppressions(), statements, indices, rule);
}

/// The next deletion of the sequence, in source order, or none when it is used up.
std::optional<edit::Edit> next_deletion_edit(StatementDeletions& deletions);

}  // namespace velin::primitives::range

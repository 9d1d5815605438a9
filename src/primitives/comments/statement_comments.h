// Comment queries about statements: where a statement's block ends once trailing indented
// comments are counted, whether a comment leads a statement, and the keep directive on a class
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "source/context_queries.h"
#include "source/source_view.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::primitives::comments {

/// The end of a member's tail from `offset`, the end of its own text: past the spaces, tabs and
/// commas that follow on its line, or to the end of the line when a comment follows them.
///
///   a,  # note      -> after "# note"      a,  )   -> before ")"      a; b   -> before ";"
uint32_t member_tail_end(std::string_view text, uint32_t offset);

/// Where the text of `statements[index]` ends on its last line, before trailing indented
/// comments count: the end of that line or the next statement's start, whichever is earlier;
/// for the last statement its `member_tail_end`.
uint32_t block_content_end(std::string_view text, source::Statements statements, size_t index);

/// The end of the block of `statements[index]`. Before the next statement: the end of the
/// statement's last line (before its break) or the next statement's start, whichever is earlier.
/// For the last statement: the end of its last line when only spaces, tabs and commas and then a
/// comment follow it there, else just after those spaces, tabs and commas. Then the run of
/// deeper-indented own-line comments that follows (`indented_comment_tail`, up to the next
/// statement's start or the text's end) extends it.
uint32_t block_end(const source::SourceView& source, source::Statements statements, size_t index);

/// True when an own-line comment stands above `statements[index]`: on the last non-blank line
/// above it (blank lines between allowed) and after the end of the previous statement's block.
///
///   x = 1
///   # about y      <- leads y
///
///   y = 2
bool statement_leading_comments(const source::SourceView& source, source::Statements statements,
                                size_t index);

/// True when the first trailing comment on the line of the class name, or else on the line of
/// the header's colon, carries the keep directive. Decorator lines are never searched.
bool has_keep_comment(const source::SourceView& source, const syntax::StmtClassDef& class_def);

// The same over a source model.
inline uint32_t block_end(const source::SourceContext& ctx, source::Statements statements, size_t index) {
  return block_end(source::view_of(ctx), statements, index);
}
inline bool statement_leading_comments(const source::SourceContext& ctx, source::Statements statements,
                                       size_t index) {
  return statement_leading_comments(source::view_of(ctx), statements, index);
}
inline bool has_keep_comment(const source::SourceContext& ctx, const syntax::StmtClassDef& class_def) {
  return has_keep_comment(source::view_of(ctx), class_def);
}

}  // namespace velin::primitives::comments

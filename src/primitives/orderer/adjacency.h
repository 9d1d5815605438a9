// Member adjacency tests: how the members of a sequence sit in the text. A reordering rule asks
// them before it moves anything; a true answer usually means "leave the sequence alone".
//
//   a = 1; b = 2       -> statements_share_a_line
//   [a, (b)]           -> stray_token_between_members (the "(")
//   {"b": 1,  # velin: keep
//    "a": 2}           -> keep_comment_on_dict_lines
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/orderer/permute.h"
#include "source/context_queries.h"
#include "source/source_view.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::primitives::orderer {

using Members = std::span<syntax::Expr* const>;
using DictItems = std::span<const syntax::DictItem>;

/// True when no line break lies between the end of some statement and the start of the next.
bool statements_share_a_line(std::string_view text, source::Statements statements);
/// The same for two consecutive expressions.
bool members_share_a_line(std::string_view text, Members members);
/// The same for two consecutive dictionary items (an item runs from its key, or its "**", to the
/// end of its value).
bool items_share_a_line(std::string_view text, DictItems items);

/// True when, between two consecutive members, a token other than a comma, a comment or a
/// non-logical newline starts (the parentheses around a parenthesized member count).
bool stray_token_between_members(std::span<const syntax::Token> tokens, Members members);

/// True when `enabled`, the list has two members or more spread over lines, and a comment
/// touches [first member's start, the tail end of the last member].
bool comment_within_members(const source::SourceView& source, Members members, bool enabled);
/// True when a comment touches [first item's start, the tail end of the last item].
bool comment_within_items(const source::SourceView& source, DictItems items);

/// True when a member that `order` moves out of its own slot has a line break in its range.
bool moved_member_spans_lines(std::string_view text, const BlockOrder& order, Members members);

// The same tests over member ranges (parameters, aliases, keywords and names are no expressions).
bool members_share_a_line(std::string_view text, std::span<const syntax::TextRange> members);
bool stray_token_between_members(std::span<const syntax::Token> tokens,
                                 std::span<const syntax::TextRange> members);
bool comment_within_members(const source::SourceView& source, std::span<const syntax::TextRange> members,
                            bool enabled);
bool moved_member_spans_lines(std::string_view text, const BlockOrder& order,
                              std::span<const syntax::TextRange> members);

/// True when a trailing comment (code before it on its line) on the line of `start` or of `end`
/// carries the keep directive. Own-line comments never count.
bool keep_comment_on_dict_lines(const source::SourceView& source, uint32_t start, uint32_t end);
/// `keep_comment_on_dict_lines` at the node's start and end.
bool keep_comment_on_node_lines(const source::SourceView& source, syntax::TextRange node);

/// True when the lines from `start`'s line to `end`'s line, with [start, end) replaced by
/// `replacement`, are each no wider than the larger of `width` and the widest line replaced.
bool fits_widest_line(std::string_view text, uint32_t start, uint32_t end, std::string_view replacement,
                      size_t width);

/// Appends every class statement of `statements` and of the bodies nested in them, in source
/// order, a class before the classes nested in it.
void collect_class_statements(std::vector<const syntax::StmtClassDef*>& out, source::Statements statements);

/// The offsets, ascending, of every "class" spelled in `text` as a word of its own (no ASCII
/// letter, digit or "_" on either side): every class statement's keyword is one.
std::vector<uint32_t> class_word_offsets(std::string_view text);

/// `collect_class_statements`, searching only statements whose range holds an offset of
/// `class_words` (`class_word_offsets` of the text): the others hold no class statement.
void collect_class_statements(std::vector<const syntax::StmtClassDef*>& out, source::Statements statements,
                              std::span<const uint32_t> class_words);

/// The range of a dictionary item: from its key, or from its "**", to the end of its value.
syntax::TextRange dict_item_range(std::string_view text, const syntax::DictItem& item);

}  // namespace velin::primitives::orderer

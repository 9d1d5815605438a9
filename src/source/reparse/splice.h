// Building the next source model from a batch's reparse: the incremental splice of re-parsed
// windows into the old tree and tokens, and the whole-text path with notebook cell boundaries.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/reparse/reparse.h"

namespace velin::source::reparse {

/// The next model from the old one (consumed: its parts are taken, a shell is left) and the
/// re-parsed windows (consumed, in window order): old tokens merged with the windows' tokens,
/// kept statements slid, re-parsed ones put in place, derived tables rebuilt over `new_text`,
/// the analysis slots carried across windows carried by their types (source/reparse/carry.h).
/// Never fails; broken invariants abort.
SourceContext splice_reparsed_windows(SourceContext&& old, std::string new_text, Deltas deltas,
                                      std::vector<ReparsedWindow> windows, std::string_view rule_id);

/// Parses the whole new text into a model that keeps the old model's kind, name and notebook
/// cell numbers. Inner notebook boundaries that an edit moved inside a statement go back to the
/// start of that statement (or of their line). Fails with the parser's error, or when a cell is
/// left empty or without its separator newline.
Expected<SourceContext, syntax::ParseError> reparse_whole(const SourceContext& old, std::string new_text,
                                                          CellBoundaries boundaries);

/// What a whole-text parse keeps of the old model when it has no notebook cells: the old model
/// can then be released before the new text is parsed, so that two trees, two token tables and
/// their analyses are never held at once.
struct ModelShell {
  std::string name;
  SourceKind kind = SourceKind::kPython;
  std::vector<uint64_t> cell_numbers;
  Forecasters forecasters;

  static ModelShell of(const SourceContext& model) {
    return {std::string(model.name()), model.source_kind(),
            std::vector<uint64_t>(model.cell_numbers().begin(), model.cell_numbers().end()),
            model.forecasters()};
  }
};

/// `reparse_whole` for a text without notebook cells, given the shell of the old model.
Expected<SourceContext, syntax::ParseError> reparse_whole(const ModelShell& shell, std::string new_text);

/// The old model's notebook cell boundaries mapped into the new text and clamped to ascend.
CellBoundaries map_cell_boundaries(std::span<const uint32_t> boundaries, Deltas deltas, uint32_t new_length);

/// The index of the first cell that is empty or does not end in "\n"; none when every cell is
/// sound (or there are no cells).
std::optional<size_t> first_broken_cell(std::string_view text, std::span<const uint32_t> boundaries);

/// A token moved to `new_range` with its flags rebuilt: string-like tokens keep their quote bits
/// and one prefix kind bit and one raw bit; a Name keeps its non-ASCII bit (read from its text in
/// `old_text`); other kinds have no flags.
Token token_flags(const Token& token, std::string_view old_text, TextRange new_range);

/// The flags `token_flags` gives `token` (`old_text` is only read by checks).
uint16_t moved_token_flags(const Token& token, std::string_view old_text);

/// Appends `count` (none when not positive) zero-width Dedent tokens at `offset`.
void token_flag_entries(std::vector<Token>& tokens, int64_t count, uint32_t offset);

/// The old tokens with the windows' tokens in place of the old windows' tokens; Dedents outside
/// the windows are re-created before the next significant token. Written over the old tokens'
/// buffer when it has room.
std::vector<Token> merge_tokens(std::vector<Token> old_tokens, std::string_view old_text, Deltas deltas,
                                std::span<const ReparsedWindow> windows, uint32_t new_length);

/// Stops the process: `offset`, which an edit or window boundary must fall between tokens, lies
/// inside `token` (a broken invariant of the caller's deltas).
[[noreturn]] void offset_inside_token(uint32_t offset, const Token& token);

}  // namespace velin::source::reparse

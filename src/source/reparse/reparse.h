// The incremental reparse: after an edit batch has been applied to a file's text, builds the
// next source model without re-parsing the whole module when it can.
//
// For each edit, the smallest statement-shaped region of the old text that holds it becomes a
// window (a statement, or a run of sibling statements of one body when the edit lies between
// them or spans several); windows are merged, mapped into the new text and re-parsed from their own offsets;
// a window that does not re-parse is widened to its enclosing statement. The re-parsed statements and tokens
// are then spliced into the old tree (splice.h). Notebooks, a change in whether the text ends with a line
// break, an edit that escapes its window, or a window that cannot be made to parse take the full path: the
// whole new text is parsed. The result describes the new text exactly as `parse_source` would.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "source/reparse/edit_deltas.h"
#include "source/source_context.h"
#include "support/expected.h"
#include "syntax/arena.h"
#include "syntax/parse_error.h"
#include "syntax/parser.h"
#include "syntax/semantic.h"

namespace velin::source::reparse {

/// One region to re-parse: its old range and that range mapped with `map_window_range`.
struct ReparseWindow {
  uint32_t old_start = 0;
  uint32_t old_end = 0;
  uint32_t new_start = 0;
  uint32_t new_end = 0;
  /// Comments and blank lines between two logical lines (`trivia_window`), which hold nothing
  /// else in the new text either: only lexed, and the tree is left as it is.
  bool trivia = false;

  TextRange old_range() const { return {old_start, old_end}; }
  TextRange new_range() const { return {new_start, new_end}; }
  bool operator==(const ReparseWindow&) const = default;
};

/// The parse of one window, in new-text offsets. Owns the arena its statements live in.
struct ReparsedWindow {
  std::vector<Token> tokens;                // the window's tokens that start before `new_end`
  std::vector<syntax::Stmt*> statements;    // the statements of the parsed region
  int64_t indent_delta = 0;                 // change of (Indent - Dedent) against the old tokens
  ReparseWindow window;                     // as finally parsed, after any widening
  bool top_level = false;                   // not inside a statement of the old module
  bool trivia = false;                      // a trivia window: no statements, only layout tokens
  /// The edits changed only blanks, line breaks and comments between the window's tokens: its
  /// old statements stay in the tree (slid like the statements around them), no statements here.
  bool same_tree = false;
  /// A `same_tree` window in which a string swapped its quotes: the parts of its strings take
  /// their tokens' flags once slid.
  bool requoted = false;
  syntax::Arena arena;
};

/// Why a batch's output was refused. `rule_id` is the batch's first member.
struct CellUnparseable {
  uint64_t cell_number = 0;
  syntax::ParseError error;
};
struct DidNotCompile {
  syntax::SemanticError error;
};
struct DidNotParse {
  syntax::ParseError error;
};
/// The batch's text would reach `size` bytes, past what 32-bit offsets address.
struct TooLarge {
  uint64_t size = 0;
};
struct ReparseError {
  std::string rule_id;
  std::variant<CellUnparseable, DidNotCompile, DidNotParse, TooLarge> reason;

  /// The display text: "rule `{}` produced output that did not parse" and the like.
  std::string message() const;
};

/// The check word the pipeline passes: bit 0 asks for the semantic syntax checks, bits 8-15 and
/// 16-23 hold the target major and minor version. The checks are asked for only of an old model
/// on which they find nothing (a spliced model is then checked only where its windows can fail).
struct CheckWord {
  uint32_t bits = 0;

  static constexpr uint32_t make(bool semantic, uint8_t major, uint8_t minor) {
    return (semantic ? 1u : 0u) | (static_cast<uint32_t>(major) << 8) | (static_cast<uint32_t>(minor) << 16);
  }
  constexpr bool semantic() const { return (bits & 1u) != 0; }
  constexpr uint8_t major() const { return static_cast<uint8_t>(bits >> 8); }
  constexpr uint8_t minor() const { return static_cast<uint8_t>(bits >> 16); }
};

/// The next model for `new_text`, which `deltas` relate to the old model's text; or why the text
/// was refused. Consumes the old model in every outcome; the caller keeps the old text through
/// its own reference to the old `SourceFile`.
Expected<SourceContext, ReparseError> reparse_after_edits(SourceContext old, std::string new_text,
                                                          std::string_view rule_id, Deltas deltas,
                                                          uint32_t check_word);

/// The window of an edit [start, end] that no statement covers: from the statement holding the
/// start (else the one before the gap, else 0) to the statement holding the end (else the one
/// after the gap, else the end of the text).
TextRange statement_window(const SourceContext& old, uint32_t start, uint32_t end);

/// A window at the module's top level takes in whole logical lines: it starts at the first
/// ";"-sibling of the statement it starts with, and runs on to the start of the next top-level
/// statement that opens a logical line (or the end of the text); a window inside a statement is
/// returned unchanged.
TextRange widen_window(const SourceContext& old, TextRange window);

/// The window of an edit that lies among comments and blank lines only: from the start of the
/// line after the last logical line before it up to the next other token (the first token of a
/// statement, or the Indent or Dedent before it). None when the edit meets another token, no
/// logical line ends before it, or only the text's closing tokens follow.
std::optional<TextRange> trivia_window(std::span<const Token> tokens, TextRange edit);

/// `trivia_window` for edits met in source order: `from` counts tokens known to start before the
/// edit (0 for none), and is left at the number that do.
std::optional<TextRange> trivia_window_from(std::span<const Token> tokens, TextRange edit, size_t& from);

/// True when `range` is exactly a top-level statement's range or no statement covers it.
bool is_top_level_window(const SourceContext& old, TextRange range);

/// Parses one window of the new text (a trivia window is lexed, and must hold only comments and
/// blank lines); none when the parse fails or, for a window inside a statement, gives neither the one
/// statement that fills the window nor, for a window that spans a run of sibling statements starting its
/// line, statements that span it exactly. With `into`, the window's tree is allocated there (its own arena
/// stays empty), and a window given up leaves nothing behind in it. Given the batch's `deltas`, a window
/// whose tokens other than comments and line breaks are the old ones (a string's quotes may have
/// swapped kind), each moved as the deltas move it, and that holds no edit inside an f-string or
/// t-string, is only lexed (`same_tree`): the parser reads nothing else, so its statements would
/// parse as the old ones do.
std::optional<ReparsedWindow> reparse_window(const SourceContext& old, std::string_view new_text,
                                             ReparseWindow window, syntax::ParseMode mode,
                                             syntax::Arena* into = nullptr, Deltas deltas = {});

/// One step over a batch's windows: the next window re-parsed, widened to enclosing statements
/// while it fails; none when the windows are used up or one cannot be made to parse (`failed`).
struct WindowIteration {
  std::span<const ReparseWindow> remaining;
  const SourceContext* old = nullptr;
  std::string_view new_text;
  syntax::ParseMode mode = syntax::ParseMode::kModule;
  std::span<const TextRange> old_ranges;  // every window of the batch
  Deltas deltas;
  bool failed = false;
  /// Where every window's tree is allocated when set: one arena for the batch, so that the many
  /// small windows of a batch do not each hold a chunk of their own.
  syntax::Arena* arena = nullptr;
  /// The trivia windows already lexed (`reparse_window` of each), by index into the batch's
  /// windows: each is taken from here, not lexed again.
  std::span<std::optional<ReparsedWindow>> lexed_trivia;
};
std::optional<ReparsedWindow> next_reparsed_window(WindowIteration& iteration);

/// The parse mode of every reparse of a model of this kind.
syntax::ParseMode parse_mode_for(SourceKind kind);

}  // namespace velin::source::reparse

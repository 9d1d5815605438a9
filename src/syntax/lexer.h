// The Python tokenizer: one forward pass over a whole text (or a window of it) into a flat
// vector of 12-byte tokens, with lexical errors as values.
//
// Token contract (every entry point):
//  - Tokens are in source order, never overlap, and carry offsets into the whole text given
//    (a window's tokens are NOT rebased). Zero-width tokens: Dedent, the final Newline, and the
//    FStringEnd/TStringEnd that closes an unterminated f/t-string.
//  - Whitespace, form feeds and backslash continuations ("\\\n") produce no token.
//  - Newline is the break that ends a logical line ("\r\n" is one token of 2 bytes; a lone "\r"
//    is a break). When the last logical line has no break, a zero-width Newline sits at the end.
//    NonLogicalNewline is the break of a blank line, of an own-line comment line, or of a line
//    inside brackets or inside an f/t-string replacement field. A blank or comment-only last
//    line without a break gets no NonLogicalNewline (no zero-width one either).
//  - Comment runs from "#" up to, not including, the line break.
//  - Indent covers the leading whitespace of a block's first line. Dedent is zero-width at the
//    start of the next significant token (after comments and blank lines); Dedents still
//    pending at the end are zero-width at the end. Indentation columns count a tab to the next
//    multiple of 8 (consistency is also checked with tabs counting 1).
//  - A leading UTF-8 byte-order mark is skipped by `lex_module` (the first token starts at 3).
//  - Strings: String covers prefix, quotes and body. f-strings (PEP 701): FStringStart = prefix +
//    opening quote(s); FStringMiddle = a maximal non-empty run of literal text ("{{" and "}}" kept
//    as written; a format spec's text is FStringMiddle too); replacement fields are ordinary
//    tokens: Lbrace, the expression's tokens, optional Equal (self-documenting "="), optional
//    Exclamation + Name (conversion), optional Colon + spec, Rbrace; FStringEnd = closing
//    quote(s). t-strings use the TString kinds. String-like tokens carry the string flags of
//    `token_flags` (quotes and prefix; kUnclosed on an unterminated String, and on the
//    zero-width FStringEnd/TStringEnd that stands in for a missing closing quote).
//  - Names carry kNonAsciiName when they hold a byte >= 0x80. Hard keywords have their own kinds;
//    soft keywords (match, case, type, _) are Names. Identifiers follow XID_Start/XID_Continue.
//  - IPython mode: an escape command at the start of a logical line ("%", "%%", "!", "!!", "?",
//    "??", "/", ",", ";"), a help suffix ("x?", "x??" ending the line) and "x = !cmd" /
//    "x = %magic" are one IpyEscapeCommand token up to the end of the line (backslash
//    continuations included).
//  - Characters that start no token become Unknown tokens (one per character) with an error.
//    "?" and "!" outside the places above are Question and Exclamation tokens, and "<>" is
//    NotEqual, without a lexical error: the parser rejects them.
//
// Errors: lexing never fails and never throws. Every problem is recorded as a LexError (kind and
// range) in source order and lexing goes on, so a caller always gets a full token vector. A text
// of 4 GiB or more is refused before lexing: no tokens, one kTextTooLarge error.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/lex_error.h"
#include "syntax/token.h"

namespace velin::syntax {

enum class LexMode : uint8_t {
  kModule,   // plain Python source
  kIPython,  // notebook cells: IPython escape commands are tokens
};

/// The tokens of a text and the lexical errors met on the way.
struct Lexed {
  std::vector<Token> tokens;
  std::vector<LexError> errors;  // in source order; empty when the text lexed cleanly

  bool ok() const { return errors.empty(); }
  /// The first error, or nullptr.
  const LexError* first_error() const { return errors.empty() ? nullptr : &errors.front(); }
};

/// Lexes the whole text. Relies on nothing: any bytes are accepted.
Lexed lex_module(std::string_view text, LexMode mode = LexMode::kModule);

/// Lexes text[start, end) with `end` taken as the end of input; offsets stay whole-text offsets.
/// `start` must begin a logical line (a statement's first token, or the start of a line); the
/// indentation of the line holding `start` seeds the indent stack, so that line gets no Indent.
/// The result equals `lex_module`'s tokens for that region when the region is made of whole
/// statements, except that zero-width Newline/Dedent tokens may be added at `end`, and that the
/// full lex's Dedents at exactly `start` (they close the lines before) and, for a window that
/// starts at a line start, the Indent of that line are not produced.
/// Requires start <= end <= text.size() (clamped otherwise). A BOM is skipped when start is 0.
Lexed lex_window(std::string_view text, uint32_t start, uint32_t end, LexMode mode = LexMode::kModule);

/// Lenient tokenizer for a fragment of source that may start or end anywhere inside a
/// statement (a row of a snippet): no Indent/Dedent, no final Newline, closing brackets at depth
/// 0 are plain tokens. Never fails; the errors it records can be ignored. Offsets are relative
/// to `fragment`.
Lexed lex_fragment(std::string_view fragment);

}  // namespace velin::syntax

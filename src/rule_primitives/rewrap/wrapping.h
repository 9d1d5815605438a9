// The text wrapper of docstring paragraphs: the word separator that keeps text which reads as
// structure from starting a line, the two line breakers, and the line-ending backslash tests.
//
//   words "See the list - item and Example usage:" at width 16, optimal fit:
//     "See the list -"        "-" stays glued to the word before it: a line starting "- "
//     "item and"              would read as a bullet on the next run
//     "Example usage:"        "usage:" would read as an entry head
//
// Words are cut only after runs of spaces and are never broken; a word wider than its line
// stands alone on it. Widths are display widths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velin::primitives::rewrap {

/// One word as the wrapper places it: its text (glued pieces keep their spaces inside it), the
/// spaces that follow it, and the display width of the text.
struct Word {
  std::string_view text;
  std::string_view whitespace;
  size_t width = 0;

  bool operator==(const Word&) const = default;
};

/// The two line breakers.
enum class LineBreaker : uint8_t {
  kFirstFit,    // each word on the current line while it fits
  kOptimalFit,  // the breaks of least total cost over all lines
};

/// One request to the wrapper. `text` holds no line break.
struct WrapRequest {
  std::string_view text;
  size_t width = 0;  // display columns, prefixes included
  LineBreaker breaker = LineBreaker::kOptimalFit;
  std::string_view first_prefix;
  std::string_view following_prefix;
  bool raw = false;  // the docstring has an r prefix: backslashes glue nothing
};

/// True when `text` ends with an odd number of backslashes.
bool ends_with_odd_backslashes(std::string_view text);

/// `text` without its last character when the docstring is not raw and `text` ends with an odd
/// number of backslashes (a backslash that escapes the line break); otherwise `text`.
std::string_view strip_escaped_newline(std::string_view text, bool raw);

/// True for a reST section adornment: two or more of one punctuation character ("^^^^").
bool is_adornment(std::string_view text);

/// True when a line whose trimmed text is `rest` would be read as structure rather than running
/// text: a list item, a verbatim line or block opener whatever the line above it, a fence, a
/// section adornment, an enumerator the grammar does not know ("1)", "(a)", "iv.", "#."), a
/// bullet character, a quote or prompt (">"), a doctest continuation ("..."), a box-drawing
/// character, or a term followed by " - " (a definition list of running text).
bool reads_as_structure(std::string_view rest);

/// True when `text` starts with a dotted name directly followed by "(" ("os.path.join(").
bool starts_call(std::string_view text);

/// True for a call or signature line: `starts_call`, and it ends with ")" or holds ") -> "
/// ("add_argument(dest, ..., name=value, ...)", "f(x) -> int").
bool is_call_line(std::string_view text);

/// `line` cut after every run of spaces (tabs stay inside words), with a piece glued to the one
/// before it when a line starting there would read differently: the piece before ends with an
/// odd number of backslashes (not raw), the piece lies inside a `\N{...}` escape (not raw), or
/// the text from the piece on reads as structure (`reads_as_structure`), starts a call
/// (`starts_call`), parses as an entry head
/// (an empty description allowed exactly when `line` ends with ":") or as a section header.
std::vector<Word> docstring_words(std::string_view line, bool raw);

/// The lines of `request.text` filled to `request.width`: each line is its prefix followed by
/// its words with the spaces between them as written, the last word's spaces dropped. The
/// budget of the first line is the width less the first prefix's display width, of the others
/// the width less the following prefix's (never below 0). Optimal fit costs 1000 a line, 2500 a
/// column past the line's target (its budget, at least 1), the squared gap of every other line
/// that fits, and 25 for a last line of one word narrower than a quarter of its target; when the
/// costs overflow, first fit is used. An empty text gives no lines.
std::vector<std::string> wrap_text(const WrapRequest& request);

/// Appends the lines `wrap_text` makes of `request` to `out`, each followed by `line_ending`,
/// with `shown_first_prefix` written in place of the first prefix (which still sets the first
/// line's budget).
void append_wrapped(std::string& out, const WrapRequest& request, std::string_view shown_first_prefix,
                    std::string_view line_ending);

/// The line breaks of `words` (the index of each line's first word, the first being 0) under
/// the two budgets; what `wrap_text` places.
std::vector<size_t> break_words(const std::vector<Word>& words, LineBreaker breaker, size_t first_budget,
                                size_t following_budget);

/// The number of code points in UTF-8 `text`: the columns a line prefix takes in the wrapper.
size_t char_count(std::string_view text);

}  // namespace velin::primitives::rewrap

// The docstring grammar shared by every rule that reads inside a docstring: the text between a
// docstring's quotes, the class of each of its lines, section headers and entry heads. The
// section parser over these pieces is in rule_primitives/docstring/entries.h.
//
//   """Summary.                  Paragraph
//                                Blank
//   Args:                        Paragraph, section_header "Args"
//       x (int): the value.      Paragraph, parse_entry_head: name "x", type "(int)", colon
//       - a bullet               ListItem
//   """
//
// "Whitespace" here is the Unicode White_Space set (tab, line feed, vertical tab, form feed,
// carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000); "blanks" are exactly space, tab and form feed. Everything here only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::docstring {

/// The text between a docstring's quotes.
struct DocstringBody {
  std::string_view text;  // the characters between the opening and the closing quotes
  uint32_t start = 0;     // the first character after the opening quotes
  uint32_t end = 0;       // the first closing quote
  bool raw = false;       // an r or R prefix

  bool operator==(const DocstringBody&) const = default;
};

/// The blanks between the start of the literal's line and the literal (a byte-order mark at the
/// file's start is not part of the line); nothing when anything else stands there.
std::optional<std::string_view> literal_indentation(const source::SourceContext& ctx,
                                                    const syntax::ExprStringLiteral& literal);

/// The body of a single (not implicitly concatenated) triple-quoted string literal that only
/// blanks precede on its line (a byte-order mark at the file's start is not part of the line);
/// nothing otherwise.
std::optional<DocstringBody> docstring_body(const source::SourceContext& ctx,
                                            const syntax::ExprStringLiteral& literal);

/// Every docstring of the module in walk order: the module's own (its first statement, when
/// that holds one plain string literal), then every function's and class's, a definition's
/// before those nested in its body. Implicitly concatenated literals are left out.
std::vector<const syntax::ExprStringLiteral*> module_docstrings(const syntax::Module& module);
/// The same of the model's module, from the definitions' docstrings the model lists once.
std::vector<const syntax::ExprStringLiteral*> module_docstrings(const source::SourceContext& ctx);

/// True when the module's code reads a docstring's text: it names `__doc__` other than as the
/// target of a plain `=` (`print(__doc__)`, `f.__doc__ == "..."`, `parser.description = __doc__`),
/// or calls `getdoc`. Such a module may print, parse or compare that text, so the rules keep
/// every docstring of it as written. A read from another module cannot be seen here.
bool reads_docstrings(const source::SourceContext& ctx);

/// The class of one docstring line; the numbers are the values' order.
enum class LineClass : uint8_t {
  kBlank = 0,             // empty once blanks are trimmed (outside a fence)
  kParagraph = 1,         // ordinary text
  kFence = 2,             // starts with three backticks: opens or closes a fence
  kFenced = 3,            // between an opening and a closing fence line, blank lines included
  kItemContinuation = 4,  // deeper than the list item line above it
  kListItem = 5,          // a bullet or enumerated list item
  kInBlock = 6,           // inside a verbatim block, up to the next blank line
  kVerbatim = 7,          // a verbatim line, or the line that opens a verbatim block
};

/// The state carried from line to line while one docstring is classified.
struct LineClassifier {
  std::optional<size_t> list_item;  // indent width of the open list item's line
  size_t base_indent = 0;           // indent width of the literal's own source line; set by the caller
  bool prev_blank = true;           // the previous line was blank (true before the first line)
  bool in_block = false;            // inside a verbatim block
  bool in_fence = false;            // inside a backtick fence
};

/// One classified line.
struct ClassifiedLine {
  std::string_view indentation;  // the leading run of blanks
  std::string_view text;         // the line with blanks trimmed at both ends
  size_t indent_width = 0;       // characters of the indentation (a tab or form feed counts one)
  LineClass line_class = LineClass::kBlank;
};

/// Classifies `line` (without its line ending) and updates `classifier`. A fence line leaves
/// `in_block` as it was.
ClassifiedLine classify_docstring_line(LineClassifier& classifier, std::string_view line);

/// What one trimmed line is by its own shape.
enum class LineShape : uint8_t {
  kBlockStart,    // opens a verbatim block that lasts to the next blank line
  kListItem,      // a bullet or enumerated item
  kVerbatimLine,  // this line alone is verbatim
  kPlain,
};

/// The shape of a trimmed line; `prev_blank` says whether the line before it was blank (a field
/// list line such as ":param x: the x" opens a block only after a blank line).
LineShape is_verbatim_line(std::string_view text, bool prev_blank);

/// The words of a section header line ("Args", "Keyword Args") without the colon: capitalised
/// ASCII words separated by one space, directly followed by a colon that is not "::". Nothing
/// for any other line. What follows the colon is not examined ("Note: call it once." is "Note").
std::optional<std::string_view> section_header(std::string_view text);

/// The parse of an entry's first line "name (type): description". Indices are byte indices
/// into the parsed text.
struct EntryHead {
  bool has_type = false;          // a parenthesized type whose inside is not empty once trimmed
  size_t paren = 0;               // the head's first "(" (meaningful with `has_type`)
  size_t head_len = 0;            // length of the text before the colon, trailing whitespace removed
  std::string_view name;          // the name without its leading stars
  size_t colon = 0;               // the entry's colon
  size_t description_start = 0;   // first character of the description; the text's length when empty

  bool operator==(const EntryHead&) const = default;
};

/// The entry head of `text` (a trimmed line), or nothing: at most two stars, a name of ASCII
/// letters, digits, "_" and "." (not starting with "."), an optional parenthesized type, then
/// the first colon at bracket depth 0 not followed by "=", then whitespace and a description.
/// An empty description is accepted only with `allow_empty`.
std::optional<EntryHead> parse_entry_head(std::string_view text, bool allow_empty);

/// The length in bytes of the whitespace character that starts at `text[i]`, or 0.
size_t whitespace_length_at(std::string_view text, size_t i);

/// True when the character that ends just before `text[i]` is whitespace.
bool whitespace_before(std::string_view text, size_t i);

}  // namespace velin::primitives::docstring

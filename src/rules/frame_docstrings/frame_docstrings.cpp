/*
 * Normalizes docstring quotes to triple double quotes and puts the quotes of a multi-line
 * docstring on lines of their own. For each literal, the code works out the offsets of prefix,
 * quotes and body, decides on requoting first, and then on framing, which depends on whether the
 * literal ends up triple-quoted. The resulting edits form one fix. The fixes of a whole file are
 * built through a facet that both the rewrite and the forecast read.
 */
#include "rules/frame_docstrings/frame_docstrings.h"

#include <optional>
#include <string>
#include <string_view>

#include "layout/later_fixes.h"
#include "rule_primitives/docstring/grammar.h"
#include "source/bracket_queries.h"
#include "source/edit/edit.h"
#include "source/facet.h"
#include "source/lines.h"
#include "syntax/literals.h"

namespace velin::rules::frame_docstrings {
namespace {

using diagnostics::Edit;

constexpr std::string_view kTripleDouble = "\"\"\"";


// True for an empty string too, so closing quotes standing at the very start of a line count as
// framed.
bool only_blanks(std::string_view s) {
  for (char c : s) {
    if (!source::is_line_whitespace(c)) return false;
  }
  return true;
}

void push_edit(std::vector<Edit>& edits, std::optional<Edit> edit) {
  if (edit.has_value()) edits.push_back(std::move(*edit));
}

}  // namespace

void frame_docstring(const source::SourceContext& ctx, std::vector<diagnostics::Fix>& fixes,
                     const syntax::ExprStringLiteral& literal) {
  if (literal.parts.size() != 1) return;
  const std::optional<std::string_view> indentation =
      primitives::docstring::literal_indentation(ctx, literal);
  if (!indentation.has_value()) return;
  const syntax::StringPart& part = literal.parts[0];
  const syntax::StringFlags flags = syntax::string_flags(part.flags);
  // Python takes neither bytes nor interpolated strings as docstrings.
  if (part.interpolated || flags.prefix == syntax::StringPrefixKind::kBytes) return;
  const std::string_view text = ctx.text();
  const uint32_t quotes = syntax::quote_length(flags);
  // The prefix stays outside the edits: for `r'''x'''` at offset 10, the quotes open at 11 and the
  // body starts at 14.
  const uint32_t open_start = part.range.start + syntax::prefix_length(flags);
  const uint32_t body_start = open_start + quotes;
  // The offsets are unsigned, so a range too short for both quote runs must stop here, before the
  // subtractions below wrap around.
  if (part.range.end < body_start + quotes) return;
  const uint32_t body_end = part.range.end - quotes;
  const std::string_view body = text.substr(body_start, body_end - body_start);
  const bool breaks = source::holds_line_break(body);

  std::vector<Edit> edits;
  bool triple = flags.triple;
  // An empty or blank body keeps its quotes. This test also guarantees that `body.back()` below
  // has a character to read.
  if (!(flags.triple && flags.double_quotes) && !only_blanks(body)) {
    // A one-line body that ends in `"` would run into the new closing quotes; a multi-line one
    // gets the closing quotes on a line of their own below.
    if (body.find(kTripleDouble) == std::string_view::npos && (breaks || body.back() != '"')) {
      push_edit(edits, primitives::edit::replacement_edit(text, open_start, body_start, kTripleDouble));
      push_edit(edits, primitives::edit::replacement_edit(text, body_end, part.range.end, kTripleDouble));
      // Lets the framing below run in the same pass for a single-quoted literal whose body spans
      // lines through a backslash continuation. If requoting was refused, such a literal stays
      // unframed.
      triple = true;
    }
  }

  // Only a triple-quoted literal may hold a raw line break.
  if (breaks && triple) {
    const bool opener_framed = body.front() == '\n' || body.front() == '\r';
    const uint32_t closer_line = source::line_start(text, body_end);
    // The closing quotes are framed when only blanks stand between the start of their line and the
    // quotes.
    const bool closer_framed =
        closer_line > body_start && only_blanks(text.substr(closer_line, body_end - closer_line));
    if (!opener_framed || !closer_framed) {
      const std::string_view line_break = source::line_break_text(ctx.line_ending());
      std::string framed;
      framed.reserve(body.size() + 2 * (line_break.size() + indentation->size()));
      // With an indentation of four blanks, the body `Sum.\n    More.` becomes `\n    Sum.\n
      // More.\n    `. Both ends then count as framed, so a second run adds nothing.
      if (!opener_framed) framed.append(line_break).append(*indentation);
      framed.append(body);
      if (!closer_framed) framed.append(line_break).append(*indentation);
      push_edit(edits, primitives::edit::replacement_edit(text, body_start, body_end, framed));
    }
  }
  // The edits cover disjoint ranges and share one fix, because new opening quotes without matching
  // closing ones would break the literal.
  if (!edits.empty()) fixes.push_back(diagnostics::Fix{std::move(edits)});
}

void frame_docstrings_in_body(const source::SourceContext& ctx, std::vector<diagnostics::Fix>& fixes,
                              source::Statements statements) {
  std::vector<source::DefinitionDocstring> docstrings;
  source::collect_docstrings(statements, docstrings);
  for (const source::DefinitionDocstring& doc : docstrings) frame_docstring(ctx, fixes, *doc.literal);
}

const std::vector<diagnostics::Fix>& init_framed(const source::SourceContext& ctx) {
  return source::facet<FramedDocstrings>(ctx, [&] {
           FramedDocstrings framed;
           // Framing changes the docstring's value, so a file that `reads_docstrings` reports gets
           // an empty list.
           if (primitives::docstring::reads_docstrings(ctx)) return framed;
           for (const syntax::ExprStringLiteral* doc : primitives::docstring::module_docstrings(ctx)) {
             frame_docstring(ctx, framed.fixes, *doc);
           }
           return framed;
         }).fixes;
}

// Returns a copy; the list held by the facet stays as it is for the forecast.
std::vector<diagnostics::Fix> FrameDocstrings::rewrite(const source::SourceContext& source) const {
  return init_framed(source);
}

void add_forecasters(source::Forecasters& table) {
  table.with<layout::FramedDocstringsSlot>(&init_framed);
}

}  // namespace velin::rules::frame_docstrings

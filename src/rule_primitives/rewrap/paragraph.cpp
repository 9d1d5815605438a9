/*
 * Collects a docstring paragraph's words into one string, then flushes them to the walker's
 * output, copied as written or refilled. Calls to append_words can build up the same text line by
 * line, since each adds its own separator. wrap_paragraph then resets the pending state for the
 * next paragraph.
 */
#include "rule_primitives/rewrap/paragraph.h"

#include <vector>

#include "rule_primitives/rewrap/wrapping.h"

namespace velin::primitives::rewrap {
namespace {

bool is_word_break(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

}  // namespace

void append_words(std::string& text, std::string_view line) {
  // A line whose words are separated by single spaces, with no space at either end, is its own
  // joined words: it goes in whole.
  bool joined = !line.empty() && line.front() != ' ' && line.back() != ' ';
  for (size_t i = 0; joined && i < line.size(); ++i) {
    const char c = line[i];
    if (c > ' ') continue;
    // The last character is known not to be a space, so line[i + 1] stays in range.
    joined = c != '\t' && c != '\v' && c != '\f' && (c != ' ' || line[i + 1] != ' ');
  }
  if (joined) {
    if (!text.empty()) text += ' ';
    text.append(line);
    return;
  }
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_word_break(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !is_word_break(line[end])) ++end;
    // Trailing breaks leave an empty word, which must not add a space.
    if (end > at) {
      if (!text.empty()) text += ' ';
      text.append(line.substr(at, end - at));
    }
    at = end;
  }
}

void wrap_paragraph(RewrapWalker& walker) {
  PendingParagraph& p = walker.paragraph;
  if (p.keep_written) {
    walker.output.append(p.written);
  } else if (p.holds_lines) {
    std::string budgeted;
    std::string_view first = p.first_prefix;
    if (p.removed > 0) {
      const size_t chars = char_count(p.first_prefix);
      // A 10-character head with 2 removed columns is budgeted as 8 spaces; the comparison keeps
      // the unsigned subtraction from wrapping around.
      budgeted.assign(chars > p.removed ? chars - p.removed : 0, ' ');
      first = budgeted;
    }
    append_wrapped(walker.output,
                   WrapRequest{.text = p.text,
                               .width = walker.description_width,
                               .breaker = LineBreaker::kOptimalFit,
                               .first_prefix = first,
                               .following_prefix = p.hanging,
                               .raw = walker.raw},
                   p.first_prefix, walker.line_ending);
  }
  // `first` may view p.first_prefix, so the fields are cleared only after the append.
  p.text.clear();
  p.holds_lines = false;
  p.first_prefix.clear();
  p.removed = 0;
  p.hanging.clear();
  p.written.clear();
  p.keep_written = false;
  if (walker.state == SectionState::kEntry) walker.state = SectionState::kSection;
  walker.continuation_indent.reset();
}

}  // namespace velin::primitives::rewrap

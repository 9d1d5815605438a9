#include "rules/step_narration/step_narration.h"

#include "source/source_context.h"

namespace velin::rules::step_narration {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Reads `text` from `at`, moving past what each step accepts; a failed step leaves the
/// reader where it stopped and answers false.
struct Reader {
  std::string_view text;
  size_t at = 0;

  size_t skip_blanks() {
    size_t from = at;
    while (at < text.size() && is_blank(text[at])) ++at;
    return at - from;
  }
  size_t skip_digits() {
    size_t from = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at - from;
  }
  bool take(std::string_view word) {
    if (!text.substr(at).starts_with(word)) return false;
    at += word.size();
    return true;
  }
  /// One or more blanks, then one more character that is no blank.
  bool blanks_then_text() { return skip_blanks() > 0 && at < text.size(); }
};

/// True when only blanks stand between the start of the comment's line and its "#"; the first
/// line starts after a byte-order mark.
bool stands_on_own_line(std::string_view text, uint32_t hash) {
  size_t start = hash;
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
  if (start == 0 && text.starts_with(kByteOrderMark)) start = kByteOrderMark.size();
  if (start > hash) return false;
  for (size_t i = start; i < hash; ++i) {
    if (!is_blank(text[i])) return false;
  }
  return true;
}

}  // namespace

bool narrates_step(std::string_view body) {
  Reader reader{body};
  reader.skip_blanks();
  if (reader.take("Step") || reader.take("step")) {
    if (reader.skip_blanks() == 0 || reader.skip_digits() == 0) return false;
    if (!reader.take(":") && !reader.take(".")) return false;
    return reader.blanks_then_text();
  }
  if (reader.skip_digits() == 0 || !reader.take(".")) return false;
  return reader.blanks_then_text();
}

std::optional<syntax::TextRange> StepCommentScan::next_step_comment() {
  while (next_ < comments_.size()) {
    syntax::TextRange range = comments_[next_++];
    if (range.is_empty() || range.end > text_.size() || text_[range.start] != '#') continue;
    // The body is read first: few comments narrate a step, and the line test walks back to the
    // line's start.
    if (!narrates_step(text_.substr(range.start + 1, range.end - range.start - 1))) continue;
    if (stands_on_own_line(text_, range.start)) return range;
  }
  return std::nullopt;
}

std::vector<diagnostics::Diagnostic> StepNarration::lint(const source::SourceContext& source) const {
  std::vector<diagnostics::Diagnostic> findings;
  StepCommentScan scan(source.text(), source.comment_ranges());
  while (std::optional<syntax::TextRange> range = scan.next_step_comment()) {
    findings.push_back(diagnostics::Diagnostic{.message = std::string(description()),
                                               .rule = id(),
                                               .range = *range,
                                               .severity = diagnostics::Severity::kLint});
  }
  return findings;
}

}  // namespace velin::rules::step_narration

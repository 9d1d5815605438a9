#include "rule_primitives/rewrap/walk.h"

#include <algorithm>
#include <forward_list>
#include <string>
#include <string_view>

#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/rewrap/paragraph.h"
#include "rule_primitives/rewrap/wrapping.h"
#include "source/edit/edit_widths.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/ast.h"

namespace velin::primitives::rewrap {
namespace {

using docstring::ClassifiedLine;
using docstring::LineClass;

/// One logical line of the content: physical lines joined over escaped line breaks.
struct LogicalLine {
  std::string_view text;
  uint32_t start = 0;         // the start of its first physical line in the source
  uint32_t first_length = 0;  // the length of its first physical line
};

/// True when every line break of `text` is `line_ending` (a docstring of mixed line breaks is
/// left alone: Python reads each of them as a line break, the walk would not).
bool breaks_are(std::string_view text, std::string_view line_ending) {
  // With a one-character line ending, the text holds no other line-break character.
  if (line_ending == "\n") return text.find('\r') == std::string_view::npos;
  if (line_ending == "\r") return text.find('\n') == std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    if (text.compare(i, line_ending.size(), line_ending) != 0) return false;
    i += line_ending.size() - 1;
  }
  return true;
}

/// Two spaces inside a line other than after a sentence's end or around a colon (an entry head
/// padded for alignment): columns lined up by hand.
bool has_alignment_gap(std::string_view text) {
  for (size_t at = text.find("  "); at != std::string_view::npos; at = text.find("  ", at + 1)) {
    if (at == 0) return true;
    const size_t after = text.find_first_not_of(' ', at);
    if (after != std::string_view::npos && text[after] == ':') continue;
    if (std::string_view(".?!:;").find(text[at - 1]) == std::string_view::npos) return true;
  }
  return false;
}

std::string_view trim_blanks(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && source::is_line_whitespace(text[b])) ++b;
  size_t e = text.size();
  while (e > b && source::is_line_whitespace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string_view trim_whitespace_end(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && docstring::whitespace_before(text, e)) {
    --e;
    while (e > 0 && (static_cast<unsigned char>(text[e]) & 0xC0) == 0x80) --e;
  }
  return text.substr(0, e);
}

/// Splits the content into physical lines and joins them into logical lines (not raw: a line
/// ending in an odd number of backslashes after a non-blank joins the next line when that line is
/// empty or starts with a non-blank; the backslash goes).
std::vector<LogicalLine> logical_lines(std::string_view content, uint32_t content_start,
                                       std::string_view line_ending, bool raw,
                                       std::forward_list<std::string>& storage) {
  std::vector<std::string_view> physical;
  for (size_t at = 0;;) {
    const size_t end = content.find(line_ending, at);
    physical.push_back(content.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + line_ending.size();
  }
  auto continues = [&](std::string_view line, size_t next) {
    if (raw || next >= physical.size() || !ends_with_odd_backslashes(line)) return false;
    if (line.size() > 1 && docstring::whitespace_before(line, line.size() - 1)) return false;
    const std::string_view following = physical[next];
    return following.empty() || docstring::whitespace_length_at(following, 0) == 0;
  };
  std::vector<LogicalLine> lines;
  lines.reserve(physical.size());
  uint32_t offset = content_start;
  for (size_t i = 0; i < physical.size();) {
    const uint32_t start = offset;
    const uint32_t first_length = to_u32(physical[i].size());
    if (!continues(physical[i], i + 1)) {
      lines.push_back(LogicalLine{physical[i], start, first_length});
      offset += to_u32(physical[i].size() + line_ending.size());
      ++i;
      continue;
    }
    std::string joined;
    while (continues(physical[i], i + 1)) {
      joined.append(physical[i].substr(0, physical[i].size() - 1));
      offset += to_u32(physical[i].size() + line_ending.size());
      ++i;
    }
    joined.append(physical[i]);
    offset += to_u32(physical[i].size() + line_ending.size());
    ++i;
    lines.push_back(LogicalLine{storage.emplace_front(std::move(joined)), start, first_length});
  }
  return lines;
}

/// The walk over one docstring: each logical line handled in order.
class Walk {
 public:
  Walk(const rules::WrapDocstringsSettings& settings, const source::SourceContext& ctx,
       std::span<const edit::Edit> stranded, std::string_view line_ending, bool raw, size_t base_indent)
      : settings_(settings), ctx_(ctx), stranded_(stranded) {
    walker_.classifier.base_indent = base_indent;
    walker_.raw = raw;
    walker_.line_ending = line_ending;
    walker_.description_width = settings.description_width;
  }

  /// Handles `line`; `next` is the logical line after it, if any. Returns the line's budget when
  /// it went into a paragraph or a section wrap.
  std::optional<size_t> handle(const LogicalLine& line, const LogicalLine* next) {
    const ClassifiedLine cl = docstring::classify_docstring_line(walker_.classifier, line.text);
    switch (cl.line_class) {
      case LineClass::kBlank:
        example_run_ = false;
        flush();
        walker_.output.append(walker_.line_ending);
        return std::nullopt;
      case LineClass::kFence:
      case LineClass::kListItem:
      case LineClass::kVerbatim:
        flush();
        copy(line.text);
        return std::nullopt;
      case LineClass::kFenced:
      case LineClass::kItemContinuation:
      case LineClass::kInBlock:
        copy(line.text);
        return std::nullopt;
      case LineClass::kParagraph:
        return paragraph(line, cl, next);
    }
    return std::nullopt;
  }

  /// Flushes what is pending and returns the output without its trailing line endings.
  std::string finish() {
    flush();
    std::string& out = walker_.output;
    const std::string_view l = walker_.line_ending;
    while (out.size() >= l.size() && std::string_view(out).ends_with(l)) out.resize(out.size() - l.size());
    return std::move(out);
  }

 private:
  void flush() { wrap_paragraph(walker_); }
  void copy(std::string_view text) { walker_.output.append(text).append(walker_.line_ending); }

  std::optional<size_t> paragraph(const LogicalLine& line, const ClassifiedLine& cl,
                                  const LogicalLine* next) {
    const size_t base = walker_.classifier.base_indent;
    const size_t u = cl.indent_width;
    if (u == base) {
      if (std::optional<std::string_view> header = docstring::section_header(cl.text)) {
        flush();
        copy(line.text);
        walker_.state = SectionState::kSection;
        walker_.literal_section = header->starts_with("Example") || *header == "Usage";
        example_run_ = walker_.literal_section;
        return std::nullopt;
      }
    }
    // Text that reads as structure stays as written, whatever the state: a line indented with a
    // tab, a title over its underline, a list or prompt the grammar leaves to running text, a
    // call signature, columns lined up with spaces.
    // Under an example header every line up to the next blank line is an example, whatever its
    // indentation.
    if (example_run_) {
      copy(line.text);
      return std::nullopt;
    }
    const bool titled = next != nullptr && is_adornment(trim_blanks(next->text));
    if (cl.indentation.find_first_not_of(' ') != std::string_view::npos || titled ||
        reads_as_structure(cl.text) || is_call_line(cl.text) || has_alignment_gap(cl.text)) {
      flush();
      if (walker_.state == SectionState::kSection && u < base + 4) walker_.state = SectionState::kDescription;
      copy(line.text);
      return std::nullopt;
    }
    const std::string_view v =
        trim_whitespace_end(strip_escaped_newline(line.text.substr(cl.indentation.size()), walker_.raw));
    if (!walker_.raw && ends_with_odd_backslashes(v)) {
      flush();
      copy(line.text);
      return std::nullopt;
    }
    const bool ends_with_colon = v.ends_with(':');
    if (walker_.state == SectionState::kEntry) {
      const bool continues = u >= base + 4 && (u != base + 4 || !docstring::parse_entry_head(v, false)) &&
                             !docstring::parse_entry_head(v, ends_with_colon);
      if (continues && (!walker_.continuation_indent || *walker_.continuation_indent == u)) {
        walker_.continuation_indent = u;
        gather(v);
        written(line.text);
        return settings_.description_width;
      }
      // A description whose lines stand at two indentations is left as written: refilled, its
      // lines would move, and the next run would read the line that ended it differently.
      if (continues) walker_.paragraph.keep_written = true;
      flush();
    }
    const size_t reach = walker_.state == SectionState::kSection ? base + 4 : base;
    if (u > reach) {
      flush();
      copy(line.text);
      return std::nullopt;
    }
    if (walker_.state == SectionState::kSection) {
      if (u < reach) {
        walker_.state = SectionState::kDescription;
      } else if (walker_.literal_section) {
        copy(line.text);
        return std::nullopt;
      } else if (std::optional<docstring::EntryHead> head = docstring::parse_entry_head(v, false)) {
        return entry(line, cl, v, *head);
      } else {
        return section_line(cl, v);
      }
    }
    // Running text of the description. An entry-like line ("name: text") is never merged into
    // a paragraph: loose entries and "See Also" lines keep one line each.
    if (docstring::parse_entry_head(v, ends_with_colon)) {
      flush();
      copy(line.text);
      return std::nullopt;
    }
    PendingParagraph& p = walker_.paragraph;
    if (!p.holds_lines) {
      p.first_prefix.assign(cl.indentation);
      p.hanging.assign(cl.indentation);
    }
    gather(v);
    return settings_.description_width;
  }

  void written(std::string_view text) { walker_.paragraph.written.append(text).append(walker_.line_ending); }

  void gather(std::string_view v) {
    append_words(walker_.paragraph.text, v);
    walker_.paragraph.holds_lines = true;
  }

  /// An entry's first line: the head stays, the description starts the pending paragraph.
  std::optional<size_t> entry(const LogicalLine& line, const ClassifiedLine& cl, std::string_view v,
                              const docstring::EntryHead& head) {
    const std::string_view head_text = v.substr(0, head.description_start);
    const uint32_t head_start = line.start + to_u32(cl.indentation.size());
    const uint32_t head_end = head_start + to_u32(head_text.size());
    int64_t removed = 0;
    if (head_end <= line.start + line.first_length) {
      removed = std::max<int64_t>(0, edit::width_removed_by_edits(ctx_, stranded_, head_start, head_end));
    }
    PendingParagraph& p = walker_.paragraph;
    p.first_prefix.assign(cl.indentation).append(head_text);
    p.removed = static_cast<size_t>(removed);
    const int64_t hanging = static_cast<int64_t>(cl.indent_width + char_count(head_text)) - removed;
    p.hanging.assign(hanging > 0 ? static_cast<size_t>(hanging) : 0, ' ');
    walker_.state = SectionState::kEntry;
    walker_.continuation_indent.reset();
    gather(v.substr(head.description_start));
    written(line.text);
    return settings_.description_width;
  }

  /// A line under a header that is no entry: refilled alone, first fit, at the section budget.
  std::optional<size_t> section_line(const ClassifiedLine& cl, std::string_view v) {
    section_words_.clear();
    append_words(section_words_, v);
    append_wrapped(walker_.output,
                   WrapRequest{.text = section_words_,
                               .width = settings_.section_width,
                               .breaker = LineBreaker::kFirstFit,
                               .first_prefix = cl.indentation,
                               .following_prefix = cl.indentation,
                               .raw = walker_.raw},
                   cl.indentation, walker_.line_ending);
    return settings_.section_width;
  }

  const rules::WrapDocstringsSettings& settings_;
  const source::SourceContext& ctx_;
  std::span<const edit::Edit> stranded_;
  RewrapWalker walker_;
  bool example_run_ = false;  // since an example header, no blank line yet
  std::string section_words_;  // the words of the section line being refilled
};

size_t line_indent_width(std::string_view text, uint32_t offset) {
  const uint32_t start = source::line_start(text, offset);
  size_t n = 0;
  while (start + n < offset && source::is_line_whitespace(text[start + n])) ++n;
  return n;
}

}  // namespace

std::optional<DocstringRewrap> rewrap_docstring(const docstring::DocstringBody& body,
                                                const rules::WrapDocstringsSettings& settings,
                                                const source::SourceContext& ctx,
                                                std::span<const edit::Edit> stranded) {
  const std::string_view l = source::line_break_text(ctx.line_ending());
  if (!body.text.starts_with(l) || !breaks_are(body.text, l)) return std::nullopt;
  const std::string_view rest = body.text.substr(l.size());
  const size_t last = rest.rfind(l);
  if (last == std::string_view::npos) return std::nullopt;
  const std::string_view content = rest.substr(0, last);
  const std::string_view closing = rest.substr(last + l.size());
  const uint32_t content_start = body.start + to_u32(l.size());

  // The joined lines, which few docstrings have: an empty list allocates nothing.
  std::forward_list<std::string> storage;
  const std::vector<LogicalLine> lines = logical_lines(content, content_start, l, body.raw, storage);
  Walk walk(settings, ctx, stranded, l, body.raw, line_indent_width(ctx.text(), body.start));
  DocstringRewrap result;
  result.lines.reserve(lines.size() + 1);
  for (size_t i = 0; i < lines.size(); ++i) {
    const LogicalLine* next = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
    result.lines.push_back(RewrapLine{lines[i].start, walk.handle(lines[i], next)});
  }
  result.lines.push_back(RewrapLine{content_start + to_u32(last + l.size()), std::nullopt});
  std::string new_body(l);
  new_body.append(walk.finish()).append(l).append(closing);
  result.edit = edit::replacement_edit(ctx.text(), body.start, body.end, new_body);
  return result;
}

RewrapsAnalysis build_docstring_rewraps(const rules::WrapDocstringsSettings& settings,
                                        const source::SourceContext& ctx) {
  RewrapsAnalysis analysis;
  if (docstring::reads_docstrings(ctx)) return analysis;
  const auto stranded = pending::carried_stranded(ctx, settings.stranding);
  [[maybe_unused]] uint32_t after = 0;  // read by the debug checks only
  for (const syntax::ExprStringLiteral* literal : docstring::module_docstrings(ctx)) {
    const std::optional<docstring::DocstringBody> body = docstring::docstring_body(ctx, *literal);
    if (!body || !source::holds_line_break(body->text)) continue;
    std::optional<DocstringRewrap> rewrap = rewrap_docstring(*body, settings, ctx, stranded->edits);
    if (!rewrap) continue;
    VELIN_DCHECK(std::adjacent_find(rewrap->lines.begin(), rewrap->lines.end(),
                                    [](const RewrapLine& a, const RewrapLine& b) {
                                      return a.start >= b.start;
                                    }) == rewrap->lines.end(),
                 "invariant: a rewrap's line starts increase strictly");
    if (rewrap->edit) {
      VELIN_DCHECK(rewrap->edit->range.start >= body->start && rewrap->edit->range.end <= body->end,
                   "invariant: a rewrap edits inside its docstring's body");
      VELIN_DCHECK(rewrap->edit->range.start >= after, "invariant: rewraps of two docstrings never overlap");
      after = rewrap->edit->range.end;
    }
    analysis.rewraps.push_back(std::move(*rewrap));
  }
  return analysis;
}

source::FacetRef<RewrapsAnalysis> carried_rewraps(const source::SourceContext& ctx,
                                                  const rules::WrapDocstringsSettings& settings) {
  return source::facet<RewrapsAnalysis>(ctx, settings, [&](const rules::WrapDocstringsSettings& key) {
    return build_docstring_rewraps(key, ctx);
  });
}

}  // namespace velin::primitives::rewrap

#include "source/reparse/reparse.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "source/lines.h"
#include "source/reparse/splice.h"
#include "source/sorted_offsets.h"
#include "source/statement_queries.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/lexer.h"

namespace velin::source::reparse {
namespace {

using syntax::Stmt;
using syntax::TokenKind;

bool ends_with_line_break(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

Statements top_level_of(const SourceContext& model) { return statements_of(model.module().body); }

uint32_t text_length(const SourceContext& model) { return to_u32(model.text().size()); }

int64_t indent_balance(std::span<const Token> tokens) {
  int64_t balance = 0;
  for (const Token& token : tokens) {
    balance += static_cast<int64_t>(token.kind == TokenKind::kIndent) -
               static_cast<int64_t>(token.kind == TokenKind::kDedent);
  }
  return balance;
}

/// The old tokens that end after `range.start` and start before `range.end`.
std::span<const Token> old_tokens_within(std::span<const Token> tokens, TextRange range) {
  auto first = std::partition_point(tokens.begin(), tokens.end(),
                                    [&](const Token& t) { return t.range.end <= range.start; });
  auto last =
      std::partition_point(first, tokens.end(), [&](const Token& t) { return t.range.start < range.end; });
  if (first != tokens.end() && first->range.start < range.start) offset_inside_token(range.start, *first);
  if (last != first && (last - 1)->range.end > range.end) offset_inside_token(range.end, *(last - 1));
  return {first, last};
}

/// The old tokens of one window (`old_tokens_within`), found on first use and kept for the
/// paths of `reparse_window` that read them after it: a window tried as only moved, then as only
/// lexed, then parsed asks for them up to three times.
class OldWindowTokens {
 public:
  OldWindowTokens(std::span<const Token> all, TextRange range) : all_(all), range_(range) {}

  std::span<const Token> get() {
    if (!found_) {
      tokens_ = old_tokens_within(all_, range_);
      found_ = true;
    }
    return tokens_;
  }

 private:
  std::span<const Token> all_;
  TextRange range_;
  std::span<const Token> tokens_;
  bool found_ = false;
};

/// The blanks that open the line holding `offset`: what a window lexed from `offset` takes as
/// its enclosing block's indentation.
std::string_view line_indentation(std::string_view text, uint32_t offset) {
  uint32_t line = line_start(text, offset);
  // A byte order mark opening the text is not part of its first line.
  if (line == 0 && text.starts_with("\xEF\xBB\xBF")) line = 3;
  size_t end = line;
  // Eight spaces at a time over the usual indentation, then byte by byte.
  uint64_t word = 0;
  while (end + sizeof word <= text.size() &&
         (std::memcpy(&word, text.data() + end, sizeof word), word == 0x2020202020202020ULL)) {
    end += sizeof word;
  }
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\f')) ++end;
  return text.substr(line, end - line);
}

/// True when `offset` falls between the "\r" and the "\n" of one line break.
bool splits_crlf(std::string_view text, uint32_t offset) {
  return offset > 0 && offset < text.size() && text[offset - 1] == '\r' && text[offset] == '\n';
}

/// True when the text before `offset` ends in a backslash and a line break, and blanks after
/// it (a top-level window ends where the next statement starts, past a form feed leading its
/// line): the line goes on past `offset`.
bool ends_in_continuation(std::string_view text, uint32_t offset) {
  std::string_view before = text.substr(0, offset);
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t' || before.back() == '\f')) {
    before.remove_suffix(1);
  }
  const size_t line_end = before.size();
  if (before.ends_with('\n')) before.remove_suffix(1);
  if (before.ends_with('\r')) before.remove_suffix(1);
  return before.size() < line_end && before.ends_with('\\');
}

/// True when the old window's edges still mean in the new text what they meant in the old one:
/// the window's first line is indented as before (a window is lexed against that indentation,
/// so leading blanks an edit put there would otherwise go unchecked), neither edge splits a
/// "\r\n" an edit has just formed, and the window's last line does not go on past its end (a
/// window lexed alone would take the continuation as the end of the input).
bool window_edges_hold(std::string_view old_text, std::string_view new_text, const ReparseWindow& window) {
  return line_indentation(old_text, window.old_start) == line_indentation(new_text, window.new_start) &&
         !splits_crlf(new_text, window.new_start) && !splits_crlf(new_text, window.new_end) &&
         !ends_in_continuation(new_text, window.new_end);
}

/// True when the top-level statement `s` follows a ";" on its logical line.
bool continues_logical_line(const SourceContext& old, const Stmt& s) {
  // Most statements are settled by the text just before them: blanks back to a ";" (a comment
  // or string cannot end there), or to a line break no backslash continues.
  const std::string_view text = old.text();
  uint32_t end = s.range.start;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\f'))
    --end;
  if (end == 0) return false;
  if (text[end - 1] == ';') return true;
  if (text[end - 1] == '\n' || text[end - 1] == '\r') {
    uint32_t line_break = end - 1;
    if (text[line_break] == '\n' && line_break > 0 && text[line_break - 1] == '\r') --line_break;
    if (line_break == 0 || text[line_break - 1] != '\\') return false;
  }
  auto tokens = old.tokens();
  auto at = std::partition_point(tokens.begin(), tokens.end(),
                                 [&](const Token& t) { return t.range.start < s.range.start; });
  return at != tokens.begin() && (at - 1)->kind == TokenKind::kSemi;
}

bool followed_by_semicolon(std::string_view text, uint32_t offset) {
  while (offset < text.size() && (text[offset] == ' ' || text[offset] == '\t' || text[offset] == '\f'))
    ++offset;
  return offset < text.size() && text[offset] == ';';
}

bool is_compound(const Stmt& s) {
  switch (s.kind) {
    case syntax::StmtKind::kFunctionDef: case syntax::StmtKind::kClassDef: case syntax::StmtKind::kFor:
    case syntax::StmtKind::kWhile: case syntax::StmtKind::kIf: case syntax::StmtKind::kWith:
    case syntax::StmtKind::kMatch: case syntax::StmtKind::kTry:
      return true;
    default:
      return false;
  }
}

/// The innermost statement whose range covers `range` and differs from it.
const Stmt* enclosing_statement(Statements top_level, TextRange range) {
  const Stmt* candidate = nullptr;
  Statements suite = top_level;
  while (true) {
    const Stmt* found = statement_covering(suite, range);
    if (found == nullptr || found->range == range) return candidate;
    candidate = found;
    std::optional<Statements> next;
    if (found->is<syntax::StmtFunctionDef>()) {
      next = statements_of(found->as<syntax::StmtFunctionDef>().body);
    } else if (found->is<syntax::StmtClassDef>()) {
      next = statements_of(found->as<syntax::StmtClassDef>().body);
    } else {
      for (const Suite& s : statement_suites(*found)) {
        if (statement_covering(s.statements, range) != nullptr) {
          next = s.statements;
          break;
        }
      }
    }
    if (!next) return candidate;
    suite = *next;
  }
}

/// The suites of `s` with a definition's body among them.
Suites body_suites(const Stmt& s) {
  Suites out;
  if (s.is<syntax::StmtFunctionDef>()) {
    out.push_back({statements_of(s.as<syntax::StmtFunctionDef>().body), s.range});
  } else if (s.is<syntax::StmtClassDef>()) {
    out.push_back({statements_of(s.as<syntax::StmtClassDef>().body), s.range});
  } else {
    out = statement_suites(s);
  }
  return out;
}

/// True when only blanks precede `offset` on its line.
bool starts_its_line(std::string_view text, uint32_t offset) {
  while (offset > 0 && (text[offset - 1] == ' ' || text[offset - 1] == '\t' || text[offset - 1] == '\f'))
    --offset;
  return offset == 0 || text[offset - 1] == '\n' || text[offset - 1] == '\r';
}

/// The run of sibling statements of one suite of `parent` that holds `edit`, which no one of
/// them covers: from the statement holding its start (or the last one ending before it) to the
/// statement holding its end (or the first one starting after it). None when the edit reaches
/// outside every suite's statements (a header or a clause line) or the run does not start its
/// line. Re-parsing such a run instead of the whole parent keeps a window small where an edit
/// only adds or removes blank lines or moves statements within a body.
std::optional<TextRange> sibling_run(std::string_view text, const Stmt& parent, TextRange edit) {
  for (const Suite& suite : body_suites(parent)) {
    Statements list = suite.statements;
    if (list.empty() || edit.start < list.front()->range.start || edit.end > list.back()->range.end) continue;
    const Stmt* first = list[statements_starting_at_or_before(list, edit.start) - 1];
    const Stmt* last = *std::partition_point(list.begin(), list.end(),
                                             [&](const Stmt* s) { return s->range.end < edit.end; });
    if (!starts_its_line(text, first->range.start)) return std::nullopt;
    return TextRange(first->range.start, last->range.end);
  }
  return std::nullopt;
}

/// True when `range` runs from the start of a statement to the end of the same or a later
/// sibling of one suite (not at the top level).
bool spans_sibling_run(const SourceContext& old, TextRange range) {
  const Stmt* parent = enclosing_statement(top_level_of(old), range);
  if (parent == nullptr) return false;
  for (const Suite& suite : body_suites(*parent)) {
    Statements list = suite.statements;
    auto first = std::partition_point(list.begin(), list.end(),
                                      [&](const Stmt* s) { return s->range.start < range.start; });
    if (first == list.end() || (*first)->range.start != range.start) continue;
    auto last =
        std::partition_point(first, list.end(), [&](const Stmt* s) { return s->range.end < range.end; });
    return last != list.end() && (*last)->range.end == range.end;
  }
  return false;
}

/// True when the parsed statements run exactly from the window's start to its end.
bool spans_window(std::span<Stmt* const> body, TextRange window) {
  return !body.empty() && body.front()->range.start == window.start && body.back()->range.end == window.end;
}

/// True when every statement of `body` that starts its line is indented exactly as the first.
/// Lexed from the window's start, a line indented less closes only the window's own indentation
/// level, where a parse of the whole text would close the suite the window sits in.
bool keeps_first_indent(std::string_view text, std::span<Stmt* const> body) {
  const std::string_view indent = line_indentation(text, body.front()->range.start);
  return std::all_of(body.begin() + 1, body.end(), [&](const Stmt* s) {
    return !starts_its_line(text, s->range.start) || line_indentation(text, s->range.start) == indent;
  });
}

syntax::LexMode lex_mode_of(syntax::ParseMode mode) {
  return mode == syntax::ParseMode::kIpython ? syntax::LexMode::kIPython : syntax::LexMode::kModule;
}

/// `syntax::parse_window` over the tokens `lexed` holds of text[start, end), the tree allocated in
/// `into` when given (the result's own arena then stays empty), else in the result's arena.
syntax::ParseResult<syntax::ParsedModule> parse_lexed_window(std::string_view text, uint32_t start,
                                                             uint32_t end, syntax::Lexed lexed,
                                                             syntax::ParseMode mode, syntax::Arena* into) {
  std::optional<syntax::ParseError> lex_error;
  if (const syntax::LexError* error = lexed.first_error()) {
    lex_error = syntax::ParseError{std::string(syntax::lex_error_message(error->kind)), error->range};
  }
  syntax::ParsedModule out;
  out.tokens = std::move(lexed.tokens);
  const syntax::TokenInput input{text, out.tokens, TextRange(start, end), std::move(lex_error)};
  if (into == nullptr) out.arena.reserve_hint((end - start) * 9 / 2 + 1024);
  syntax::ParseResult<syntax::Module*> module =
      syntax::parse_module_tokens(input, mode, into != nullptr ? *into : out.arena);
  if (!module) return module.error();
  out.module = module.value();
  return out;
}

/// The end of the window's own tokens among those lexed from its start: those that start before
/// its end, and in a window that ends the text, the text's closing zero-width Newline (the whole
/// text's, which replaces the old one).
size_t window_tokens_end(std::span<const Token> tokens, const ReparseWindow& window, size_t text_size) {
  const bool ends_text = window.new_end == text_size;
  return static_cast<size_t>(std::partition_point(tokens.begin(), tokens.end(),
                                                  [&](const Token& t) {
                                                    return t.range.start < window.new_end ||
                                                           (ends_text && t.kind == TokenKind::kNewline &&
                                                            t.range.start == window.new_end);
                                                  }) -
                             tokens.begin());
}

/// True when an edit of the batch that lies in `window` (old text) meets the inside of an
/// f-string or t-string among `old_tokens`: the parser reads the text of a field with `=` as
/// written, blanks and all.
bool edits_meet_interpolated(std::span<const Token> old_tokens, Deltas deltas, TextRange window) {
  size_t e = markers_before(deltas, window.start) / 2;
  const size_t edit_count = deltas.size() / 2;
  uint32_t depth = 0;
  uint32_t opened = 0;
  for (const Token& token : old_tokens) {
    if (token.kind == TokenKind::kFStringStart || token.kind == TokenKind::kTStringStart) {
      if (depth++ == 0) opened = token.range.start;
      continue;
    }
    if ((token.kind != TokenKind::kFStringEnd && token.kind != TokenKind::kTStringEnd) || depth == 0)
      continue;
    if (--depth > 0) continue;
    // Edits come in source order: one ending at or before the string's start meets no later
    // string either; the next one meets this string when it starts before its end.
    while (e < edit_count && deltas[2 * e + 1].old_offset <= opened)
      ++e;
    if (e < edit_count && deltas[2 * e].old_offset < token.range.end) return true;
  }
  return depth > 0;
}

/// True when the string token `now` is `was` with its quotes swapped for the other kind, all else
/// the same: prefix, body and length. Its part decodes to the same value (an escaped quote of
/// either kind decodes to that quote), so the parser gives the same string with the token's flags.
bool quotes_swapped(const Token& was, std::string_view was_text, const Token& now,
                    std::string_view now_text) {
  if (was.kind != TokenKind::kString || now.kind != TokenKind::kString) return false;
  if ((was.flags ^ now.flags) != syntax::token_flags::kDoubleQuotes) return false;
  if ((was.flags & syntax::token_flags::kUnclosed) != 0 || was_text.size() != now_text.size()) return false;
  const size_t prefix = was_text.find_first_of("'\"");
  const size_t quote = (was.flags & syntax::token_flags::kTripleQuoted) != 0 ? 3 : 1;
  if (prefix == std::string_view::npos || was_text.size() < prefix + 2 * quote) return false;
  const size_t body_end = was_text.size() - quote;
  return was_text.substr(0, prefix) == now_text.substr(0, prefix) &&
         was_text.substr(prefix + quote, body_end - prefix - quote) ==
             now_text.substr(prefix + quote, body_end - prefix - quote);
}

/// The window as only lexed (`ReparsedWindow::same_tree`), given the tokens lexed from its start:
/// none unless its tokens other than comments and line breaks are the old ones, each with the
/// same kind, flags and text (or a string's quotes swapped, `quotes_swapped`) and standing where
/// the slide of the old tree moves it (a start as the last marker at or before it moves it, an
/// end as the last marker before it), and no edit meets the inside of an f-string or t-string.
/// The parse of such a window gives back the old statements, and the parse of the whole new text
/// the old tree, moved, with the swapped strings' flags (`ReparsedWindow::requoted`).
std::optional<ReparsedWindow> same_tree_window(const SourceContext& old, std::string_view new_text,
                                               const ReparseWindow& window, std::vector<Token>& lexed,
                                               Deltas deltas, OldWindowTokens& old_tokens) {
  const size_t kept = window_tokens_end(lexed, window, new_text.size());
  if (kept > 0 && lexed[kept - 1].range.end > window.new_end) return std::nullopt;
  const std::span<const Token> fresh(lexed.data(), kept);
  const std::span<const Token> before = old_tokens.get();
  const std::string_view old_text = old.text();
  DeltaCursor cursor(deltas);
  size_t j = 0;
  // Every fresh token is either skipped here or matched in kind to an old token that is not
  // trivia (as indents and dedents are not): the two sides' indents and dedents balance alike
  // exactly when the skipped ones balance.
  int64_t skipped_balance = 0;
  auto skip_layout = [&] {
    while (j < fresh.size() && (syntax::is_trivia(fresh[j].kind) || fresh[j].range.start >= window.new_end ||
                                (fresh[j].range.is_empty() && fresh[j].range.start == window.new_start))) {
      if (fresh[j].kind == TokenKind::kIndent) ++skipped_balance;
      if (fresh[j].kind == TokenKind::kDedent) --skipped_balance;
      ++j;
    }
  };
  bool requoted = false;
  // The markers at or before the current old token's start; the tokens come in source order.
  // Between one edit's end and the next one's start (`edge`, the next marker's offset) the new
  // text copies the old: a token that lies there whole moves by one shift (`gap_shift`) and
  // keeps its text. Inside an edit, `edge` is below every offset.
  size_t marker = markers_at_or_before(deltas, window.old_start);
  int64_t edge = 0;
  uint32_t gap_shift = 0;
  auto enter_gap = [&] {
    edge = marker % 2 != 0 ? -1 : marker < deltas.size() ? deltas[marker].old_offset : INT64_MAX;
    gap_shift = marker == 0 ? 0 : deltas[marker - 1].shift();
  };
  enter_gap();
  for (const Token& was : before) {
    if (syntax::is_trivia(was.kind)) continue;
    skip_layout();
    if (j == fresh.size()) return std::nullopt;
    const Token& now = fresh[j++];
    if (now.kind != was.kind) return std::nullopt;
    if (was.range.start >= edge) {
      while (marker < deltas.size() && deltas[marker].old_offset <= was.range.start)
        ++marker;
      enter_gap();
    }
    if (was.range.end <= edge && now.flags == was.flags) {
      if (now.range.start != was.range.start + gap_shift || now.range.end != was.range.end + gap_shift)
        return std::nullopt;
      continue;
    }
    const uint32_t start = cursor.shift_at_or_before(was.range.start);
    const uint32_t end = was.range.is_empty() ? start : cursor.shift_before(was.range.end);
    if (now.range != TextRange(start, std::max(start, end))) return std::nullopt;
    const std::string_view was_text = was.range.slice(old_text);
    const std::string_view now_text = now.range.slice(new_text);
    if (now.flags == was.flags && now_text == was_text) continue;
    if (!quotes_swapped(was, was_text, now, now_text)) return std::nullopt;
    requoted = true;
  }
  skip_layout();
  if (j != fresh.size()) return std::nullopt;
  if (skipped_balance != 0) return std::nullopt;
  // With no f-string or t-string among the old tokens, no edit meets one.
  if (edits_meet_interpolated(before, deltas, window.old_range())) return std::nullopt;
  // The statements enclosing a window inside a statement end where its last statement ends, as
  // the last marker at that offset moves it, and its last token's end moves as the last marker
  // before it: an edit at either edge must move neither by more than the other (one that
  // replaces a token at the edge in kind keeps its length; an insertion there moves the two
  // apart, and the window is parsed, fails to fill, and widens to the enclosing statement).
  const bool top_level = is_top_level_window(old, window.old_range());
  if (!top_level && (shift_at_or_before(deltas, window.old_start) != shift_before(deltas, window.old_start) ||
                     shift_at_or_before(deltas, window.old_end) != shift_before(deltas, window.old_end))) {
    return std::nullopt;
  }
  ReparsedWindow out;
  lexed.resize(kept);
  out.tokens = std::move(lexed);
  out.window = window;
  out.top_level = top_level;
  out.same_tree = true;
  out.requoted = requoted;
  return out;
}

bool is_gap_blank(char c) {
  return c == ' ' || c == '\t';
}

/// True when blanks may follow `kind` on its line without joining it: not after a comment (which
/// would take them in), a line break or the blanks that indent a line.
bool ends_before_a_gap(TokenKind kind) {
  return kind != TokenKind::kComment && kind != TokenKind::kNewline &&
         kind != TokenKind::kNonLogicalNewline && kind != TokenKind::kIndent && kind != TokenKind::kDedent;
}

/// True when `now_text` is the string `was_text` with its quotes swapped for the other kind and
/// its body free of the new quote, and `before` and `after` (the characters around it, or
/// blanks) are not that quote either, so that no empty string joins a quote to open a triple
/// one: lexed, it is one string, `quotes_swapped` with `was`, and the tokens around it stay.
bool requoted_text(const Token& was, std::string_view was_text, std::string_view now_text, char before,
                   char after) {
  if ((was.flags & syntax::token_flags::kUnclosed) != 0 || was_text.size() != now_text.size()) return false;
  const size_t prefix = was_text.find_first_of("'\"");
  const size_t quote = (was.flags & syntax::token_flags::kTripleQuoted) != 0 ? 3 : 1;
  if (prefix == std::string_view::npos || was_text.size() < prefix + 2 * quote) return false;
  const char swapped = was_text[prefix] == '\'' ? '"' : '\'';
  const std::string_view body = was_text.substr(prefix + quote, was_text.size() - prefix - 2 * quote);
  const std::string_view opening = now_text.substr(prefix, quote);
  const std::string_view closing = now_text.substr(now_text.size() - quote);
  auto all_swapped = [&](std::string_view quotes) {
    return std::all_of(quotes.begin(), quotes.end(), [&](char c) { return c == swapped; });
  };
  return before != swapped && after != swapped && now_text.substr(0, prefix) == was_text.substr(0, prefix) &&
         all_swapped(opening) && all_swapped(closing) &&
         now_text.substr(prefix + quote, body.size()) == body && body.find(swapped) == std::string_view::npos;
}

/// The window as only moved (`ReparsedWindow::same_tree`), without lexing it: none unless every
/// edit in it lies strictly inside it and either turns the blanks between two tokens of one line
/// into other blanks, keeping at least one where the next token is not a comment or a line break,
/// or lies in a string whose quotes it swaps for the other kind, the body holding none of them,
/// and the window holds no f-string or t-string (whose fields and format specs read their blanks)
/// and does not end the text. Lexed again, such a window gives its old tokens back, each moved by
/// the edits before it (a requoted string with its new quotes): its tree is the old one.
std::optional<ReparsedWindow> moved_window(const SourceContext& old, std::string_view new_text,
                                           const ReparseWindow& window, Deltas deltas,
                                           OldWindowTokens& old_tokens) {
  if (window.new_end >= new_text.size()) return std::nullopt;
  const std::string_view old_text = old.text();
  auto blanks = [](std::string_view text) { return std::all_of(text.begin(), text.end(), is_gap_blank); };
  const size_t first = markers_before(deltas, window.old_start);
  if (first % 2 != 0) return std::nullopt;
  // Edits strictly inside the window, each replacing text of its length or blanks: the test
  // most windows fail, and a cheap one.
  size_t last = first;  // one past the window's markers
  for (; last < deltas.size() && deltas[last].old_offset <= window.old_end; last += 2) {
    const EditDelta& from = deltas[last];
    const EditDelta& to = deltas[last + 1];
    if (from.old_offset <= window.old_start || to.old_offset >= window.old_end) return std::nullopt;
    if (to.new_offset - from.new_offset != to.old_offset - from.old_offset &&
        !blanks(new_text.substr(from.new_offset, to.new_offset - from.new_offset))) {
      return std::nullopt;
    }
  }
  const std::span<const Token> all = old.tokens();
  const std::span<const Token> before = old_tokens.get();
  // The edits' gaps: the tokens on either side of each, found among the window's tokens and the
  // one after them. The blanks of a gap stay blanks; they must not all go where they kept two
  // tokens apart.
  const size_t window_index = static_cast<size_t>(before.data() - all.data());
  const auto window_first = all.begin() + static_cast<ptrdiff_t>(window_index);
  const size_t search_size = std::min(window_index + before.size() + 1, all.size());
  const auto search_end = all.begin() + static_cast<ptrdiff_t>(search_size);
  auto search_from = window_first;
  const Token* gap_right = nullptr;
  int64_t gap_length = 0;  // in the new text
  bool gap_was_empty = false;
  auto gap_holds = [&] {
    return gap_right == nullptr || gap_length > 0 || gap_was_empty ||
           gap_right->kind == TokenKind::kComment || gap_right->kind == TokenKind::kNewline ||
           gap_right->kind == TokenKind::kNonLogicalNewline;
  };
  for (size_t k = first; k < last; k += 2) {
    const TextRange edit(deltas[k].old_offset, deltas[k + 1].old_offset);
    auto right = std::partition_point(search_from, search_end,
                                      [&](const Token& t) { return t.range.end <= edit.start; });
    if (right == window_first || right == search_end) return std::nullopt;
    const Token& l = *(right - 1);
    const Token& r = *right;
    search_from = right - 1;
    // In a string: its new text is checked with the string's. An insertion at its start would
    // go before it.
    if (r.kind == TokenKind::kString && r.range.start <= edit.start && edit.end <= r.range.end &&
        (r.range.start < edit.start || !edit.is_empty())) {
      continue;
    }
    if (!blanks(old_text.substr(edit.start, edit.end - edit.start)) ||
        !blanks(new_text.substr(deltas[k].new_offset, deltas[k + 1].new_offset - deltas[k].new_offset))) {
      return std::nullopt;
    }
    if (l.range.is_empty() || r.range.is_empty() || !ends_before_a_gap(l.kind) || r.range.start < edit.end)
      return std::nullopt;
    if (&r != gap_right) {
      if (!gap_holds()) return std::nullopt;
      const std::string_view gap = old_text.substr(l.range.end, r.range.start - l.range.end);
      if (!blanks(gap)) return std::nullopt;
      gap_right = &r;
      gap_length = static_cast<int64_t>(gap.size());
      gap_was_empty = gap.empty();
    }
    gap_length += static_cast<int64_t>(deltas[k + 1].new_offset - deltas[k].new_offset) -
                  static_cast<int64_t>(edit.end - edit.start);
  }
  if (!gap_holds()) return std::nullopt;
  // The old tokens, copied whole and then each moved in place.
  std::vector<Token> tokens(before.begin(), before.end());
  size_t marker = first;
  bool requoted = false;
  // Between one edit's end and the next one's start (`edge`), a token moves by the shift of the
  // edit before it: no marker lies in it, nor at its start, and it needs none of the searches
  // below. Inside an edit no token takes that path.
  uint64_t edge = 0;
  uint32_t gap_shift = 0;
  auto enter_gap = [&] {
    edge = marker % 2 != 0 ? 0 : marker < last ? deltas[marker].old_offset : UINT64_MAX;
    gap_shift = marker == 0 ? 0 : deltas[marker - 1].shift();
  };
  enter_gap();
  auto string_part = [](const Token& t) {
    return syntax::is_fstring_part(t.kind) || syntax::is_tstring_part(t.kind);
  };
  Token* const tokens_end = tokens.data() + tokens.size();
  for (Token* next = tokens.data(); next != tokens_end; ++next) {
    // The run of tokens in one gap, each moved by its shift: it lands in the new text, its start
    // at or before its end.
    const uint64_t gap_end = edge;
    const uint32_t shift = gap_shift;
    for (; next != tokens_end && next->range.start < gap_end && next->range.end <= gap_end; ++next) {
      if (string_part(*next)) return std::nullopt;
      next->range.start += shift;
      next->range.end += shift;
    }
    if (next == tokens_end) break;
    Token& now = *next;
    if (string_part(now)) return std::nullopt;
    const Token was = now;
    while (marker < last && deltas[marker].old_offset <= was.range.start)
      ++marker;
    const bool edited = marker % 2 != 0 || (marker < last && deltas[marker].old_offset < was.range.end);
    if (edited && was.kind == TokenKind::kString) {
      // Moved as the slide moves it: its start by the last marker at or before it, its end by
      // the last marker before it.
      size_t inside = marker;
      while (inside < last && deltas[inside].old_offset < was.range.end)
        ++inside;
      size_t closed = inside;
      while (closed < last && deltas[closed].old_offset <= was.range.end)
        ++closed;
      if (closed % 2 != 0) return std::nullopt;
      const uint32_t start = was.range.start + (marker == 0 ? 0 : deltas[marker - 1].shift());
      const uint32_t end = was.range.end + (inside == 0 ? 0 : deltas[inside - 1].shift());
      if (end < start || end - start != was.range.end - was.range.start || end > new_text.size())
        return std::nullopt;
      const char before_string = start > 0 ? new_text[start - 1] : ' ';
      const char after_string = end < new_text.size() ? new_text[end] : ' ';
      if (!requoted_text(was, was.range.slice(old_text), new_text.substr(start, end - start), before_string,
                         after_string)) {
        return std::nullopt;
      }
      now.range = TextRange(start, end);
      now.flags = static_cast<uint16_t>(was.flags ^ syntax::token_flags::kDoubleQuotes);
      requoted = true;
      enter_gap();
      continue;
    }
    if (edited) return std::nullopt;
    enter_gap();
    now.range = TextRange(was.range.start + gap_shift, was.range.end + gap_shift);
  }
  ReparsedWindow out;
  out.tokens = std::move(tokens);
  out.window = window;
  out.top_level = is_top_level_window(old, window.old_range());
  out.same_tree = true;
  out.requoted = requoted;
  return out;
}

/// Layout tokens that a window of comments and blank lines may hold.
bool is_trivia_token(TokenKind kind) {
  return kind == TokenKind::kComment || kind == TokenKind::kNonLogicalNewline;
}

/// Lexes a trivia window of the new text: none when its edges split a line break or continue a
/// line, the lexer fails, or the window now holds anything but comments and blank lines. A
/// window that starts where its line's code ends must start with that line's break, which ends
/// the logical line (lexed alone, the window takes it for a blank line's); its last line must
/// lead its statement with the same blanks as before.
std::optional<ReparsedWindow> relex_trivia_window(std::string_view old_text, std::string_view new_text,
                                                  ReparseWindow window, syntax::ParseMode mode) {
  // The line the window ends in keeps the blanks that indent its statement.
  const uint32_t old_line = line_start(old_text, window.old_end);
  const uint32_t new_line = line_start(new_text, window.new_end);
  if (old_text.substr(old_line, window.old_end - old_line) !=
      new_text.substr(new_line, window.new_end - new_line)) {
    return std::nullopt;
  }
  if (splits_crlf(new_text, window.new_start) || splits_crlf(new_text, window.new_end) ||
      ends_in_continuation(new_text, window.new_start) || ends_in_continuation(new_text, window.new_end)) {
    return std::nullopt;
  }
  const bool ends_logical_line = !starts_its_line(new_text, window.new_start);
  if (ends_logical_line && (window.new_start >= new_text.size() ||
                            (new_text[window.new_start] != '\n' && new_text[window.new_start] != '\r'))) {
    return std::nullopt;
  }
  syntax::Lexed lexed = syntax::lex_window(new_text, window.new_start, window.new_end, lex_mode_of(mode));
  if (lexed.first_error() != nullptr) return std::nullopt;
  auto kept_end = std::partition_point(lexed.tokens.begin(), lexed.tokens.end(),
                                       [&](const Token& t) { return t.range.start < window.new_end; });
  lexed.tokens.erase(kept_end, lexed.tokens.end());
  for (const Token& token : lexed.tokens) {
    if (!is_trivia_token(token.kind) || token.range.end > window.new_end) return std::nullopt;
  }
  if (ends_logical_line) {
    if (lexed.tokens.empty() || lexed.tokens.front().kind != TokenKind::kNonLogicalNewline ||
        lexed.tokens.front().range.start != window.new_start) {
      return std::nullopt;
    }
    lexed.tokens.front().kind = TokenKind::kNewline;
  }
  ReparsedWindow out;
  out.tokens = std::move(lexed.tokens);
  out.window = window;
  out.trivia = true;
  return out;
}

/// The merged windows of the batch, mapped into the new text; none when an edit escapes them.
/// An edit among comments and blank lines only takes those lines (`trivia_window`), unless its
/// window would meet another edit's statement window or the new text puts more than comments
/// and blank lines there: it then takes its statement window. A trivia window is lexed here to
/// see whether it stays one: `lexed` then holds what it gave, by the window's index, so that it
/// is not lexed again.
std::optional<std::vector<ReparseWindow>> choose_windows(const SourceContext& old, std::string_view new_text,
                                                         Deltas deltas, syntax::ParseMode mode,
                                                         std::vector<std::optional<ReparsedWindow>>& lexed) {
  Statements top_level = top_level_of(old);
  const size_t edit_count = deltas.size() / 2;
  // The statement window of edit `e`; `whole` is set to the covering statement's range when the
  // window takes that statement whole.
  auto classic_window = [&](size_t e, std::optional<TextRange>& whole) {
    TextRange edit(deltas[2 * e].old_offset, deltas[2 * e + 1].old_offset);
    const Stmt* covering = innermost_statement_covering(top_level, edit);
    TextRange candidate = covering != nullptr
                              ? sibling_run(old.text(), *covering, edit).value_or(covering->range)
                              : statement_window(old, edit.start, edit.end);
    if (covering != nullptr && candidate == covering->range) whole = covering->range;
    return widen_window(old, candidate);
  };
  auto classic = [&](size_t e) {
    std::optional<TextRange> whole;
    return classic_window(e, whole);
  };
  struct Candidate {
    TextRange range;
    size_t edit;
    bool trivia;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(edit_count);
  // The last statement a window took whole, and that window. An edit inside the statement needs
  // no window of its own when its trivia window, if any, lies inside that window too: the
  // innermost statement covering the edit is that statement or one within it, so its statement
  // window lies inside, and its trivia window would meet that window and give way to it.
  std::optional<TextRange> taken_whole;
  TextRange taken_window;
  auto inside = [](TextRange inner, TextRange outer) {
    return outer.start <= inner.start && inner.end <= outer.end;
  };
  size_t tokens_before_edit = 0;  // the edits come in source order
  for (size_t e = 0; e < edit_count; ++e) {
    TextRange edit(deltas[2 * e].old_offset, deltas[2 * e + 1].old_offset);
    std::optional<TextRange> trivia = trivia_window_from(old.tokens(), edit, tokens_before_edit);
    if (taken_whole && inside(edit, *taken_whole) && (!trivia || inside(*trivia, taken_window))) continue;
    if (trivia) {
      candidates.push_back({*trivia, e, true});
    } else {
      std::optional<TextRange> whole;
      const TextRange window = classic_window(e, whole);
      if (whole) {
        taken_whole = whole;
        taken_window = window;
      }
      candidates.push_back({window, e, false});
    }
  }
  struct Group {
    TextRange range;
    size_t first;  // into `candidates`, sorted
    size_t last;   // one past
    bool trivia;   // every member is a trivia window
  };
  std::vector<Group> groups;
  while (true) {
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.range < b.range; });
    groups.clear();
    for (size_t c = 0; c < candidates.size(); ++c) {
      const Candidate& candidate = candidates[c];
      if (!groups.empty() && candidate.range.start <= groups.back().range.end) {
        groups.back().range = groups.back().range.cover(candidate.range);
        groups.back().last = c + 1;
        groups.back().trivia = groups.back().trivia && candidate.trivia;
      } else {
        groups.push_back({candidate.range, c, c + 1, candidate.trivia});
      }
    }
    // A trivia window that meets a statement window, or that the new text fills with more
    // than comments and blank lines, gives way to its edits' statement windows.
    bool changed = false;
    lexed.clear();
    lexed.resize(groups.size());
    DeltaCursor group_cursor(deltas);  // the groups come in source order
    for (size_t g = 0; g < groups.size(); ++g) {
      const Group& group = groups[g];
      if (group.trivia) {
        TextRange mapped = map_window_range(group_cursor, group.range);
        ReparseWindow window{group.range.start, group.range.end, mapped.start, mapped.end, true};
        lexed[g] = relex_trivia_window(old.text(), new_text, window, mode);
        if (lexed[g]) continue;
      }
      for (size_t c = group.first; c < group.last; ++c) {
        if (!candidates[c].trivia) continue;
        candidates[c] = {classic(candidates[c].edit), candidates[c].edit, false};
        changed = true;
      }
    }
    if (!changed) break;
  }
  std::vector<ReparseWindow> windows;
  windows.reserve(groups.size());
  DeltaCursor window_cursor(deltas);
  for (const Group& group : groups) {
    TextRange mapped = map_window_range(window_cursor, group.range);
    windows.push_back({group.range.start, group.range.end, mapped.start, mapped.end, group.trivia});
  }
  // Every edit lies in the last window starting at or before it. The edits come in source order,
  // and so do the windows' starts (checked): the window is found by walking on from the last.
  const bool starts_ascend = std::is_sorted(
      windows.begin(), windows.end(),
      [](const ReparseWindow& a, const ReparseWindow& b) { return a.new_start < b.new_start; });
  auto it = windows.begin();
  for (size_t k = 0; k + 1 < deltas.size(); k += 2) {
    const uint32_t start = deltas[k].new_offset;
    const uint32_t end = deltas[k + 1].new_offset;
    auto starts_at_or_before = [&](const ReparseWindow& w) { return w.new_start <= start; };
    if (starts_ascend) {
      while (it != windows.end() && starts_at_or_before(*it))
        ++it;
    } else {
      it = std::partition_point(windows.begin(), windows.end(), starts_at_or_before);
    }
    if (it == windows.begin() || end > (it - 1)->new_end) return std::nullopt;
  }
  return windows;
}

/// The semantic check of the next model; `changed` holds the new ranges of the re-parsed windows
/// when the model was spliced (every edit lies in one, and the old model passed the check), none
/// after a whole-text parse.
std::optional<ReparseError> semantic_check(const SourceContext& model, std::string_view rule_id,
                                           CheckWord check,
                                           std::optional<std::span<const TextRange>> changed) {
  if (!check.semantic()) return std::nullopt;
  // Comments and blank lines between statements change no check's answer.
  if (changed && changed->empty()) return std::nullopt;
  syntax::SemanticInput input{model.module().body, model.text(), model.tokens()};
  syntax::SemanticOptions options{.major = check.major(),
                                  .minor = check.minor(),
                                  .ipython = model.source_kind() == SourceKind::kNotebook};
  std::optional<syntax::SemanticError> error =
      changed ? syntax::check_semantic_syntax_after_edits(input, *changed, options)
              : syntax::check_semantic_syntax(input, options);
  if (error) return ReparseError{std::string(rule_id), DidNotCompile{std::move(*error)}};
  return std::nullopt;
}

/// The whole-text path: boundaries mapped, the whole text parsed, clean cells re-parsed alone.
/// Consumes the old model; one without notebook cells is released before the new text is
/// parsed (the caller keeps the old text through its own reference).
Expected<SourceContext, ReparseError> full_path(SourceContext old, std::string new_text,
                                                std::string_view rule_id, Deltas deltas) {
  if (old.cell_boundaries().empty()) {
    const ModelShell shell = ModelShell::of(old);
    { SourceContext released = std::move(old); }
    auto whole = reparse_whole(shell, std::move(new_text));
    if (!whole) return Unexpected{ReparseError{std::string(rule_id), DidNotParse{whole.error()}}};
    return std::move(whole).value();
  }
  const uint32_t new_length = to_u32(new_text.size());
  CellBoundaries boundaries = map_cell_boundaries(old.cell_boundaries(), deltas, new_length);
  auto cell_number = [&](size_t j) -> uint64_t {
    return j < old.cell_numbers().size() ? old.cell_numbers()[j] : static_cast<uint64_t>(j) + 1;
  };
  if (std::optional<size_t> cell = first_broken_cell(new_text, boundaries)) {
    uint32_t at = boundaries[*cell];
    return Unexpected{ReparseError{
        std::string(rule_id),
        CellUnparseable{
            cell_number(*cell),
            syntax::ParseError{"notebook cell is empty or lost its separator newline", TextRange(at, at)}}}};
  }
  auto whole = reparse_whole(old, std::move(new_text), std::move(boundaries));
  if (!whole) return Unexpected{ReparseError{std::string(rule_id), DidNotParse{whole.error()}}};
  SourceContext model = std::move(whole).value();

  const CellBoundaries& cells = model.cell_boundaries();
  Statements old_top = top_level_of(old);
  for (size_t j = 0; j + 1 < cells.size(); ++j) {
    VELIN_CHECK(cells[j + 1] > 0, "cell ranges should include the synthetic separator newline");
    if (!cell_boundary_is_clean(old.text(), old.cell_boundaries(), old_top, j) ||
        !cell_boundary_is_clean(old.text(), old.cell_boundaries(), old_top, j + 1)) {
      continue;
    }
    std::string_view cell = model.text().substr(cells[j], cells[j + 1] - 1 - cells[j]);
    auto parsed = syntax::parse_module(cell, syntax::ParseMode::kIpython);
    if (!parsed) {
      return Unexpected{ReparseError{std::string(rule_id), CellUnparseable{cell_number(j), parsed.error()}}};
    }
  }
  return model;
}

}  // namespace

std::string ReparseError::message() const {
  struct Visit {
    const std::string& id;
    std::string operator()(const CellUnparseable& e) const {
      return fmt::format("rule `{}` left notebook cell {} unparseable", id, e.cell_number);
    }
    std::string operator()(const DidNotCompile& e) const {
      return fmt::format("rule `{}` produced output that did not compile: {}", id, e.error.message);
    }
    std::string operator()(const DidNotParse&) const {
      return fmt::format("rule `{}` produced output that did not parse", id);
    }
    std::string operator()(const TooLarge& e) const {
      return fmt::format("rule `{}` produced output of {} bytes, past the 4 GiB a file may hold", id, e.size);
    }
  };
  return std::visit(Visit{rule_id}, reason);
}

syntax::ParseMode parse_mode_for(SourceKind kind) {
  return kind == SourceKind::kNotebook ? syntax::ParseMode::kIpython : syntax::ParseMode::kModule;
}

std::optional<TextRange> trivia_window(std::span<const Token> tokens, TextRange edit) {
  size_t from = 0;
  return trivia_window_from(tokens, edit, from);
}

std::optional<TextRange> trivia_window_from(std::span<const Token> tokens, TextRange edit, size_t& from) {
  // The tokens before `from` start before the edit: the search goes on from there, a step and
  // then by doubling and halves, so that the edits of a batch, met in order, cost a few probes
  // each rather than a search over every token.
  auto before_edit = [&](const Token& t) { return t.range.start < edit.start; };
  const size_t low = static_cast<size_t>(
      gallop_partition_point(tokens.begin() + static_cast<ptrdiff_t>(std::min(from, tokens.size())),
                             tokens.end(), before_edit) -
      tokens.begin());
  from = low;
  auto after = tokens.begin() + static_cast<ptrdiff_t>(low);
  uint32_t start;
  auto next = after;
  if (after != tokens.end() && after->kind == TokenKind::kNewline && after->range.start == edit.start &&
      !after->range.is_empty()) {
    // The edit starts at a logical line's break: the window takes the break in.
    start = after->range.start;
    ++next;
  } else {
    // The tokens before the edit back to the last logical line's break must be comments and
    // blank lines; a comment may hold the edit's start.
    auto back = after;
    while (back != tokens.begin() && is_trivia_token((back - 1)->kind))
      --back;
    if (back == tokens.begin()) return std::nullopt;
    const Token& line_end = *(back - 1);
    if (line_end.kind != TokenKind::kNewline || line_end.range.is_empty() ||
        line_end.range.end > edit.start) {
      return std::nullopt;
    }
    start = line_end.range.end;
  }
  // So must the tokens from the edit on, up to the first other token, which starts at or after
  // the edit's end.
  while (next != tokens.end() && is_trivia_token(next->kind))
    ++next;
  if (next == tokens.end() || next->range.start < edit.end || next->kind == TokenKind::kNewline)
    return std::nullopt;
  return TextRange(start, next->range.start);
}

TextRange statement_window(const SourceContext& old, uint32_t start, uint32_t end) {
  Statements top = top_level_of(old);
  // First statement ending after `start`.
  auto after =
      std::partition_point(top.begin(), top.end(), [&](const Stmt* s) { return s->range.end <= start; });
  uint32_t window_start;
  if (after != top.end() && (*after)->range.start <= start) {
    window_start = (*after)->range.start;
  } else if (after != top.begin()) {
    window_start = (*(after - 1))->range.start;
  } else {
    window_start = 0;
  }
  // Last statement starting before `end`.
  auto before =
      std::partition_point(top.begin(), top.end(), [&](const Stmt* s) { return s->range.start < end; });
  uint32_t window_end;
  if (before != top.begin() && (*(before - 1))->range.end >= end) {
    window_end = (*(before - 1))->range.end;
  } else if (before != top.end()) {
    window_end = (*before)->range.end;
  } else {
    window_end = text_length(old);
  }
  return {window_start, std::max(window_start, window_end)};
}

bool is_top_level_window(const SourceContext& old, TextRange range) {
  Statements top = top_level_of(old);
  // A statement inside another lies within the top-level one that holds it: when no top-level
  // statement covers the range, none does.
  const Stmt* at = statement_covering(top, range);
  return at == nullptr || at->range == range;
}

TextRange widen_window(const SourceContext& old, TextRange window) {
  if (!is_top_level_window(old, window)) return window;
  Statements top = top_level_of(old);
  // Whole logical lines: an edit can turn the rest of a line into a comment or break it in two,
  // and the ";"-siblings on either side then change with it.
  auto first = std::partition_point(top.begin(), top.end(),
                                    [&](const Stmt* s) { return s->range.start < window.start; });
  uint32_t start = window.start;
  if (first != top.end() && (*first)->range.start == window.start) {
    while (first != top.begin() && continues_logical_line(old, **first)) --first;
    start = (*first)->range.start;
  }
  auto next = std::partition_point(top.begin(), top.end(),
                                   [&](const Stmt* s) { return s->range.start < window.end; });
  while (next != top.end() && continues_logical_line(old, **next)) ++next;
  return {start, next != top.end() ? (*next)->range.start : text_length(old)};
}

std::optional<ReparsedWindow> reparse_window(const SourceContext& old, std::string_view new_text,
                                             ReparseWindow window, syntax::ParseMode mode,
                                             syntax::Arena* into, Deltas deltas) {
  if (window.trivia) return relex_trivia_window(old.text(), new_text, window, mode);
  if (!window_edges_hold(old.text(), new_text, window)) return std::nullopt;
  OldWindowTokens old_tokens(old.tokens(), window.old_range());
  if (!deltas.empty() && mode == syntax::ParseMode::kModule) {
    if (auto moved = moved_window(old, new_text, window, deltas, old_tokens)) return moved;
  }
  const uint32_t end = std::min(window.new_end, to_u32(new_text.size()));
  const uint32_t start = std::min(window.new_start, end);
  syntax::Lexed lexed = syntax::lex_window(new_text, start, end, lex_mode_of(mode));
  if (!deltas.empty() && lexed.ok()) {
    if (auto same = same_tree_window(old, new_text, window, lexed.tokens, deltas, old_tokens)) return same;
  }
  std::optional<syntax::Arena::Mark> mark;
  if (into != nullptr) mark = into->mark();
  auto parsed = parse_lexed_window(new_text, start, end, std::move(lexed), mode, into);
  // A window given up takes back what its parse allocated in the shared arena.
  auto give_up = [&]() -> std::optional<ReparsedWindow> {
    if (mark) into->rewind(*mark);
    return std::nullopt;
  };
  if (!parsed) return give_up();
  syntax::ParsedModule result = std::move(parsed).value();
  if (result.module == nullptr) VELIN_UNREACHABLE("module options should parse into a module");

  const bool top_level = is_top_level_window(old, window.old_range());
  const auto& body = result.module->body;
  // A window inside a statement gives the one statement that fills it, or statements spanning
  // it exactly in place of a run of siblings that starts its line (lexed from a line start, a
  // run cannot take in what follows a ":" or ";" before it).
  const bool fills = body.size() == 1 && body[0]->range == window.new_range();
  if (!fills && !top_level &&
      !(spans_window({body.begin(), body.end()}, window.new_range()) &&
        starts_its_line(old.text(), window.old_start) &&
        keeps_first_indent(new_text, {body.begin(), body.end()}) &&
        spans_sibling_run(old, window.old_range()))) {
    return give_up();
  }
  // A compound statement cannot share its logical line: a ";" after the window would put the
  // rest of the line into its body, which the old tree holds as siblings, and a window that does
  // not start its line follows a ":" or ";" there.
  if ((followed_by_semicolon(old.text(), window.old_end) || !starts_its_line(old.text(), window.old_start)) &&
      std::any_of(body.begin(), body.end(), [](const Stmt* s) { return is_compound(*s); })) {
    return give_up();
  }

  ReparsedWindow out;
  result.tokens.resize(window_tokens_end(result.tokens, window, new_text.size()));
  if (!result.tokens.empty() && result.tokens.back().range.end > window.new_end) {
    offset_inside_token(window.new_end, result.tokens.back());
  }
  out.indent_delta = indent_balance(result.tokens) - indent_balance(old_tokens.get());
  out.tokens = std::move(result.tokens);
  out.statements.assign(body.begin(), body.end());
  out.window = window;
  out.top_level = top_level;
  out.arena = std::move(result.arena);
  return out;
}

std::optional<ReparsedWindow> next_reparsed_window(WindowIteration& it) {
  if (it.failed || it.remaining.empty()) return std::nullopt;
  const size_t index = it.old_ranges.size() - it.remaining.size();
  ReparseWindow window = it.remaining.front();
  it.remaining = it.remaining.subspan(1);
  if (window.trivia && index < it.lexed_trivia.size() && it.lexed_trivia[index]) {
    std::optional<ReparsedWindow> lexed = std::move(it.lexed_trivia[index]);
    it.lexed_trivia[index].reset();
    return lexed;
  }
  if (auto parsed = reparse_window(*it.old, it.new_text, window, it.mode, it.arena, it.deltas)) return parsed;

  Statements top = top_level_of(*it.old);
  TextRange range = window.old_range();
  // Windows of a batch must not touch either: an insertion at a shared edge would map into both.
  auto collides = [&](TextRange candidate) {
    for (size_t other = 0; other < it.old_ranges.size(); ++other) {
      const TextRange o = it.old_ranges[other];
      if (other != index && o.start <= candidate.end && candidate.start <= o.end) return true;
    }
    return false;
  };
  // A trivia window was lexed once when the windows were chosen; it does not fail here.
  if (window.trivia) {
    it.failed = true;
    return std::nullopt;
  }
  while (true) {
    const Stmt* candidate = enclosing_statement(top, range);
    if (candidate == nullptr) break;
    // A top-level statement is re-parsed as a top-level window: with the comments, blank lines
    // and ";"-siblings up to the next logical line, whose line breaks the edit may have retyped.
    range = widen_window(*it.old, candidate->range);
    if (collides(range)) break;
    TextRange mapped = map_window_range(it.deltas, range);
    ReparseWindow widened{range.start, range.end, mapped.start, mapped.end};
    if (auto parsed = reparse_window(*it.old, it.new_text, widened, it.mode, it.arena, it.deltas))
      return parsed;
  }
  it.failed = true;
  return std::nullopt;
}

namespace {

/// The next model, once it passes the semantic check (`changed` as `semantic_check` takes it).
Expected<SourceContext, ReparseError> checked_model(SourceContext&& model, std::string_view rule_id,
                                                    uint32_t check_word,
                                                    std::optional<std::span<const TextRange>> changed) {
  if (std::optional<ReparseError> error = semantic_check(model, rule_id, CheckWord{check_word}, changed)) {
    return Unexpected{std::move(*error)};
  }
  return std::move(model);
}

}  // namespace

Expected<SourceContext, ReparseError> reparse_after_edits(SourceContext old, std::string new_text,
                                                          std::string_view rule_id, Deltas deltas,
                                                          uint32_t check_word) {
  VELIN_CHECK(primitives::edit::deltas_in_source_order(deltas),
              "invariant: edit markers come in source order");
  VELIN_CHECK(new_text.size() < (uint64_t{1} << 32), "invariant: source texts are shorter than 4 GiB");
  const syntax::ParseMode mode = parse_mode_for(old.source_kind());

  // The next model goes straight from where it is made into the result: a model is large to move.
  if (old.cell_boundaries().empty() && ends_with_line_break(old.text()) == ends_with_line_break(new_text)) {
    std::vector<std::optional<ReparsedWindow>> lexed_trivia;
    if (std::optional<std::vector<ReparseWindow>> windows =
            choose_windows(old, new_text, deltas, mode, lexed_trivia)) {
      std::vector<TextRange> old_ranges;
      old_ranges.reserve(windows->size());
      for (const ReparseWindow& w : *windows) old_ranges.push_back(w.old_range());
      // The windows' trees share one arena, sized for what the windows usually take.
      syntax::Arena arena;
      uint64_t window_bytes = 0;
      for (const ReparseWindow& w : *windows) window_bytes += w.new_end - w.new_start;
      arena.reserve_hint(static_cast<size_t>(window_bytes * 9 / 2 + 1024));
      WindowIteration iteration{.remaining = *windows,
                                .old = &old,
                                .new_text = new_text,
                                .mode = mode,
                                .old_ranges = old_ranges,
                                .deltas = deltas,
                                .arena = &arena,
                                .lexed_trivia = lexed_trivia};
      std::vector<ReparsedWindow> parsed;
      parsed.reserve(windows->size());
      while (auto next = next_reparsed_window(iteration)) parsed.push_back(std::move(*next));
      if (!iteration.failed && !parsed.empty()) {
        // The splice keeps every window's arena in the tree: the first takes the shared one.
        parsed.front().arena = std::move(arena);
      }
      if (!iteration.failed) {
        // The re-parsed windows' new ranges.
        std::vector<TextRange> changed;
        changed.reserve(parsed.size());
        for (const ReparsedWindow& window : parsed) {
          // Comments and layout change no check's answer, nor do they where the tree stays.
          if (!window.trivia && !window.same_tree) changed.push_back(window.window.new_range());
        }
        SourceContext model =
            splice_reparsed_windows(std::move(old), std::move(new_text), deltas, std::move(parsed), rule_id);
        return checked_model(std::move(model), rule_id, check_word, changed);
      }
    }
  }
  auto whole = full_path(std::move(old), std::move(new_text), rule_id, deltas);
  if (!whole) return Unexpected{std::move(whole).error()};
  return checked_model(std::move(whole).value(), rule_id, check_word, std::nullopt);
}

}  // namespace velin::source::reparse

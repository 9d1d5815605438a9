#include "rules/space_statements/space_statements.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "primitives/blanks/separation.h"
#include "primitives/comments/comments.h"
#include "source/bracket_queries.h"
#include "source/context_queries.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/token_scan.h"

namespace velin::rules::space_statements {
namespace {

using diagnostics::Edit;
using syntax::StmtKind;
using syntax::TextRange;

constexpr bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

/// The end of the whitespace that starts at `offset`.
uint32_t blank_run_end(std::string_view text, uint32_t offset) {
  uint32_t q = offset;
  while (q < text.size() && is_blank_char(text[q])) ++q;
  return q;
}

/// True when a notebook cell boundary d lies with a <= d <= b.
bool cell_boundary_within(std::span<const uint32_t> cells, uint32_t a, uint32_t b) {
  auto it = std::lower_bound(cells.begin(), cells.end(), a);
  return it != cells.end() && *it <= b;
}

bool holds_line_break(std::string_view text, uint32_t a, uint32_t b) {
  return source::holds_line_break(text.substr(a, b - a));
}

/// True when the gap [gap_start, next_start) holds only spaces, tabs and line feeds, either none
/// of them or `line_breaks` of them, after a character that is no blank: then `space_gap` finds it
/// as it wants it, with no comment to move and no other blank to take in. Most gaps are such, and
/// this one pass over the gap settles them.
bool gap_holds_exactly(std::string_view text, uint32_t gap_start, uint32_t next_start, uint32_t line_breaks) {
  if (gap_start > 0 && gap_start <= text.size() && is_blank_char(text[gap_start - 1])) return false;
  uint32_t found = 0;
  for (uint32_t i = gap_start; i < next_start; ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++found;
    } else if (c != ' ' && c != '\t') {
      return false;
    }
  }
  return found == 0 || found == line_breaks;
}

/// Replaces `range` by `count` line endings of the file.
void replace_by_line_endings(SpacingState& state, TextRange range, uint32_t count) {
  const std::string_view line_break = source::line_break_text(state.context.line_ending());
  std::string fresh;
  fresh.reserve(line_break.size() * count);
  for (uint32_t k = 0; k < count; ++k) fresh.append(line_break);
  state.edits.push_back(count == 0 ? Edit::deletion(range) : Edit::replacement(range, std::move(fresh)));
}


/// The end of the colon that closes the header of a definition whose body starts at `body_start`:
/// the last token before it once comments, line breaks and indentation are passed over. None when
/// that token is no colon.
std::optional<uint32_t> header_colon_end(const source::SourceContext& context, uint32_t body_start) {
  const std::span<const syntax::Token> tokens = context.tokens();
  const std::optional<size_t> i = syntax::previous_significant_token(tokens, body_start);
  VELIN_CHECK(i.has_value(), "invariant: a token precedes the scanned offset");
  if (tokens[*i].kind != syntax::TokenKind::kColon) return std::nullopt;
  return tokens[*i].range.end;
}

/// True for the compound statements other than definitions: those whose suites may hold one.
bool holds_suites(const syntax::Stmt& statement) {
  switch (statement.kind) {
    case StmtKind::kIf:
    case StmtKind::kFor:
    case StmtKind::kWhile:
    case StmtKind::kWith:
    case StmtKind::kTry:
    case StmtKind::kMatch: return true;
    default: return false;
  }
}

/// The statements of a definition's body; empty for any other statement.
source::Statements definition_body(const syntax::Stmt& statement) {
  if (statement.kind == StmtKind::kFunctionDef)
    return source::statements_of(statement.as<syntax::StmtFunctionDef>().body);
  if (statement.kind == StmtKind::kClassDef)
    return source::statements_of(statement.as<syntax::StmtClassDef>().body);
  return {};
}

/// True when one of the two lines from `offset` is a comment declaring a source encoding
/// ("coding:" or "coding="). Python reads that declaration on the first two lines only, so the
/// blank lines above such a comment must stay: removing them would put it into effect.
bool opens_with_coding_declaration(std::string_view text, uint32_t offset) {
  uint32_t line = offset;
  for (int k = 0; k < 2 && line < text.size(); ++k) {
    const uint32_t end = source::line_end(text, line);
    const std::string_view s = text.substr(line, end - line);
    const size_t hash = s.find_first_not_of(" \t\f");
    if (hash != std::string_view::npos && s[hash] == '#') {
      const size_t coding = s.find("coding", hash);
      if (coding != std::string_view::npos && coding + 6 < s.size() &&
          (s[coding + 6] == ':' || s[coding + 6] == '=')) {
        return true;
      }
    }
    line = source::full_line_end(text, end);
  }
  return false;
}

/// The leading blank lines of the file go, and the gap below its header comment is bounded.
void space_file_head(SpacingState& state, source::Statements body) {
  const std::string_view text = state.context.text();
  const uint32_t anchor = body.empty() ? to_u32(text.size()) : body.front()->range.start;
  const std::optional<TextRange> header =
      primitives::comments::own_line_comment_span(state.context, 0, anchor);
  const uint32_t first = header ? header->start : source::line_start(text, anchor);
  if (!opens_with_coding_declaration(text, first)) set_blank_lines(state, first, 0);
  if (!header || body.empty()) return;
  const uint32_t after = header->end;
  const auto found =
      static_cast<uint32_t>(source::count_line_breaks(text, TextRange(after, blank_run_end(text, after))));
  const uint32_t least =
      primitives::comments::has_directive_or_divider(state.context, header->start, header->end) ? 2 : 1;
  set_blank_lines_after(state, after, source::line_start(text, anchor), std::max(least, std::min(found, 2u)));
}



}  // namespace

std::optional<uint32_t> wanted_blank_lines(const SpacingState& state, const syntax::Stmt& previous,
                                           const syntax::Stmt& next, SpacingMode mode) {
  switch (mode) {
    case SpacingMode::kClass: {
      const bool next_is_string = source::docstring_expression(next) != nullptr;
      if (previous.kind == StmtKind::kClassDef) return next_is_string ? 0 : 1;
      const bool member_before_method =
          previous.kind == StmtKind::kFunctionDef || previous.kind == StmtKind::kTypeAlias ||
          previous.kind == StmtKind::kAssign || previous.kind == StmtKind::kAnnAssign;
      if (member_before_method && next.kind == StmtKind::kFunctionDef) return 1;
      if (source::docstring_expression(previous) != nullptr) return 1;
      return std::nullopt;
    }
    case SpacingMode::kFunction: {
      if (previous.kind != StmtKind::kFunctionDef) return std::nullopt;
      switch (next.kind) {
        case StmtKind::kFor:
        case StmtKind::kWhile:
        case StmtKind::kIf:
        case StmtKind::kWith:
        case StmtKind::kMatch:
        case StmtKind::kTry: return 1;
        default: return std::nullopt;
      }
    }
    case SpacingMode::kModule: {
      const primitives::blanks::Separation separation = primitives::blanks::statement_separation(
          previous, next, state.settings.first_party, state.settings.group_imports);
      if (!separation.exact) return std::nullopt;
      return separation.blank_lines;
    }
  }
  VELIN_UNREACHABLE("spacing mode must be one of the three");
}

void set_blank_lines(SpacingState& state, uint32_t offset, uint32_t count) {
  const source::SourceContext& context = state.context;
  const std::string_view text = context.text();
  if (source::follows_backslash_continuation(context, offset)) return;
  const uint32_t start = source::blank_run_start(context, offset);
  const TextRange run(start, offset);
  if (source::count_line_breaks(text, run) == count) return;
  const std::string_view blanks = run.slice(text);
  if (blanks.find('\f') != std::string_view::npos) return;
  // A run that opens on a line continued by a backslash would join that line to the next one.
  if (holds_line_break(text, start, offset) &&
      source::follows_backslash_continuation(context, source::full_line_end(text, start))) {
    return;
  }
  replace_by_line_endings(state, run, count);
}

void set_blank_lines_after(SpacingState& state, uint32_t offset, uint32_t line_start, uint32_t count) {
  const source::SourceContext& context = state.context;
  const std::string_view text = context.text();
  VELIN_CHECK(offset <= line_start, "invariant: a gap starts before the line it ends at");
  if (source::follows_backslash_continuation(context, line_start)) return;
  if (cell_boundary_within(context.cell_boundaries(), offset, line_start)) return;
  const TextRange gap(offset, line_start);
  const std::string_view blanks = gap.slice(text);
  if (blanks.find_first_not_of(" \t\r\n") != std::string_view::npos) return;
  if (source::count_line_breaks(text, gap) == count) return;
  replace_by_line_endings(state, gap, count);
}

void space_gap(SpacingState& state, uint32_t gap_start, const syntax::Stmt& next, uint32_t wanted) {
  const source::SourceContext& context = state.context;
  const std::string_view text = context.text();
  const uint32_t next_start = next.range.start;
  if (gap_holds_exactly(text, gap_start, next_start, wanted + 1)) return;
  if (gap_start >= next_start || !holds_line_break(text, gap_start, next_start)) return;
  if (cell_boundary_within(context.cell_boundaries(), gap_start, next_start)) return;
  const uint32_t next_line = source::line_start(text, next_start);
  const std::optional<TextRange> comments =
      primitives::comments::own_line_comment_span(context, gap_start, next_start);
  set_blank_lines(state, comments ? comments->start : next_line, wanted + 1);
  if (!comments) return;
  const bool pinned = primitives::comments::has_directive_or_divider(context, comments->start, comments->end);
  set_blank_lines_after(state, comments->end, next_line, pinned ? 2 : 1);
}

void space_adjacent_statements(SpacingState& state, source::Statements statements, SpacingMode mode) {
  const std::string_view text = state.context.text();
  const std::span<const TextRange> comments = state.context.comment_ranges();
  for (size_t i = 1; i < statements.size(); ++i) {
    const syntax::Stmt& previous = *statements[i - 1];
    const syntax::Stmt& next = *statements[i];
    const std::optional<uint32_t> wanted = wanted_blank_lines(state, previous, next, mode);
    if (!wanted || gap_holds_exactly(text, previous.range.end, next.range.start, *wanted + 1)) continue;
    // The gap starts after the deeper-indented comments that close the previous body, if any.
    uint32_t gap_start = previous.range.end;
    const uint32_t tail_from = source::line_end(text, previous.range.end);
    auto next_comment = std::partition_point(comments.begin(), comments.end(),
                                             [&](const TextRange& c) { return c.start < tail_from; });
    if (next_comment != comments.end() && next_comment->start < next.range.start) {
      gap_start = primitives::comments::indented_comment_tail(state.context, previous.range.start, tail_from,
                                                              next.range.start)
                      .value_or(gap_start);
    }
    space_gap(state, gap_start, next, *wanted);
  }
}

void space_body_openings(SpacingState& state, source::Statements statements) {
  for (const syntax::Stmt* statement : statements) {
    const source::Statements body = definition_body(*statement);
    if (!body.empty()) {
      const SpacingMode mode =
          statement->kind == StmtKind::kClassDef ? SpacingMode::kClass : SpacingMode::kFunction;
      // Only a gap the policy sets is worth finding the header's colon for.
      if (const std::optional<uint32_t> wanted = wanted_blank_lines(state, *statement, *body.front(), mode)) {
        if (const std::optional<uint32_t> colon =
                header_colon_end(state.context, body.front()->range.start)) {
          space_gap(state, *colon, *body.front(), *wanted);
        }
      }
      space_adjacent_statements(state, body, mode);
      space_body_openings(state, body);
      continue;
    }
    if (!holds_suites(*statement)) continue;
    for (const source::Suite& suite : source::statement_suites(*statement)) {
      space_body_openings(state, suite.statements);
    }
  }
}

std::vector<diagnostics::Fix> SpaceStatements::rewrite(const source::SourceContext& source) const {
  SpacingState state{source, settings(), {}};
  const source::Statements body = source::top_level_statements(source);
  space_file_head(state, body);
  space_adjacent_statements(state, body, SpacingMode::kModule);
  space_body_openings(state, body);
  std::sort(state.edits.begin(), state.edits.end());
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(state.edits.size());
  for (Edit& edit : state.edits) fixes.push_back(diagnostics::Fix{{std::move(edit)}});
  return fixes;
}

}  // namespace velin::rules::space_statements

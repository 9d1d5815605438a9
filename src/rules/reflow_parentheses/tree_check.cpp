#include "rules/reflow_parentheses/tree_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/edit/edit.h"
#include "syntax/comparable.h"
#include "syntax/parser.h"
#include "syntax/token.h"

namespace velin::rules::reflow_parentheses {
namespace {

using primitives::edit::Edit;
using syntax::TextRange;

/// True when `s` holds `e`: the edit starts after the statement's first byte (so the statement
/// still starts where it did, indented as it was) and ends inside it.
bool holds_edit(const syntax::Stmt& s, const Edit& e) {
  return s.range.start < e.range.start && e.range.end <= s.range.end;
}

/// True when `s` starts a logical line: no ";" or one-line block header before it on its line.
bool starts_logical_line(std::span<const syntax::Token> tokens, const syntax::Stmt& s) {
  auto at = std::lower_bound(tokens.begin(), tokens.end(), s.range.start,
                             [](const syntax::Token& t, uint32_t offset) { return t.range.start < offset; });
  while (at != tokens.begin() && syntax::is_trivia((at - 1)->kind)) --at;
  if (at == tokens.begin()) return true;
  const syntax::TokenKind before = (at - 1)->kind;
  return before == syntax::TokenKind::kNewline || before == syntax::TokenKind::kIndent ||
         before == syntax::TokenKind::kDedent;
}

/// The innermost statement that holds `e` and starts a logical line, or null.
const syntax::Stmt* window_statement(std::span<const syntax::Token> tokens,
                                     const syntax::List<syntax::Stmt*>& top, const Edit& e) {
  // The last statement of `body` starting before the edit, when it holds it.
  auto holder = [&](const syntax::List<syntax::Stmt*>& body) -> const syntax::Stmt* {
    auto it = std::partition_point(body.begin(), body.end(),
                                   [&](const syntax::Stmt* s) { return s->range.start < e.range.start; });
    if (it == body.begin()) return nullptr;
    const syntax::Stmt* s = *(it - 1);
    return holds_edit(*s, e) && starts_logical_line(tokens, *s) ? s : nullptr;
  };
  const syntax::Stmt* found = holder(top);
  while (found != nullptr) {
    const syntax::Stmt* inner = nullptr;
    syntax::for_each_suite(*found, [&](const syntax::List<syntax::Stmt*>& body) {
      if (inner == nullptr) inner = holder(body);
    });
    if (inner == nullptr) break;
    found = inner;
  }
  return found;
}

bool splits_crlf_at(std::string_view text, uint32_t offset) {
  return offset > 0 && offset < text.size() && text[offset - 1] == '\r' && text[offset] == '\n';
}

/// The statements whose re-parse decides the fixes' edits (sorted by start, not overlapping):
/// for each edit the innermost statement starting a logical line that holds it, an enclosing one
/// taking the place of those inside it. None when some edit lies in no such statement.
std::optional<std::vector<const syntax::Stmt*>> window_statements(const source::SourceContext& ctx,
                                                                  std::span<const Edit> edits) {
  std::vector<const syntax::Stmt*> windows;
  for (const Edit& e : edits) {
    if (!windows.empty() && holds_edit(*windows.back(), e)) continue;
    const syntax::Stmt* s = window_statement(ctx.tokens(), ctx.module().body, e);
    if (s == nullptr) return std::nullopt;
    while (!windows.empty() && s->range.start <= windows.back()->range.start) windows.pop_back();
    windows.push_back(s);
  }
  return windows;
}

}  // namespace

bool fixes_preserve_tree(const source::SourceContext& ctx, std::span<const diagnostics::Fix> fixes) {
  std::vector<Edit> all;
  for (const diagnostics::Fix& f : fixes) all.insert(all.end(), f.edits.begin(), f.edits.end());
  std::sort(all.begin(), all.end());
  const std::string_view text = ctx.text();
  const auto size = static_cast<uint32_t>(text.size());
  const bool notebook = ctx.source_kind() == source::SourceKind::kNotebook;
  std::optional<std::vector<const syntax::Stmt*>> windows;
  if (!notebook) windows = window_statements(ctx, all);
  // The windows hold every edit and are re-parsed alone: the text past the last one is not read,
  // but for the byte just after it (a "\r\n" split there fails the check).
  const uint32_t woven_end =
      windows && !windows->empty() ? std::min(size, windows->back()->range.end + 1) : size;
  auto rewritten = primitives::edit::weave_edits(text, TextRange(0, woven_end), all);
  if (!rewritten) return false;
  if (!notebook) {
    if (windows) {
      int64_t shift = 0;  // of the edits before the current window
      auto e = all.begin();
      for (const syntax::Stmt* s : *windows) {
        for (; e != all.end() && e->range.end <= s->range.start; ++e) {
          shift += static_cast<int64_t>(e->content_text().size()) - static_cast<int64_t>(e->range.length());
        }
        const auto start = static_cast<uint32_t>(s->range.start + shift);
        for (; e != all.end() && e->range.end <= s->range.end; ++e) {
          shift += static_cast<int64_t>(e->content_text().size()) - static_cast<int64_t>(e->range.length());
        }
        const auto end = static_cast<uint32_t>(s->range.end + shift);
        if (splits_crlf_at(*rewritten, end)) return false;
        auto parsed = syntax::parse_window(*rewritten, start, end, syntax::ParseMode::kModule);
        if (!parsed) return false;
        const syntax::List<syntax::Stmt*>& body = parsed->module->body;
        if (body.size() != 1 || body[0]->range != TextRange(start, end) ||
            !syntax::comparable_equal(*s, *body[0])) {
          return false;
        }
      }
      return true;
    }
  }
  const syntax::ParseMode mode = notebook ? syntax::ParseMode::kIpython : syntax::ParseMode::kModule;
  auto parsed = syntax::parse_module(*rewritten, mode);
  if (!parsed) return false;
  const syntax::List<syntax::Stmt*>& before = ctx.module().body;
  const syntax::List<syntax::Stmt*>& after = parsed->module->body;
  if (before.size() != after.size()) return false;
  for (size_t i = 0; i < before.size(); ++i) {
    if (!syntax::comparable_equal(*before[i], *after[i])) return false;
  }
  return true;
}


}  // namespace velin::rules::reflow_parentheses

/*
 * Finds backslashes in the gaps between neighbouring tokens and turns them into text edits. The
 * scan yields continuations in source order, and the rewrite relies on that order: it passes over
 * them once, takes a bracketed one alone and gathers neighbours outside brackets into groups. A
 * group is tried as a join against the line-length setting, then as a wrap around an expression
 * found in the syntax tree, with the join as the fallback. Wraps are collected by expression range
 * and become fixes only after the loop.
 */
#include "rules/shed_backslash_continuations/shed_backslash_continuations.h"

#include <optional>
#include <span>
#include <utility>

#include "primitives/splice/splice.h"
#include "source/bracket_queries.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/edit/edit_widths.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "source/statement_queries.h"
#include "syntax/token.h"
#include "syntax/visitor.h"

namespace velin::rules::shed_backslash_continuations {
namespace {

using diagnostics::Edit;
using diagnostics::Fix;
using syntax::TextRange;
using syntax::TokenKind;

bool is_number(TokenKind kind) {
  return kind == TokenKind::kInt || kind == TokenKind::kFloat || kind == TokenKind::kComplex;
}

// The order of the tests matters: the number test must run before the dot rules, or `1 \` followed
// by `.real` would lose its blank, while `x \` followed by `.real` does close up to `x.real`.
std::string_view join_text(TokenKind previous, TokenKind next) {
  // A number glued to a following `.` would read as another number (`1.real`), so it keeps a blank.
  if (next == TokenKind::kDot && is_number(previous)) return " ";
  if (previous == TokenKind::kDot) return "";
  switch (next) {
    case TokenKind::kNewline:
    case TokenKind::kNonLogicalNewline:
    case TokenKind::kColon:
    case TokenKind::kComma:
    case TokenKind::kSemi:
    case TokenKind::kDot: return "";
    // After a value the bracket is a call or subscript, so `f \` followed by `(x)` becomes `f(x)`;
    // after an operator, as in `a + \` followed by `(b)`, the blank stays.
    case TokenKind::kLpar:
    case TokenKind::kLsqb: return source::ends_value(previous) ? "" : " ";
    default: return " ";
  }
}

// The zero test also guards the read of `text[offset - 1]`. A UTF-8 byte order mark takes three
// bytes, so offset 3 behind one still counts as a line start.
bool starts_line(std::string_view text, uint32_t offset) {
  if (offset == 0) return true;
  if (offset == 3 && text.starts_with("\xEF\xBB\xBF")) return true;
  return text[offset - 1] == '\n' || text[offset - 1] == '\r';
}

/// Finds the outermost expression reached, through expressions only, from the innermost
/// expression that covers a range: the expression whose parentheses keep the range's line
/// breaks legal. Non-expression nodes (arguments, keywords, parameters, clauses, patterns,
/// decorators, interpolations) end the widening.
class WrapTargetFinder : public syntax::SourceOrderVisitor<WrapTargetFinder> {
 public:
  explicit WrapTargetFinder(TextRange hull) : hull_(hull) {}

  const syntax::Expr* found() const { return found_; }

  void visit_stmt(const syntax::Stmt& stmt) {
    if (!covers(stmt.range)) return;
    Detached detached(*this);
    walk_stmt(stmt);
  }
  // For `a + b * \` followed by `c`, the sum covers the gap and becomes the root; the product
  // covers it too but is reached through the sum, so the result stays the whole sum.
  void visit_expr(const syntax::Expr& expr) {
    if (!covers(expr.range)) return;
    const syntax::Expr* saved_root = root_;
    bool saved = under_expr_;
    if (!under_expr_) root_ = &expr;
    // Unlike `root_` and `under_expr_`, this is not restored after the walk: a covering expression
    // met deeper, below a detached node, replaces the result with its own root.
    found_ = root_;
    under_expr_ = true;
    walk_expr(expr);
    root_ = saved_root;
    under_expr_ = saved;
  }
  void visit_decorator(const syntax::Decorator& decorator) {
    Detached detached(*this);
    visit_expr(*decorator.expression);
  }
  void visit_keyword(const syntax::Keyword& keyword) {
    Detached detached(*this);
    visit_expr(*keyword.value);
  }
  void visit_arguments(const syntax::Arguments& args) {
    Detached detached(*this);
    walk_arguments(args);
  }
  void visit_parameters(const syntax::Parameters& params) {
    Detached detached(*this);
    walk_parameters(params);
  }
  void visit_type_params(const syntax::TypeParams& params) {
    Detached detached(*this);
    walk_type_params(params);
  }
  void visit_comprehension(const syntax::Comprehension& clause) {
    Detached detached(*this);
    walk_comprehension(clause);
  }
  void visit_fstring_element(const syntax::InterpolatedElement& element) {
    Detached detached(*this);
    walk_fstring_element(element);
  }
  void visit_pattern(const syntax::Pattern& pattern) {
    Detached detached(*this);
    walk_pattern(pattern);
  }

 private:
  /// Marks the nodes visited inside its lifetime as not reached through an expression.
  struct Detached {
    // `root_` needs no reset here: with the flag cleared, the next covering expression makes
    // itself the root, and `visit_expr` puts the old root back when it returns.
    explicit Detached(WrapTargetFinder& f) : finder(f), saved(f.under_expr_) { f.under_expr_ = false; }
    ~Detached() { finder.under_expr_ = saved; }
    WrapTargetFinder& finder;
    bool saved;
  };

  // Both ends are inclusive. In `x = \` followed by `1`, the gap starts right after `=`, before
  // the value does, so the value does not cover it.
  bool covers(TextRange range) const { return range.start <= hull_.start && hull_.end <= range.end; }

  TextRange hull_;
  const syntax::Expr* root_ = nullptr;
  const syntax::Expr* found_ = nullptr;
  bool under_expr_ = false;
};

// Null means that no statement, or no expression within the statement, covers the whole hull; the
// caller then joins the lines whatever their length.
const syntax::Expr* wrap_target(const source::SourceContext& source, TextRange hull) {
  const syntax::Stmt* stmt = source::innermost_statement_covering(source::top_level_statements(source), hull);
  if (stmt == nullptr) return nullptr;
  WrapTargetFinder finder(hull);
  finder.visit_stmt(*stmt);
  return finder.found();
}

/// The parentheses still to add around one expression and the gap edits that go inside them.
struct WrapEntry {
  TextRange range;
  std::vector<Edit> edits;
};

std::optional<Edit> gap_edit(std::string_view text, TextRange gap, std::string_view replacement) {
  return primitives::edit::replacement_edit(text, gap.start, gap.end, replacement);
}

}  // namespace

std::vector<Continuation> scan_continuations(const source::SourceContext& source) {
  std::string_view text = source.text();
  std::span<const syntax::Token> tokens = source.tokens();
  std::vector<Continuation> out;
  uint32_t depth = 0;
  // The next backslash at or after the current gap: the gaps ascend with the tokens, so the
  // text is searched again only once a gap has passed the backslash, not once per gap.
  size_t backslash = text.find('\\');
  for (size_t i = 1; i < tokens.size(); ++i) {
    const syntax::Token& previous = tokens[i - 1];
    const syntax::Token& next = tokens[i];
    switch (previous.kind) {
      case TokenKind::kLpar:
      case TokenKind::kLsqb:
      case TokenKind::kLbrace: ++depth; break;
      case TokenKind::kRpar:
      case TokenKind::kRsqb:
      case TokenKind::kRbrace:
        // The depth is unsigned, so an unmatched closing bracket must not lower it below zero: it
        // would wrap to a huge value and mark later gaps as bracketed.
        if (depth > 0) --depth;
        break;
      default: break;
    }
    if (next.range.start <= previous.range.end) continue;
    TextRange gap{previous.range.end, next.range.start};
    // A backslash inside a token, such as an escape in a string, lies before the next gap and is
    // passed over here.
    if (backslash != std::string_view::npos && backslash < gap.start) backslash = text.find('\\', gap.start);
    if (backslash == std::string_view::npos || backslash >= gap.end) continue;
    if (depth == 0 && starts_line(text, gap.start)) continue;
    out.push_back(Continuation{join_text(previous.kind, next.kind), gap, depth > 0});
  }
  return out;
}

// Splits the gap at each `\r` and `\n` and cleans the rows one by one. A gap of a blank, a
// backslash, a line break, a row holding only a backslash, a line break and four blanks comes out
// as one line break and four blanks.
std::string backslash_free_gap(const source::SourceContext& source, TextRange gap) {
  std::string_view text = source.text();
  std::string_view gap_text = text.substr(gap.start, gap.end - gap.start);
  std::string_view line_break = source::line_break_text(source.line_ending());
  bool at_line_start = starts_line(text, gap.start);
  std::string out;
  size_t begin = 0;
  bool first = true;
  while (true) {
    size_t cut = gap_text.find_first_of("\r\n", begin);
    bool last = cut == std::string_view::npos;
    std::string_view piece = gap_text.substr(begin, last ? std::string_view::npos : cut - begin);
    if (piece.ends_with('\\')) {
      piece.remove_suffix(1);
      while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\f')) {
        piece.remove_suffix(1);
      }
    }
    if (first) {
      if (!(piece.empty() && !last && at_line_start)) out += piece;
    } else if (!piece.empty()) {
      out += line_break;
      out += piece;
    } else if (last) {
      out += line_break;
    }
    first = false;
    if (last) break;
    begin = cut + 1;
  }
  return out;
}

std::vector<Fix> ShedBackslashContinuations::rewrite(const source::SourceContext& source) const {
  std::string_view text = source.text();
  // A continuation is a backslash that ends its line: a text without one has nothing to shed.
  // One search over the backslashes serves both breaks.
  bool holds_continuation = false;
  // This is only a cheap filter: a backslash at the end of a comment line or inside a multi-line
  // string passes it too, and the token scan decides.
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
    if (at + 1 < text.size() && (text[at + 1] == '\n' || text[at + 1] == '\r')) {
      holds_continuation = true;
      break;
    }
  }
  if (!holds_continuation) return {};
  std::vector<Continuation> continuations = scan_continuations(source);
  std::vector<Fix> fixes;
  std::vector<WrapEntry> wraps;
  for (size_t i = 0; i < continuations.size();) {
    const Continuation& first = continuations[i];
    if (first.in_brackets) {
      if (auto edit = gap_edit(text, first.gap, backslash_free_gap(source, first.gap))) {
        fixes.push_back(Fix{{std::move(*edit)}});
      }
      ++i;
      continue;
    }
    // The depth-0 continuations of one logical line form a group.
    size_t end = i + 1;
    // Only the text between two gaps is checked. A line break there, inside a bracket pair or a
    // triple-quoted string, ends the group even though the logical line goes on, so one expression
    // can hold several groups.
    while (
        end < continuations.size() && !continuations[end].in_brackets &&
        !source::holds_line_break(text.substr(
            continuations[end - 1].gap.end, continuations[end].gap.start - continuations[end - 1].gap.end))) {
      ++end;
    }
    std::span<const Continuation> group(continuations.data() + i, end - i);
    i = end;
    // The hull runs from the first gap to the last, so a wrap target has to cover every
    // continuation of the group.
    TextRange hull{group.front().gap.start, group.back().gap.end};
    std::vector<Edit> joins;
    for (const Continuation& c : group) {
      if (auto edit = gap_edit(text, c.gap, c.join_text)) joins.push_back(std::move(*edit));
    }
    // Moves `joins` out, so it may run only after the fit check has read them, and once per group.
    auto join_anyway = [&] {
      if (!joins.empty()) fixes.push_back(Fix{std::move(joins)});
    };
    if (primitives::edit::edited_lines_fit(source, hull.start, hull.end, joins,
                                           settings().code_line_length)) {
      join_anyway();
      continue;
    }
    const syntax::Expr* target = wrap_target(source, hull);
    if (target == nullptr) {
      join_anyway();
      continue;
    }
    std::vector<Edit> wrap_edits;
    for (const Continuation& c : group) {
      if (auto edit = gap_edit(text, c.gap, backslash_free_gap(source, c.gap)))
        wrap_edits.push_back(std::move(*edit));
    }
    std::string wrapped = "(";
    // The gap edits lie inside the target because it covers the hull. They are applied to a copy
    // here, which leaves `wrap_edits` intact for the entry below.
    wrapped += primitives::edit::apply_edits_to_span(text, target->range.start, target->range.end, wrap_edits)
                   .text();
    wrapped += ")";
    if (!primitives::splice::rewrite_preserves_ast(source, target->range, wrapped)) {
      join_anyway();
      continue;
    }
    // Groups split by a line break inside brackets may share a target; merging them by range
    // avoids a second pair of parentheses around it. The pointer is looked up afresh for each
    // group, since `emplace_back` may move the entries.
    WrapEntry* entry = nullptr;
    for (WrapEntry& w : wraps) {
      if (w.range == target->range) entry = &w;
    }
    if (entry == nullptr) entry = &wraps.emplace_back(WrapEntry{target->range, {}});
    for (Edit& edit : wrap_edits) entry->edits.push_back(std::move(edit));
  }
  // A wrap is one fix, so its parentheses are kept or dropped together.
  for (WrapEntry& w : wraps) {
    Fix fix;
    // The edits stay in ascending order: the opening parenthesis, the gaps in scan order, then the
    // closing one.
    fix.edits.push_back(Edit::insertion(w.range.start, "("));
    for (Edit& edit : w.edits) fix.edits.push_back(std::move(edit));
    fix.edits.push_back(Edit::insertion(w.range.end, ")"));
    fixes.push_back(std::move(fix));
  }
  // Wraps come after all joins and bracket edits, so the fixes as a whole are not in source order.
  return fixes;
}

}  // namespace velin::rules::shed_backslash_continuations

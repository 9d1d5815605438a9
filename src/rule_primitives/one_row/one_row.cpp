/*
 * Renders expressions, argument lists and parameters on a single row, and uses the resulting
 * widths to decide whether a bracket fits or a collection must explode. one_row_text rejects what
 * may not be joined, then render_one_row rebuilds bracketed kinds from the tree and hands other
 * kinds to inline_text or to edits from OneRowEditCollector, which calls back into one_row_text
 * and arguments_one_row for nested parts. A refusal anywhere travels up as false or none and
 * abandons the whole row. Renderers append to a shared `out`, which holds partial text after a
 * failure and must then be discarded.
 */
#include "rule_primitives/one_row/one_row.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "primitives/inline/inline.h"
#include "primitives/travel/travel.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/layout/candidates.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/line_queries.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/visitor.h"

namespace velin::primitives::one_row {
namespace {

using syntax::Expr;
using syntax::ExprKind;

std::string_view slice(const source::SourceContext& ctx, syntax::TextRange range) {
  return range.slice(ctx.text());
}

/// True when a comment starts inside [start, end).
bool comment_within(const source::SourceContext& ctx, uint32_t start, uint32_t end) {
  std::span<const syntax::TextRange> comments = ctx.comment_ranges();
  // Only the start counts: a comment at 10..20 gives false for [12, 30), while comment_touches
  // gives true for it.
  auto it = std::lower_bound(comments.begin(), comments.end(), start,
                             [](const syntax::TextRange& c, uint32_t offset) { return c.start < offset; });
  return it != comments.end() && it->start < end;
}

/// True when a comment overlaps or touches [start, end].
bool comment_touches(const source::SourceContext& ctx, uint32_t start, uint32_t end) {
  // Comments are sorted and disjoint: the first that ends at or after `start` decides.
  std::span<const syntax::TextRange> comments = ctx.comment_ranges();
  // Both ends are inclusive: a comment at 5..12 touches [12, 20], since its end is not below 12
  // and its start is not above 20.
  auto it = std::lower_bound(comments.begin(), comments.end(), start,
                             [](const syntax::TextRange& c, uint32_t offset) { return c.end < offset; });
  return it != comments.end() && it->start <= end;
}

// These kinds must match the cases of render_one_row. A kind listed here without a case there
// would reach the collector, which sends a multi-line bracketed expression back to one_row_text,
// and the two would recurse on the same node without end.
bool is_bracketed_kind(ExprKind kind) {
  switch (kind) {
    case ExprKind::kDict:
    case ExprKind::kSet:
    case ExprKind::kListComp:
    case ExprKind::kSetComp:
    case ExprKind::kDictComp:
    case ExprKind::kGenerator:
    case ExprKind::kSubscript:
    case ExprKind::kList:
    case ExprKind::kTuple: return true;
    default: return false;
  }
}

/// Renders `expr` as an element of `parent` that must not be a kept column.
bool render_element(const OneRowRenderer& renderer, std::string& out, const Expr& expr, const Expr& parent) {
  // One kept column anywhere among the elements refuses the row of the whole enclosing expression,
  // not just of that element.
  if (is_kept_column_literal(renderer.settings.keep_multiline_literals, renderer.ctx, expr)) return false;
  return render_one_row(renderer, out, expr, source::ParenParent::of(parent));
}

// Separators are written here rather than copied, so a trailing comma in the source disappears:
// `[a, b,]` becomes `[a, b]`.
bool render_elements(const OneRowRenderer& renderer, std::string& out, const syntax::List<Expr*>& elements,
                     const Expr& parent) {
  bool first = true;
  for (const Expr* element : elements) {
    if (!first) out += ", ";
    first = false;
    if (!render_element(renderer, out, *element, parent)) return false;
  }
  return true;
}

/// Appends the parentheses of `text` (parentheses and whitespace only) without the whitespace.
void append_brackets(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '(' || c == ')') out.push_back(c);
  }
}

/// Applies sorted, non-overlapping `edits` to `span`; none when the result still spans lines.
std::optional<std::string> apply_on_one_row(const source::SourceContext& ctx, syntax::TextRange span,
                                            std::vector<edit::Edit> edits) {
  // The edits use file offsets, and apply_edits_to_span is given `span` in the same terms, so
  // nothing is rebased.
  edits = edit::sort_edits_drop_overlaps(std::move(edits));
  edit::SpanText text = edit::apply_edits_to_span(ctx.text(), span.start, span.end, edits);
  // A break that no edit covered, such as one between operands, is still present here and makes
  // the row fail.
  if (source::holds_line_break(text.text())) return std::nullopt;
  return std::move(text).into_string();
}

// Walks an expression that has no bracket of its own and records one replacement per outermost
// multi-line argument list or bracketed part. Once `ok` is false the remaining visits return at
// once, and `edits` is incomplete and must not be used.
class OneRowEditCollector : public syntax::SourceOrderVisitor<OneRowEditCollector> {
 public:
  explicit OneRowEditCollector(const OneRowRenderer& renderer) : renderer_(renderer) {}

  bool ok = true;
  std::vector<edit::Edit> edits;

  void visit_expr(const Expr& expr) {
    if (!ok) return;
    if (expr.is<syntax::ExprCall>()) {
      const auto& call = static_cast<const syntax::ExprCall&>(expr);
      // The replacement below covers only the parentheses and what they hold, so breaks inside the
      // callee, as in a chain of method calls, need edits of their own.
      visit_expr(*call.func);
      if (!ok) return;
      const syntax::TextRange span = call.arguments.range;
      if (!source::holds_line_break(slice(renderer_.ctx, span))) {
        walk_arguments(call.arguments);
        return;
      }
      // An exploded argument list keeps its layout.
      if (!source::multiline_beyond_delimiters(renderer_.ctx, span)) {
        ok = false;
        return;
      }
      std::optional<std::string> text = arguments_one_row(renderer_, call.arguments);
      if (!text) {
        ok = false;
        return;
      }
      // No descent into the arguments follows: their text is already part of this replacement, and
      // further edits inside it would overlap.
      edits.push_back(edit::Edit::replacement(span, std::move(*text)));
      return;
    }
    // Bracketed expressions that already stand on one line fall through to the plain walk and stay
    // as written.
    if (is_bracketed_kind(expr.kind) && source::holds_line_break(slice(renderer_.ctx, expr.range))) {
      // The replacement covers every sub-expression, so they need no edits of their own.
      std::optional<edit::SpanText> text =
          one_row_text(renderer_, expr, expr.range.start, expr.range.end, false);
      if (!text) {
        ok = false;
        return;
      }
      edits.push_back(edit::Edit::replacement(expr.range, std::move(*text).into_string()));
      return;
    }
    walk_expr(expr);
  }

 private:
  const OneRowRenderer& renderer_;
};

}  // namespace

// Recognises a literal whose opener and closer each stand alone on their lines and which has at
// least two entries. A dict opened by a lone `{` and closed by a lone `}` is kept; `[a,` continued
// by `b]` is not, because its first line is three characters long.
bool is_kept_column_literal(bool keep, const source::SourceContext& ctx, const Expr& expr) {
  if (!keep) return false;
  size_t count = 0;
  switch (expr.kind) {
    case ExprKind::kDict: count = static_cast<const syntax::ExprDict&>(expr).items.size(); break;
    case ExprKind::kSet: count = static_cast<const syntax::ExprSet&>(expr).elts.size(); break;
    case ExprKind::kList: count = static_cast<const syntax::ExprList&>(expr).elts.size(); break;
    case ExprKind::kTuple: {
      const auto& tuple = static_cast<const syntax::ExprTuple&>(expr);
      // A bare tuple has no brackets, so its first and last lines cannot be an opener and a
      // closer.
      if (!tuple.parenthesized) return false;
      count = tuple.elts.size();
      break;
    }
    default: return false;
  }
  if (count < 2) return false;
  std::string_view text = slice(ctx, expr.range);
  const size_t first_break = source::line_end(text, 0);
  // line_end returning the text's size means there is no break, so the literal is on one line and
  // has no column to keep.
  if (first_break == text.size()) return false;
  std::string_view first_line =
      source::trim_unicode_whitespace_end(source::trim_unicode_whitespace_start(text.substr(0, first_break)));
  std::string_view last_line =
      source::trim_unicode_whitespace_start(text.substr(source::line_start(text, to_u32(text.size()))));
  // Size 1 leaves room for the bracket alone: an entry or a comment beside the opener makes the
  // first line longer and the literal is not kept.
  return first_line.size() == 1 && last_line.size() == 1;
}

// Serves the four comprehension kinds. `key` is set only for a dict comprehension, and `opener` is
// empty only for a generator that has no parentheses of its own, as in `f(x for x in y)`, where
// the call supplies them.
bool render_comprehension_one_row(const OneRowRenderer& renderer, std::string& out,
                                  std::optional<char> opener, char closer, const Expr* key,
                                  const Expr& element, const syntax::List<syntax::Comprehension>& generators,
                                  const Expr& node) {
  if (opener) out.push_back(*opener);
  if (key != nullptr) {
    if (!render_element(renderer, out, *key, node)) return false;
    out += ": ";
  }
  if (!render_element(renderer, out, element, node)) return false;
  // Clauses are written in source order, each followed by its own conditions, because a later
  // clause may use names bound by an earlier one.
  for (const syntax::Comprehension& clause : generators) {
    out += clause.is_async ? " async for " : " for ";
    if (!render_element(renderer, out, *clause.target, node)) return false;
    out += " in ";
    if (!render_element(renderer, out, *clause.iter, node)) return false;
    for (const Expr* condition : clause.ifs) {
      out += " if ";
      if (!render_element(renderer, out, *condition, node)) return false;
    }
  }
  if (opener) out.push_back(closer);
  return true;
}

// `parent` matters only to the kinds that reach the end of the switch. Bracketed kinds write just
// their own brackets, so redundant parentheses around an element vanish: `[([a])]` becomes
// `[[a]]`.
bool render_one_row(const OneRowRenderer& renderer, std::string& out, const Expr& expr,
                    source::ParenParent parent) {
  switch (expr.kind) {
    case ExprKind::kDict: {
      out.push_back('{');
      bool first = true;
      for (const syntax::DictItem& item : static_cast<const syntax::ExprDict&>(expr).items) {
        if (!first) out += ", ";
        first = false;
        // A null key marks a `**` entry. A real key goes straight to render_one_row, without the
        // kept-column test that the value gets.
        if (item.key != nullptr) {
          if (!render_one_row(renderer, out, *item.key, source::ParenParent::of(expr))) return false;
          out += ": ";
        } else {
          out += "**";
        }
        if (!render_element(renderer, out, *item.value, expr)) return false;
      }
      out.push_back('}');
      return true;
    }
    case ExprKind::kSet:
      out.push_back('{');
      if (!render_elements(renderer, out, static_cast<const syntax::ExprSet&>(expr).elts, expr)) return false;
      out.push_back('}');
      return true;
    case ExprKind::kList:
      out.push_back('[');
      if (!render_elements(renderer, out, static_cast<const syntax::ExprList&>(expr).elts, expr))
        return false;
      out.push_back(']');
      return true;
    case ExprKind::kTuple: {
      const auto& tuple = static_cast<const syntax::ExprTuple&>(expr);
      if (tuple.parenthesized) out.push_back('(');
      if (!render_elements(renderer, out, tuple.elts, expr)) return false;
      // The comma is what makes a one-element tuple: without it `(a,)` would turn into the plain
      // expression `(a)`.
      if (tuple.elts.size() == 1) out.push_back(',');
      if (tuple.parenthesized) out.push_back(')');
      return true;
    }
    case ExprKind::kSubscript: {
      const auto& subscript = static_cast<const syntax::ExprSubscript&>(expr);
      if (!render_element(renderer, out, *subscript.value, expr)) return false;
      out.push_back('[');
      // An index such as the one in `x[a, b]` is a tuple without parentheses, so it is rendered
      // bare between the brackets.
      if (!render_element(renderer, out, *subscript.slice, expr)) return false;
      out.push_back(']');
      return true;
    }
    case ExprKind::kListComp: {
      const auto& comp = static_cast<const syntax::ExprListComp&>(expr);
      return render_comprehension_one_row(renderer, out, '[', ']', nullptr, *comp.elt, comp.generators, expr);
    }
    case ExprKind::kSetComp: {
      const auto& comp = static_cast<const syntax::ExprSetComp&>(expr);
      return render_comprehension_one_row(renderer, out, '{', '}', nullptr, *comp.elt, comp.generators, expr);
    }
    case ExprKind::kDictComp: {
      const auto& comp = static_cast<const syntax::ExprDictComp&>(expr);
      return render_comprehension_one_row(renderer, out, '{', '}', comp.key, *comp.value, comp.generators,
                                          expr);
    }
    case ExprKind::kGenerator: {
      const auto& gen = static_cast<const syntax::ExprGenerator&>(expr);
      std::optional<char> opener = gen.parenthesized ? std::optional<char>('(') : std::nullopt;
      return render_comprehension_one_row(renderer, out, opener, ')', nullptr, *gen.elt, gen.generators,
                                          expr);
    }
    default: break;
  }
  // Every other kind is taken from the source together with its parentheses. inline_text gets the
  // first try at the whole text; only if it gives nothing are the nested calls and brackets
  // rewritten one by one.
  const syntax::TextRange span = source::parenthesized_range(renderer.ctx, expr, parent);
  std::string_view text = slice(renderer.ctx, span);
  if (std::optional<edit::SpanText> joined = inlining::inline_text(renderer.ctx, expr, text)) {
    out += joined->text();
    return true;
  }
  std::optional<std::vector<edit::Edit>> edits = collect_one_row_edits(renderer, expr);
  if (!edits) return false;
  std::optional<std::string> rendered = apply_on_one_row(renderer.ctx, span, std::move(*edits));
  if (!rendered) return false;
  out += *rendered;
  return true;
}

// render_one_row calls this only for kinds outside is_bracketed_kind, so the first visit goes into
// the children instead of returning to one_row_text with the same expression.
std::optional<std::vector<edit::Edit>> collect_one_row_edits(const OneRowRenderer& renderer,
                                                             const Expr& expr) {
  OneRowEditCollector collector(renderer);
  collector.visit_expr(expr);
  if (!collector.ok) return std::nullopt;
  return std::move(collector.edits);
}

// [start, end) must enclose the range of `expr`, because the lengths taken on either side of it
// are unsigned. The span may be wider than the expression in order to take in its parentheses.
std::optional<edit::SpanText> one_row_text(const OneRowRenderer& renderer, const Expr& expr, uint32_t start,
                                           uint32_t end, bool skip_kept_test) {
  const source::SourceContext& ctx = renderer.ctx;
  // Skipping applies to `expr` alone; literals nested in it are still tested by render_element.
  if (!skip_kept_test && is_kept_column_literal(renderer.settings.keep_multiline_literals, ctx, expr)) {
    return std::nullopt;
  }
  if (comment_within(ctx, start, end)) return std::nullopt;
  // Comments and keywordable calls are refused before the line-break test, so even text already on
  // one row gives none when it holds either.
  if (call_keywords::holds_keywordable_call(renderer.settings, ctx, expr)) return std::nullopt;
  std::string_view text = ctx.text().substr(start, end - start);
  // This result is a view into the source text with its spacing untouched, so `ctx` must outlive
  // it. Text that had to be rebuilt is owned instead.
  if (!source::holds_line_break(text)) return edit::SpanText::view(text);
  // The parentheses in [start, end) that enclose the expression stay, their whitespace dropped:
  // the text replaces the whole span, and without them `f((yield x))` would not parse.
  std::string out;
  out.reserve(text.size());
  // For a list written over two lines inside parentheses that stand on lines of their own, this
  // appends "(", the renderer appends `[a, b]`, and the later call appends ")", giving `([a, b])`.
  append_brackets(out, ctx.text().substr(start, expr.range.start - start));
  if (!render_one_row(renderer, out, expr, source::ParenParent::of(expr))) return std::nullopt;
  append_brackets(out, ctx.text().substr(expr.range.end, end - expr.range.end));
  // Some pieces are copied rather than rebuilt, so the finished row is checked as a whole.
  if (source::holds_line_break(out)) return std::nullopt;
  return edit::SpanText::owned(std::move(out));
}

namespace {

/// A `yield` or a walrus reads differently (or not at all) as an argument without its own
/// parentheses: they stay even when the expression itself stands on one line.
bool keeps_parentheses(const Expr& expr) {
  return expr.kind == ExprKind::kYield || expr.kind == ExprKind::kYieldFrom || expr.kind == ExprKind::kNamed;
}

}  // namespace

// Writes one argument value. For most kinds the span takes in the parentheses only when they are
// needed for a multi-line value, while `f((y := 1))` keeps its inner pair even on one line.
bool append_one_row(const OneRowRenderer& renderer, std::string& out, const Expr& expr,
                    source::ParenParent parent) {
  const syntax::TextRange span = keeps_parentheses(expr)
                                     ? source::parenthesized_range(renderer.ctx, expr, parent)
                                     : source::multiline_parenthesized_range(renderer.ctx, expr, parent);
  std::optional<edit::SpanText> text = one_row_text(renderer, expr, span.start, span.end, false);
  if (!text) return false;
  out += text->text();
  return true;
}

std::optional<std::string> arguments_one_row(const OneRowRenderer& renderer,
                                             const syntax::Arguments& arguments) {
  const syntax::TextRange range = arguments.range;
  // The range includes both parentheses, so it is at least 2 long; a shorter one would put start +
  // 1 past end - 1 in the comment test below.
  VELIN_CHECK(range.end - range.start >= 2, "assertion failed: start.raw <= end.raw");
  // The touching test also catches a comment that ends exactly where the closing parenthesis
  // begins.
  if (comment_touches(renderer.ctx, range.start + 1, range.end - 1)) return std::nullopt;
  std::string out = "(";
  bool first = true;
  const source::ParenParent parent = source::ParenParent::of(arguments);
  bool ok = call_keywords::for_each_argument(
      arguments, [&](const syntax::Keyword* keyword, const syntax::Expr& value) {
        if (!first) out += ", ";
        first = false;
        if (keyword == nullptr) return append_one_row(renderer, out, value, parent);
        if (keyword->arg.present()) {
          out += keyword->arg.view();
          out.push_back('=');
        } else {
          out += "**";
        }
        // The value of a keyword or `**` argument looks for its parentheses within the keyword,
        // not within the whole argument list.
        return append_one_row(renderer, out, value, source::ParenParent{keyword->range, false});
      });
  if (!ok) return std::nullopt;
  out.push_back(')');
  return out;
}

// Gives a lower bound for the row that arguments_one_row would write, without building it. For
// `(a, k=bb)` the sum is 2 for the parentheses, 1 for `a`, 2 for the separator, 2 for `k=` and 2
// for `bb`: 9, the exact width. Pieces that are not measured add zero, so the sum stays at or
// below the real width.
uint64_t arguments_one_row_width_floor(const source::SourceContext& ctx, const syntax::Arguments& arguments) {
  // The pieces `arguments_one_row` joins; display widths add up piece by piece. A value on one
  // row is written from its own range (the multi-line parenthesized range of an expression on
  // one row is the expression), as it stands; any other piece counts nothing here.
  uint64_t width = 2;  // "(" and ")"
  bool first = true;
  call_keywords::for_each_argument(arguments, [&](const syntax::Keyword* keyword, const Expr& value) {
    if (!first) width += 2;  // ", "
    first = false;
    if (keyword != nullptr) {
      width += keyword->arg.present() ? source::display_width(keyword->arg.view()) + 1 : 2;  // "name=", "**"
    }
    // The written form of these values includes parentheses that lie outside `value.range`, so
    // they are left out of the sum.
    if (!keeps_parentheses(value)) {
      const std::string_view text = slice(ctx, value.range);
      if (!source::holds_line_break(text)) width += source::display_width(text);
    }
    return true;
  });
  return width;
}

// Returns how much more `source_edits` remove than `rendered_edits`, summed over the arguments
// that stand on one line. If the first list removes 3 columns from an argument and the second
// removes 1, it adds 2; the total is negative when the second list removes more.
int64_t removed_from_written_arguments(const source::SourceContext& ctx, const syntax::Arguments& arguments,
                                       std::span<const edit::Edit> source_edits,
                                       std::span<const edit::Edit> rendered_edits) {
  // Every argument's span lies inside the list: with no edit of either list starting there, no
  // argument loses anything.
  auto starts_inside = [&](std::span<const edit::Edit> edits) {
    // The binary search needs both lists sorted by start. The first edit at or after the list's
    // start settles the question, since later ones start no earlier.
    auto it = std::partition_point(edits.begin(), edits.end(), [&](const edit::Edit& e) {
      return e.range.start < arguments.range.start;
    });
    return it != edits.end() && it->range.start <= arguments.range.end;
  };
  if (!starts_inside(source_edits) && !starts_inside(rendered_edits)) return 0;
  int64_t removed = 0;
  const source::ParenParent parent = source::ParenParent::of(arguments);
  call_keywords::for_each_argument(arguments, [&](const syntax::Keyword* keyword, const syntax::Expr& value) {
    const source::ParenParent own = keyword == nullptr ? parent : source::ParenParent{keyword->range, false};
    // The span must be chosen as append_one_row chooses it; otherwise edits would be counted over
    // text that is not what the row contains.
    const bool keeps_parentheses = value.kind == ExprKind::kYield || value.kind == ExprKind::kYieldFrom ||
                                   value.kind == ExprKind::kNamed;
    const syntax::TextRange span = keeps_parentheses ? source::parenthesized_range(ctx, value, own)
                                                     : source::multiline_parenthesized_range(ctx, value, own);
    // An argument that spans lines is rendered anew instead of being copied from the source, so it
    // contributes nothing.
    if (!source::holds_line_break(slice(ctx, span))) {
      removed += edit::width_removed_by_edits(ctx, source_edits, span.start, span.end) -
                 edit::width_removed_by_edits(ctx, rendered_edits, span.start, span.end);
    }
    return true;
  });
  return removed;
}

std::optional<std::string> parameter_one_row(const rules::OneRowSettings& settings,
                                             const source::SourceContext& ctx, bool has_default,
                                             const syntax::ParameterWithDefault& parameter) {
  if (comment_touches(ctx, parameter.range.start, parameter.range.end)) return std::nullopt;
  const OneRowRenderer renderer{settings, ctx};
  const source::ParenParent parent{parameter.range, false};
  std::vector<edit::Edit> edits;
  // Without `has_default` the second entry is null and only the annotation is considered. Parts
  // that are absent or already on one line get no edit.
  for (const Expr* part : {parameter.parameter.annotation, has_default ? parameter.default_value : nullptr}) {
    if (part == nullptr || !source::holds_line_break(slice(ctx, part->range))) continue;
    const syntax::TextRange span = source::parenthesized_range(ctx, *part, parent);
    std::optional<edit::SpanText> text = one_row_text(renderer, *part, span.start, span.end, false);
    if (!text) return std::nullopt;
    edits.push_back(edit::Edit::replacement(span, std::move(*text).into_string()));
  }
  // The name and the punctuation between the parts are kept as written, so a break there survives
  // the edits and the result is none.
  return apply_on_one_row(ctx, parameter.range, std::move(edits));
}

// Returns the one-row text when it fits the line limit. With a limit of 88, prefix 10, suffix 1, a
// text 80 wide and 4 columns removed by pending rewrites, the row is 87 and fits; without those
// rewrites it would be 91. The rewrites only adjust the width and are not applied to the returned
// text.
std::optional<edit::SpanText> fits_on_one_row(const rules::OneRowSettings& settings,
                                              const source::SourceContext& ctx, const Expr& expr,
                                              source::ParenParent parent, uint64_t prefix, uint64_t suffix,
                                              bool skip_kept_test) {
  const syntax::TextRange span = source::parenthesized_range(ctx, expr, parent);
  const OneRowRenderer renderer{settings, ctx};
  std::optional<edit::SpanText> text = one_row_text(renderer, expr, span.start, span.end, skip_kept_test);
  if (!text) return std::nullopt;
  int64_t removed = edit::width_removed_by_edits(ctx.text(), settings.rewrites.edits(), span.start, span.end);
  auto width = static_cast<int64_t>(source::display_width(text->text())) - removed;
  // The width is clamped at zero before the cast, because a negative value would wrap to a huge
  // unsigned one and make the row look too long.
  uint64_t row = prefix + suffix + static_cast<uint64_t>(std::max<int64_t>(width, 0));
  if (row > settings.code_line_length) return std::nullopt;
  return text;
}

std::optional<edit::SpanText> multiline_bracket_fits(const rules::OneRowSettings& settings,
                                                     const source::SourceContext& ctx, const Expr& expr,
                                                     source::ParenParent parent, uint64_t prefix,
                                                     uint64_t suffix) {
  if (!is_bracketed_kind(expr.kind)) return std::nullopt;
  // These tests look at the expression's own range. A comment that lies between it and its outer
  // parentheses is found later by one_row_text, which gets the wider span.
  if (comment_within(ctx, expr.range.start, expr.range.end) ||
      !source::holds_line_break(slice(ctx, expr.range))) {
    return std::nullopt;
  }
  // is_kept_column_literal answers false for these five kinds in any case, so only the literals
  // depend on the test being run.
  bool skip_kept_test = expr.kind == ExprKind::kListComp || expr.kind == ExprKind::kSetComp ||
                        expr.kind == ExprKind::kDictComp || expr.kind == ExprKind::kGenerator ||
                        expr.kind == ExprKind::kSubscript;
  return fits_on_one_row(settings, ctx, expr, parent, prefix, suffix, skip_kept_test);
}

// Decides in order of cost: a collection already broken over lines or holding a keywordable call
// explodes at once, then the width as written is tried, and only a row that is too long is
// rendered in normalised form.
bool must_explode_collection(const rules::OneRowSettings& settings, const future_layout::FutureLayout& future,
                             const Expr& expr, source::ParenParent parent, uint64_t prefix, uint64_t suffix) {
  const source::SourceContext& ctx = future.context();
  if (!settings.expands_literals || !source::multi_item_collection_without_comments(ctx, expr)) return false;
  std::string_view source_text = slice(ctx, expr.range);
  if (source::holds_line_break(source_text)) return true;
  if (call_keywords::holds_keywordable_call(settings, ctx, expr)) return true;
  uint64_t width = future.row_width(expr.range.start, expr.range.end);
  // The normalised form below only ever narrows the width: a row that fits as written fits.
  if (prefix + suffix + width <= settings.code_line_length) return false;
  const syntax::TextRange span = source::parenthesized_range(ctx, expr, parent);
  // With a kept column or a comment in the way no normalised row is tried, and the written width
  // decides alone.
  if (!is_kept_column_literal(settings.keep_multiline_literals, ctx, expr) &&
      !comment_within(ctx, span.start, span.end)) {
    // The normalised form may be narrower than the source (extra blanks a later rule strips).
    std::string rendered;
    const OneRowRenderer renderer{settings, ctx};
    if (render_one_row(renderer, rendered, expr, parent) && !source::holds_line_break(rendered)) {
      // With a limit of 88, prefix 20, suffix 1 and a written width of 70, the row is 91. A
      // normalised width of 66 brings it to 87, and the collection stays on its line.
      width = std::min(width, future.rendered_width(rendered, expr.range.start, expr.range.end,
                                                    settings.rewrites.edits()));
    }
  }
  return prefix + suffix + width > settings.code_line_length;
}

namespace {

/// True when `offset` lies inside one of `edits` (sorted by start): start <= offset < end.
bool inside_edit(std::span<const edit::Edit> edits, uint32_t offset) {
  for (const edit::Edit& e : edits) {
    // Sorting by start allows the early stop. An edit with an empty range contains no offset, so a
    // pure insertion does not count.
    if (e.range.start > offset) break;
    if (offset < e.range.end) return true;
  }
  return false;
}

}  // namespace

// Measures what stays on the line from `offset` on: up to the line's end, or through the opener of
// the first collection that explodes. `memo` is keyed by offset alone, so it may be shared only
// between calls with the same `settings` and `future`.
uint64_t line_tail_width(const rules::OneRowSettings& settings, const future_layout::FutureLayout& future,
                         uint32_t offset, TailMemo& memo) {
  const source::SourceContext& ctx = future.context();
  const std::string_view text = ctx.text();
  uint32_t stop = source::line_end(text, offset);
  if (!settings.expands_literals) return future.code_width(offset, stop);
  const uint64_t indent = source::line_indent_chars(ctx, offset);
  std::span<const syntax::TextRange> collections = layout::reflowable_collections(ctx);
  // Relies on the collections being sorted by start. One that opened before `offset` is passed
  // over, even if it reaches beyond it.
  auto it = std::lower_bound(collections.begin(), collections.end(), offset,
                             [](const syntax::TextRange& r, uint32_t value) { return r.start < value; });
  uint32_t covered = offset;
  for (; it != collections.end() && it->start < stop; ++it) {
    const syntax::TextRange collection = *it;
    // Skips collections nested in one that was already found to fit, and those whose opening
    // bracket a pending rewrite replaces.
    if (collection.start < covered || inside_edit(settings.rewrites.edits(), collection.start)) continue;
    covered = collection.end;
    // A collection already broken over lines leaves only its opener here, so no width is needed.
    if (source::holds_line_break(slice(ctx, collection))) {
      stop = collection.start + 1;
      break;
    }
    uint64_t tail = 0;
    if (auto found = memo.find(collection.end); found != memo.end()) {
      tail = found->second;
    } else {
      // The tail after this collection is measured by the same rule, so it is short if a later
      // collection explodes. Each call starts further right, which ends the recursion. Without the
      // memo every collection would measure all later tails again, and the work would double with
      // each one on the line.
      tail = line_tail_width(settings, future, collection.end, memo);
      memo.emplace(collection.end, tail);
    }
    const uint64_t lead = future.row_width(offset, collection.start);
    const uint64_t body = future.row_width(collection.start, collection.end);
    // With a limit of 88, indent 4, lead 6 and body 50, a tail of 30 gives 30 + 5 + 6 + 50 = 91
    // and the collection explodes. A tail of 20 gives 81, so it stays and the loop moves on to the
    // next.
    if (tail + (indent + 1) + lead + body > settings.code_line_length) {
      // The collection explodes: only its opener stays on this line.
      stop = collection.start + 1;
      break;
    }
  }
  return future.code_width(offset, stop);
}

}  // namespace velin::primitives::one_row

/*
 * Puts the argument lists of multi-line calls on one row and prints ready rows as a parenthesized
 * stack. Rejoining recurses through three parts: rejoin_call_edits runs the visitor, the visitor
 * asks rejoined_argument_text for each argument, and that calls rejoin_call_edits again on the
 * argument's value. Edits carry offsets into the unmodified source text, so a caller can apply
 * them to a span of that text.
 */
#include "rule_primitives/layout/pack.h"

#include <algorithm>

#include "rule_primitives/call_keywords/call_keywords.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "syntax/visitor.h"

namespace velin::primitives::layout {
namespace {

/// Collects, post-order, a rejoin edit for every call whose argument list qualifies.
class RejoinVisitor : public syntax::SourceOrderVisitor<RejoinVisitor> {
 public:
  RejoinVisitor(const source::SourceContext& ctx, const rules::RejoinSettings& rejoin)
      : ctx_(ctx), rejoin_(rejoin) {}

  std::vector<edit::Edit> edits;

  void visit_expr(const syntax::Expr& expr) {
    // Calls nested in `expr` get their edits first. If the enclosing call is exploded and gets no
    // edit, those inner edits are what remains of the walk.
    walk_expr(expr);
    if (expr.is<syntax::ExprCall>()) rejoin(static_cast<const syntax::ExprCall&>(expr));
  }

 private:
  void rejoin(const syntax::ExprCall& call) {
    const syntax::Arguments& arguments = call.arguments;
    if (!source::arguments_without_comments(ctx_, arguments)) return;
    if (call_keywords::keywordable_call(rejoin_, ctx_, call)) return;
    if (!source::multiline_beyond_delimiters(ctx_, arguments.range)) return;
    std::string text = "(";
    bool first = true;
    call_keywords::for_each_argument(
        arguments, [&](const syntax::Keyword* keyword, const syntax::Expr& value) {
          if (!first) text += ", ";
          first = false;
          // The argument comes back with its own calls already rejoined, so this one replacement
          // also does the work of the edits gathered for calls inside the list.
          text += rejoined_argument_text(ctx_, rejoin_, arguments, keyword, value).text();
          return true;
        });
    text.push_back(')');
    edits.push_back(edit::Edit::replacement(arguments.range, std::move(text)));
  }

  const source::SourceContext& ctx_;
  const rules::RejoinSettings& rejoin_;
};

}  // namespace

// The break goes before each row and once more before the closer, so an empty `rows` still gives
// "(" and ")" on separate lines.
std::string stacked_rows(std::span<const std::string> rows, uint64_t indent, source::LineEnding ending) {
  const std::string_view brk = source::line_break_text(ending);
  std::string out = "(";
  for (const std::string& row : rows) {
    out += brk;
    out.append(indent + 4, ' ');
    out += row;
  }
  out += brk;
  out.append(indent, ' ');
  out.push_back(')');
  return out;
}

std::vector<edit::Edit> rejoin_call_edits(const source::SourceContext& ctx,
                                          const rules::RejoinSettings& rejoin, const syntax::Expr& expr) {
  if (!source::holds_line_break(expr.range.slice(ctx.text()))) return {};
  RejoinVisitor visitor(ctx, rejoin);
  visitor.visit_expr(expr);
  return edit::sort_edits_drop_overlaps(std::move(visitor.edits));
}

edit::SpanText rejoined_argument_text(const source::SourceContext& ctx, const rules::RejoinSettings& rejoin,
                                      const syntax::Arguments& arguments, const syntax::Keyword* keyword,
                                      const syntax::Expr& value) {
  const source::ParenParent parent =
      keyword != nullptr ? source::ParenParent{keyword->range, false} : source::ParenParent::of(arguments);
  const syntax::TextRange span = source::multiline_parenthesized_range(ctx, value, parent);
  std::vector<edit::Edit> edits = rejoin_call_edits(ctx, rejoin, value);
  edit::SpanText text = edit::apply_edits_to_span(ctx.text(), span.start, span.end, edits);
  if (keyword != nullptr && !keyword->arg.present()) {
    // A `**` argument keeps what stands before its value as written; its calls are rejoined as
    // reflow-calls rejoins them.
    if (edits.empty() || span.start < keyword->range.start)
      return edit::SpanText::view(keyword->range.slice(ctx.text()));
    // The prefix is copied verbatim: for `** g(b,` continued by `c)` it is `** `, and the result
    // is `** g(b, c)`. The test above rules out a span starting before the keyword, which would
    // wrap this unsigned length.
    std::string unpacked(ctx.text().substr(keyword->range.start, span.start - keyword->range.start));
    unpacked += text.text();
    return edit::SpanText::owned(std::move(unpacked));
  }
  if (keyword == nullptr) return text;
  // The name and `=` are written afresh, so blanks around the sign in the source are dropped.
  std::string named(keyword->arg.view());
  named.push_back('=');
  named += text.text();
  return edit::SpanText::owned(std::move(named));
}

}  // namespace velin::primitives::layout

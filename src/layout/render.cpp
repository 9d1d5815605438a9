// Call rendering: what the seater does at every call it meets. A call's argument list is
// joined onto one row when it was broken without need, exploded one argument per row (in
// keyword form when every argument can be named) when it must be, or left as written; the
// arguments written on rows of their own keep their text, their continuation rows travel with
// them and the calls inside them are seated again for their new column.
#include <algorithm>

#include "layout/seater.h"
#include "primitives/orderer/permute.h"
#include "primitives/travel/travel.h"
#include "primitives/walk/effects.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/layout/candidates.h"
#include "rule_primitives/one_row/one_row.h"
#include "rule_primitives/reorder_plan/reorder_plan.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"
#include "support/check.h"
#include "syntax/token_scan.h"
#include "syntax/visitor_queries.h"

namespace velin::layout {
namespace {

namespace edit = primitives::edit;
namespace travel = primitives::travel;
namespace call_keywords = primitives::call_keywords;

/// True when the last significant token before the closing ")" at `close` is a comma.
bool has_trailing_comma(const source::SourceContext& ctx, TextRange arguments) {
  // Read from the tokens: the last one before the ")" that is no comment nor line break.
  const std::span<const syntax::Token> tokens = ctx.tokens();
  const uint32_t close = arguments.end - 1;
  auto it = std::lower_bound(tokens.begin(), tokens.end(), close,
                             [](const syntax::Token& t, uint32_t value) { return t.range.start < value; });
  if (it != tokens.end() && it->range.start == close && it->kind == syntax::TokenKind::kRpar) {
    while (it != tokens.begin()) {
      --it;
      if (!syntax::is_trivia(it->kind))
        return it->kind == syntax::TokenKind::kComma && it->range.start > arguments.start;
    }
    return false;
  }
  syntax::BackwardsScanner scanner(ctx.text(), arguments.end - 1, ctx.comment_ranges());
  syntax::ScannedToken token = scanner.previous();
  return token.kind == syntax::TokenKind::kComma && token.range.start > arguments.start;
}

bool holds_multiline_string(const source::SourceContext& ctx, const syntax::Expr& expr) {
  return syntax::any_over_expr(
      expr, [&](const syntax::Expr& e) { return travel::has_multiline_string_part(ctx.text(), e); });
}

uint64_t saturating_sub(uint64_t a, int64_t b) {
  if (b <= 0) return a + static_cast<uint64_t>(-b);
  return a > static_cast<uint64_t>(b) ? a - static_cast<uint64_t>(b) : 0;
}

bool is_plain_shift(const travel::TravelPlan& plan) {
  return plan.kind == travel::TravelKind::kStay ||
         (plan.kind == travel::TravelKind::kShift && plan.delta == 0);
}

/// One argument of an exploded list: its source span, text and value.
struct Entry {
  edit::SpanText text;
  uint32_t start = 0;
  const syntax::Expr* value = nullptr;
  std::string_view name;  // a keyword's name; empty for positional and `**` arguments
};

/// The index of the keyword entry alphabetize-siblings will put last: the entries whose value
/// runs no code sorted by name, the others kept in place.
size_t sorted_last_keyword(const SeatingContext& shared, std::span<const Entry> entries,
                           TextRange arguments) {
  const size_t last = entries.size() - 1;
  if (!shared.reorders.enabled || entries.size() < 2 ||
      suppression::is_suppressed(shared.ctx.suppressions(), arguments.start, arguments.end,
                                 RuleId::kAlphabetizeSiblings)) {
    return last;
  }
  std::vector<std::optional<std::string>> keys;
  keys.reserve(entries.size());
  for (const Entry& entry : entries) {
    if (entry.name.empty() || primitives::walk::expr_has_effects(*entry.value)) {
      keys.emplace_back();
    } else {
      keys.emplace_back(std::string(entry.name));
    }
  }
  primitives::orderer::BlockOrder order = primitives::orderer::identity_order(entries.size());
  primitives::orderer::sort_keyed_run(order, keys, 0, order.size());
  return order.back();
}

}  // namespace

void CallSeater::visit_arguments_of(const syntax::Arguments& arguments) {
  call_keywords::for_each_argument(arguments, [&](const syntax::Keyword*, const syntax::Expr& value) {
    visit_expr(value);
    return true;
  });
}

void CallSeater::render_call(const syntax::ExprCall& call) {
  const source::SourceContext& ctx = shared_.ctx;
  const OneRowSettings& settings = shared_.one_row;
  const syntax::Arguments& arguments = call.arguments;
  const TextRange range = arguments.range;
  const uint32_t s = range.start;
  const uint32_t e = range.end;
  // Only the argument lists inside this seater's span are its to write.
  if (!settings.rejoin.closes || s < frame_.span.start || e > frame_.span.end ||
      !primitives::layout::holds_candidate(primitives::layout::reflowable_calls(ctx), range)) {
    visit_arguments_of(arguments);
    return;
  }
  bool stands_fitting = false;
  if (frame_.fixed) {
    stands_fitting = span_fits_as_written();
  } else {
    const uint32_t row_start = source::line_start(ctx.text(), s);
    const uint32_t row_end = row_end_of(s);
    stands_fitting = e <= row_end && row_fits_as_written(row_start, row_end);
  }
  if (stands_fitting) {
    // The list stands on a row that fits whatever the seater measures there: it stays as written
    // unless a call takes keywords.
    const bool keyworded =
        call_keywords::keywordable_call(settings.rejoin, ctx, call) ||
        !call_keywords::for_each_argument(arguments, [&](const syntax::Keyword*, const syntax::Expr& value) {
          return !call_keywords::holds_keywordable_call(settings, ctx, value);
        });
    if (!keyworded) {
      visit_arguments_of(arguments);
      return;
    }
  }
  const bool keywordable = call_keywords::keywordable_call(settings.rejoin, ctx, call);
  // A call past the cap whose every argument can be named is exploded in keyword form whether
  // or not its list fits: it is not measured.
  std::optional<call_keywords::KeywordArguments> keywords;
  if (keywordable)
    keywords = call_keywords::keyword_arguments(ctx, arguments, shared_.callee_parameters(*call.func));
  bool keyword_form = keywords.has_value() && !keywords->keeps_positional;
  if (!keyword_form) {
    const bool callee_breaks =
        source::holds_line_break(edited(call.func->range.start, call.func->range.end).text());
    const uint64_t prefix = seat_prefix_width(s, !callee_breaks);
    const std::string_view source_text = range.slice(ctx.text());
    const bool spans_lines = source::holds_line_break(source_text);
    // A list on one row, or broken other than exploded, is measured on the row it will stand on
    // whole; an exploded one keeps its rows.
    const bool joins = spans_lines && source::multiline_beyond_delimiters(ctx, range);
    const uint64_t suffix =
        seat_suffix_width(e, !spans_lines || joins ? std::optional<uint32_t>(s) : std::nullopt);
    // A list on one line is its own one-row text whenever it has one: it has one unless an
    // argument holds a call or dict a later rule breaks open again.
    std::optional<std::string> one;
    bool fits = false;
    if (spans_lines) {
      const std::span<const Edit> edits = settings.rewrites.edits();
      const int64_t removed = edit::width_removed_by_edits(ctx, edits, s, e) +
                              primitives::one_row::removed_from_written_arguments(
                                  ctx, arguments, shared_.forecast.edits(), edits);
      // A list too wide even at the floor of its one-row width is not written on one row to be
      // measured: most broken lists stand exploded and stay so. (With the prefix and suffix within
      // the budget, no sum here wraps.)
      const uint64_t budget = settings.code_line_length;
      const bool may_fit =
          prefix > budget || suffix > budget ||
          prefix + suffix +
                  edit::width_less_removed(primitives::one_row::arguments_one_row_width_floor(ctx, arguments),
                                           removed) <=
              budget;
      if (may_fit) {
        one = primitives::one_row::arguments_one_row(primitives::one_row::OneRowRenderer{settings, ctx},
                                                     arguments);
        if (one)
          fits = prefix + suffix + edit::width_less_removed(source::display_width(*one), removed) <= budget;
      }
    } else {
      // The list's width on its row once the later rules' pending edits are written. A row width
      // reads no column, so the view need not hold the aligners' (nor have them planned).
      using primitives::future_layout::FutureLayout;
      const uint64_t width = FutureLayout::before_alignment(ctx, shared_.forecast.edits()).row_width(s, e);
      fits = prefix + suffix + width <= settings.code_line_length;
      if (fits) {
        fits = call_keywords::for_each_argument(
            arguments, [&](const syntax::Keyword*, const syntax::Expr& value) {
              return !call_keywords::holds_keywordable_call(settings, ctx, value);
            });
      }
    }
    if (fits) {
      // A list that fits stays on its row, or is joined onto one when it was broken without
      // need; a keywordable call that keeps a positional argument is left as written too.
      if (joins && !keywordable) {
        push_replacement(s, e, *one);
        return;
      }
      visit_arguments_of(arguments);
      return;
    }
    if (!keywordable) {
      // A list that must be exploded takes keyword form whenever every argument can be named.
      keywords = call_keywords::keyword_arguments(ctx, arguments, shared_.callee_parameters(*call.func));
      keyword_form = keywords.has_value() && !keywords->keeps_positional;
    }
  }
  const uint64_t base = seat_base_indent(s);

  std::vector<Entry> entries;
  entries.reserve(arguments.args.size() + arguments.keywords.size());
  if (keyword_form) {
    for (const call_keywords::KeywordArgument& kw : keywords->entries) {
      const syntax::Expr* value = std::holds_alternative<const syntax::Expr*>(kw.node)
                                      ? std::get<const syntax::Expr*>(kw.node)
                                      : std::get<const syntax::Keyword*>(kw.node)->value;
      entries.push_back({edit::SpanText::view(kw.text.text()), kw.start, value, kw.name});
    }
  } else {
    const source::ParenParent parent = source::ParenParent::of(arguments);
    call_keywords::for_each_argument(arguments, [&](const syntax::Keyword* keyword,
                                                    const syntax::Expr& value) {
      TextRange span = keyword != nullptr ? keyword->range : value.range;
      // Parentheses around the value belong to the argument: dropping them could change how it
      // parses (a `yield`, a walrus, a generator).
      const TextRange wrapped = source::parenthesized_range(
          ctx, value, keyword != nullptr ? source::ParenParent{keyword->range, false} : parent);
      span = TextRange(std::min(span.start, wrapped.start), std::max(span.end, wrapped.end));
      const std::string_view name = keyword != nullptr && keyword->arg.present() ? keyword->arg.view() : "";
      entries.push_back({edit::SpanText::view(span.slice(ctx.text())), span.start, &value, name});
      return true;
    });
  }
  const bool trailing_comma = has_trailing_comma(ctx, range);
  // The rows are written in source order; alphabetize-siblings sorts them later. The entry it
  // will put last is measured without a comma after it, every other entry with one.
  size_t last_index = entries.size() - 1;
  std::optional<TextRange> last_after_sort;
  if (keyword_form) {
    last_index = sorted_last_keyword(shared_, entries, range);
  } else if (auto plan = primitives::reorder_plan::reorder_collection(
                 shared_.reorders, ctx, primitives::walk::NodeRef::of(arguments),
                 primitives::walk::NodeRef::of(call))) {
    last_after_sort = plan->last;
  }
  const std::string_view ending = source::line_break_text(ctx.line_ending());
  const primitives::future_layout::FutureLayout future = shared_.future_layout();
  // Room for the source text of the list and, on every row, a line break, the indentation and
  // a comma: most lists are written at once.
  std::string out;
  out.reserve(range.length() + (entries.size() + 1) * (base + 4 + ending.size() + 1) + 1);
  out.push_back('(');
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const bool last = i + 1 == entries.size();
    ArgumentPlacement placement;
    placement.indent = base + 4;
    if (last_after_sort) {
      const uint32_t entry_end = entry.start + static_cast<uint32_t>(entry.text.text().size());
      placement.comma_follows = entry.start < last_after_sort->start || entry_end > last_after_sort->end ||
                                trailing_comma;
    } else {
      placement.comma_follows = i != last_index || trailing_comma;
    }
    if (!entry.name.empty())
      placement.value_column = future.keyword_value_column(entry.name, placement.indent);
    out += ending;
    out.append(base + 4, ' ');
    render_argument(out, *entry.value, entry.text.text(), entry.start, placement);
    if (!last || trailing_comma) out.push_back(',');
  }
  out += ending;
  out.append(base, ' ');
  out.push_back(')');
  push_replacement(s, e, out);
}

void CallSeater::render_argument(std::string& out, const syntax::Expr& value, std::string_view entry,
                                 uint32_t entry_start, const ArgumentPlacement& placement) {
  const source::SourceContext& ctx = shared_.ctx;
  const std::string_view value_text = value.range.slice(ctx.text());
  const size_t at = entry.rfind(value_text);
  VELIN_CHECK(at != std::string_view::npos, "a rendered argument carries its value's source text");
  const bool entry_one_row = !source::holds_line_break(entry);
  if (entry_one_row && passes_unseated(value)) {
    // An entry on one row has no rows to travel, and a name or a literal seated anywhere stays
    // as written: the entry is its own text.
    out += entry;
    return;
  }
  const std::string_view before = entry.substr(0, at);
  const std::string_view after = entry.substr(at + value_text.size());
  const bool before_one_row = !source::holds_line_break(before);
  const uint64_t before_width = source::display_width(last_row(before));
  const uint64_t column = placement.value_column
                              ? *placement.value_column + (before.ends_with('(') ? 1 : 0)
                              : before_width + (before_one_row ? placement.indent : 0);
  const uint64_t tail = !source::holds_line_break(after)
                            ? source::display_width(after) + (placement.comma_follows ? 1 : 0)
                            : source::display_width(first_row(after));
  uint64_t nested_base = before_one_row ? placement.indent : before_width;
  const int64_t h = frame_.shift;

  auto nested_frame = [&](uint64_t fixed_base, int64_t shift, uint64_t start_column) {
    SeaterFrame nested = frame_;
    nested.fixed = true;
    nested.fixed_base = fixed_base;
    nested.shift = shift;
    nested.start_column = start_column;
    nested.span = value.range;
    nested.extra_tail = tail;
    return nested;
  };

  // An entry on one row holds no multi-line string and has no continuation row to move: its
  // rows stay, and the value is seated where it lands.
  if (!entry_one_row && !holds_multiline_string(ctx, value)) {
    const travel::TravelTarget target{before_width + (before_one_row ? placement.indent : 0),
                                      placement.indent, entry_start};
    const travel::TravelPlan plan = travel::plan_row_travel(ctx, entry, {}, value.range.start, target);
    if (plan.kind != travel::TravelKind::kStay) {
      const int64_t d = plan.delta;
      uint64_t start_column = 0;
      if (before_one_row) {
        start_column = saturating_sub(column, -h);
      } else {
        start_column = saturating_sub(column, -(h + d));
      }
      const bool past_indent = before_one_row && d > 0 && static_cast<uint64_t>(d) > nested_base;
      // Written before the rows' move, the value's rows hang from the argument's indentation
      // less that move (which stops at column 0).
      const uint64_t shifted_base = before_one_row ? saturating_sub(nested_base, d) : nested_base;
      CallSeater nested(shared_, nested_frame(shifted_base, h + d, start_column));
      nested.visit_expr(value);
      if (past_indent && !source::holds_line_break(after)) {
        // The value's rows move right by more than the argument's indentation: what begins on
        // its first row is written where it lands, as for a span moved past its indentation.
        CallSeater in_place(shared_, nested_frame(nested_base, h, start_column));
        in_place.visit_expr(value);
        if (std::optional<std::string> moved =
                seat_past_indent(ctx.text(), value.range.start, value.range.end, in_place, nested, plan)) {
          out += before;
          out += *moved;
          out += after;
          return;
        }
      }
      std::string text;
      text.reserve(entry.size() + 16);
      text += before;
      text += nested.edited(value.range.start, value.range.end).text();
      text += after;
      travel::TravelPlan applied = plan;
      if (plan.kind == travel::TravelKind::kShift && !nested.own_edits().empty()) {
        // The nested edits may have joined the rows that kept the value from hanging: its closing
        // row then goes where a hanging block's goes, as the next run would put it. The other
        // rows move as planned, so what the nested seater measured still holds.
        const travel::TravelPlan again = travel::plan_row_travel(ctx, text, {}, value.range.start, target);
        if (again.kind == travel::TravelKind::kHang && again.delta == plan.delta) applied = again;
      }
      if (!is_plain_shift(applied)) text = travel::apply_row_travel(text, applied, {});
      out += text;
      return;
    }
  }
  CallSeater nested(shared_, nested_frame(nested_base, h, saturating_sub(column, -h)));
  if (nested.leaves_as_written(value)) {
    // The value stays as written where it lands: the entry is its own text.
    out += entry;
    return;
  }
  out += before;
  nested.visit_expr(value);
  out += nested.edited(value.range.start, value.range.end).text();
  out += after;
}

}  // namespace velin::layout

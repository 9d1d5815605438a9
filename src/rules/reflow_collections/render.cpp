// The exploded layout: the opener ending its row, the elements one indentation step deeper
// (runs of atomic elements packed into balanced rows, every other element on a row of its own,
// a dict entry whose value does not fit after its key wrapped below it), a comma after every
// element but the last, and the closer alone at the display's indentation. Elements keep their
// text; their continuation rows travel with them and the calls and collections inside them are
// laid out again for their new column.
#include <algorithm>

#include "layout/seating.h"
#include "primitives/orderer/adjacency.h"
#include "rule_primitives/aligner/plan.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/layout/opener.h"
#include "rule_primitives/one_row/one_row.h"
#include "rules/reflow_collections/collections.h"
#include "rules/reflow_collections/rows.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"
#include "source/statement_queries.h"
#include "support/check.h"
#include "syntax/visitor_queries.h"

namespace velin::rules::reflow_collections {
namespace {

namespace edit = primitives::edit;
namespace travel = primitives::travel;
namespace reorder_plan = primitives::reorder_plan;
using layout::last_row;
using layout::first_row;

/// One element of the exploded display.
struct Element {
  std::string text;
  uint64_t width = 0;  // measured for an atomic element only: no other is packed
  bool atomic = false;
  uint32_t start = 0;  // for a dict entry, its key's start (or its "**")
};

/// A dict entry as rendered.
struct RenderedEntry {
  std::string text;
  std::optional<std::string> key_text;
  uint64_t key_width = 0;
  uint64_t width = 0;
  uint32_t value_start = 0;
  bool needs_wrap = false;
};

bool is_atomic_element(const syntax::Expr& expr) {
  switch (expr.kind) {
    case syntax::ExprKind::kStringLiteral:
    case syntax::ExprKind::kBytesLiteral:
    case syntax::ExprKind::kNumberLiteral:
    case syntax::ExprKind::kBooleanLiteral:
    case syntax::ExprKind::kNoneLiteral:
    case syntax::ExprKind::kEllipsisLiteral:
    case syntax::ExprKind::kName: return true;
    case syntax::ExprKind::kUnaryOp: return is_atomic_element(*expr.as<syntax::ExprUnaryOp>().operand);
    case syntax::ExprKind::kAttribute: return is_atomic_element(*expr.as<syntax::ExprAttribute>().value);
    default: return false;
  }
}

/// True for a node on one row that this rule or reflow-calls' seaters may write anew: a call
/// (seated, or its keywords rejoined), or a display this rule may explode (a list, set or
/// parenthesized tuple of two or more items, a dict of any). Any other node the seaters hand to
/// this rule's layout (a subscript, a comprehension, a display of one item) is never exploded,
/// and on one row it has no line break to join: the layout leaves it as written.
bool lays_out_on_one_row(const syntax::Expr& expr) {
  return expr.kind == syntax::ExprKind::kCall || source::is_multi_item_collection(expr);
}

bool is_implicitly_concatenated(const syntax::Expr& expr) {
  switch (expr.kind) {
    case syntax::ExprKind::kStringLiteral: return expr.as<syntax::ExprStringLiteral>().parts.size() > 1;
    case syntax::ExprKind::kBytesLiteral: return expr.as<syntax::ExprBytesLiteral>().parts.size() > 1;
    case syntax::ExprKind::kFString: return expr.as<syntax::ExprFString>().parts.size() > 1;
    case syntax::ExprKind::kTString: return expr.as<syntax::ExprTString>().parts.size() > 1;
    default: return false;
  }
}

class Exploder {
 public:
  Exploder(const CollectionState& state, const syntax::Expr& node,
           const std::optional<reorder_plan::ReorderPlan>& plan)
      : state_(state), node_(node), plan_(plan) {}

  primitives::walk::NodeRef owner() const { return primitives::walk::NodeRef::of(node_); }

  /// 1 when a comma will follow element `index` of `count` (whose range is `range`) once
  /// alphabetize-siblings has sorted the elements, else 0.
  uint64_t comma_after(size_t index, size_t count, TextRange range) const {
    if (plan_) return plan_->last.contains_range(range) ? 0 : 1;
    return index + 1 < count ? 1 : 0;
  }

  /// The width of `text`, a rendering of [start, end), after the pending edits.
  uint64_t width_of(std::string_view text, TextRange range) const {
    return state_.seating.future_layout().rendered_width(text, range.start, range.end,
                                                         state_.one_row.rewrites.edits());
  }

  /// True when one pending rewrite of a later rule spans all of `range`.
  bool rewrite_covers(TextRange range) const {
    // The rewrites are sorted by start (nested conversions overlap): only those starting at or
    // before the range can cover it.
    const std::span<const Edit> rewrites = state_.one_row.rewrites.edits();
    auto after = std::upper_bound(rewrites.begin(), rewrites.end(), range.start,
                                  [](uint32_t value, const Edit& e) { return value < e.range.start; });
    return std::any_of(rewrites.begin(), after, [&](const Edit& e) { return e.range.end >= range.end; });
  }

  TextRange range_of(const syntax::Expr& expr) const {
    return source::parenthesized_range(state_.ctx, expr, source::ParenParent::of(node_));
  }

  /// The element's source (`range`, its parenthesized range) as it reads at `target`: calls and
  /// collections inside re-seated by reflow-calls' planner, else its continuation rows moved.
  std::string render_element_source(const syntax::Expr& element, TextRange range,
                                    const travel::TravelTarget& target, uint64_t suffix) const {
    if (std::optional<std::string_view> written = plain_on_one_row(element, range))
      return std::string(*written);
    return layout::seat_or_move_span(state_.seating, element, range.start, range.end, target, suffix);
  }

  /// The text of `element` when its `range` lies on one row and nothing in it is laid out anew
  /// (a name, a literal, an attribute, a subscript, an operation over such), else none. Such an
  /// element holds no call and no display that could be exploded, and no row to move: it reads
  /// as written wherever it goes, as this rule and reflow-calls' seaters would both leave it.
  std::optional<std::string_view> plain_on_one_row(const syntax::Expr& element, TextRange range) const {
    const std::string_view written = range.slice(state_.ctx.text());
    if (source::holds_line_break(written)) return std::nullopt;
    if (!syntax::is_leaf(element.kind) && syntax::any_over_expr(element, lays_out_on_one_row))
      return std::nullopt;
    return written;
  }

  /// The element laid out by this rule when it is a display that changes, else its source moved.
  std::string render_element(const syntax::Expr& element, uint64_t prefix, uint64_t indent, uint64_t suffix,
                             bool* reshaped = nullptr) const {
    return render_element(element, range_of(element), prefix, indent, suffix, reshaped);
  }

  /// `render_element` for an element whose parenthesized range is already known.
  std::string render_element(const syntax::Expr& element, TextRange range, uint64_t prefix, uint64_t indent,
                             uint64_t suffix, bool* reshaped = nullptr) const {
    if (std::optional<std::string_view> written = plain_on_one_row(element, range)) {
      if (reshaped != nullptr) *reshaped = false;
      return std::string(*written);
    }
    std::optional<std::string> own =
        render_collection(state_, element, source::ParenParent::of(node_), owner(), prefix, indent, suffix);
    if (reshaped != nullptr) *reshaped = own.has_value();
    if (own) return std::move(*own);
    return render_element_source(element, range, travel::TravelTarget{prefix, indent, range.start}, suffix);
  }

  /// The entry at `column`; with `aligned`, its value laid out from that column (where
  /// align-colons will put it) instead of right after the key.
  RenderedEntry render_dict_entry(const syntax::DictItem& item, uint64_t column, uint64_t suffix,
                                  std::optional<uint64_t> aligned = std::nullopt) const {
    const source::SourceContext& ctx = state_.ctx;
    const std::string_view text = ctx.text();
    RenderedEntry entry;
    const TextRange value_range = range_of(*item.value);
    entry.value_start = value_range.start;
    if (item.key == nullptr) {
      std::string value = render_element(*item.value, column + 2, column, suffix);
      entry.width = width_of(value, value_range) + 2;
      entry.text = "**" + value;
      return entry;
    }
    const TextRange key_range = range_of(*item.key);
    const std::string_view key_source = key_range.slice(text);
    std::optional<std::string> key;
    if (source::holds_line_break(key_source)) {
      if (auto one = primitives::one_row::fits_on_one_row(state_.one_row, ctx, *item.key,
                                                          source::ParenParent::of(node_), column, 0, true)) {
        key = std::move(*one).into_string();
      }
    }
    if (!key) key = render_element(*item.key, column, column, 0);
    const bool key_unchanged = *key == key_source;
    // The separator as written when it is plain ("key: value"), else ": ".
    const std::string_view written = text.substr(key_range.end, value_range.start - key_range.end);
    const size_t colon = written.find(':');
    const bool plain = colon != std::string_view::npos && written.substr(0, colon).find_first_not_of(' ') ==
                                                              std::string_view::npos &&
                       written.substr(colon + 1) == " ";
    const bool keep_separator = key_unchanged && plain;
    const std::string_view separator = keep_separator ? written : std::string_view(": ");
    const uint64_t key_column =
        source::display_width(last_row(*key)) + (source::holds_line_break(*key) ? 0 : column);
    const bool value_spans = source::holds_line_break(value_range.slice(text));
    const uint64_t value_column =
        aligned ? *aligned
                : key_column + (keep_separator && value_spans ? source::display_width(separator) : 2);

    // The value's rows travel as part of the entry (as a keyword argument's do with its name):
    // a continuation row is judged against the key's column, so that padding a later rule puts
    // before the colon never reads as a hanging row on the next run. A value that starts on a row
    // of its own and opens a hanging block there is judged against its own column: its rows hang
    // from the key's row once the value moves up beside the key.
    const bool beside_key =
        !source::holds_line_break(text.substr(key_range.end, value_range.start - key_range.end));
    const bool hangs_below_key =
        !beside_key &&
        travel::plan_hanging_rows(value_range.slice(text), {}, column).kind != travel::TravelKind::kStay;
    const travel::TravelTarget value_target{value_column, column,
                                            hangs_below_key ? value_range.start : key_range.start};
    bool reshaped = false;
    std::string value;
    if (std::optional<std::string_view> written = plain_on_one_row(*item.value, value_range)) {
      // The layout leaves such a value as written: no need to ask it.
      value = std::string(*written);
    } else if (auto own = render_collection(state_, *item.value, source::ParenParent::of(node_), owner(),
                                            aligned ? *aligned : key_column + 2, column, suffix)) {
      reshaped = true;
      value = std::move(*own);
    } else {
      value = render_element_source(*item.value, value_range, value_target, suffix);
    }
    if (!reshaped && !value_spans && source::holds_line_break(value)) {
      // The value broke only because it moved: it may read better on a row of its own.
      const layout::SeatingContext plain_seating{state_.seating.one_row, state_.seating.forecast,
                                                 state_.seating.columns,  state_.seating.ctx,
                                                 {},                      nullptr,
                                                 state_.seating.reorders};
      std::optional<std::string> bare = layout::seat_moved_span(plain_seating, *item.value, value_range.start,
                                                                value_range.end, value_target, suffix);
      entry.needs_wrap = !bare || !source::holds_line_break(*bare);
      // A value a later rewrite replaces whole (a `%` or `.format()` call turned f-string) is
      // measured as that rewrite: when it reads as one row on a row of its own, it goes there.
      if (!entry.needs_wrap && rewrite_covers(item.value->range)) {
        entry.needs_wrap =
            !source::holds_line_break(render_element(*item.value, column + 4, column + 4, suffix));
      }
    }
    entry.key_width = width_of(*key, key_range);
    entry.width = entry.key_width + 2 + width_of(value, value_range);
    if (key_unchanged && keep_separator && value == value_range.slice(text)) {
      entry.text = std::string(text.substr(key_range.start, value_range.end - key_range.start));
    } else {
      entry.text = *key;
      entry.text += separator;
      entry.text += value;
    }
    entry.key_text = std::move(key);
    return entry;
  }

  /// The exploded display: its opener, its rows indented by `ind` + 4, its closer at `ind`.
  ///   x = [f(a), g(b)]  ->  x = [\n    f(a),\n    g(b)\n]
  /// (atomic elements share balanced rows: [\n    1, 2, 3,\n    4, 5, 6\n]).
  std::string explode(uint64_t ind) {
    const Brackets brackets = brackets_of(node_);
    const uint64_t row_indent = ind + 4;
    const std::vector<Element> elements = brackets.elements != nullptr
                                              ? render_elements(*brackets.elements, row_indent)
                                              : render_dict_rows(ind);
    // Room for every element on a row of its own: packed rows only need less.
    size_t size = 2 + state_.ending.size() + ind;
    for (const Element& element : elements)
      size += element.text.size() + row_indent + 3 + 2 * state_.ending.size();
    std::string out;
    out.reserve(size);
    out.push_back(brackets.opener);
    out += state_.ending;
    write_rows(out, elements, row_indent);
    out.append(ind, ' ');
    out.push_back(brackets.closer);
    return out;
  }

 private:
  /// A display's brackets and, except for a dict, its elements.
  struct Brackets {
    char opener = '[';
    char closer = ']';
    const syntax::List<syntax::Expr*>* elements = nullptr;
  };

  static Brackets brackets_of(const syntax::Expr& node) {
    switch (node.kind) {
      case syntax::ExprKind::kList: return {'[', ']', &node.as<syntax::ExprList>().elts};
      case syntax::ExprKind::kSet: return {'{', '}', &node.as<syntax::ExprSet>().elts};
      case syntax::ExprKind::kTuple: return {'(', ')', &node.as<syntax::ExprTuple>().elts};
      case syntax::ExprKind::kDict: return {'{', '}', nullptr};
      default:
        VELIN_CHECK(false,
                    "internal error: entered unreachable code: gather_items called on non-expandable expr");
    }
    return {};
  }

  /// Each element of a list, set or tuple laid out on a row of its own at `row_indent`.
  std::vector<Element> render_elements(const syntax::List<syntax::Expr*>& elts, uint64_t row_indent) const {
    std::vector<Element> elements;
    elements.reserve(elts.size());
    for (size_t i = 0; i < elts.size(); ++i) {
      const syntax::Expr& element = *elts[i];
      const uint64_t comma = comma_after(i, elts.size(), element.range);
      Element out;
      const TextRange range = range_of(element);
      out.text = render_element(element, range, row_indent, row_indent, comma);
      out.atomic = is_atomic_element(element) && !source::holds_line_break(out.text);
      // Only atomic elements are packed into rows by their widths.
      if (out.atomic) out.width = width_of(out.text, range);
      out.start = range.start;
      elements.push_back(std::move(out));
    }
    return elements;
  }

  /// Each entry of a dict laid out on a row of its own at `ind` + 4: values placed where
  /// align-colons will put them, and an entry broken after its colon when it overflows (or its
  /// value must wrap) and wrapping dict entries is on.
  std::vector<Element> render_dict_rows(uint64_t ind) const {
    const std::string_view text = state_.ctx.text();
    const uint64_t row_indent = ind + 4;
    const Count budget = state_.settings.code_line_length;
    const auto& items = node_.as<syntax::ExprDict>().items;
    std::vector<RenderedEntry> entries;
    std::vector<uint64_t> commas;
    entries.reserve(items.size());
    commas.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const syntax::DictItem& item = items[i];
      commas.push_back(comma_after(i, items.size(), primitives::orderer::dict_item_range(text, item)));
      entries.push_back(render_dict_entry(item, row_indent, commas.back()));
    }
    forecast_colon_alignment(entries, commas, ind);
    std::vector<Element> elements;
    for (size_t i = 0; i < items.size(); ++i) {
      const syntax::DictItem& item = items[i];
      RenderedEntry& entry = entries[i];
      const bool by_width =
          !source::holds_line_break(entry.text) && row_indent + entry.width + commas[i] > budget;
      if (state_.settings.wrap_dict_entries && (entry.needs_wrap || by_width) && item.key != nullptr &&
          !is_implicitly_concatenated(*item.key) && !is_implicitly_concatenated(*item.value)) {
        wrap_after_colon(item, entry, row_indent, commas[i], by_width);
      }
      Element out;
      out.text = std::move(entry.text);
      out.width = entry.width;
      out.atomic = false;
      out.start = item.key != nullptr ? range_of(*item.key).start : dict_unpack_start(item);
      elements.push_back(std::move(out));
    }
    return elements;
  }

  /// Breaks `entry` after its colon, its value on the next row at `row_indent` + 4, when the
  /// entry overflows (`by_width`) or its value, so written, fits on one row.
  void wrap_after_colon(const syntax::DictItem& item, RenderedEntry& entry, uint64_t row_indent,
                        uint64_t comma, bool by_width) const {
    const std::string_view text = state_.ctx.text();
    const TextRange key_range = range_of(*item.key);
    const std::string_view written = text.substr(key_range.end, entry.value_start - key_range.end);
    const size_t colon = written.find(':');
    const std::string_view before_colon = written.substr(0, colon == std::string_view::npos ? 0 : colon);
    std::string wrapped = *entry.key_text;
    if (before_colon.find_first_not_of(' ') == std::string_view::npos) wrapped += before_colon;
    wrapped += ':';
    wrapped += state_.ending;
    wrapped.append(row_indent + 4, ' ');
    const std::string value = render_element(*item.value, row_indent + 4, row_indent + 4, comma);
    if (by_width || !source::holds_line_break(value)) {
      wrapped += value;
      entry.text = std::move(wrapped);
    }
  }

  /// Writes the rows at `row_indent`: a stretch of atomic elements (a whole set of them) packed
  /// into balanced rows within the budget, measured in the order the elements will have once
  /// sorted; every other element on a row of its own, a blank line kept where one was written.
  void write_rows(std::string& out, std::span<const Element> elements, uint64_t row_indent) const {
    const primitives::future_layout::FutureLayout future = state_.seating.future_layout();
    const Count budget = state_.settings.code_line_length;
    const size_t n = elements.size();
    const uint64_t row_budget = budget > row_indent ? budget - row_indent : 0;
    const bool set_run = node_.is<syntax::ExprSet>();
    const bool all_atomic =
        std::all_of(elements.begin(), elements.end(), [](const Element& e) { return e.atomic; });
    size_t i = 0;
    std::vector<uint64_t> widths;
    while (i < n) {
      size_t j = i + 1;
      bool packable = false;
      if (set_run) {
        j = n;
        packable = all_atomic;
      } else {
        while (j < n && elements[j].atomic == elements[i].atomic) ++j;
        packable = elements[i].atomic;
      }
      if (packable) {
        widths.clear();
        if (plan_) {
          for (const uint32_t m : plan_->order) {
            if (m >= i && m < j) widths.push_back(elements[m].width);
          }
        } else {
          for (size_t m = i; m < j; ++m) widths.push_back(elements[m].width);
        }
        const size_t k = balanced_row_count(row_budget, j < n, state_.settings.max_atomics, widths);
        for (const auto& [a, b] : balanced_row_ranges(j - i, k)) {
          out.append(row_indent, ' ');
          for (size_t m = i + a; m < i + b; ++m) {
            if (m > i + a) out += ", ";
            out += elements[m].text;
          }
          if (i + b < n) out.push_back(',');
          out += state_.ending;
        }
      } else {
        for (size_t m = i; m < j; ++m) {
          out.append(row_indent, ' ');
          out += elements[m].text;
          if (m + 1 < n) {
            out.push_back(',');
            out += state_.ending;
            if (future.breaks_before(elements[m + 1].start) > 1) out += state_.ending;
          } else {
            out += state_.ending;
          }
        }
      }
      i = j;
    }
  }

 public:
  /// True when the source rows of `item`'s value travel alike whether the value is written right
  /// after its key or at `padded`: rows that hang from the entry's row, not from the value.
  bool rows_stay_when_padded(const syntax::DictItem& item, uint64_t row_indent, uint64_t padded) const {
    if (item.key == nullptr) return false;
    const std::string_view text = state_.ctx.text();
    const TextRange key_range = range_of(*item.key);
    const TextRange value_range = range_of(*item.value);
    if (source::holds_line_break(text.substr(key_range.end, value_range.start - key_range.end))) return false;
    const std::string_view value = value_range.slice(text);
    const uint64_t own = row_indent + source::display_width(key_range.slice(text)) + 2;
    const travel::TravelPlan as_written = travel::plan_row_travel(
        state_.ctx, value, {}, value_range.start, travel::TravelTarget{own, row_indent, key_range.start});
    const travel::TravelPlan at_padding = travel::plan_row_travel(
        state_.ctx, value, {}, value_range.start, travel::TravelTarget{padded, row_indent, key_range.start});
    return as_written == at_padding;
  }

  /// The values align-colons will push past the budget, laid out again where it will put them.
  /// The keyed entries fall into runs as align-colons groups them (in the sorted order when the
  /// keys will be sorted); an entry whose value opens a bracket on its row and whose row, padded
  /// to its run's colon column, would overflow is marked, and rendered again with its value at
  /// that column + 2, when breaking after those openers keeps the run's alignment better than
  /// leaving them (fewer runs, then more rows needing no padding).
  void forecast_colon_alignment(std::vector<RenderedEntry>& entries, std::span<const uint64_t> commas,
                                uint64_t ind) const {
    const std::optional<rules::AlignSettings>& colons = state_.settings.reservations.colons;
    if (!colons) return;
    const source::SourceContext& ctx = state_.ctx;
    const auto& items = node_.as<syntax::ExprDict>().items;
    const uint64_t row_indent = ind + 4;
    const Count budget = state_.settings.code_line_length;

    std::vector<primitives::future_layout::FutureLayout::KeyedRow> keyed;
    for (size_t position = 0; position < items.size(); ++position) {
      const uint32_t index = plan_ ? plan_->order[position] : static_cast<uint32_t>(position);
      const syntax::DictItem& item = items[index];
      if (item.key == nullptr) continue;
      VELIN_CHECK(entries[index].key_text.has_value(), "a keyed item carries its key text");
      keyed.push_back({index, range_of(*item.key).start, source::holds_line_break(*entries[index].key_text)});
    }
    const std::vector<std::vector<uint32_t>> runs =
        state_.seating.future_layout().colon_runs(keyed, plan_.has_value());

    std::vector<std::optional<uint64_t>> marked(entries.size());
    // The value column of each entry of several rows that align-colons will pad.
    std::vector<std::optional<uint64_t>> padded_value(entries.size());
    size_t marks = 0;
    std::vector<primitives::aligner::AlignMember> members;
    std::vector<primitives::aligner::RowWidth> rows;
    std::vector<primitives::aligner::KeyRow> measured;
    std::vector<primitives::aligner::KeyRow> bare;
    for (const std::vector<uint32_t>& run : runs) {
      if (run.empty()) continue;
      members.clear();
      rows.clear();
      for (const uint32_t index : run) {
        const RenderedEntry& entry = entries[index];
        primitives::aligner::RowWidth row;
        if (!source::holds_line_break(entry.text)) {
          const syntax::Expr& value = *items[index].value;
          if (auto w = primitives::layout::opener_width(ctx, state_.one_row, value, entry.value_start,
                                                        node_.range.start, node_.range.end)) {
            row.alternative = row_indent + entry.key_width + 2 + *w;
          }
          row.width = commas[index] + row_indent + entry.width;
        } else {
          std::string_view first = std::string_view(entry.text).substr(entry.key_text->size());
          first = first.substr(0, first.find_first_of("\r\n"));
          const size_t lead = first.find_first_not_of(" \t\f");
          row.width =
              row_indent + entry.key_width + (lead == std::string_view::npos ? 0 : first.size() - lead);
        }
        members.push_back(primitives::aligner::AlignMember{
            .indent_width = row_indent, .compact_width = entry.key_width, .code_width = entry.key_width});
        rows.push_back(row);
      }
      const std::vector<size_t> columns = primitives::aligner::collect_row_columns(
          members, primitives::aligner::plan_columns(members, rows, *colons), *colons);
      size_t run_marks = 0;
      for (size_t m = 0; m < run.size(); ++m) {
        if (source::holds_line_break(entries[run[m]].text) &&
            columns[m] > entries[run[m]].key_width + row_indent) {
          padded_value[run[m]] = columns[m] + 2;
        }
        const uint64_t padded = columns[m] - (entries[run[m]].key_width + row_indent) + rows[m].width;
        if (rows[m].alternative && padded > budget) {
          marked[run[m]] = columns[m] + 2;
          ++run_marks;
        }
      }
      if (run_marks == 0) continue;
      measured.clear();
      bare.clear();
      for (size_t m = 0; m < run.size(); ++m) {
        measured.push_back({entries[run[m]].key_width, rows[m]});
        bare.push_back({entries[run[m]].key_width, {std::nullopt, rows[m].width}});
      }
      const primitives::aligner::AlignmentScore with_openers =
          primitives::aligner::column_plan_width(row_indent, measured, *colons);
      const primitives::aligner::AlignmentScore without =
          primitives::aligner::column_plan_width(row_indent, bare, *colons);
      if (std::pair(with_openers.runs, with_openers.settled) < std::pair(without.runs, without.settled)) {
        marks += run_marks;
      } else {
        for (const uint32_t index : run) marked[index].reset();
      }
    }
    if (plan_) {
      // Sorted keys regroup the rows: with two or more rows of several lines the forecast
      // cannot tell where the columns will fall.
      size_t breaking = 0;
      for (size_t i = 0; i < entries.size(); ++i) {
        if (items[i].key != nullptr && (marked[i] || source::holds_line_break(entries[i].text))) ++breaking;
      }
      if (breaking >= 2) return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (marked[i]) {
        entries[i] = render_dict_entry(items[i], row_indent, commas[i], marked[i]);
      } else if (padded_value[i]) {
        // A value of several rows starts where the padding puts it: the calls inside it are laid
        // out for that column, as the next run lays them out. Only a value whose rows the padding
        // does not move (a hanging block) and whose first row keeps its width (so the run's
        // columns stand) is laid out again.
        if (!rows_stay_when_padded(items[i], row_indent, *padded_value[i])) continue;
        RenderedEntry moved = render_dict_entry(items[i], row_indent, commas[i], padded_value[i]);
        if (first_row(moved.text) == first_row(entries[i].text)) entries[i] = std::move(moved);
      }
    }
  }

 private:
  /// The start of the "**" of an unpacking entry: the last "**" token before its value.
  uint32_t dict_unpack_start(const syntax::DictItem& item) const {
    const uint32_t value_start = range_of(*item.value).start;
    std::span<const syntax::Token> tokens = state_.ctx.tokens();
    auto it = std::lower_bound(tokens.begin(), tokens.end(), value_start,
                               [](const syntax::Token& t, uint32_t value) { return t.range.start < value; });
    while (it != tokens.begin()) {
      --it;
      if (it->kind == syntax::TokenKind::kDoubleStar) return it->range.start;
    }
    return value_start;
  }

  const CollectionState& state_;
  const syntax::Expr& node_;
  const std::optional<reorder_plan::ReorderPlan>& plan_;
};

}  // namespace

std::string explode_collection(const CollectionState& state, const syntax::Expr& node, uint64_t ind,
                               const std::optional<reorder_plan::ReorderPlan>& plan) {
  Exploder exploder(state, node, plan);
  return exploder.explode(ind);
}

}  // namespace velin::rules::reflow_collections

#include "layout/seating.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "layout/signatures.h"
#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/aligner/plan.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/layout/candidates.h"
#include "rule_primitives/one_row/one_row.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reorder_plan/reorder_plan.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"
#include "source/statement_queries.h"
#include "support/check.h"
#include "syntax/visitor_queries.h"

namespace velin::layout {
namespace {

namespace edit = primitives::edit;
namespace one_row = primitives::one_row;
namespace travel = primitives::travel;


/// The last edit of `edits` (sorted by start) that starts at or before `offset`.
const Edit* last_starting_by(std::span<const Edit> edits, uint32_t offset) {
  auto it = std::upper_bound(edits.begin(), edits.end(), offset,
                             [](uint32_t value, const Edit& e) { return value < e.range.start; });
  return it == edits.begin() ? nullptr : &*std::prev(it);
}

/// [a, b] widened to the whole tokens at its two ends.
TextRange widen_to_tokens(const source::SourceContext& ctx, TextRange range) {
  VELIN_CHECK(range.start <= range.end, "assertion failed: start.raw <= end.raw");
  std::span<const syntax::Token> tokens = ctx.tokens();
  uint32_t a = range.start;
  uint32_t b = range.end;
  auto first = std::upper_bound(tokens.begin(), tokens.end(), a,
                                [](uint32_t value, const syntax::Token& t) { return value < t.range.start; });
  if (first != tokens.begin() && std::prev(first)->range.contains(a)) a = std::prev(first)->range.start;
  auto last = std::upper_bound(tokens.begin(), tokens.end(), b == 0 ? 0 : b - 1,
                               [](uint32_t value, const syntax::Token& t) { return value < t.range.start; });
  if (b > a && last != tokens.begin() && std::prev(last)->range.contains(b - 1)) {
    b = std::max(b, std::prev(last)->range.end);
  }
  return TextRange(a, b);
}

/// What a token does to the count of items in the bracket pair around it: every other token
/// (an item's token or trivia) is passed by, and the close looks back for what came last.
enum class BracketRole : uint8_t { kNone, kOpen, kClose, kComma };

/// The role of each token kind, looked up once per token of the file.
constexpr std::array<BracketRole, 256> kBracketRoles = [] {
  std::array<BracketRole, 256> roles{};
  for (syntax::TokenKind kind :
       {syntax::TokenKind::kLpar, syntax::TokenKind::kLsqb, syntax::TokenKind::kLbrace})
    roles[static_cast<uint8_t>(kind)] = BracketRole::kOpen;
  for (syntax::TokenKind kind :
       {syntax::TokenKind::kRpar, syntax::TokenKind::kRsqb, syntax::TokenKind::kRbrace})
    roles[static_cast<uint8_t>(kind)] = BracketRole::kClose;
  roles[static_cast<uint8_t>(syntax::TokenKind::kComma)] = BracketRole::kComma;
  return roles;
}();

/// The first token at or after `token` that is a bracket or a comma, or `last`. Kept out of line:
/// the tight loop over the tokens between them is then not burdened with its caller's state.
[[gnu::noinline]] const syntax::Token* next_bracket_or_comma(const syntax::Token* token,
                                                             const syntax::Token* last) {
  auto passed = [](const syntax::Token& t) {
    return kBracketRoles[static_cast<uint8_t>(t.kind)] == BracketRole::kNone;
  };
  // Four tokens a round while four remain: one bound test for the four.
  for (; last - token >= 4; token += 4) {
    if (!passed(token[0])) return token;
    if (!passed(token[1])) return token + 1;
    if (!passed(token[2])) return token + 2;
    if (!passed(token[3])) return token + 3;
  }
  while (token != last && passed(*token))
    ++token;
  return token;
}

/// The first byte at or after `from` outside printable ASCII (a line break is one), or the end
/// of `text`: eight bytes are tested at a time, as `is_printable_ascii` tests them.
size_t first_unprintable(std::string_view text, size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const uint64_t above = ((word + kOnes) | word) & kHighs;
    if ((below | above) != 0) break;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) return i;
  }
  return text.size();
}

/// True when `inner` lies inside one of `ranges`.
bool inside_any(std::span<const TextRange> ranges, TextRange inner) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const TextRange& r) { return r.contains_range(inner); });
}

}  // namespace

bool is_seated_collection(syntax::ExprKind kind) {
  switch (kind) {
    case syntax::ExprKind::kDict:
    case syntax::ExprKind::kSet:
    case syntax::ExprKind::kList:
    case syntax::ExprKind::kTuple:
    case syntax::ExprKind::kSubscript:
    case syntax::ExprKind::kListComp:
    case syntax::ExprKind::kSetComp:
    case syntax::ExprKind::kDictComp:
    case syntax::ExprKind::kGenerator: return true;
    default: return false;
  }
}

void CallSeater::list_unsettled() {
  VELIN_CHECK(own_.empty(), "the unsettled nodes are listed before the walk's first edit");
  const source::SourceContext& ctx = shared_.ctx;
  const std::string_view text = ctx.text();
  const OneRowSettings& settings = shared_.one_row;
  std::vector<uint32_t>& unsettled = unsettled_;
  if (settings.rejoin.closes) {
    // A list the walk lays out is left as written when it stands on a row that fits whatever the
    // seater measures there (the test `render_call` makes). The lists come in source order,
    // several often on one row, whose bounds and fit are then found once: one scan from the
    // row's start finds the row's end and whether it is printable ASCII (no line break stands
    // before the row's first list), and no edit of this seater yet changes the answer for a
    // later list on the row.
    //
    // The test is `row_fits_as_written`'s, made here with what holds for every row of the walk
    // found once: the frame (no row fits in a frame of one node), the largest reserved shift,
    // and the pending edits, whose merged ranges the ascending rows meet in order. No own edit
    // is made yet.
    const std::span<const TextRange> lists = primitives::layout::reflowable_calls(ctx);
    const bool plain_frame = frame_keeps_rows();
    if (!plain_frame) {
      for (const TextRange& list : lists)
        unsettled.push_back(list.start);
    }
    std::span<const TextRange> pending;  // the merged pending edit ranges from the current row on
    bool pending_listed = false;
    uint32_t row_start = 0;
    uint32_t row_end = 0;
    bool row_found = false;
    bool printable = false;
    std::optional<bool> row_fits;  // asked on the row's first list that stays on it
    for (const TextRange& list : plain_frame ? lists : std::span<const TextRange>()) {
      if (!row_found || list.start < row_start || list.start >= row_end) {
        row_start = source::line_start(text, list.start);
        const size_t stop = first_unprintable(text, row_start);
        printable = stop == text.size() || text[stop] == '\n' || text[stop] == '\r';
        row_end = printable ? static_cast<uint32_t>(stop) : row_end_of(static_cast<uint32_t>(stop));
        row_found = true;
        row_fits.reset();
      }
      if (list.end <= row_end && printable && !row_fits) {
        if (shared_.fits_with_largest_shift(row_end - row_start)) {
          // The row fits with the largest shift of the file: it fits unless a pending edit
          // touches it (a range ending at or after its start and starting at or before its end).
          if (!pending_listed) {
            pending = shared_.pending_edit_spans();
            pending_listed = true;
          }
          while (!pending.empty() && pending.front().end < row_start)
            pending = pending.subspan(1);
          row_fits = pending.empty() || pending.front().start > row_end;
        } else {
          row_fits = row_fits_as_written(row_start, row_end, true);
        }
      }
      if (list.end > row_end || !printable || !*row_fits) unsettled.push_back(list.start);
    }
  }
  // The bracket pairs holding more items than a call may pass (a call that takes keywords is
  // exploded whatever its width, and so is a call around one) or than a dict may hold on one
  // row, and the braces over several rows holding two items or more (a dict whose values
  // align-colons may pad). Counted from the tokens, every bracket pair is taken for a call or a
  // dict and every comma at its depth for the end of an item: never fewer items than the node
  // holds.
  const std::optional<Count> cap = settings.rejoin.closes ? settings.rejoin.cap : std::nullopt;
  const std::optional<Count> max_entries = settings.max_dict_entries;
  const bool padded_dicts =
      shared_.colons != nullptr && shared_.stranding != nullptr && shared_.collections == nullptr;
  if (cap || max_entries || padded_dicts) {
    struct Open {
      uint32_t start;
      syntax::TokenKind kind;
      uint64_t commas;  // the commas at this bracket's depth
    };
    // The innermost open bracket is held apart from those around it, so that the tokens
    // between brackets touch no list; outside every bracket it is a scratch pair whose count
    // nothing reads, and the next opening bracket starts afresh. Only brackets and commas are
    // looked at: an item follows the last comma (or the opening bracket) when the last token
    // before the closing one, trivia aside, is neither.
    const std::span<const syntax::Token> tokens = ctx.tokens();
    const syntax::Token* const first = tokens.data();
    const syntax::Token* const last = first + tokens.size();
    auto role_of = [](const syntax::Token& token) { return kBracketRoles[static_cast<uint8_t>(token.kind)]; };
    Open top{0, syntax::TokenKind::kLpar, 0};
    size_t depth = 0;
    std::vector<Open> outer;
    for (const syntax::Token* token = next_bracket_or_comma(first, last); token != last;
         token = next_bracket_or_comma(token + 1, last)) {
      switch (role_of(*token)) {
        case BracketRole::kNone: break;
        case BracketRole::kComma: ++top.commas; break;
        case BracketRole::kOpen:
          if (depth > 0) outer.push_back(top);
          ++depth;
          top = Open{token->range.start, token->kind, 0};
          break;
        case BracketRole::kClose: {
          if (depth == 0) break;
          // The token before the closing bracket, trivia aside, is at the latest its opening one.
          const syntax::Token* before = token - 1;
          while (syntax::is_trivia(before->kind))
            --before;
          const BracketRole ended_by = role_of(*before);
          const bool open_item = ended_by != BracketRole::kComma && ended_by != BracketRole::kOpen;
          const uint64_t items = top.commas + (open_item ? 1 : 0);
          if (top.kind == syntax::TokenKind::kLpar && cap && items > *cap) unsettled.push_back(top.start);
          if (top.kind == syntax::TokenKind::kLbrace &&
              ((max_entries && items > *max_entries) ||
               (padded_dicts && items >= 2 && row_end_of(top.start) < token->range.end))) {
            unsettled.push_back(top.start);
          }
          if (--depth > 0) {
            top = outer.back();
            outer.pop_back();
          }
          break;
        }
      }
    }
  }
  std::sort(unsettled.begin(), unsettled.end());
  unsettled_listed_ = true;
}

bool CallSeater::settled_statement(const syntax::Stmt& stmt) {
  if (!unsettled_listed_) list_unsettled();
  uint32_t start = stmt.range.start;
  const syntax::List<syntax::Decorator>* decorators = nullptr;
  if (stmt.is<syntax::StmtFunctionDef>()) decorators = &stmt.as<syntax::StmtFunctionDef>().decorators;
  if (stmt.is<syntax::StmtClassDef>()) decorators = &stmt.as<syntax::StmtClassDef>().decorators;
  if (decorators != nullptr) {
    for (const syntax::Decorator& decorator : *decorators)
      start = std::min(start, decorator.range.start);
  }
  return settled_span(start, std::max(stmt.range.end, start));
}

bool CallSeater::settled_span(uint32_t start, uint32_t end) const {
  auto unsettled = std::lower_bound(unsettled_.begin(), unsettled_.end(), start);
  if (unsettled != unsettled_.end() && *unsettled < end) return false;
  // The rows measured as written must still be: no own edit reaches them (the row's start is
  // looked for only once the walk has made one).
  if (!own_.empty() && touches_own_edit(source::line_start(shared_.ctx.text(), start), end)) return false;
  if (frame_.seating != nullptr) {
    // An expression inside a pending f-string rewrite may be recorded as kept on one row.
    for (const Edit& rewrite : shared_.one_row.rewrites.edits()) {
      if (rewrite.range.start >= end) break;
      if (rewrite.range.end > start) return false;
    }
  }
  return true;
}

std::optional<std::string> seat_past_indent(std::string_view text, uint32_t start, uint32_t end,
                                            const CallSeater& in_place, const CallSeater& shifted,
                                            const travel::TravelPlan& plan) {
  const size_t line_break = text.substr(start, end - start).find_first_of("\r\n");
  const uint32_t first_row_end =
      line_break == std::string_view::npos ? end : start + static_cast<uint32_t>(line_break);
  auto on_first_row = [&](std::span<const TextRange> written) {
    std::vector<TextRange> first;
    for (const TextRange& w : written) {
      if (w.start < first_row_end) first.push_back(w);
    }
    return first;
  };
  const std::vector<TextRange> kept = on_first_row(in_place.written());
  const std::vector<TextRange> dropped = on_first_row(shifted.written());
  // The text both seaters may have written on the first row ends on this row at the latest.
  uint32_t reach = first_row_end;
  for (const TextRange& w : kept)
    reach = std::max(reach, w.end);
  for (const TextRange& w : dropped)
    reach = std::max(reach, w.end);
  std::vector<Edit> edits;
  for (const Edit& e : in_place.own_edits()) {
    if (inside_any(kept, e.range)) edits.push_back(e);
  }
  for (const Edit& e : shifted.own_edits()) {
    if (inside_any(dropped, e.range)) continue;
    const std::string_view between = text.substr(reach, e.range.start < reach ? 0 : e.range.start - reach);
    if (e.range.start < reach || !source::holds_line_break(between)) return std::nullopt;
    edits.push_back(e);
  }
  std::sort(edits.begin(), edits.end(),
            [](const Edit& x, const Edit& y) { return x.range.start < y.range.start; });
  // Where the rows `in_place` wrote stand in the output: each source offset moves by the edits
  // that end before it.
  auto output_offset = [&](uint32_t offset) {
    int64_t moved = 0;
    for (const Edit& e : edits) {
      if (e.range.end > offset) break;
      moved += static_cast<int64_t>(e.content_text().size()) - static_cast<int64_t>(e.range.length());
    }
    return static_cast<uint64_t>(static_cast<int64_t>(offset - start) + moved);
  };
  std::vector<std::pair<uint64_t, uint64_t>> frozen;
  for (const TextRange& w : kept)
    frozen.emplace_back(output_offset(w.start), output_offset(w.end));
  const std::string out(edit::apply_edits_to_span(text, start, end, edits).text());
  std::vector<uint64_t> row_starts{0};
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\n' && out[i] != '\r') continue;
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') ++i;
    row_starts.push_back(i + 1);
  }
  // Per row of `out`: written by `in_place`, already where it lands.
  std::unique_ptr<bool[]> stays = std::make_unique<bool[]>(row_starts.size());
  for (size_t i = 0; i < row_starts.size(); ++i) {
    stays[i] = std::any_of(frozen.begin(), frozen.end(), [&](const auto& f) {
      return f.first < row_starts[i] && row_starts[i] < f.second;
    });
  }
  travel::TravelPlan rows_plan = plan;
  // A hanging plan puts its last content row at its own column; when that row stays, the rows
  // before it move by the plan's shift alone.
  const size_t last = out.find_last_not_of(" \t\f\r\n");
  if (plan.kind == travel::TravelKind::kHang && last != std::string::npos) {
    const auto row = std::prev(std::upper_bound(row_starts.begin(), row_starts.end(), last));
    if (stays[static_cast<size_t>(row - row_starts.begin())]) rows_plan.kind = travel::TravelKind::kShift;
  }
  return travel::apply_row_travel(out, rows_plan, std::span<const bool>(stays.get(), row_starts.size()));
}

void CallSeater::visit_stmt(const syntax::Stmt& stmt) {
  if (settled_statement(stmt)) return;
  if (stmt.is<syntax::StmtFunctionDef>()) {
    const auto& def = stmt.as<syntax::StmtFunctionDef>();
    if (shared_.signature_reshaped(def)) {
      // reflow-signatures lays these parameters out; their calls move with them.
      for (const syntax::Decorator& decorator : def.decorators) visit_decorator(decorator);
      if (def.type_params != nullptr) visit_type_params(*def.type_params);
      visit_body(def.body);
      return;
    }
  }
  walk_stmt(stmt);
}

bool CallSeater::stays_in_pending_rewrite(const syntax::Expr& expr) {
  const Edit* pending = last_starting_by(shared_.one_row.rewrites.edits(), expr.range.start);
  if (pending == nullptr || !pending->range.contains_range(expr.range)) return false;
  const TextRange whole = widen_to_tokens(shared_.ctx, pending->range);
  if (!frame_.span.contains_range(whole)) return false;
  const uint64_t width = shared_.future_layout().row_width(whole.start, whole.end);
  if (seat_prefix_width(whole.start, true) + width + seat_suffix_width(whole.end) >
      shared_.one_row.code_line_length) {
    return false;
  }
  if (frame_.seating != nullptr) frame_.seating->ranges.push_back(expr.range);
  return true;
}

bool CallSeater::seat_elements(const syntax::Expr& expr) {
  const syntax::List<syntax::Expr*>* elements = nullptr;
  if (expr.is<syntax::ExprList>()) elements = &expr.as<syntax::ExprList>().elts;
  if (expr.is<syntax::ExprTuple>()) elements = &expr.as<syntax::ExprTuple>().elts;
  if (elements == nullptr || frame_.seating == nullptr || !frame_.elements) return false;
  const uint64_t base = seat_base_indent(expr.range.start) + 4;
  for (const syntax::Expr* element : *elements) {
    SeaterFrame frame = frame_;
    frame.fixed = true;
    frame.fixed_base = base;
    frame.start_column = saturating_add(base, frame_.shift);
    frame.span = element->range;
    CallSeater seater(shared_, frame);
    seater.visit_expr(*element);
  }
  return true;
}

SeaterFrame CallSeater::value_frame(TextRange span) const {
  const std::string_view text = shared_.ctx.text();
  SeaterFrame frame = frame_;
  frame.fixed = true;
  frame.fixed_base = seat_base_indent(span.start);
  frame.start_column = seat_prefix_width(span.start, true);
  frame.span = span;
  frame.extra_tail =
      source::code_width_before_comment(shared_.ctx, span.end, source::line_end(text, span.end));
  frame.elements = false;
  return frame;
}

bool CallSeater::passes_unseated(const syntax::Expr& value) const {
  // Without a caller's collection layout, a seater writes only at a call's argument list and at
  // a dict whose values it pads: a value holding neither stays as written whatever its column,
  // and without a seating record nothing is recorded of it either.
  if (frame_.seating != nullptr || shared_.collections != nullptr) return false;
  return syntax::is_leaf(value.kind) || !syntax::any_over_expr(value, [](const syntax::Expr& e) {
           return e.is<syntax::ExprCall>() || e.is<syntax::ExprDict>();
         });
}

bool CallSeater::leaves_as_written(const syntax::Expr& node) const {
  return frame_.seating == nullptr && shared_.collections == nullptr && own_.empty() &&
         frame_.span.contains_range(node.range) && span_fits_as_written() &&
         !primitives::call_keywords::holds_keywordable_call(shared_.one_row, shared_.ctx, node);
}

bool CallSeater::seat_padded_values(const syntax::Expr& expr) {
  // A dict reflow-collections lays out has its values seated there, at the padded column.
  if (!expr.is<syntax::ExprDict>() || shared_.colons == nullptr || shared_.stranding == nullptr ||
      shared_.collections != nullptr) {
    return false;
  }
  const source::SourceContext& ctx = shared_.ctx;
  const std::string_view text = ctx.text();
  const auto& dict = expr.as<syntax::ExprDict>();
  if (dict.items.size() < 2 || !source::holds_line_break(expr.range.slice(text))) return false;
  // Sorted keys regroup the rows: where the columns fall is then not known here.
  if (primitives::reorder_plan::reorder_collection(shared_.reorders, ctx, primitives::walk::NodeRef::of(expr),
                                                   primitives::walk::NodeRef::of(expr))) {
    return false;
  }
  // A dict reflow-collections joins onto one row is not padded.
  const source::ParenParent parent = source::ParenParent::of(expr);
  if (shared_.one_row.expands_literals &&
      one_row::multiline_bracket_fits(shared_.one_row, ctx, expr, parent,
                                      seat_prefix_width(expr.range.start, true),
                                      seat_suffix_width(expr.range.end))) {
    return false;
  }
  // The value standing on one row after each colon, by the colon's offset.
  std::unordered_map<uint32_t, const syntax::Expr*> one_row_values;
  for (const syntax::DictItem& item : dict.items) {
    if (item.key == nullptr) continue;
    const TextRange span = source::parenthesized_range(ctx, *item.value, parent);
    const size_t colon = text.find(':', source::parenthesized_range(ctx, *item.key, parent).end);
    if (colon == std::string_view::npos || colon >= span.start ||
        source::holds_line_break(span.slice(text)) ||
        source::holds_line_break(text.substr(colon, span.start - colon))) {
      continue;
    }
    one_row_values.emplace(static_cast<uint32_t>(colon), item.value);
  }
  // The column each colon will stand at, by the colon's offset. A row is measured as it will
  // stand once its value is seated where it stands: a value this rule breaks leaves only its
  // first row beside the key, and may let align-colons pad the rows around it.
  std::unordered_map<uint32_t, uint64_t> anchors;
  const auto& colons = *shared_.colons;
  for (const primitives::aligner::Group& group :
       primitives::aligner::dict_colon_groups(ctx, RuleId::kAlignColons, dict, *shared_.stranding)) {
    if (group.size() < 2) continue;
    const bool alignable = primitives::aligner::is_alignable_run(group);
    std::vector<size_t> columns;
    if (alignable && colons.cap) {
      std::vector<primitives::aligner::RowWidth> rows =
          primitives::aligner::collect_row_widths(ctx, group, *colons.cap, {}, {});
      for (size_t m = 0; m < group.size() && m < rows.size(); ++m) {
        auto value = one_row_values.find(group[m].gap.end);
        if (value == one_row_values.end() || passes_unseated(*value->second)) continue;
        const TextRange span = source::parenthesized_range(ctx, *value->second, parent);
        CallSeater trial(shared_, value_frame(span));
        trial.visit_expr(*value->second);
        const auto edited = trial.edited(span.start, span.end);
        const std::string_view seated = edited.text();
        const size_t row_end = seated.find_first_of("\r\n");
        if (row_end == std::string_view::npos) continue;
        const uint64_t before =
            source::display_width(text.substr(span.start, source::line_end(text, span.start) - span.start));
        const uint64_t after = source::display_width(seated.substr(0, row_end));
        if (after < before)
          rows[m].width =
              primitives::edit::width_less_removed(rows[m].width, static_cast<int64_t>(before - after));
      }
      columns = primitives::aligner::collect_row_columns(
          group, primitives::aligner::plan_columns(group, rows, colons), colons);
    } else {
      columns = primitives::aligner::plan_group_columns(ctx, group, colons, {}, {}, alignable);
    }
    for (size_t m = 0; m < group.size() && m < columns.size(); ++m)
      anchors.emplace(group[m].gap.end, columns[m]);
  }
  if (anchors.empty()) return false;
  for (const syntax::DictItem& item : dict.items) {
    if (item.key != nullptr) visit_expr(*item.key);
    const TextRange span = source::parenthesized_range(ctx, *item.value, parent);
    std::optional<uint64_t> anchor;
    if (item.key != nullptr) {
      const uint32_t key_end = source::parenthesized_range(ctx, *item.key, parent).end;
      const size_t colon = text.find(':', key_end);
      if (colon != std::string_view::npos && colon < span.start &&
          !source::holds_line_break(text.substr(colon, span.start - colon))) {
        if (auto found = anchors.find(static_cast<uint32_t>(colon)); found != anchors.end())
          anchor = found->second;
      }
    }
    const uint32_t line = source::line_start(text, span.start);
    const uint64_t column = source::display_width(text.substr(line, span.start - line));
    if (!anchor || *anchor + 2 == column || touches_own_edit(line, span.start)) {
      visit_expr(*item.value);
      continue;
    }
    // Seated from its own column or the padded one, such a value is left as written.
    if (passes_unseated(*item.value)) continue;
    // The value starts two columns after its colon: its calls are seated from there, its
    // continuation rows staying where they are. A value reflow-calls lays out on one row where it
    // stands is seated there: align-colons measures that whole row and may leave it unpadded. A
    // value that already stands on one row, left as it is, is the row the colon column was
    // planned from: it is padded when that column says so (a row a trailing comment already
    // pushes past the budget is padded), and seated from the padded column.
    const int64_t delta = static_cast<int64_t>(*anchor + 2) - static_cast<int64_t>(column);
    SeaterFrame frame = value_frame(span);
    CallSeater in_place(shared_, frame);
    in_place.visit_expr(*item.value);
    const bool as_planned = in_place.own_edits().empty() && !source::holds_line_break(span.slice(text));
    if (!as_planned && !source::holds_line_break(in_place.edited(span.start, span.end).text())) {
      visit_expr(*item.value);
      continue;
    }
    frame.start_column = saturating_add(frame.start_column, delta);
    CallSeater seater(shared_, frame);
    seater.visit_expr(*item.value);
    for (const Edit& edit : seater.own_edits())
      push_replacement(edit.range.start, edit.range.end, edit.content_text());
  }
  return true;
}

void CallSeater::visit_expr(const syntax::Expr& expr) {
  // Inside a statement the whole-file walk enters, an expression holding no node that may act
  // is passed by as a settled statement is: its calls would each be measured, found on a row
  // that fits and left as written. A name or a literal holds no call and is let through.
  if (unsettled_listed_ && !syntax::is_leaf(expr.kind) && settled_span(expr.range.start, expr.range.end))
    return;
  const source::SourceContext& ctx = shared_.ctx;
  const OneRowSettings& settings = shared_.one_row;
  if (stays_in_pending_rewrite(expr)) return;
  bool placed = false;
  if (shared_.collections != nullptr && is_seated_collection(expr.kind)) {
    const Placement placement = seat_placement(expr);
    std::optional<std::string> text = (*shared_.collections)(
        expr, placement.prefix, saturating_add(placement.base_indent, frame_.shift), placement.suffix);
    if (text) {
      // The caller moves every row by the shift afterwards: take it back out here.
      if (frame_.shift != 0) {
        *text = travel::apply_row_travel(
            *text, travel::TravelPlan{travel::TravelKind::kShift, 0, -frame_.shift}, {});
      }
      push_replacement(expr.range.start, expr.range.end, *text);
      return;
    }
    if (primitives::edit::is_one_line_collection(settings.expands_literals, ctx, expr)) return;
    placed = true;
  }
  // Only a collection of two or more items can be one reflow-collections explodes: anything
  // else is let through before the candidate search.
  if (!placed && shared_.collections == nullptr && settings.expands_literals &&
      source::is_multi_item_collection(expr) &&
      primitives::layout::holds_candidate(primitives::layout::reflowable_collections(ctx), expr.range)) {
    const uint64_t prefix = seat_prefix_width(expr.range.start, true);
    const uint64_t suffix = seat_suffix_width(expr.range.end);
    const source::ParenParent parent = source::ParenParent::of(expr);
    if (!one_row::multiline_bracket_fits(settings, ctx, expr, parent, prefix, suffix) &&
        one_row::must_explode_collection(settings, shared_.future_layout(), expr, parent, prefix, suffix)) {
      // reflow-collections lays this collection out.
      seat_elements(expr);
      return;
    }
  }
  if (!placed && seat_padded_values(expr)) return;
  if (frame_.seating != nullptr && frame_.fixed &&
      (expr.is<syntax::ExprCall>() || expr.is<syntax::ExprAttribute>())) {
    frame_.seating->placements.try_emplace(placement_key(expr.range.start, expr.range.end),
                                           seat_placement(expr));
  }
  if (expr.is<syntax::ExprCall>()) {
    const auto& call = expr.as<syntax::ExprCall>();
    visit_expr(*call.func);
    render_call(call);
    return;
  }
  walk_expr(expr);
}

std::vector<Edit> plan_call_reflows(const ReflowCallsSettings& settings, const source::SourceContext& ctx,
                                    const SeatingQuery& query, SeatingCell* seating) {
  OneRowSettings one_row = settings.one_row;
  one_row.rejoin.targets = primitives::call_keywords::rejoin_targets(ctx);
  const primitives::pending::PendingEdits pending =
      primitives::pending::pending_edits(ctx, settings.fstrings, settings.stranding);
  if (!pending.fstrings->edits.empty()) {
    one_row.rewrites.list = std::make_shared<const std::vector<Edit>>(pending.fstrings->edits);
  }
  OneRowSettings signature_row = settings.signatures.one_row;
  signature_row.rejoin.targets = one_row.rejoin.targets;
  signature_row.rewrites = one_row.rewrites;
  const SignatureMeasure measure{settings.signatures.max_params, signature_row, pending.forecast, ctx,
                                 settings.signatures.code_line_length};
  VELIN_CHECK(ctx.text().size() <= std::numeric_limits<uint32_t>::max(), "source text fits 32-bit offsets");

  const SeatingContext shared{one_row,
                              pending.forecast,
                              SeatingColumns(ctx, settings.reservations),
                              ctx,
                              &measure,
                              nullptr,
                              settings.reorders,
                              settings.reservations.colons ? &*settings.reservations.colons : nullptr,
                              &settings.reservations.stranding};
  std::optional<SeatingCell::Borrow> borrow;
  if (seating != nullptr) borrow.emplace(*seating);
  SeaterFrame frame;
  frame.seating = borrow ? borrow->get() : nullptr;
  if (query.kind == SeatingQuery::kWholeFile) {
    frame.span = TextRange(0, static_cast<uint32_t>(ctx.text().size()));
    CallSeater seater(shared, frame);
    seater.visit_body(ctx.module().body);
    return std::move(seater).take_edits();
  }
  frame.fixed = true;
  frame.fixed_base = query.fixed_base;
  frame.start_column = query.start_column;
  frame.shift = query.shift;
  frame.span = query.span;
  frame.extra_tail = query.extra_tail;
  frame.elements = true;
  CallSeater seater(shared, frame);
  if (query.kind == SeatingQuery::kRenderCall && query.call != nullptr) seater.render_call(*query.call);
  if (query.kind == SeatingQuery::kVisitExpr && query.expr != nullptr) seater.visit_expr(*query.expr);
  return std::move(seater).take_edits();
}

source::FacetRef<Seating> carried_seating(const source::SourceContext& ctx,
                                          const ReflowCallsSettings& settings) {
  return source::facet<Seating>(ctx, settings, [&](const ReflowCallsSettings& key) {
    SeatingCell cell;
    std::vector<Edit> edits = plan_call_reflows(key, ctx, SeatingQuery{}, &cell);
    Seating seating;
    static_cast<SeatingRecord&>(seating) = std::move(cell).take();
    seating.edits = std::move(edits);
    return seating;
  });
}

std::vector<Edit> whole_file_call_reflows(const ReflowCallsSettings& settings,
                                          const source::SourceContext& ctx) {
  const source::FacetView<Seating> built = source::peek_facet<Seating>(ctx);
  if (built && *built.key() == settings) return built.analysis->edits;
  return plan_call_reflows(settings, ctx, SeatingQuery{}, nullptr);
}

namespace {

/// `seat_moved_span`, which also hands back the rows' travel plan when it made one (a span
/// without a multi-line string inside).
std::optional<std::string> seat_span(const SeatingContext& shared, const syntax::Expr& node, uint32_t start,
                                     uint32_t end, const travel::TravelTarget& target, uint64_t extra_tail,
                                     std::optional<travel::TravelPlan>& planned) {
  VELIN_CHECK(start <= end, "assertion failed: start.raw <= end.raw");
  const source::SourceContext& ctx = shared.ctx;
  const std::string_view text = ctx.text().substr(start, end - start);
  travel::TravelPlan plan;
  if (source::holds_line_break(text)) {
    if (syntax::any_over_expr(
            node, [&](const syntax::Expr& e) { return travel::has_multiline_string_part(ctx.text(), e); })) {
      return std::nullopt;
    }
    plan = travel::plan_row_travel(ctx, text, {}, start, target);
  }
  planned = plan;
  const int64_t delta = plan.kind == travel::TravelKind::kStay ? 0 : plan.delta;
  auto frame_for = [&](int64_t shift) {
    SeaterFrame frame;
    frame.fixed = true;
    frame.fixed_base = saturating_add(target.indent, -shift);
    frame.shift = shift;
    frame.start_column = target.column;
    frame.span = TextRange(start, end);
    frame.extra_tail = extra_tail;
    return frame;
  };
  CallSeater seater(shared, frame_for(delta));
  if (!seater.leaves_as_written(node)) seater.visit_expr(node);
  if (delta > 0 && static_cast<uint64_t>(delta) > target.indent) {
    // The rows move right by more than the receiving row's indentation: written before the
    // shift, a row at that indentation would stand left of column 0, and the shift would leave
    // it at `delta`. What begins on the first row is written at its final columns instead; the
    // rest, and the rows of the source around it, move as before.
    CallSeater in_place(shared, frame_for(0));
    in_place.visit_expr(node);
    if (std::optional<std::string> out = seat_past_indent(ctx.text(), start, end, in_place, seater, plan)) {
      return out;
    }
  }
  if (seater.own_edits().empty()) return std::nullopt;
  std::string out(edit::apply_edits_to_span(ctx.text(), start, end, seater.own_edits()).text());
  const bool moves = !(plan.kind == travel::TravelKind::kStay ||
                       (plan.kind == travel::TravelKind::kShift && plan.delta == 0));
  if (moves) out = travel::apply_row_travel(out, plan, {});
  return out;
}

}  // namespace

std::optional<std::string> seat_moved_span(const SeatingContext& shared, const syntax::Expr& node,
                                           uint32_t start, uint32_t end, const travel::TravelTarget& target,
                                           uint64_t extra_tail) {
  std::optional<travel::TravelPlan> planned;
  return seat_span(shared, node, start, end, target, extra_tail, planned);
}

std::string seat_or_move_span(const SeatingContext& shared, const syntax::Expr& node, uint32_t start,
                              uint32_t end, const travel::TravelTarget& target, uint64_t extra_tail) {
  std::optional<travel::TravelPlan> planned;
  if (std::optional<std::string> seated = seat_span(shared, node, start, end, target, extra_tail, planned)) {
    return std::move(*seated);
  }
  // With no multi-line string inside, no row is a string row: the plan made for the seaters is
  // the one the rows travel by.
  if (!planned) return std::move(travel::travel_span(shared.ctx, start, end, target)).into_string();
  const std::string_view text = shared.ctx.text().substr(start, end - start);
  if (planned->kind == travel::TravelKind::kStay ||
      (planned->kind == travel::TravelKind::kShift && planned->delta == 0)) {
    return std::string(text);
  }
  return travel::apply_row_travel(text, *planned, {});
}

bool seated_call_covers(const ReflowCallsSettings& settings, const source::SourceContext& ctx, uint32_t start,
                        uint32_t end) {
  const source::FacetRef<primitives::pending::FstringsAnalysis> fstrings =
      primitives::pending::carried_fstrings(ctx, settings.fstrings);
  const Edit* pending = last_starting_by(fstrings->edits, start);
  if (pending == nullptr || !pending->range.contains_range(TextRange(start, end))) return false;
  const source::FacetRef<Seating> seating = carried_seating(ctx, settings);
  return primitives::future_layout::FutureLayout(ctx).with_seating(*seating).kept_on_one_row(
      TextRange(start, end));
}

}  // namespace velin::layout

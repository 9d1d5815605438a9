/*
 * Builds the table from which the overflow lint learns which ranges other rules will reshape and
 * why the rest stay as they are. build_reshape_table first collects the signatures due to be laid
 * out, then turns the pending fixes of other rules into forecasts, then scans the syntax tree for
 * gaps where a construct could be broken, and last sorts the result. Records go to `legal` or
 * `blocked` according to blocking_reason, except for bare imports whose facet is off. The
 * signatures must be in place before the scan, and sorting must follow the last record.
 */
#include "rules/line_overflow/reshape.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "layout/later_fixes.h"
#include "layout/signatures.h"
#include "rule_primitives/call_keywords/call_keywords.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/rewrap/walk.h"
#include "source/bracket_queries.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"
#include "syntax/visitor.h"

namespace velin::rules::line_overflow {
namespace {


/// True when a range of `sorted` (sorted by start, disjoint) overlaps [s, e) strictly.
bool sorted_range_overlaps(std::span<const TextRange> sorted, uint32_t s, uint32_t e) {
  // Disjoint and sorted by start, so the ends ascend too: the first range ending after `s` is the
  // only one that can start before `e` without an earlier one doing so as well.
  auto it = std::upper_bound(sorted.begin(), sorted.end(), s,
                             [](uint32_t offset, const TextRange& r) { return offset < r.end; });
  // Touching is not overlapping. With ranges 2 to 5 and 8 to 12, a query of 5 to 8 skips the
  // first, whose end is not past 5, and finds the second, whose start is not below 8, so the
  // answer is false.
  return it != sorted.end() && it->start < e;
}

/// Records the same-line gaps between consecutive items of one construct, all under the one
/// reason `blocking_reason` gave the construct. Items arrive in source order and never overlap.
class GapRecorder {
 public:
  // The reason is asked for once, over `test`, which is the whole construct and not a single gap.
  // A skip that covers any part of the construct therefore blocks all of its gaps.
  GapRecorder(ReshapeTable& table, RuleId rule, TextRange test)
      : table_(table), reason_(blocking_reason(table, rule, test)) {}

  // The first item only sets the starting point, so n items yield at most n - 1 gaps. For `[x, y]`
  // at offset 0 the items 0 to 1, 1 to 2, 4 to 5 and 5 to 6 give the gaps 1 to 1, 2 to 4 and 5 to
  // 5. An item passed out of order would produce a gap that ends before it starts.
  void item(TextRange range) {
    if (started_) gap(TextRange(previous_end_, range.start));
    previous_end_ = range.end;
    started_ = true;
  }

 private:
  void gap(TextRange range) {
    // A gap that already holds a break offers nothing more to gain. An empty gap is kept, because
    // a break can be inserted where there are no characters.
    if (source::holds_line_break(range.slice(table_.context.text()))) return;
    if (!reason_) {
      table_.legal.push_back(range);
    } else {
      table_.blocked.push_back(BlockedReshape{range, *reason_});
    }
  }

  ReshapeTable& table_;
  std::optional<OverflowReason> reason_;
  uint32_t previous_end_ = 0;
  bool started_ = false;
};

// Both helpers expect a range whose first and last bytes are the brackets themselves. An empty
// range at offset 0 would make `end - 1` wrap around.
TextRange opener_of(TextRange r) { return TextRange(r.start, r.start + 1); }
TextRange closer_of(TextRange r) { return TextRange(r.end - 1, r.end); }

// Tells apart the statements that cannot follow `case ...:` on the same line in Python.
// record_match_cases leaves out a case whose body is one of them.
bool is_compound(syntax::StmtKind kind) {
  using syntax::StmtKind;
  switch (kind) {
    case StmtKind::kFunctionDef:
    case StmtKind::kClassDef:
    case StmtKind::kFor:
    case StmtKind::kWhile:
    case StmtKind::kIf:
    case StmtKind::kWith:
    case StmtKind::kMatch:
    case StmtKind::kTry: return true;
    default: return false;
  }
}

// The bare markers `/` and `*` are not parameters and do not count by themselves.
bool has_parameter(const syntax::Parameters& p) {
  return !p.posonlyargs.empty() || !p.args.empty() || p.vararg != nullptr || !p.kwonlyargs.empty() ||
         p.kwarg != nullptr;
}

/// The implicitly concatenated literal's parts, or an empty span for one-part and other nodes.
std::span<const syntax::StringPart> concatenated_parts(const syntax::Expr& expr) {
  // Two parts are the minimum because a gap needs a part on each side. The span points into the
  // syntax tree and owns nothing.
  auto parts_of = [](const auto& literal) {
    return literal.parts.count >= 2
               ? std::span<const syntax::StringPart>(literal.parts.items, literal.parts.count)
               : std::span<const syntax::StringPart>();
  };
  switch (expr.kind) {
    case syntax::ExprKind::kStringLiteral: return parts_of(expr.as<syntax::ExprStringLiteral>());
    case syntax::ExprKind::kBytesLiteral: return parts_of(expr.as<syntax::ExprBytesLiteral>());
    case syntax::ExprKind::kFString: return parts_of(expr.as<syntax::ExprFString>());
    case syntax::ExprKind::kTString: return parts_of(expr.as<syntax::ExprTString>());
    default: return {};
  }
}

/// The walk of the scan: a statement's own construct (signature, match cases, import) before its
/// expressions, an expression's construct before those inside it, siblings in source order.
class ReshapeScanner : public syntax::SourceOrderVisitor<ReshapeScanner> {
 public:
  // The future layout is built here from `table.signatures`, so that list must be complete before
  // a scanner is made. A scanner without `judged` visits all statements.
  ReshapeScanner(ReshapeTable& table, std::optional<std::span<const TextRange>> judged)
      : table_(table),
        judged_(judged),
        future_(primitives::future_layout::FutureLayout(table.context).with_signatures(table.signatures)) {}

  void visit_stmt(const syntax::Stmt& stmt) {
    // Returning here drops the whole subtree. A compound statement that is entered has its nested
    // statements tested again one by one: if only one line of an `if` body is judged, the header's
    // expressions are still walked, but the other simple statements of the body are not.
    if (!meets_judged(stmt)) return;
    switch (stmt.kind) {
      case syntax::StmtKind::kFunctionDef: record_signature(stmt.as<syntax::StmtFunctionDef>()); break;
      case syntax::StmtKind::kMatch: record_match_cases(stmt.as<syntax::StmtMatch>()); break;
      case syntax::StmtKind::kImport: {
        const auto& s = stmt.as<syntax::StmtImport>();
        find_import_reshape(stmt.range, {s.names.items, s.names.count}, true);
        break;
      }
      case syntax::StmtKind::kImportFrom: {
        const auto& s = stmt.as<syntax::StmtImportFrom>();
        find_import_reshape(stmt.range, {s.names.items, s.names.count}, false);
        break;
      }
      default: break;
    }
    walk_stmt(stmt);
  }

  void visit_expr(const syntax::Expr& expr) {
    using syntax::ExprKind;
    switch (expr.kind) {
      case ExprKind::kCall: {
        const syntax::Arguments& args = expr.as<syntax::ExprCall>().arguments;
        // A call that fails this test records nothing for itself, yet the walk below goes on into
        // its arguments, since a nested call may still qualify.
        if (source::arguments_without_comments(table_.context, args)) record_arguments(args);
        break;
      }
      case ExprKind::kStringLiteral:
        if (expr.as<syntax::ExprStringLiteral>().parts.count == 1) {
          // A literal over several lines is no split candidate. The table stores a pointer into
          // the syntax tree, so the table must not outlive the tree.
          if (!source::holds_line_break(expr.range.slice(table_.context.text()))) {
            table_.split_candidates.push_back(&expr.as<syntax::ExprStringLiteral>());
          }
          return;
        }
        record_string_parts(expr);
        return;
      case ExprKind::kBytesLiteral:
        record_string_parts(expr);
        return;
      case ExprKind::kFString:
      case ExprKind::kTString:
        // The expressions inside interpolations are not visited.
        record_string_parts(expr);
        return;
      default:
        if (source::multi_item_collection_without_comments(table_.context, expr)) record_collection(expr);
        break;
    }
    walk_expr(expr);
  }

  /// Every default first, then every annotation, each in source order.
  void visit_parameters(const syntax::Parameters& params) {
    // This is not source order: `def f(a: A = x, b: B = y)` visits x, y, A, B. Records can
    // therefore arrive with descending offsets, and finish_table has to sort them.
    auto defaults = [&](const syntax::List<syntax::ParameterWithDefault>& list) {
      for (const syntax::ParameterWithDefault& p : list) {
        if (p.default_value != nullptr) visit_expr(*p.default_value);
      }
    };
    defaults(params.posonlyargs);
    defaults(params.args);
    defaults(params.kwonlyargs);
    auto annotations = [&](const syntax::List<syntax::ParameterWithDefault>& list) {
      for (const syntax::ParameterWithDefault& p : list) {
        if (p.parameter.annotation != nullptr) visit_expr(*p.parameter.annotation);
      }
    };
    annotations(params.posonlyargs);
    annotations(params.args);
    if (params.vararg != nullptr && params.vararg->annotation != nullptr)
      visit_expr(*params.vararg->annotation);
    annotations(params.kwonlyargs);
    if (params.kwarg != nullptr && params.kwarg->annotation != nullptr) visit_expr(*params.kwarg->annotation);
  }

 private:
  void record_signature(const syntax::StmtFunctionDef& def) {
    if (def.parameters == nullptr || !has_parameter(*def.parameters)) return;
    const TextRange list = def.parameters->range;
    // A signature that will not be laid out anew leaves no record at all, not even a blocked one,
    // so it cannot supply a reason for its line.
    if (!future_.signature_reshaped(def)) return;
    GapRecorder gaps(table_, RuleId::kReflowSignatures, list);
    gaps.item(opener_of(list));
    const syntax::Parameters& p = *def.parameters;
    // The groups are passed in the order Python's grammar puts them, which keeps the gaps well
    // formed. A bare star is not an item and falls inside a gap: in `def f(a, *, b)` the gap
    // between a and b is ", *, ".
    for (const syntax::ParameterWithDefault& q : p.posonlyargs) gaps.item(q.range);
    for (const syntax::ParameterWithDefault& q : p.args) gaps.item(q.range);
    if (p.vararg != nullptr) gaps.item(p.vararg->range);
    for (const syntax::ParameterWithDefault& q : p.kwonlyargs) gaps.item(q.range);
    if (p.kwarg != nullptr) gaps.item(p.kwarg->range);
    gaps.item(closer_of(list));
  }

  void record_match_cases(const syntax::StmtMatch& match) {
    for (const syntax::MatchCase& c : match.cases) {
      // Only a body of one simple statement can share the line of its case, so other cases have no
      // gap to offer.
      if (c.body.size() != 1 || is_compound(c.body[0]->kind)) continue;
      // The head ends before the colon, after the guard if there is one, so for `case 1: y = x`
      // the gap is ": ". When the body is on a line of its own the gap holds a break and is
      // dropped by the recorder.
      const uint32_t head_end = c.guard != nullptr ? c.guard->range.end : c.pattern->range.end;
      GapRecorder gaps(table_, RuleId::kAlignMatchCase, c.range);
      gaps.item(TextRange(c.range.start, head_end));
      gaps.item(c.body[0]->range);
    }
  }

  void find_import_reshape(TextRange statement, std::span<const syntax::Alias> names, bool plain) {
    // Recorded before the count of names is looked at, so an import with one name is listed as
    // well.
    table_.import_ranges.push_back(statement);
    if (names.size() < 2) return;
    // Takes the first entry for the rule, as blocking_reason does, so that both import paths name
    // the same facet.
    const Off* entry = nullptr;
    for (const Off& off : table_.off) {
      if (off.rule == RuleId::kReflowImports) {
        entry = &off;
        break;
      }
    }
    if (plain && table_.bare_imports_off) {
      // No suppression test on this path: the facet being off decides.
      const OverflowReason reason = entry != nullptr
                                        ? OverflowReason::rule_off(RuleId::kReflowImports, entry->facet)
                                        : OverflowReason::rule_off(table_.bare_imports_off->rule,
                                                                   table_.bare_imports_off->facet);
      const std::string_view text = table_.context.text();
      // The gaps are written out by hand because a GapRecorder would ask blocking_reason, which
      // could answer with a skip, or with no reason at all when the rule itself is on. Gaps with a
      // break are left out here just as the recorder does.
      for (size_t i = 1; i < names.size(); ++i) {
        const TextRange gap(names[i - 1].range.end, names[i].range.start);
        if (!source::holds_line_break(gap.slice(text))) table_.blocked.push_back(BlockedReshape{gap, reason});
      }
      return;
    }
    GapRecorder gaps(table_, RuleId::kReflowImports, statement);
    for (const syntax::Alias& name : names) gaps.item(name.range);
  }

  /// "(", the arguments merged by start (a positional first on equal starts), ")".
  void record_arguments(const syntax::Arguments& args) {
    GapRecorder gaps(table_, RuleId::kReflowCalls, args.range);
    gaps.item(opener_of(args.range));
    uint32_t i = 0;
    uint32_t k = 0;
    while (i < args.args.size() || k < args.keywords.size()) {
      // Positional and keyword arguments sit in two lists but may alternate in the source: in
      // `f(k=1, *a)` the keyword comes first. The test for exhausted keywords stands first so that
      // `keywords[k]` is not read past its end.
      if (k == args.keywords.size() ||
          (i < args.args.size() && args.args[i]->range.start <= args.keywords[k].range.start)) {
        gaps.item(args.args[i++]->range);
      } else {
        gaps.item(args.keywords[k++].range);
      }
    }
    gaps.item(closer_of(args.range));
  }

  void record_string_parts(const syntax::Expr& expr) {
    const std::span<const syntax::StringPart> parts = concatenated_parts(expr);
    if (parts.empty()) return;
    // Asked for only once the literal is known to have several parts, since the first request
    // searches the whole module for docstrings.
    const std::vector<TextRange>& docs = table_.docstring_list();
    // Finds the first docstring starting at or after the expression, which needs the list sorted
    // by start. The full ranges are then compared, so an equal start alone does not make the
    // expression a docstring.
    auto doc = std::lower_bound(docs.begin(), docs.end(), expr.range.start,
                                [](const TextRange& r, uint32_t offset) { return r.start < offset; });
    if (doc != docs.end() && *doc == expr.range) return;  // docstrings are never stacked
    GapRecorder gaps(table_, RuleId::kStackAdjacentStrings, expr.range);
    for (const syntax::StringPart& part : parts) gaps.item(part.range);
  }

  /// The opening bracket, the elements (a dict entry's key, when present, then its value), the
  /// closing bracket.
  void record_collection(const syntax::Expr& expr) {
    GapRecorder gaps(table_, RuleId::kReflowCollections, expr.range);
    gaps.item(opener_of(expr.range));
    auto elements = [&](const syntax::List<syntax::Expr*>& elts) {
      for (const syntax::Expr* e : elts) gaps.item(e->range);
    };
    switch (expr.kind) {
      case syntax::ExprKind::kDict:
        for (const syntax::DictItem& item : expr.as<syntax::ExprDict>().items) {
          // An unpacking has no key, so its stars fall into the gap before the value: `{**a}`
          // gives "**" and "". With a key, as in `{"k": v}`, the gap between key and value is ":
          // ".
          if (item.key != nullptr) gaps.item(item.key->range);
          gaps.item(item.value->range);
        }
        break;
      case syntax::ExprKind::kList: elements(expr.as<syntax::ExprList>().elts); break;
      case syntax::ExprKind::kSet: elements(expr.as<syntax::ExprSet>().elts); break;
      case syntax::ExprKind::kTuple: elements(expr.as<syntax::ExprTuple>().elts); break;
      default: break;
    }
    gaps.item(closer_of(expr.range));
  }

  // True when `stmt` (from its first decorator on) touches a judged line, or every line is
  // judged. What the table records of a statement lies inside it and is asked about only by
  // the lines it touches.
  bool meets_judged(const syntax::Stmt& stmt) const {
    if (!judged_) return true;
    // Decorators stand above the `def` or `class` line, and a judged line among them must still
    // lead to this statement. The minimum gives the right start whether or not the statement's
    // range already includes them.
    uint32_t start = stmt.range.start;
    if (stmt.kind == syntax::StmtKind::kFunctionDef) {
      const auto& decorators = stmt.as<syntax::StmtFunctionDef>().decorators;
      if (!decorators.empty()) start = std::min(start, decorators[0].range.start);
    } else if (stmt.kind == syntax::StmtKind::kClassDef) {
      const auto& decorators = stmt.as<syntax::StmtClassDef>().decorators;
      if (!decorators.empty()) start = std::min(start, decorators[0].range.start);
    }
    const std::span<const TextRange> lines = *judged_;
    // Picks the first line that does not end before the statement, then checks that it begins no
    // later than the statement's end. Both ends are inclusive, so mere contact counts and a
    // borderline statement is scanned and not missed. The lines must be sorted and disjoint.
    auto line = std::lower_bound(lines.begin(), lines.end(), start,
                                 [](const TextRange& r, uint32_t offset) { return r.end < offset; });
    return line != lines.end() && line->start <= stmt.range.end;
  }

  ReshapeTable& table_;
  std::optional<std::span<const TextRange>> judged_;
  const primitives::future_layout::FutureLayout future_;  // asked which signatures are reshaped
};

/// The start of the line holding `offset`: after the previous line break, else 0 (3 after a
/// byte-order mark).
uint32_t span_line_start(std::string_view text, uint32_t offset) {
  // Searching from `offset - 1` puts an offset that is itself a break on the line which that break
  // ends: in "ab\ncd", offset 2 gives 0 and offset 3 gives 3. Offset 0 is handled apart because
  // the subtraction would wrap around.
  const size_t brk = offset == 0 ? std::string_view::npos : text.find_last_of("\r\n", offset - 1);
  if (brk != std::string_view::npos) return static_cast<uint32_t>(brk + 1);
  return text.starts_with("\xEF\xBB\xBF") && offset >= 3 ? 3 : 0;
}

/// The end of the line holding `offset`: the position of its line break, or the text's end.
uint32_t span_line_end(std::string_view text, uint32_t offset) {
  // An offset already on a break is returned unchanged, so it belongs to the line before the
  // break, in agreement with span_line_start.
  const size_t brk = text.find_first_of("\r\n", offset);
  return static_cast<uint32_t>(brk == std::string_view::npos ? text.size() : brk);
}

/// Calls `each(start, end)` for every line of `text` (content only, breaks "\n", "\r\n", "\r").
template <class Each>
void for_each_line(std::string_view text, Each each) {
  size_t pos = 0;
  // The `<=` lets a text that ends in a break yield a last empty line: "a\n" gives 0 to 1 and then
  // 2 to 2. An empty text gives one empty line.
  while (pos <= text.size()) {
    const size_t brk = text.find_first_of("\r\n", pos);
    if (brk == std::string_view::npos) {
      each(pos, text.size());
      return;
    }
    each(pos, brk);
    // A "\r\n" pair is stepped over as one break. Stepping by one would report an empty line
    // between the two characters.
    pos = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
}

/// True when a line of `lines` (sorted by start, disjoint) touches [start, end]: the last line
/// starting at or before `end` ends at or after `start`.
bool line_touches(std::span<const TextRange> lines, uint32_t start, uint32_t end) {
  auto it = std::upper_bound(lines.begin(), lines.end(), end,
                             [](uint32_t offset, const TextRange& r) { return offset < r.start; });
  return it != lines.begin() && std::prev(it)->end >= start;
}

/// True when a line of `lines` (sorted by start) overlaps the parameter list of a def with
/// parameters in `body`. A statement no line touches holds no such list: its defs' lists lie
/// inside it, and it is stepped over whole.
bool parameter_list_meets(std::span<const TextRange> lines, const syntax::List<syntax::Stmt*>& body) {
  for (const syntax::Stmt* statement : body) {
    if (!line_touches(lines, statement->range.start, statement->range.end)) continue;
    if (statement->is<syntax::StmtFunctionDef>()) {
      const syntax::Parameters* parameters = statement->as<syntax::StmtFunctionDef>().parameters;
      // When its own list is not met, a def is still searched below, since its body may contain
      // another def.
      if (parameters != nullptr && has_parameter(*parameters) &&
          line_touches(lines, parameters->range.start, parameters->range.end)) {
        return true;
      }
    }
    bool met = false;
    syntax::for_each_suite(*statement, [&](const syntax::List<syntax::Stmt*>& suite) {
      // The suite visitor is given no way to stop early, so `met` keeps the remaining suites from
      // being searched and from overwriting a hit.
      if (!met) met = parameter_list_meets(lines, suite);
    });
    if (met) return true;
  }
  return false;
}

/// True when a line of `lines` (sorted by start) overlaps the parameter list of a def with
/// parameters.
bool parameter_list_meets(const source::SourceContext& ctx, std::span<const TextRange> lines) {
  if (lines.empty()) return false;
  return parameter_list_meets(lines, ctx.module().body);
}

}  // namespace

// Returns a phrase that starts with "with", ready to follow the comma after the budget in the
// message. When a facet is set it is named first and the rule after it; otherwise the rule alone
// is named.
std::string reason_text(const OverflowReason& reason) {
  switch (reason.kind) {
    case OverflowReason::kTrailingCommentOnly: return "with only its trailing comment past it";
    case OverflowReason::kHeldBySkip:
      return "with `" + std::string(rule_id_text(reason.rule)) + "` held by a skip";
    case OverflowReason::kNoLegalReshape: return "with no legal reshape";
    case OverflowReason::kRuleOff:
      if (reason.facet) {
        return "with `" + std::string(*reason.facet) + "` off on `" + std::string(rule_id_text(reason.rule)) +
               "`";
      }
      return "with `" + std::string(rule_id_text(reason.rule)) + "` off";
  }
  return {};
}

std::optional<OverflowReason> blocking_reason(const ReshapeTable& table, RuleId rule, TextRange range) {
  // The off list goes first, so a rule that is switched off is reported as off even inside a skip.
  // An entry with a facet blocks the rule here just as one without does, and the first match
  // supplies the facet.
  for (const Off& off : table.off) {
    if (off.rule == rule) return OverflowReason::rule_off(rule, off.facet);
  }
  const suppression::Suppressions& map = table.context.suppressions();
  // Off regions and plain skips hold all rules, so no rule is compared. Both lists must be sorted
  // and disjoint for the binary search.
  if (sorted_range_overlaps(map.off_regions, range.start, range.end) ||
      sorted_range_overlaps(map.skip_ranges, range.start, range.end)) {
    return OverflowReason::held_by_skip(rule);
  }
  for (const suppression::RuleSkip& skip : map.rule_skips) {
    // The same strict overlap as above: a skip that ends where the range starts does not hold it,
    // and a skip that names only other rules is passed over.
    const bool overlaps = skip.range.start < range.end && range.start < skip.range.end;
    if (overlaps && skip.rules.contains(rule)) return OverflowReason::held_by_skip(rule);
  }
  return std::nullopt;
}

// `test` is where suppressions are looked up, while `ranges` are what gets recorded, and the two
// may differ: a forecast tests the edit but records the lines it changes. Unlike GapRecorder, this
// keeps ranges that span several lines.
void record_construct(ReshapeTable& table, RuleId rule, TextRange test, std::span<const TextRange> ranges) {
  const std::optional<OverflowReason> reason = blocking_reason(table, rule, test);
  for (const TextRange& r : ranges) {
    if (!reason) {
      table.legal.push_back(r);
    } else {
      table.blocked.push_back(BlockedReshape{r, *reason});
    }
  }
}

void forecast_changed_lines(ReshapeTable& table, RuleId rule, const Edit& edit) {
  const std::string_view text = table.context.text();
  // The edit is widened to full lines on both sides, because an edit may begin or end in the
  // middle of a line and the comparison below is between whole lines.
  const uint32_t start = span_line_start(text, edit.range.start);
  const uint32_t end = span_line_end(text, edit.range.end);
  const primitives::edit::SpanText after =
      primitives::edit::apply_edits_to_span(text, start, end, {&edit, 1});
  // Holds views into the text of `after`, which therefore has to stay alive until the comparison
  // is done.
  std::unordered_set<std::string_view> kept;
  const std::string_view rewritten = after.text();
  for_each_line(rewritten, [&](size_t a, size_t b) { kept.insert(rewritten.substr(a, b - a)); });
  std::vector<TextRange> changed;
  const std::string_view span = text.substr(start, end - start);
  for_each_line(span, [&](size_t a, size_t b) {
    // Compares by text alone, without regard to position or count. A line that only moves is
    // unchanged, and so is one whose text turns up anywhere in the rewritten span.
    if (kept.contains(span.substr(a, b - a))) return;
    changed.emplace_back(static_cast<uint32_t>(start + a), static_cast<uint32_t>(start + b));
  });
  record_construct(table, rule, edit.range, changed);
}

void forecast_docstring_plan(ReshapeTable& table, std::span<const diagnostics::Fix> plan, RuleId rule,
                             std::span<const Edit> wraps) {
  // Without a plan the docstrings are not looked for.
  if (plan.empty()) return;
  const std::vector<TextRange>& docs = table.docstring_list();
  if (docs.empty()) return;
  for (const diagnostics::Fix& fix : plan) {
    if (fix.edits.empty()) continue;
    // A fix is matched to its docstring by its first edit: the last docstring that starts at or
    // before that edit is taken. A fix that starts before the first docstring is ignored.
    const uint32_t first = fix.edits.front().range.start;
    auto after = std::upper_bound(docs.begin(), docs.end(), first,
                                  [](uint32_t offset, const TextRange& r) { return offset < r.start; });
    if (after == docs.begin()) continue;
    const TextRange doc = *std::prev(after);
    // A docstring with a pending wrap is left to the forecast of that wrap, which goes line by
    // line. Recording all of it here would also cover lines that the wrap leaves as they are.
    const bool wrapped = std::any_of(wraps.begin(), wraps.end(), [&](const Edit& e) {
      return doc.start <= e.range.start && e.range.end <= doc.end;
    });
    if (wrapped) continue;
    const TextRange one[] = {doc};
    record_construct(table, rule, doc, one);
  }
}

void scan_overflowing_lines(ReshapeTable& table, const syntax::List<syntax::Stmt*>& body,
                            std::optional<std::span<const TextRange>> judged) {
  ReshapeScanner scanner(table, judged);
  scanner.visit_body(body);
}

void finish_table(ReshapeTable& table) {
  auto by_start = [](const TextRange& a, const TextRange& b) { return a.start < b.start; };
  // Needed since records arrive from several forecasts and from a walk that is not strictly in
  // source order. `blocked` is not touched and keeps its order of recording.
  std::stable_sort(table.import_ranges.begin(), table.import_ranges.end(), by_start);
  std::stable_sort(table.legal.begin(), table.legal.end(), by_start);
  table.legal_reach.clear();
  table.legal_reach.reserve(table.legal.size());
  // Holds the furthest end seen so far, because sorted starts do not imply sorted ends. Ranges 0
  // to 9, 1 to 4 and 10 to 12 give 9, 9, 12, a sequence that does not descend and so can be
  // searched by bisection.
  uint32_t reach = 0;
  for (const TextRange& r : table.legal) {
    reach = std::max(reach, r.end);
    table.legal_reach.push_back(reach);
  }
  table.split_by_start.resize(table.split_candidates.size());
  // Sorts indices and not the candidates themselves, which stay in the order they were recorded.
  // The stable sort keeps that order for equal starts.
  for (uint32_t i = 0; i < table.split_by_start.size(); ++i) table.split_by_start[i] = i;
  std::stable_sort(table.split_by_start.begin(), table.split_by_start.end(), [&](uint32_t a, uint32_t b) {
    return table.split_candidates[a]->range.start < table.split_candidates[b]->range.start;
  });
}

void read_rewraps(const WrapDocstringsSettings& settings, const source::SourceContext& ctx,
                  std::vector<BudgetPoint>& points, std::vector<Edit>& wraps) {
  const source::FacetRef<primitives::rewrap::RewrapsAnalysis> rewraps =
      primitives::rewrap::carried_rewraps(ctx, settings);
  for (const primitives::rewrap::DocstringRewrap& r : rewraps->rewraps) {
    // Lines supply their budget points even when the docstring has no edit, so a line that cannot
    // be wrapped is still measured against its own width.
    for (const primitives::rewrap::RewrapLine& line : r.lines)
      points.push_back(BudgetPoint{line.start, line.width});
    if (r.edit) wraps.push_back(*r.edit);
  }
  // Both outputs are appended to and not cleared. The sort covers all points in the vector,
  // including those the caller had put there before.
  std::stable_sort(points.begin(), points.end(),
                   [](const BudgetPoint& a, const BudgetPoint& b) { return a.offset < b.offset; });
}

const std::vector<TextRange>& ReshapeTable::docstring_list() {
  // The result is stored even when it is empty, so the module is searched at most once per table
  // unless the member is reset. A list set beforehand is used as it is.
  if (!docstrings) docstrings = source::docstring_ranges(context.module());
  return *docstrings;
}

ReshapeTable build_reshape_table(const LineOverflowSettings& settings, const source::SourceContext& ctx,
                                 std::span<const TextRange> judged, std::vector<BudgetPoint> points,
                                 std::span<const Edit> wraps) {
  ReshapeTable table(ctx, settings.off, settings.bare_imports_off);

  // The signatures reflow-signatures will lay out one parameter per row.
  if (parameter_list_meets(ctx, judged)) {
    // The measuring is done only if a judged line meets a parameter list. Otherwise the list stays
    // empty and the scan records no signature gaps, which no judged line would have needed.
    const ReflowSignaturesSettings& s = settings.signatures;
    OneRowSettings one_row = s.terms.one_row;
    // `one_row` is a copy, since the settings are const and the targets depend on this source.
    one_row.rejoin.targets = primitives::call_keywords::rejoin_targets(ctx);
    const primitives::pending::PendingEdits pending =
        primitives::pending::pending_edits(ctx, s.fstrings, s.stranding);
    // Signatures are measured as they will read after the pending f-string edits. Without such
    // edits the list pointer is left as it came from the settings.
    if (!pending.fstrings->edits.empty()) {
      one_row.rewrites.list = std::make_shared<const std::vector<Edit>>(pending.fstrings->edits);
    }
    const layout::SignatureMeasure measure{s.terms.max_params, one_row, pending.forecast, ctx,
                                           s.terms.code_line_length};
    table.signatures.reshaped = layout::collect_reshaped_signatures(measure, ctx.module().body);
  }

  // The budget points, read by the caller with the pending wrap-docstrings edits.
  table.budget_points = std::move(points);

  // The fixes of the later rules, from the forecasters their modules fill.
  const source::Forecasters& forecasters = ctx.forecasters();
  // A slot may be empty, and its rule then adds no forecast. The wraps are passed along so that
  // docstrings due to be wrapped are left out of the whole-docstring records.
  if (const layout::DocstringFixes framed = forecasters.get<layout::FramedDocstringsSlot>()) {
    forecast_docstring_plan(table, framed(ctx), RuleId::kFrameDocstrings, wraps);
  }
  if (const layout::DocstringFixes expanded = forecasters.get<layout::ExpandedDocstringsSlot>()) {
    forecast_docstring_plan(table, expanded(ctx), RuleId::kExpandDocstrings, wraps);
  }
  // Takes up the docstrings passed over above. Only lines whose text the wrap changes are
  // recorded, so a long line that it leaves alone can still be reported.
  for (const Edit& e : wraps) forecast_changed_lines(table, RuleId::kWrapDocstrings, e);

  if (const layout::ChainFixes chains = forecasters.get<layout::StackedChainsSlot>()) {
    const layout::LaterFixes fixes = chains(ctx, settings.stack_method_chains);
    for (const diagnostics::Fix& fix : *fixes) {
      // Edits are forecast one at a time, each against the original text, and each is tested for
      // suppressions over its own range.
      for (const Edit& e : fix.edits) forecast_changed_lines(table, RuleId::kStackMethodChains, e);
    }
  }

  // Runs after the signatures are set, because the scanner reads them when constructed, and before
  // finish_table, because records added later would be missing from the sorted order and from the
  // reach.
  scan_overflowing_lines(table, ctx.module().body, judged);
  finish_table(table);
  return table;
}

}  // namespace velin::rules::line_overflow

#include "source/reparse/statement_slider.h"

#include <algorithm>
#include <cstdint>

#include "source/reparse/edit_deltas.h"
#include "support/check.h"
#include "syntax/ranges_visit.h"

namespace velin::source::reparse {
namespace {

/// True when a window of `windows` (sorted by start, disjoint) holds `range`, for statements met
/// in source order: `at` is the first window not yet known to end at or before the start of
/// every statement still to come (two windows may touch: a statement starting where one ends
/// lies in the next).
bool inside_window(const std::vector<TextRange>& windows, size_t& at, TextRange range) {
  while (at < windows.size() && windows[at].end <= range.start)
    ++at;
  return at < windows.size() && windows[at].start <= range.start && range.end <= windows[at].end;
}

// The shift walk: moves every range of a statement by one shift, for a statement past the last
// marker, or inside one gap between markers. It visits the ranges `MutableRangeWalker` visits,
// but the expressions below a statement's own go through a stack of their own, not a call per
// node: a child is moved where it is met and put on the stack unless it is a leaf. The order
// does not matter, as every range takes the one shift. A shift is passed as a value, so that it
// stays in a register while ranges are stored.

void move(TextRange& range, uint32_t shift) {
  range.start += shift;
  range.end += shift;
}

void move_name(syntax::Identifier& name, uint32_t shift) {
  if (name.present()) move(name.range, shift);
}

/// True for the expressions that hold no range but their own: a name, a number, a constant.
bool holds_one_range(syntax::ExprKind kind) {
  constexpr uint64_t kLeaves = (uint64_t{1} << static_cast<unsigned>(syntax::ExprKind::kNumberLiteral)) |
                               (uint64_t{1} << static_cast<unsigned>(syntax::ExprKind::kBooleanLiteral)) |
                               (uint64_t{1} << static_cast<unsigned>(syntax::ExprKind::kNoneLiteral)) |
                               (uint64_t{1} << static_cast<unsigned>(syntax::ExprKind::kEllipsisLiteral)) |
                               (uint64_t{1} << static_cast<unsigned>(syntax::ExprKind::kName)) |
                               (uint64_t{1} << static_cast<unsigned>(syntax::ExprKind::kIpyEscapeCommand));
  return ((uint64_t{1} << static_cast<unsigned>(kind)) & kLeaves) != 0;
}

void move_children(syntax::Expr& root, uint32_t shift);

void move_expr(syntax::Expr& expr, uint32_t shift) {
  move(expr.range, shift);
  if (!holds_one_range(expr.kind)) move_children(expr, shift);
}

void move_opt(syntax::Expr* expr, uint32_t shift) {
  if (expr != nullptr) move_expr(*expr, shift);
}

[[gnu::noinline]] void move_parameters(syntax::Parameters& params, uint32_t shift) {
  auto parameter = [&](syntax::Parameter& p) {
    move(p.range, shift);
    move_name(p.name, shift);
    move_opt(p.annotation, shift);
  };
  auto with_default = [&](syntax::ParameterWithDefault& p) {
    move(p.range, shift);
    parameter(p.parameter);
    move_opt(p.default_value, shift);
  };
  move(params.range, shift);
  for (syntax::ParameterWithDefault& p : params.posonlyargs)
    with_default(p);
  for (syntax::ParameterWithDefault& p : params.args)
    with_default(p);
  if (params.vararg != nullptr) parameter(*params.vararg);
  for (syntax::ParameterWithDefault& p : params.kwonlyargs)
    with_default(p);
  if (params.kwarg != nullptr) parameter(*params.kwarg);
}

[[gnu::noinline]] void move_elements(syntax::List<syntax::InterpolatedElement>& elements, uint32_t shift) {
  for (syntax::InterpolatedElement& element : elements) {
    move(element.range, shift);
    if (element.kind != syntax::ElementKind::kInterpolation) continue;
    move_expr(*element.expression, shift);
    if (element.format_spec != nullptr) {
      move(element.format_spec->range, shift);
      move_elements(element.format_spec->elements, shift);
    }
  }
}

void move_arguments(syntax::Arguments& args, uint32_t shift) {
  move(args.range, shift);
  for (syntax::Expr* arg : args.args)
    move_expr(*arg, shift);
  for (syntax::Keyword& keyword : args.keywords) {
    move(keyword.range, shift);
    move_name(keyword.arg, shift);
    move_expr(*keyword.value, shift);
  }
}

void move_type_params(syntax::TypeParams& params, uint32_t shift) {
  move(params.range, shift);
  for (syntax::TypeParam& param : params.params) {
    move(param.range, shift);
    move_name(param.name, shift);
    move_opt(param.bound, shift);
    move_opt(param.default_value, shift);
  }
}

void move_alias(syntax::Alias& alias, uint32_t shift) {
  move(alias.range, shift);
  move_name(alias.name, shift);
  move_name(alias.asname, shift);
}

void move_pattern(syntax::Pattern& pattern, uint32_t shift) {
  using syntax::PatternKind;
  move(pattern.range, shift);
  auto patterns = [&](syntax::List<syntax::Pattern*>& list) {
    for (syntax::Pattern* p : list)
      move_pattern(*p, shift);
  };
  switch (pattern.kind) {
    case PatternKind::kMatchValue: move_expr(*pattern.as<syntax::PatternMatchValue>().value, shift); break;
    case PatternKind::kMatchSingleton: break;
    case PatternKind::kMatchSequence: patterns(pattern.as<syntax::PatternMatchSequence>().patterns); break;
    case PatternKind::kMatchMapping: {
      auto& p = pattern.as<syntax::PatternMatchMapping>();
      for (syntax::Expr* key : p.keys)
        move_expr(*key, shift);
      patterns(p.patterns);
      move_name(p.rest, shift);
      break;
    }
    case PatternKind::kMatchClass: {
      auto& p = pattern.as<syntax::PatternMatchClass>();
      move_expr(*p.cls, shift);
      move(p.arguments.range, shift);
      patterns(p.arguments.patterns);
      for (syntax::PatternKeyword& keyword : p.arguments.keywords) {
        move(keyword.range, shift);
        move_name(keyword.attr, shift);
        move_pattern(*keyword.pattern, shift);
      }
      break;
    }
    case PatternKind::kMatchStar: move_name(pattern.as<syntax::PatternMatchStar>().name, shift); break;
    case PatternKind::kMatchAs:
      if (syntax::Pattern* sub = pattern.as<syntax::PatternMatchAs>().pattern) move_pattern(*sub, shift);
      move_name(pattern.as<syntax::PatternMatchAs>().name, shift);
      break;
    case PatternKind::kMatchOr: patterns(pattern.as<syntax::PatternMatchOr>().patterns); break;
  }
}

// The ranges below `root`, whose own range is moved already. The expressions whose children are
// still to move wait on a stack; should it fill, a child takes a walk of its own.
[[gnu::noinline]] void move_children(syntax::Expr& root, uint32_t shift) {
  using syntax::ExprKind;
  constexpr size_t kDepth = 64;
  syntax::Expr* stack[kDepth];
  size_t depth = 0;
  stack[depth++] = &root;
  auto child = [&](syntax::Expr* expr) {
    move(expr->range, shift);
    if (holds_one_range(expr->kind)) return;
    if (depth == kDepth) [[unlikely]] {
      move_children(*expr, shift);
      return;
    }
    stack[depth++] = expr;
  };
  auto opt = [&](syntax::Expr* expr) {
    if (expr != nullptr) child(expr);
  };
  auto exprs = [&](syntax::List<syntax::Expr*>& list) {
    for (syntax::Expr* expr : list)
      child(expr);
  };
  auto comprehensions = [&](syntax::List<syntax::Comprehension>& clauses) {
    for (syntax::Comprehension& clause : clauses) {
      move(clause.range, shift);
      child(clause.target);
      child(clause.iter);
      exprs(clause.ifs);
    }
  };
  // A plain part, the most common, is one range.
  auto string_parts = [&](syntax::List<syntax::StringPart>& parts) {
    for (syntax::StringPart& part : parts) {
      move(part.range, shift);
      if (part.interpolated) move_elements(part.elements, shift);
    }
  };
  while (depth > 0) {
    syntax::Expr& expr = *stack[--depth];
    switch (expr.kind) {
      case ExprKind::kBoolOp: exprs(expr.as<syntax::ExprBoolOp>().values); break;
      case ExprKind::kNamed:
        child(expr.as<syntax::ExprNamed>().target);
        child(expr.as<syntax::ExprNamed>().value);
        break;
      case ExprKind::kBinOp:
        child(expr.as<syntax::ExprBinOp>().left);
        child(expr.as<syntax::ExprBinOp>().right);
        break;
      case ExprKind::kUnaryOp: child(expr.as<syntax::ExprUnaryOp>().operand); break;
      case ExprKind::kLambda:
        if (syntax::Parameters* params = expr.as<syntax::ExprLambda>().parameters)
          move_parameters(*params, shift);
        child(expr.as<syntax::ExprLambda>().body);
        break;
      case ExprKind::kIf:
        child(expr.as<syntax::ExprIf>().body);
        child(expr.as<syntax::ExprIf>().test);
        child(expr.as<syntax::ExprIf>().orelse);
        break;
      case ExprKind::kDict:
        for (syntax::DictItem& item : expr.as<syntax::ExprDict>().items) {
          opt(item.key);
          child(item.value);
        }
        break;
      case ExprKind::kSet: exprs(expr.as<syntax::ExprSet>().elts); break;
      case ExprKind::kListComp:
        child(expr.as<syntax::ExprListComp>().elt);
        comprehensions(expr.as<syntax::ExprListComp>().generators);
        break;
      case ExprKind::kSetComp:
        child(expr.as<syntax::ExprSetComp>().elt);
        comprehensions(expr.as<syntax::ExprSetComp>().generators);
        break;
      case ExprKind::kGenerator:
        child(expr.as<syntax::ExprGenerator>().elt);
        comprehensions(expr.as<syntax::ExprGenerator>().generators);
        break;
      case ExprKind::kDictComp:
        child(expr.as<syntax::ExprDictComp>().key);
        child(expr.as<syntax::ExprDictComp>().value);
        comprehensions(expr.as<syntax::ExprDictComp>().generators);
        break;
      case ExprKind::kAwait: child(expr.as<syntax::ExprAwait>().value); break;
      case ExprKind::kYield: opt(expr.as<syntax::ExprYield>().value); break;
      case ExprKind::kYieldFrom: child(expr.as<syntax::ExprYieldFrom>().value); break;
      case ExprKind::kCompare:
        child(expr.as<syntax::ExprCompare>().left);
        exprs(expr.as<syntax::ExprCompare>().comparators);
        break;
      case ExprKind::kCall: {
        auto& call = expr.as<syntax::ExprCall>();
        child(call.func);
        move(call.arguments.range, shift);
        exprs(call.arguments.args);
        for (syntax::Keyword& keyword : call.arguments.keywords) {
          move(keyword.range, shift);
          move_name(keyword.arg, shift);
          child(keyword.value);
        }
        break;
      }
      case ExprKind::kFString: string_parts(expr.as<syntax::ExprFString>().parts); break;
      case ExprKind::kTString: string_parts(expr.as<syntax::ExprTString>().parts); break;
      case ExprKind::kStringLiteral: string_parts(expr.as<syntax::ExprStringLiteral>().parts); break;
      case ExprKind::kBytesLiteral: string_parts(expr.as<syntax::ExprBytesLiteral>().parts); break;
      case ExprKind::kAttribute:
        child(expr.as<syntax::ExprAttribute>().value);
        move_name(expr.as<syntax::ExprAttribute>().attr, shift);
        break;
      case ExprKind::kSubscript:
        child(expr.as<syntax::ExprSubscript>().value);
        child(expr.as<syntax::ExprSubscript>().slice);
        break;
      case ExprKind::kStarred: child(expr.as<syntax::ExprStarred>().value); break;
      case ExprKind::kList: exprs(expr.as<syntax::ExprList>().elts); break;
      case ExprKind::kTuple: exprs(expr.as<syntax::ExprTuple>().elts); break;
      case ExprKind::kSlice:
        opt(expr.as<syntax::ExprSlice>().lower);
        opt(expr.as<syntax::ExprSlice>().upper);
        opt(expr.as<syntax::ExprSlice>().step);
        break;
      case ExprKind::kNumberLiteral:
      case ExprKind::kBooleanLiteral:
      case ExprKind::kNoneLiteral:
      case ExprKind::kEllipsisLiteral:
      case ExprKind::kName:
      case ExprKind::kIpyEscapeCommand: break;
    }
  }
}

void move_stmt(syntax::Stmt& stmt, uint32_t shift) {
  using syntax::StmtKind;
  move(stmt.range, shift);
  auto expr = [&](syntax::Expr* e) { move_expr(*e, shift); };
  auto opt = [&](syntax::Expr* e) { move_opt(e, shift); };
  auto exprs = [&](syntax::List<syntax::Expr*>& list) {
    for (syntax::Expr* e : list)
      move_expr(*e, shift);
  };
  auto suite = [&](syntax::List<syntax::Stmt*>& body) {
    for (syntax::Stmt* s : body)
      move_stmt(*s, shift);
  };
  auto decorators = [&](syntax::List<syntax::Decorator>& list) {
    for (syntax::Decorator& decorator : list) {
      move(decorator.range, shift);
      expr(decorator.expression);
    }
  };
  switch (stmt.kind) {
    case StmtKind::kFunctionDef: {
      auto& s = stmt.as<syntax::StmtFunctionDef>();
      decorators(s.decorators);
      move_name(s.name, shift);
      if (s.type_params != nullptr) move_type_params(*s.type_params, shift);
      if (s.parameters != nullptr) move_parameters(*s.parameters, shift);
      opt(s.returns);
      suite(s.body);
      break;
    }
    case StmtKind::kClassDef: {
      auto& s = stmt.as<syntax::StmtClassDef>();
      decorators(s.decorators);
      move_name(s.name, shift);
      if (s.type_params != nullptr) move_type_params(*s.type_params, shift);
      if (s.arguments != nullptr) move_arguments(*s.arguments, shift);
      suite(s.body);
      break;
    }
    case StmtKind::kReturn: opt(stmt.as<syntax::StmtReturn>().value); break;
    case StmtKind::kDelete: exprs(stmt.as<syntax::StmtDelete>().targets); break;
    case StmtKind::kTypeAlias: {
      auto& s = stmt.as<syntax::StmtTypeAlias>();
      expr(s.name);
      if (s.type_params != nullptr) move_type_params(*s.type_params, shift);
      expr(s.value);
      break;
    }
    case StmtKind::kAssign:
      exprs(stmt.as<syntax::StmtAssign>().targets);
      expr(stmt.as<syntax::StmtAssign>().value);
      break;
    case StmtKind::kAugAssign:
      expr(stmt.as<syntax::StmtAugAssign>().target);
      expr(stmt.as<syntax::StmtAugAssign>().value);
      break;
    case StmtKind::kAnnAssign: {
      auto& s = stmt.as<syntax::StmtAnnAssign>();
      expr(s.target);
      expr(s.annotation);
      opt(s.value);
      break;
    }
    case StmtKind::kFor: {
      auto& s = stmt.as<syntax::StmtFor>();
      expr(s.target);
      expr(s.iter);
      suite(s.body);
      suite(s.orelse);
      break;
    }
    case StmtKind::kWhile: {
      auto& s = stmt.as<syntax::StmtWhile>();
      expr(s.test);
      suite(s.body);
      suite(s.orelse);
      break;
    }
    case StmtKind::kIf: {
      auto& s = stmt.as<syntax::StmtIf>();
      expr(s.test);
      suite(s.body);
      for (syntax::ElifElseClause& clause : s.elif_else_clauses) {
        move(clause.range, shift);
        opt(clause.test);
        suite(clause.body);
      }
      break;
    }
    case StmtKind::kWith: {
      auto& s = stmt.as<syntax::StmtWith>();
      for (syntax::WithItem& item : s.items) {
        move(item.range, shift);
        expr(item.context_expr);
        opt(item.optional_vars);
      }
      suite(s.body);
      break;
    }
    case StmtKind::kMatch: {
      auto& s = stmt.as<syntax::StmtMatch>();
      expr(s.subject);
      for (syntax::MatchCase& match_case : s.cases) {
        move(match_case.range, shift);
        move_pattern(*match_case.pattern, shift);
        opt(match_case.guard);
        suite(match_case.body);
      }
      break;
    }
    case StmtKind::kRaise:
      opt(stmt.as<syntax::StmtRaise>().exc);
      opt(stmt.as<syntax::StmtRaise>().cause);
      break;
    case StmtKind::kTry: {
      auto& s = stmt.as<syntax::StmtTry>();
      suite(s.body);
      for (syntax::ExceptHandler& handler : s.handlers) {
        move(handler.range, shift);
        opt(handler.type);
        move_name(handler.name, shift);
        suite(handler.body);
      }
      suite(s.orelse);
      suite(s.finalbody);
      break;
    }
    case StmtKind::kAssert:
      expr(stmt.as<syntax::StmtAssert>().test);
      opt(stmt.as<syntax::StmtAssert>().msg);
      break;
    case StmtKind::kImport:
      for (syntax::Alias& alias : stmt.as<syntax::StmtImport>().names)
        move_alias(alias, shift);
      break;
    case StmtKind::kImportFrom: {
      auto& s = stmt.as<syntax::StmtImportFrom>();
      move_name(s.module, shift);
      for (syntax::Alias& alias : s.names)
        move_alias(alias, shift);
      break;
    }
    case StmtKind::kGlobal:
      for (syntax::Identifier& name : stmt.as<syntax::StmtGlobal>().names)
        move_name(name, shift);
      break;
    case StmtKind::kNonlocal:
      for (syntax::Identifier& name : stmt.as<syntax::StmtNonlocal>().names)
        move_name(name, shift);
      break;
    case StmtKind::kExpr: expr(stmt.as<syntax::StmtExpr>().value); break;
    case StmtKind::kPass:
    case StmtKind::kBreak:
    case StmtKind::kContinue:
    case StmtKind::kIpyEscapeCommand: break;
  }
}

class Slide : public syntax::MutableRangeWalker<Slide> {
 public:
  explicit Slide(StatementSlider& slider) : slider_(slider), cursor_(slider.deltas) {
    if (!slider_.deltas.empty()) {
      last_old_ = slider_.deltas.back().old_offset;
      last_shift_ = slider_.deltas.back().shift();
    }
  }

  void visit_range(TextRange& range) {
    // Past the last marker every offset moves by the last shift: no search.
    if (range.start >= last_old_) {
      range.start += last_shift_;
      range.end += last_shift_;
      return;
    }
    // Inside the gap between two markers that the last range ended in, both ends move by that
    // gap's shift: most ranges of a walk in source order fall there.
    if (range.start >= gap_start_ && range.end < gap_end_) {
      range.start += gap_shift_;
      range.end += gap_shift_;
      return;
    }
    slide_across_markers(range);
  }

  // As `slide_range`, through a cursor: the walk meets the ranges in nearly source order. Inside
  // a window whose statements stay, a range ends with its last token, before what an edit
  // inserts after it. The walk goes on into the nodes the range holds, which start where it
  // does: the cursor and the gap are left at its start.
  [[gnu::noinline]] void slide_across_markers(TextRange& range) {
    const size_t k = cursor_.count_at_or_before(range.start);
    // The markers before the end are those before the start and the few inside the range: a
    // non-empty range ends past every marker at or before its start.
    const size_t j = token_ends_ && !range.is_empty() ? markers_from(k, range.end, false)
                                                      : markers_from(k, range.end, true);
    const uint32_t start = range.start + shift_of(k);
    const uint32_t end = range.end + shift_of(j);
    VELIN_CHECK(start <= end, "assertion failed: start.raw <= end.raw");
    enter_gap(k);
    range = TextRange(start, end);
  }

  // The markers at or before `x` (`inclusive`), or before it, given `k` of them that are: a few
  // steps, then a search over the rest.
  size_t markers_from(size_t k, uint32_t x, bool inclusive) const {
    const Deltas deltas = slider_.deltas;
    auto counted = [&](size_t i) { return inclusive ? deltas[i].old_offset <= x : deltas[i].old_offset < x; };
    for (int steps = 0; k < deltas.size() && counted(k) && steps < 4; ++steps)
      ++k;
    if (k < deltas.size() && counted(k)) {
      const Deltas rest = deltas.subspan(k);
      k += inclusive ? markers_at_or_before(rest, x) : markers_before(rest, x);
    }
    return k;
  }

  void visit_suite(syntax::List<syntax::Stmt*>& body) {
    for (uint32_t i = 0; i < body.count; ++i) {
      syntax::Stmt*& slot = body.items[i];
      if (slider_.next_run < slider_.runs.size() &&
          slot->range.start == slider_.runs[slider_.next_run].old_range.start) {
        i = replace_run(body, i, slider_.runs[slider_.next_run++]);
        continue;
      }
      if (inside_window(slider_.skipped, next_skipped_, slot->range)) continue;
      // Past the last marker a statement holds no window and moves by one shift.
      if (slot->range.start > last_old_ && last_old_ != UINT32_MAX && slider_.replacements.empty()) {
        if (last_shift_ != 0) move_stmt(*slot, last_shift_);
        continue;
      }
      if (!enter(slot)) continue;
      // A statement inside one gap between markers (`enter` found the gap it starts in) holds
      // no window either, and moves by that gap's shift.
      if (slot->range.start >= gap_start_ && slot->range.end < gap_end_ && slider_.replacements.empty()) {
        move_stmt(*slot, gap_shift_);
        continue;
      }
      if (token_ends_ || !inside_window(slider_.kept, next_kept_, slot->range)) {
        walk_stmt(*slot);
        continue;
      }
      token_ends_ = true;
      walk_stmt(*slot);
      token_ends_ = false;
    }
  }

  /// The common test of `slide_statement`: whether the walk descends into the statement.
  bool enter(syntax::Stmt*& slot) {
    if (slider_.deltas.empty() || slot->range.end < slider_.deltas.front().old_offset) return false;
    if (!slider_.replacements.empty()) {
      auto it = slider_.replacements.find(slot->range);
      if (it != slider_.replacements.end()) {
        slot = it->second;
        slider_.replacements.erase(it);
        return false;
      }
    }
    return !unmoved(slot->range);
  }

 private:
  // True when `range` lies in one gap between markers that moves by nothing (edits before it
  // that keep their lengths, as a quote swapped for another): every range inside it stays.
  bool unmoved(TextRange range) {
    if (range.start >= last_old_) return last_shift_ == 0;
    if (range.start < gap_start_ || range.start >= gap_end_)
      enter_gap(cursor_.count_at_or_before(range.start));
    return range.end < gap_end_ && gap_shift_ == 0;
  }

  // Puts the run's statements in place of the old siblings from `first` on that it spans, and
  // returns the index of the last one put in.
  static uint32_t replace_run(syntax::List<syntax::Stmt*>& body, uint32_t first, const RunReplacement& run) {
    uint32_t last = first;
    while (last < body.count && body.items[last]->range.end < run.old_range.end) ++last;
    VELIN_CHECK(
        last < body.count && body.items[last]->range.end == run.old_range.end && !run.statements.empty(),
        "invariant: a nested window spans a run of sibling statements");
    const size_t old_count = last - first + 1;
    if (old_count == run.statements.size()) {
      std::copy(run.statements.begin(), run.statements.end(), body.items + first);
    } else {
      std::vector<syntax::Stmt*> items;
      items.reserve(body.count - old_count + run.statements.size());
      items.insert(items.end(), body.items, body.items + first);
      items.insert(items.end(), run.statements.begin(), run.statements.end());
      items.insert(items.end(), body.items + last + 1, body.items + body.count);
      body.items = run.arena->copy_array(items.data(), items.size());
      body.count = static_cast<uint32_t>(items.size());
    }
    return first + static_cast<uint32_t>(run.statements.size()) - 1;
  }

  // The shift of an offset with `k` markers at or before it.
  uint32_t shift_of(size_t k) const { return k == 0 ? 0 : slider_.deltas[k - 1].shift(); }

  // The gap [gap_start_, gap_end_) of old offsets with `k` markers at or before them.
  void enter_gap(size_t k) {
    const Deltas deltas = slider_.deltas;
    gap_start_ = k == 0 ? 0 : deltas[k - 1].old_offset;
    gap_end_ = k == deltas.size() ? UINT32_MAX : deltas[k].old_offset;
    gap_shift_ = shift_of(k);
  }

  StatementSlider& slider_;
  uint32_t last_old_ = UINT32_MAX;
  uint32_t last_shift_ = 0;
  uint32_t gap_start_ = 0;
  uint32_t gap_end_ = 0;  // an empty gap until the first search
  uint32_t gap_shift_ = 0;
  bool token_ends_ = false;  // walking a statement of a `kept` window
  size_t next_skipped_ = 0;  // `inside_window` cursors: statements are met in source order
  size_t next_kept_ = 0;
  DeltaCursor cursor_;
};

/// Sets the flags of the plain string parts inside a window from their tokens.
class Requote : public syntax::MutableRangeWalker<Requote> {
 public:
  Requote(TextRange window, std::span<const syntax::Token> tokens)
      : window_(window),
        tokens_(tokens),
        first_(static_cast<size_t>(
            std::partition_point(tokens.begin(), tokens.end(),
                                 [&](const syntax::Token& t) { return t.range.start < window.start; }) -
            tokens.begin())),
        at_(first_) {}

  void visit_range(TextRange& /*range*/) {}

  // Only the statements that meet the window are walked.
  void visit_suite(syntax::List<syntax::Stmt*>& body) {
    auto first = std::partition_point(body.begin(), body.end(),
                                      [&](const syntax::Stmt* s) { return s->range.end < window_.start; });
    for (auto it = first; it != body.end() && (*it)->range.start <= window_.end; ++it)
      walk_stmt(**it);
  }

  // The parts come nearly in source order: the search goes on from the last part's token, a few
  // steps and then by halves.
  void visit_string_part(syntax::StringPart& part) {
    if (part.interpolated || part.range.end <= window_.start || part.range.start >= window_.end) return;
    auto before = [&](const syntax::Token& t) { return t.range.start < part.range.start; };
    if (at_ > first_ && !before(tokens_[at_ - 1])) at_ = first_;
    const size_t probe_end = std::min(tokens_.size(), at_ + 8);
    while (at_ < probe_end && before(tokens_[at_]))
      ++at_;
    if (at_ == probe_end && at_ < tokens_.size() && before(tokens_[at_])) {
      at_ = static_cast<size_t>(
          std::partition_point(tokens_.begin() + static_cast<ptrdiff_t>(at_), tokens_.end(), before) -
          tokens_.begin());
    }
    // Zero-width tokens (a Dedent) may stand where the string starts.
    while (at_ < tokens_.size() && tokens_[at_].range.is_empty() &&
           tokens_[at_].range.start == part.range.start)
      ++at_;
    VELIN_CHECK(at_ < tokens_.size() && tokens_[at_].range == part.range &&
                    tokens_[at_].kind == syntax::TokenKind::kString,
                "invariant: a plain string part inside a window is its token");
    part.flags = tokens_[at_].flags;
  }

 private:
  TextRange window_;
  std::span<const syntax::Token> tokens_;
  size_t first_;  // the first token at or after the window's start
  size_t at_;     // where the last search ended
};

}  // namespace

void requote_strings(syntax::List<syntax::Stmt*>& body, TextRange window,
                     std::span<const syntax::Token> tokens) {
  Requote walk(window, tokens);
  walk.visit_suite(body);
}

void slide_statement(StatementSlider& slider, syntax::Stmt*& slot) {
  Slide walk(slider);
  if (walk.enter(slot)) walk.walk_stmt(*slot);
}

void slide_suite(StatementSlider& slider, syntax::List<syntax::Stmt*>& body) {
  Slide walk(slider);
  walk.visit_suite(body);
}

void shift_statement(syntax::Stmt& stmt, uint32_t shift) {
  move_stmt(stmt, shift);
}

void slide_expression(StatementSlider& slider, syntax::Expr& expression) {
  Slide walk(slider);
  walk.walk_expr(expression);
}

}  // namespace velin::source::reparse

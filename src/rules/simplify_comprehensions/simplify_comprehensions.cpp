#include "rules/simplify_comprehensions/simplify_comprehensions.h"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "primitives/binding/binding_table.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "support/check.h"
#include "syntax/token_scan.h"
#include "syntax/visitor.h"

namespace velin::rules::simplify_comprehensions {
namespace {

using diagnostics::Edit;
using diagnostics::Fix;
using syntax::Expr;
using syntax::ExprKind;
using syntax::TextRange;

constexpr std::array<ConstructorKind, 4> kKinds = {ConstructorKind::kDict, ConstructorKind::kList,
                                                   ConstructorKind::kSet, ConstructorKind::kTuple};

bool is_starred(const Expr& expr) { return expr.kind == ExprKind::kStarred; }

/// The single `for` clause of a comprehension that only iterates: not `async`, no conditions.
const syntax::Comprehension* plain_clause(const syntax::List<syntax::Comprehension>& generators) {
  if (generators.size() != 1) return nullptr;
  const syntax::Comprehension& clause = generators[0];
  if (clause.is_async || !clause.ifs.empty()) return nullptr;
  return &clause;
}

bool same_name(const Expr& a, const Expr& b) {
  return a.kind == ExprKind::kName && b.kind == ExprKind::kName &&
         a.as<syntax::ExprName>().id.view() == b.as<syntax::ExprName>().id.view();
}

/// The iterable of a comprehension that copies it element by element: one plain clause whose
/// target is a plain name and whose element is that name. Any other target (a tuple, an
/// attribute, a subscript) reshapes or writes on each step, so the copy would compute
/// something else: `[(a, b) for (a, b) in y]` builds tuples and checks each row's length.
const Expr* identity_source(const Expr& element, const syntax::List<syntax::Comprehension>& generators) {
  const syntax::Comprehension* clause = plain_clause(generators);
  if (clause == nullptr || !same_name(element, *clause->target)) return nullptr;
  return clause->iter;
}

/// The iterable of a comprehension whose `key: value` (or `(key, value)` element) restates its
/// two-name target. The names must differ: `{k: k for k, k in y}` keeps the second of each row.
const Expr* pair_identity_source(const Expr& key, const Expr& value,
                                 const syntax::List<syntax::Comprehension>& generators) {
  const syntax::Comprehension* clause = plain_clause(generators);
  if (clause == nullptr) return nullptr;
  const Expr& target = *clause->target;
  const syntax::List<Expr*>* names = target.kind == ExprKind::kTuple  ? &target.as<syntax::ExprTuple>().elts
                                     : target.kind == ExprKind::kList ? &target.as<syntax::ExprList>().elts
                                                                      : nullptr;
  if (names == nullptr || names->size() != 2 || same_name(*(*names)[0], *(*names)[1])) return nullptr;
  if (!same_name(key, *(*names)[0]) || !same_name(value, *(*names)[1])) return nullptr;
  return clause->iter;
}

/// The tuple display of exactly two elements, neither starred, that `expr` is; else null.
const syntax::ExprTuple* as_pair(const Expr& expr) {
  if (expr.kind != ExprKind::kTuple) return nullptr;
  const auto& tuple = expr.as<syntax::ExprTuple>();
  if (tuple.elts.size() != 2 || is_starred(*tuple.elts[0]) || is_starred(*tuple.elts[1])) return nullptr;
  return &tuple;
}

/// True when a generator is asynchronous (an `async for` clause or an `await` anywhere in it):
/// a constructor cannot consume it, while the display form would run, so the call stays.
bool is_async_generator(const syntax::ExprGenerator& generator) {
  struct AwaitFinder : syntax::SourceOrderVisitor<AwaitFinder> {
    bool found = false;
    void visit_expr(const Expr& expr) {
      if (expr.kind == ExprKind::kAwait) found = true;
      if (!found) walk_expr(expr);
    }
    void visit_comprehension(const syntax::Comprehension& clause) {
      if (clause.is_async) found = true;
      if (!found) walk_comprehension(clause);
    }
  } finder;
  finder.visit_expr(generator);
  return finder.found;
}

/// The list, set or generator elements and clauses of a comprehension node; null for others.
struct ElementComprehension {
  const Expr* element;
  const syntax::List<syntax::Comprehension>* generators;
};
std::optional<ElementComprehension> element_comprehension(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::kListComp: {
      const auto& e = expr.as<syntax::ExprListComp>();
      return ElementComprehension{e.elt, &e.generators};
    }
    case ExprKind::kSetComp: {
      const auto& e = expr.as<syntax::ExprSetComp>();
      return ElementComprehension{e.elt, &e.generators};
    }
    case ExprKind::kGenerator: {
      const auto& e = expr.as<syntax::ExprGenerator>();
      return ElementComprehension{e.elt, &e.generators};
    }
    default: return std::nullopt;
  }
}

bool is_constructor_call(const Expr& expr) {
  return expr.kind == ExprKind::kCall && constructor_kind(*expr.as<syntax::ExprCall>().func).has_value();
}

/// The plan for a copy of `iterable` into `kind` once a comprehension around it is dropped:
/// `follow` (the plan for the iterable itself) when it has one; none for a constructor call
/// (`[x for x in list(y)]` is left to itself); else `kind(iterable)`.
std::optional<ConstructorPlan> copy_plan(std::optional<ConstructorPlan> follow, const Expr& iterable,
                                         ConstructorKind kind) {
  if (follow) return follow;
  if (is_constructor_call(iterable)) return std::nullopt;
  // A bare `yield` would need its parentheses back as a call's sole argument.
  if (iterable.kind == ExprKind::kYield || iterable.kind == ExprKind::kYieldFrom) return std::nullopt;
  return Rewrap{&iterable, kind};
}

std::optional<ConstructorPlan> dict_plan(const Expr& argument, bool pair_builtins_bound);

/// True when iterating `source` yields the rows `dict(source)` reads, so a dict built from its
/// two-name rows is a copy of it. A mapping is the exception: iterating it yields its keys,
/// while `dict()` copies it whole (`{k: v for k, v in d}` unpacks each key of `d`). Only sources
/// that cannot be a mapping qualify: a display or comprehension other than a dict, an
/// argument-free `.items()` call, and a call to `zip` or `enumerate` where nothing rebinds them.
bool iterates_its_rows(const Expr& source, bool pair_builtins_bound) {
  switch (source.kind) {
    case ExprKind::kList: case ExprKind::kTuple: case ExprKind::kSet: case ExprKind::kListComp:
    case ExprKind::kSetComp: case ExprKind::kGenerator:
      return true;
    case ExprKind::kCall: {
      const auto& call = source.as<syntax::ExprCall>();
      const Expr& func = *call.func;
      if (func.kind == ExprKind::kAttribute) {
        return func.as<syntax::ExprAttribute>().attr.view() == "items" && call.arguments.args.empty() &&
               call.arguments.keywords.empty();
      }
      if (func.kind == ExprKind::kName && !pair_builtins_bound) {
        const auto name = func.as<syntax::ExprName>().id.view();
        return name == "zip" || name == "enumerate";
      }
      return false;
    }
    default: return false;
  }
}

/// The plan for a dict copied from the two-name rows of `source`; none when `source` may be a
/// mapping (see iterates_its_rows).
std::optional<ConstructorPlan> pair_copy_plan(const Expr& source, bool pair_builtins_bound) {
  if (!iterates_its_rows(source, pair_builtins_bound)) return std::nullopt;
  return copy_plan(dict_plan(source, pair_builtins_bound), source, ConstructorKind::kDict);
}

std::optional<ConstructorPlan> argument_plan(ConstructorKind kind, const Expr& argument,
                                             bool pair_builtins_bound) {
  switch (kind) {
    case ConstructorKind::kDict: return dict_plan(argument, pair_builtins_bound);
    case ConstructorKind::kTuple:
      if (argument.kind == ExprKind::kList || argument.kind == ExprKind::kTuple)
        return Delimit{&argument, kind};
      return std::nullopt;
    case ConstructorKind::kList:
    case ConstructorKind::kSet: {
      const bool to_set = kind == ConstructorKind::kSet;
      if (argument.kind == ExprKind::kListComp || argument.kind == ExprKind::kGenerator ||
          (to_set && argument.kind == ExprKind::kSetComp)) {
        ElementComprehension comprehension = *element_comprehension(argument);
        if (is_starred(*comprehension.element)) return std::nullopt;
        if (const Expr* source = identity_source(*comprehension.element, *comprehension.generators)) {
          return copy_plan(argument_plan(kind, *source, pair_builtins_bound), *source, kind);
        }
        if (argument.kind == ExprKind::kGenerator &&
            is_async_generator(argument.as<syntax::ExprGenerator>())) {
          return std::nullopt;
        }
        return Delimit{&argument, kind};
      }
      if (argument.kind == ExprKind::kList || argument.kind == ExprKind::kTuple) {
        if (to_set) {
          const size_t size = argument.kind == ExprKind::kList ? argument.as<syntax::ExprList>().elts.size()
                                                               : argument.as<syntax::ExprTuple>().elts.size();
          if (size == 0) return Text{"set()"};
        }
        return Delimit{&argument, kind};
      }
      if (to_set && argument.kind == ExprKind::kSet) return Delimit{&argument, kind};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<ConstructorPlan> dict_plan(const Expr& argument, bool pair_builtins_bound) {
  switch (argument.kind) {
    case ExprKind::kDict: return Delimit{&argument, ConstructorKind::kDict};
    case ExprKind::kListComp:
    case ExprKind::kGenerator: {
      ElementComprehension comprehension = *element_comprehension(argument);
      const syntax::ExprTuple* pair = as_pair(*comprehension.element);
      if (pair == nullptr) return std::nullopt;
      if (const Expr* source =
              pair_identity_source(*pair->elts[0], *pair->elts[1], *comprehension.generators)) {
        return pair_copy_plan(*source, pair_builtins_bound);
      }
      if (argument.kind == ExprKind::kGenerator && is_async_generator(argument.as<syntax::ExprGenerator>())) {
        return std::nullopt;
      }
      return Pairs{&argument, {pair}};
    }
    case ExprKind::kDictComp: {
      const auto& comprehension = argument.as<syntax::ExprDictComp>();
      if (comprehension.key == nullptr || is_starred(*comprehension.key) ||
          is_starred(*comprehension.value)) {
        return std::nullopt;
      }
      if (const Expr* source =
              pair_identity_source(*comprehension.key, *comprehension.value, comprehension.generators)) {
        return pair_copy_plan(*source, pair_builtins_bound);
      }
      return Delimit{&argument, ConstructorKind::kDict};
    }
    case ExprKind::kList:
    case ExprKind::kTuple: {
      const syntax::List<Expr*>& elts = argument.kind == ExprKind::kList
                                            ? argument.as<syntax::ExprList>().elts
                                            : argument.as<syntax::ExprTuple>().elts;
      Pairs plan{&argument, {}};
      for (const Expr* element : elts) {
        const syntax::ExprTuple* pair = as_pair(*element);
        if (pair == nullptr) return std::nullopt;
        plan.pairs.push_back(pair);
      }
      return plan;
    }
    default: return std::nullopt;
  }
}

/// The plan for one node by its kind; none when its constructor is shadowed.
std::optional<ConstructorPlan> node_plan(const Expr& node, std::span<const ConstructorKind> shadowed,
                                         bool pair_builtins_bound) {
  auto is_shadowed = [&](ConstructorKind kind) {
    for (ConstructorKind k : shadowed) {
      if (k == kind) return true;
    }
    return false;
  };
  switch (node.kind) {
    case ExprKind::kListComp:
    case ExprKind::kSetComp: {
      const ConstructorKind kind =
          node.kind == ExprKind::kListComp ? ConstructorKind::kList : ConstructorKind::kSet;
      ElementComprehension comprehension = *element_comprehension(node);
      if (is_shadowed(kind) || is_starred(*comprehension.element)) return std::nullopt;
      const Expr* source = identity_source(*comprehension.element, *comprehension.generators);
      if (source == nullptr) return std::nullopt;
      return copy_plan(argument_plan(kind, *source, pair_builtins_bound), *source, kind);
    }
    case ExprKind::kDictComp: {
      const auto& comprehension = node.as<syntax::ExprDictComp>();
      if (is_shadowed(ConstructorKind::kDict) || comprehension.key == nullptr ||
          is_starred(*comprehension.key) || is_starred(*comprehension.value)) {
        return std::nullopt;
      }
      const Expr* source =
          pair_identity_source(*comprehension.key, *comprehension.value, comprehension.generators);
      if (source == nullptr) return std::nullopt;
      return pair_copy_plan(*source, pair_builtins_bound);
    }
    case ExprKind::kCall: {
      const auto& call = node.as<syntax::ExprCall>();
      std::optional<ConstructorKind> kind = constructor_kind(*call.func);
      if (!kind || is_shadowed(*kind)) return std::nullopt;
      const size_t positional = call.arguments.args.size();
      const size_t keywords = call.arguments.keywords.size();
      switch (*kind) {
        case ConstructorKind::kDict:
          if (positional == 0 && keywords == 0) return Text{"{}"};
          for (const syntax::Keyword& keyword : call.arguments.keywords) {
            if (!keyword.arg.present()) return std::nullopt;
          }
          if (positional == 0) return Keywords{};
          if (positional == 1 && keywords == 0)
            return dict_plan(*call.arguments.args[0], pair_builtins_bound);
          return std::nullopt;
        case ConstructorKind::kList:
          if (positional == 0 && keywords == 0) return Text{"[]"};
          if (positional == 1 && keywords == 0)
            return argument_plan(*kind, *call.arguments.args[0], pair_builtins_bound);
          return std::nullopt;
        case ConstructorKind::kSet:
          if (positional == 1 && keywords == 0)
            return argument_plan(*kind, *call.arguments.args[0], pair_builtins_bound);
          return std::nullopt;
        case ConstructorKind::kTuple:
          if (positional == 0 && keywords == 0) return Text{"()"};
          if (positional == 1 && keywords == 0)
            return argument_plan(*kind, *call.arguments.args[0], pair_builtins_bound);
          return std::nullopt;
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

/// The width of the delimiter that opens the argument's own text: 1 for displays and
/// comprehensions with brackets, 0 for a tuple or generator without parentheses of its own.
uint32_t opening_width(const Expr& argument) {
  switch (argument.kind) {
    case ExprKind::kDict: case ExprKind::kSet: case ExprKind::kList: case ExprKind::kListComp:
    case ExprKind::kSetComp: case ExprKind::kDictComp:
      return 1;
    case ExprKind::kTuple: return argument.as<syntax::ExprTuple>().parenthesized ? 1 : 0;
    case ExprKind::kGenerator: return argument.as<syntax::ExprGenerator>().parenthesized ? 1 : 0;
    default: VELIN_UNREACHABLE("invariant: only a delimited argument reaches a rewrap");
  }
}

/// Replaces [node start, inner start) by `before` and [inner end, node end) by `after`.
std::vector<Edit> wrap_edits(const Expr& node, uint32_t inner_start, uint32_t inner_end, std::string before,
                             std::string after) {
  VELIN_CHECK(inner_start >= node.range.start && inner_end <= node.range.end && inner_start <= inner_end,
              "invariant: the inner text lies inside the node");
  std::vector<Edit> edits;
  edits.push_back(Edit::replacement(TextRange{node.range.start, inner_start}, std::move(before)));
  edits.push_back(Edit::replacement(TextRange{inner_end, node.range.end}, std::move(after)));
  return edits;
}

/// False when [start, end) holds neither a `for` (every comprehension has one) nor a name that
/// may read `dict`, `list`, `set` or `tuple` (every constructor call the rule plans names one):
/// nothing in it is planned.
bool may_simplify(const source::SourceContext& context, uint32_t start, uint32_t end) {
  const source::TokenSummary& marks = source::token_summary(context);
  return marks.any(source::TokenMark::kFor, start, end) ||
         marks.any(source::TokenMark::kCollectionName, start, end);
}

/// Walks the module, planning and rendering each node before its children.
class PlanVisitor : public syntax::SourceOrderVisitor<PlanVisitor> {
 public:
  PlanVisitor(const source::SourceContext& context, std::vector<ConstructorKind> shadowed,
              bool pair_builtins_bound)
      : context_(context), shadowed_(std::move(shadowed)), pair_builtins_bound_(pair_builtins_bound) {}

  void visit_stmt(const syntax::Stmt& stmt) {
    if (may_simplify(context_, stmt.range.start, stmt.range.end)) walk_stmt(stmt);
  }

  void visit_expr(const Expr& expr) {
    // f-string replacement fields are not entered.
    if (expr.kind == ExprKind::kFString || expr.kind == ExprKind::kTString) return;
    render_comprehension_plans(expr);
    walk_expr(expr);
  }

  std::vector<Fix> fixes;

 private:
  void render_comprehension_plans(const Expr& node) {
    if (node.kind != ExprKind::kCall && node.kind != ExprKind::kListComp && node.kind != ExprKind::kSetComp &&
        node.kind != ExprKind::kDictComp) {
      return;
    }
    std::optional<ConstructorPlan> plan = node_plan(node, shadowed_, pair_builtins_bound_);
    if (!plan) return;
    std::optional<std::vector<Edit>> edits =
        std::visit([&](const auto& p) { return render(node, p); }, *plan);
    if (!edits || edits->empty()) return;
    std::span<const TextRange> comments = context_.comment_ranges();
    for (const Edit& edit : *edits) {
      if (!source::comments_in(comments, edit.range.start, edit.range.end).empty()) return;
      for (const TextRange& claimed : claimed_) {
        if (edit.range.start < claimed.end && claimed.start < edit.range.end) return;
      }
    }
    for (const Edit& edit : *edits) claimed_.push_back(edit.range);
    fixes.push_back(Fix{std::move(*edits)});
  }

  std::string opening_name(const Expr& node, ConstructorKind kind) const {
    std::string opening(spelling(kind).name);
    opening += '(';
    return primitives::edit::separate_from_preceding_word(context_.text(), node.range.start,
                                                          std::move(opening));
  }

  std::optional<std::vector<Edit>> render(const Expr& node, const Text& plan) const {
    std::string text = primitives::edit::separate_from_preceding_word(context_.text(), node.range.start,
                                                                      std::string(plan.text));
    return std::vector<Edit>{Edit::replacement(node.range, std::move(text))};
  }

  std::optional<std::vector<Edit>> render(const Expr& node, const Rewrap& plan) const {
    return wrap_edits(node, plan.inner->range.start, plan.inner->range.end, opening_name(node, plan.kind),
                      ")");
  }

  std::optional<std::vector<Edit>> render(const Expr& node, const Delimit& plan) const {
    const Expr& argument = *plan.argument;
    const uint32_t width = opening_width(argument);
    const ConstructorSpelling& delimiters = spelling(plan.kind);
    std::string closing(delimiters.closing);
    uint32_t end = argument.range.end - width;

    const syntax::List<Expr*>* elements =
        argument.kind == ExprKind::kList    ? &argument.as<syntax::ExprList>().elts
        : argument.kind == ExprKind::kTuple ? &argument.as<syntax::ExprTuple>().elts
                                            : nullptr;
    std::optional<TextRange> stray_comma;
    if (elements != nullptr && elements->size() == 1) {
      std::optional<TextRange> comma = trailing_comma(argument, width);
      if (plan.kind == ConstructorKind::kTuple && !comma) {
        closing = "," + closing;
      } else if ((plan.kind == ConstructorKind::kList || plan.kind == ConstructorKind::kSet) &&
                 argument.kind == ExprKind::kTuple && comma) {
        end = comma->start;
      }
    } else if (elements != nullptr && argument.kind == ExprKind::kTuple &&
               plan.kind != ConstructorKind::kTuple) {
      stray_comma = trailing_comma(argument, width);
    }
    std::vector<Edit> edits = wrap_edits(node, argument.range.start + width, end,
                                         std::string(delimiters.opening), std::move(closing));
    if (stray_comma) edits.insert(edits.begin() + 1, Edit::deletion(*stray_comma));
    return edits;
  }

  std::optional<std::vector<Edit>> render(const Expr& node, const Keywords&) const {
    const auto& arguments = node.as<syntax::ExprCall>().arguments;
    if (arguments.keywords.empty())
      VELIN_UNREACHABLE("invariant: the keyword plan carries at least one keyword");
    std::vector<Edit> edits;
    edits.push_back(Edit::replacement(TextRange{node.range.start, arguments.keywords[0].range.start}, "{"));
    for (const syntax::Keyword& keyword : arguments.keywords) {
      if (!keyword.arg.present()) VELIN_UNREACHABLE("invariant: every keyword in the plan names an argument");
      const uint32_t value_start =
          source::parenthesized_range(context_, *keyword.value, source::ParenParent::of(arguments)).start;
      std::string key = "\"";
      key += keyword.arg.view();
      key += "\": ";
      edits.push_back(Edit::replacement(TextRange{keyword.range.start, value_start}, std::move(key)));
    }
    edits.push_back(Edit::replacement(TextRange{arguments.keywords.back().range.end, node.range.end}, "}"));
    return edits;
  }

  std::optional<std::vector<Edit>> render(const Expr& node, const Pairs& plan) const {
    const Expr& container = *plan.container;
    const source::ParenParent within = source::ParenParent::of(container);
    for (const syntax::ExprTuple* pair : plan.pairs) {
      if (source::parenthesized_range(context_, *pair, within) != pair->range) return std::nullopt;
    }
    const uint32_t width = opening_width(container);
    std::vector<Edit> edits;
    edits.push_back(Edit::replacement(TextRange{node.range.start, container.range.start + width}, "{"));
    for (const syntax::ExprTuple* pair : plan.pairs) {
      if (pair->elts.size() != 2) VELIN_UNREACHABLE("invariant: every pair in the plan holds two members");
      const source::ParenParent in_pair = source::ParenParent::of(*pair);
      const TextRange key = source::parenthesized_range(context_, *pair->elts[0], in_pair);
      const TextRange value = source::parenthesized_range(context_, *pair->elts[1], in_pair);
      // A walrus or `yield` may stand bare in a tuple but not as a dict key or value.
      if ((key == pair->elts[0]->range && !bare_in_display(*pair->elts[0])) ||
          (value == pair->elts[1]->range && !bare_in_display(*pair->elts[1]))) {
        return std::nullopt;
      }
      if (pair->parenthesized) edits.push_back(Edit::deletion(TextRange{pair->range.start, key.start}));
      edits.push_back(Edit::replacement(TextRange{key.end, value.start}, ": "));
      if (pair->parenthesized) edits.push_back(Edit::deletion(TextRange{value.end, pair->range.end}));
    }
    if (container.kind == ExprKind::kTuple) {
      if (std::optional<TextRange> comma = trailing_comma(container, width))
        edits.push_back(Edit::deletion(*comma));
    }
    edits.push_back(Edit::replacement(TextRange{container.range.end - width, node.range.end}, "}"));
    return edits;
  }

  static bool bare_in_display(const Expr& expr) {
    return expr.kind != ExprKind::kNamed && expr.kind != ExprKind::kYield &&
           expr.kind != ExprKind::kYieldFrom;
  }

  /// The comma that ends a display, found backwards from its closing bracket past comments,
  /// blanks, continuations and line breaks. A tuple's trailing comma is kept by
  /// strip-trailing-commas, which strips it from the list, set or dict display the tuple turns
  /// into here; so the comma goes with the conversion, and a second run finds nothing to strip.
  std::optional<TextRange> trailing_comma(const Expr& display, uint32_t width) const {
    if (width == 0) return std::nullopt;
    syntax::BackwardsScanner scanner(context_.text(), display.range.end - width, context_.comment_ranges());
    syntax::ScannedToken token = scanner.previous();
    if (token.kind == syntax::TokenKind::kComma && token.range.start >= display.range.start)
      return token.range;
    return std::nullopt;
  }

  const source::SourceContext& context_;
  std::vector<ConstructorKind> shadowed_;
  bool pair_builtins_bound_;
  std::vector<TextRange> claimed_;
};

}  // namespace

const ConstructorSpelling& spelling(ConstructorKind kind) {
  static constexpr std::array<ConstructorSpelling, 4> kSpellings = {{
      {"dict", "{", "}"},
      {"list", "[", "]"},
      {"set", "{", "}"},
      {"tuple", "(", ")"},
  }};
  return kSpellings[static_cast<size_t>(kind)];
}

std::optional<ConstructorKind> constructor_kind(const Expr& callee) {
  if (callee.kind != ExprKind::kName) return std::nullopt;
  std::string_view name = callee.as<syntax::ExprName>().id.view();
  for (ConstructorKind kind : kKinds) {
    if (spelling(kind).name == name) return kind;
  }
  return std::nullopt;
}

namespace {

/// The names of the table's scopes the rule asks about: which constructors some scope binds
/// (by kind), and whether some scope binds `*`, `zip` or `enumerate`.
struct BoundNames {
  std::array<bool, 4> constructors{};
  bool star = false;
  bool pair_builtins = false;

  void note(std::string_view name) {
    if (name == "*") {
      star = true;
    } else if (name == "zip" || name == "enumerate") {
      pair_builtins = true;
    } else if (const std::optional<size_t> kind = kind_index(name)) {
      constructors[*kind] = true;
    }
  }

  static std::optional<size_t> kind_index(std::string_view name) {
    for (ConstructorKind kind : kKinds) {
      if (spelling(kind).name == name) return static_cast<size_t>(kind);
    }
    return std::nullopt;
  }
};

/// One pass over each small scope's names, where asking the scope for each of the seven names
/// would scan it seven times; a large scope, which keeps an index, is asked.
BoundNames bound_names(const primitives::binding::BindingTable& table) {
  constexpr size_t kScanLimit = 8;
  // The lengths of "*", "set" and "zip", "dict" and "list", "tuple", "enumerate".
  constexpr uint32_t kAskedLengths = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 9);
  BoundNames out;
  for (const primitives::binding::Scope& scope : table.scopes) {
    if (scope.bindings.size() <= kScanLimit) {
      for (const auto& [name, id] : scope.bindings) {
        if (name.size() < 32 && (kAskedLengths >> name.size() & 1u) != 0) out.note(name);
      }
      continue;
    }
    for (std::string_view name : {"dict", "list", "set", "tuple", "*", "zip", "enumerate"}) {
      if (scope.find(name)) out.note(name);
    }
  }
  return out;
}

}  // namespace

std::vector<diagnostics::Fix> SimplifyComprehensions::rewrite(const source::SourceContext& source) const {
  if (!may_simplify(source, 0, static_cast<uint32_t>(source.text().size()))) return {};
  const BoundNames bound = bound_names(primitives::binding::carried_bindings(source));
  // A `*` import may bind any of the names.
  std::vector<ConstructorKind> shadowed;
  for (ConstructorKind kind : kKinds) {
    if (bound.star || bound.constructors[static_cast<size_t>(kind)]) shadowed.push_back(kind);
  }
  PlanVisitor visitor(source, std::move(shadowed), bound.star || bound.pair_builtins);
  visitor.visit_body(source.module().body);
  return std::move(visitor.fixes);
}

}  // namespace velin::rules::simplify_comprehensions

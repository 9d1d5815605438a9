/*
 * Turns the arguments of a call into `name=value` texts and decides from them whether the call
 * counts as keywordable. `keyword_arguments` refuses what cannot be named, converts the positional
 * arguments, appends the existing keywords and checks for repeated names last. `keywordable_call`
 * tests the settings and the cap before that work and finds the callee in the reference map that
 * `rejoin_targets` attaches to the model. `KeywordableCallSearch` puts the same question to the
 * calls nested in an expression until one qualifies. Entries hold views and node pointers, so the
 * syntax tree and its text must outlive them.
 */
#include "rule_primitives/call_keywords/call_keywords.h"

#include <string>
#include <unordered_set>

#include "primitives/binding/binding_table.h"
#include "source/context_queries.h"
#include "source/facet.h"
#include "support/check.h"

namespace velin::primitives::call_keywords {
namespace {

/// The "rejoin_targets" facet: the module function references of one model, shared by every
/// reader of that model (the "columns" analysis, the call seater, the reflow rules).
struct RejoinTargetsFacet {
  static constexpr source::FacetId kFacetId = source::FacetId::kRejoinTargets;
  SharedValue<rules::RejoinTargets> targets;
};

using syntax::Expr;
using syntax::ExprKind;

/// An argument that reads differently after `name=` without parentheses of its own: a walrus,
/// a generator borrowing the call's parentheses, a `yield`.
bool needs_own_parentheses(const Expr& arg) {
  switch (arg.kind) {
    case ExprKind::kNamed: case ExprKind::kYield: case ExprKind::kYieldFrom: return true;
    // The range of a parenthesized generator already covers its parentheses, so a second pair
    // would double them.
    case ExprKind::kGenerator: return !arg.as<syntax::ExprGenerator>().parenthesized;
    default: return false;
  }
}

KeywordArgument converted(const source::SourceContext& ctx, const syntax::Arguments& arguments,
                          const Expr& arg, std::string_view name) {
  // A pair of parentheses spanning lines is taken along, so `f((1 +\n   2))` gives `a=(1 +\n
  // 2)`; a pair on one line is left behind.
  const syntax::TextRange taken =
      source::multiline_parenthesized_range(ctx, arg, source::ParenParent::of(arguments));
  const std::string_view value = taken.slice(ctx.text());
  std::string text;
  // The 3 covers the `=` and a possible pair of parentheses.
  text.reserve(name.size() + value.size() + 3);
  text.append(name).push_back('=');
  // Equal ranges mean no parentheses were taken along; a wider range brings its own pair.
  if (needs_own_parentheses(arg) && taken == arg.range) {
    text.append("(").append(value).append(")");
  } else {
    text.append(value);
  }
  return {edit::SpanText::owned(std::move(text)), name, &arg, taken.start};
}

bool names_unique(const std::vector<KeywordArgument>& entries) {
  if (entries.size() < 2) return true;
  // Up to eight entries need at most 28 comparisons and no allocation; longer lists go through a
  // hash set with the same answer.
  if (entries.size() <= 8) {
    for (size_t i = 1; i < entries.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (entries[i].name == entries[j].name) return false;
      }
    }
    return true;
  }
  std::unordered_set<std::string_view> seen;
  for (const KeywordArgument& entry : entries) {
    if (!seen.insert(entry.name).second) return false;
  }
  return true;
}

}  // namespace

std::optional<KeywordArguments> keyword_arguments(const source::SourceContext& ctx,
                                                  const syntax::Arguments& arguments,
                                                  const syntax::Parameters* callee) {
  // A starred argument fills an unknown number of parameters, so the ones after it could not be
  // paired by index.
  for (const Expr* arg : arguments.args) {
    if (arg->is<syntax::ExprStarred>()) return std::nullopt;
  }
  for (const syntax::Keyword& keyword : arguments.keywords) {
    if (!keyword.arg.present()) return std::nullopt;
  }
  const size_t positional_only = callee != nullptr ? callee->posonlyargs.size() : 0;
  const size_t ordinary = callee != nullptr ? callee->args.size() : 0;
  // Without a callee both counts are 0, so one positional argument is enough to refuse. The loop
  // below relies on this: it reads `callee` without a null check.
  if (arguments.args.size() > positional_only + ordinary) return std::nullopt;

  KeywordArguments out;
  out.keeps_positional = positional_only > 0 && !arguments.args.empty();
  out.entries.reserve(arguments.args.size() + arguments.keywords.size());
  // With one positional-only parameter, argument 1 pairs with `args[0]`.
  for (size_t i = positional_only; i < arguments.args.size(); ++i) {
    const std::string_view name = callee->args[i - positional_only].parameter.name.view();
    out.entries.push_back(converted(ctx, arguments, *arguments.args[i], name));
  }
  for (const syntax::Keyword& keyword : arguments.keywords) {
    VELIN_CHECK(keyword.arg.present(), "`**` keyword excluded above");
    out.entries.push_back({edit::SpanText::view(keyword.range.slice(ctx.text())), keyword.arg.view(),
                           &keyword, keyword.range.start});
  }
  // Checked over the full list because a converted name can clash with a written keyword, as in
  // `f(1, a=2)` for `def f(a)`.
  if (!names_unique(out.entries)) return std::nullopt;
  return out;
}

bool keywordable_call(const rules::RejoinSettings& rejoin, const source::SourceContext& ctx,
                      const syntax::ExprCall& call) {
  const syntax::Arguments& arguments = call.arguments;
  if (!rejoin.closes || !rejoin.cap.has_value()) return false;
  if (arguments.args.size() + arguments.keywords.size() <= *rejoin.cap) return false;
  const rules::RejoinTargets* targets = rejoin.targets.get();
  if (targets == nullptr) return true;
  const syntax::Parameters* callee = nullptr;
  // The map is keyed by the offset of the name at the call, so `x.g(...)` has no callee here; it
  // can still qualify when it passes keywords only.
  if (call.func->is<syntax::ExprName>() && !targets->references.empty()) {
    auto found = targets->references.find(call.func->range.start);
    if (found != targets->references.end()) callee = found->second->parameters;
  }
  std::optional<KeywordArguments> keywords = keyword_arguments(ctx, arguments, callee);
  return keywords.has_value() && !keywords->keeps_positional;
}

SharedValue<rules::RejoinTargets> rejoin_targets(const source::SourceContext& ctx) {
  return source::facet<RejoinTargetsFacet>(
             ctx,
             [&] {
               return RejoinTargetsFacet{SharedValue<rules::RejoinTargets>::make(
                   rules::RejoinTargets{binding::module_function_references(ctx)})};
             })
      .targets;
}

void KeywordableCallSearch::visit_expr(const Expr& expr) {
  // A hit does not end the walk in progress; expressions reached later return here.
  if (found) return;
  if (expr.is<syntax::ExprCall>()) {
    if (keywordable_call(settings_.rejoin, ctx_, expr.as<syntax::ExprCall>())) {
      found = true;
      return;
    }
  } else if (expr.is<syntax::ExprDict>()) {
    if (settings_.max_dict_entries.has_value() &&
        expr.as<syntax::ExprDict>().items.size() > *settings_.max_dict_entries) {
      found = true;
      return;
    }
  }
  // A call or dict that does not qualify is still searched inside.
  walk_expr(expr);
}

bool holds_keywordable_call(const rules::OneRowSettings& settings, const source::SourceContext& ctx,
                            const Expr& expr) {
  KeywordableCallSearch search(settings, ctx);
  search.visit_expr(expr);
  return search.found;
}

}  // namespace velin::primitives::call_keywords

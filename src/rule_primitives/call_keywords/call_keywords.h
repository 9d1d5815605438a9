// Call keywords: whether reflow-calls will write a call with keyword arguments only, and the
// keyword text of each of its arguments.
//
//   def f(a, b): ...
//   f(1, 2)        ->  f(a=1, b=2)       keeps_positional false
//   f(x := 1)      ->  f(a=(x := 1))     a walrus, bare generator or yield gets parentheses
//
// A call can be written so when every argument can be named: it passes keywords only, or it calls
// a function of the same module whose parameters name its positional arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "rule_base/settings.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "support/shared_value.h"
#include "syntax/ast.h"
#include "syntax/visitor.h"

namespace velin::primitives::call_keywords {

/// One argument in keyword form.
struct KeywordArgument {
  /// `name=value`: rendered (owned) for a positional argument, the source slice for a keyword.
  edit::SpanText text;
  std::string_view name;
  /// The positional argument's expression, or the keyword.
  std::variant<const syntax::Expr*, const syntax::Keyword*> node;
  /// The start of the source span the text stands for.
  uint32_t start = 0;
};

/// The arguments of a call in keyword form: converted positional arguments first, then the
/// existing keywords, in source order.
struct KeywordArguments {
  std::vector<KeywordArgument> entries;
  /// True when the callee has positional-only parameters and the call passes a positional
  /// argument: some arguments stay positional and have no entry.
  bool keeps_positional = false;
};

/// The keyword form of the call's `arguments`, the positional ones named by the positional-only
/// and ordinary parameters of `callee` (none: no parameter is known). None when an argument is
/// `*iterable` or `**mapping`, when there are more positional arguments than those parameters,
/// or when a name would be given twice.
std::optional<KeywordArguments> keyword_arguments(const source::SourceContext& ctx,
                                                  const syntax::Arguments& arguments,
                                                  const syntax::Parameters* callee);

/// Calls `f(keyword, value)` for each argument in source order, positional arguments and
/// keywords merged by start (`keyword` is null for a positional argument); stops when `f`
/// returns false. Returns false when stopped.
template <class F>
bool for_each_argument(const syntax::Arguments& arguments, F&& f) {
  uint32_t positional = 0;
  uint32_t keyword = 0;
  while (positional < arguments.args.size() || keyword < arguments.keywords.size()) {
    const bool take_keyword =
        keyword < arguments.keywords.size() &&
        (positional == arguments.args.size() ||
         arguments.keywords[keyword].range.start < arguments.args[positional]->range.start);
    if (take_keyword) {
      const syntax::Keyword& kw = arguments.keywords[keyword++];
      if (!f(&kw, *kw.value)) return false;
    } else if (!f(static_cast<const syntax::Keyword*>(nullptr), *arguments.args[positional++])) {
      return false;
    }
  }
  return true;
}

/// True when reflow-calls will lay `call` out in keyword form: it is on (`closes`), the call
/// passes more arguments than `cap`, and every argument can be named — with `targets` absent any
/// such call counts; with `targets` present the callee is looked up by the start of its name and
/// the call counts when no argument has to stay positional.
bool keywordable_call(const rules::RejoinSettings& rejoin, const source::SourceContext& ctx,
                      const syntax::ExprCall& call);

/// The run-time targets of `ctx`: its module function references, owned for the run; found once
/// per model and shared by its readers (trace "build\trejoin_targets").
SharedValue<rules::RejoinTargets> rejoin_targets(const source::SourceContext& ctx);

/// Searches an expression for what a later rule will break open again: a keywordable call, or a
/// dict with more entries than `max_dict_entries`. Stops at the first one; never enters the
/// replacement fields of f-strings or t-strings.
class KeywordableCallSearch : public syntax::SourceOrderVisitor<KeywordableCallSearch> {
 public:
  KeywordableCallSearch(const rules::OneRowSettings& settings, const source::SourceContext& ctx)
      : settings_(settings), ctx_(ctx) {}

  /// True once a keywordable call or an over-long dict was met.
  bool found = false;

  void visit_expr(const syntax::Expr& expr);
  void visit_fstring_element(const syntax::InterpolatedElement&) {}

 private:
  const rules::OneRowSettings& settings_;
  const source::SourceContext& ctx_;
};

/// True when `expr` holds a keywordable call or an over-long dict under `settings`.
bool holds_keywordable_call(const rules::OneRowSettings& settings, const source::SourceContext& ctx,
                            const syntax::Expr& expr);

}  // namespace velin::primitives::call_keywords

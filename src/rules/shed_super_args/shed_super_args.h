// shed-super-args: `super(Cls, self)` becomes `super()` where the zero-argument form finds the
// same two values: the class argument names the class whose `__class__` cell the compiler gives
// the enclosing function (the class itself, or `__class__`), and the instance argument is that
// function's first parameter. Anything that could make the explicit names differ keeps the call:
// a class statement that runs more than once or whose name is bound elsewhere, a decorator that
// may replace the class, a staticmethod, a comprehension between the method and the call, a
// nested class, a file that binds `super` or `__class__`, text that Python keeps (an f-string
// field with `=`, a t-string), a comment inside the parentheses.
//
//   class A(B):                                   class A(B):
//       def __init__(self):                 ->        def __init__(self):
//           super(A, self).__init__()                     super().__init__()
#pragma once

#include <cstdint>
#include <vector>

#include "rule_base/rule.h"
#include "syntax/ast.h"
#include "syntax/text_range.h"

namespace velin::rules::shed_super_args {

/// True when a line of `range` (which runs to the end of its logical line) both continues a
/// multi-line string and starts with at least `column` blanks (spaces, tabs, form feeds, counted
/// in characters).
bool string_line_reaches_column(const source::SourceContext& source, syntax::TextRange range,
                                uint64_t column);

/// True when a decorator of `cls` is a call of `dataclass` (a name or an attribute's last name)
/// whose first `slots` keyword is the literal `True`.
bool has_slotted_dataclass_decorator(const syntax::StmtClassDef& cls);

class ShedSuperArgs final : public RuleBase<ShedSuperArgs, RuleId::kShedSuperArgs> {
 public:
  using RuleBase::RuleBase;

  /// One fix per rewritten call (its deletion and the re-indentation of the rows hanging on the
  /// brackets it moves), in source order. Calls on one logical line whose re-indentations meet
  /// share one fix.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::shed_super_args

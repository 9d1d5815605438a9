// Expression nodes of the syntax tree. Nodes are small tagged structs in the parse arena; a
// node's range spans its first to last token, without parentheses that merely wrap it.
#pragma once

#include <cstdint>

#include "syntax/ast_base.h"

namespace velin::syntax {

struct Stmt;
struct Parameters;

/// Expression flag bits.
namespace expr_flags {
/// The expression was written inside parentheses of its own (which its range excludes).
inline constexpr uint8_t kWrapped = 1u << 0;
}  // namespace expr_flags

struct Expr {
  ExprKind kind;
  uint8_t flags = 0;
  ExprContext ctx = ExprContext::kLoad;  // meaningful on Name, Attribute, Subscript, Starred, List, Tuple
  TextRange range;

  template <class T>
  bool is() const { return kind == T::kKind; }
  template <class T>
  T& as() {
    if (kind != T::kKind) [[unlikely]] fatal_invariant("invariant: expression node accessed as another kind");
    return static_cast<T&>(*this);
  }
  template <class T>
  const T& as() const { return const_cast<Expr*>(this)->as<T>(); }
  bool wrapped() const { return (flags & expr_flags::kWrapped) != 0; }
};

#define VELIN_EXPR_NODE(name) \
  static constexpr ExprKind kKind = ExprKind::k##name;

struct ExprBoolOp : Expr { VELIN_EXPR_NODE(BoolOp)
  BoolOperator op;
  List<Expr*> values;
};
struct ExprNamed : Expr { VELIN_EXPR_NODE(Named)
  Expr* target;
  Expr* value;
};
struct ExprBinOp : Expr { VELIN_EXPR_NODE(BinOp)
  Operator op;
  Expr* left;
  Expr* right;
};
struct ExprUnaryOp : Expr { VELIN_EXPR_NODE(UnaryOp)
  UnaryOperator op;
  Expr* operand;
};
struct ExprLambda : Expr { VELIN_EXPR_NODE(Lambda)
  Parameters* parameters;  // null for `lambda: x`
  Expr* body;
};
struct ExprIf : Expr { VELIN_EXPR_NODE(If)
  Expr* test;
  Expr* body;
  Expr* orelse;
};
/// One entry of a dict display; `**mapping` has no key.
struct DictItem {
  Expr* key;
  Expr* value;
};
struct ExprDict : Expr { VELIN_EXPR_NODE(Dict)
  List<DictItem> items;
};
struct ExprSet : Expr { VELIN_EXPR_NODE(Set)
  List<Expr*> elts;
};
/// One `for ... in ... if ...` clause; its range runs from `for` (or `async`) to its last condition.
struct Comprehension {
  TextRange range;
  bool is_async;
  Expr* target;
  Expr* iter;
  List<Expr*> ifs;
};
struct ExprListComp : Expr { VELIN_EXPR_NODE(ListComp)
  Expr* elt;
  List<Comprehension> generators;
};
struct ExprSetComp : Expr { VELIN_EXPR_NODE(SetComp)
  Expr* elt;
  List<Comprehension> generators;
};
struct ExprDictComp : Expr { VELIN_EXPR_NODE(DictComp)
  Expr* key;
  Expr* value;
  List<Comprehension> generators;
};
struct ExprGenerator : Expr { VELIN_EXPR_NODE(Generator)
  bool parenthesized;  // its own parentheses are part of its range (false for a call's sole argument)
  Expr* elt;
  List<Comprehension> generators;
};
struct ExprAwait : Expr { VELIN_EXPR_NODE(Await)
  Expr* value;
};
struct ExprYield : Expr { VELIN_EXPR_NODE(Yield)
  Expr* value;  // null for a bare `yield`
};
struct ExprYieldFrom : Expr { VELIN_EXPR_NODE(YieldFrom)
  Expr* value;
};
struct ExprCompare : Expr { VELIN_EXPR_NODE(Compare)
  Expr* left;
  List<CmpOperator> ops;
  List<Expr*> comparators;
};
/// `name=value`, or `**value` when `arg` is absent.
struct Keyword {
  TextRange range;
  Identifier arg;
  Expr* value;
};
/// The argument list of a call or a class definition: from "(" to ")" inclusive. Positional
/// arguments (including `*iterable`) and keywords (including `**mapping`) are kept apart.
struct Arguments {
  TextRange range;
  List<Expr*> args;
  List<Keyword> keywords;
};
struct ExprCall : Expr { VELIN_EXPR_NODE(Call)
  Expr* func;
  Arguments arguments;
};

struct FormatSpec;
enum class ElementKind : uint8_t { kLiteral, kInterpolation };
/// One element of an f-string or t-string: a run of literal text (decoded, "{{" as "{") or a
/// replacement field from "{" to "}".
struct InterpolatedElement {
  ElementKind kind;
  int8_t conversion;  // -1, or 's', 'r', 'a' after "!"
  TextRange range;
  ArenaString value;       // literal: the decoded text
  Expr* expression;        // interpolation: the expression
  ArenaString debug_text;  // interpolation with "=": the text from after "{" through the "=" and its spaces
  FormatSpec* format_spec; // interpolation: after ":", or null
};
/// The format specification of a replacement field: from after ":" to before "}".
struct FormatSpec {
  TextRange range;
  List<InterpolatedElement> elements;
};
/// One token-sized part of an implicitly concatenated string: a plain string literal (`value`
/// holds its decoded text) or an f-/t-string (`elements`).
struct StringPart {
  StringPart() : value() {}

  TextRange range;
  uint16_t flags = 0;         // the token's string flags
  bool interpolated = false;  // an f-string or t-string part
  union {
    ArenaString value;                   // a plain part: its decoded text
    List<InterpolatedElement> elements;  // an interpolated part
  };
};
struct ExprFString : Expr { VELIN_EXPR_NODE(FString)
  List<StringPart> parts;
};
struct ExprTString : Expr { VELIN_EXPR_NODE(TString)
  List<StringPart> parts;
};
struct ExprStringLiteral : Expr { VELIN_EXPR_NODE(StringLiteral)
  List<StringPart> parts;
  ArenaString value;  // all parts joined, decoded
};
struct ExprBytesLiteral : Expr { VELIN_EXPR_NODE(BytesLiteral)
  List<StringPart> parts;
  ArenaString value;
};
struct ExprNumberLiteral : Expr { VELIN_EXPR_NODE(NumberLiteral)
  ExprNumberLiteral() : int_value(0) {}

  NumberKind number_kind = NumberKind::kInt;
  bool big = false;  // an int beyond 64 bits: `digits` holds it
  // The value, by `number_kind` (and `big`): one of the three.
  union {
    uint64_t int_value;   // kInt that fits in 64 bits
    double float_value;   // kFloat, or the imaginary part of kComplex
    ArenaString digits;   // a big kInt: the literal without "_", e.g. "0x1fffffffffffffffff"
  };
};
struct ExprBooleanLiteral : Expr { VELIN_EXPR_NODE(BooleanLiteral)
  bool value;
};
struct ExprNoneLiteral : Expr { VELIN_EXPR_NODE(NoneLiteral) };
struct ExprEllipsisLiteral : Expr { VELIN_EXPR_NODE(EllipsisLiteral) };
struct ExprAttribute : Expr { VELIN_EXPR_NODE(Attribute)
  Expr* value;
  Identifier attr;
};
struct ExprSubscript : Expr { VELIN_EXPR_NODE(Subscript)
  Expr* value;
  Expr* slice;
};
struct ExprStarred : Expr { VELIN_EXPR_NODE(Starred)
  Expr* value;
};
struct ExprName : Expr { VELIN_EXPR_NODE(Name)
  ArenaString id;
};
struct ExprList : Expr { VELIN_EXPR_NODE(List)
  List<Expr*> elts;
};
struct ExprTuple : Expr { VELIN_EXPR_NODE(Tuple)
  bool parenthesized;  // its own parentheses are part of its range
  List<Expr*> elts;
};
struct ExprSlice : Expr { VELIN_EXPR_NODE(Slice)
  Expr* lower;
  Expr* upper;
  Expr* step;
};
struct ExprIpyEscapeCommand : Expr { VELIN_EXPR_NODE(IpyEscapeCommand)
  IpyEscapeKind escape_kind;
  ArenaString value;  // the command without its escape characters
};

#undef VELIN_EXPR_NODE

}  // namespace velin::syntax

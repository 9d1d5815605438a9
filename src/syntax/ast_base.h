// Shared pieces of the syntax tree: arena lists, identifiers, node kinds and operators.
#pragma once

#include <cstdint>
#include <string_view>

#include "syntax/arena.h"
#include "syntax/text_range.h"

namespace velin::syntax {

/// A list of children stored in the parse arena: a pointer and a u32 length, packed into 12
/// bytes (4-byte aligned) so that lists inside nodes cost no padding.
#pragma pack(push, 4)
template <class T>
struct List {
  T* items = nullptr;
  uint32_t count = 0;

  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }
  T* begin() const { return items; }
  T* end() const { return items + count; }
  T& operator[](uint32_t i) const { return items[i]; }
  T& front() const { return items[0]; }
  T& back() const { return items[count - 1]; }
};
#pragma pack(pop)
static_assert(sizeof(List<int>) == 12 && alignof(List<int>) == 4);

/// A name written in the source (a def's name, an attribute, a keyword, an import path) with its
/// own range. An absent optional identifier has no name.
struct Identifier {
  TextRange range;
  ArenaString name;

  bool present() const { return name.present(); }
  std::string_view view() const { return name.view(); }
};

// Statement kinds, in tree-tag order (tag = 2 + kind).
#define VELIN_STMT_KINDS(X)                                                                         \
  X(FunctionDef) X(ClassDef) X(Return) X(Delete) X(TypeAlias) X(Assign) X(AugAssign) X(AnnAssign) \
  X(For) X(While) X(If) X(With) X(Match) X(Raise) X(Try) X(Assert) X(Import) X(ImportFrom)         \
  X(Global) X(Nonlocal) X(Expr) X(Pass) X(Break) X(Continue) X(IpyEscapeCommand)

// Expression kinds, in tree-tag order (tag = 27 + kind).
#define VELIN_EXPR_KINDS(X)                                                                      \
  X(BoolOp) X(Named) X(BinOp) X(UnaryOp) X(Lambda) X(If) X(Dict) X(Set) X(ListComp) X(SetComp) \
  X(DictComp) X(Generator) X(Await) X(Yield) X(YieldFrom) X(Compare) X(Call) X(FString)         \
  X(TString) X(StringLiteral) X(BytesLiteral) X(NumberLiteral) X(BooleanLiteral) X(NoneLiteral) \
  X(EllipsisLiteral) X(Attribute) X(Subscript) X(Starred) X(Name) X(List) X(Tuple) X(Slice)      \
  X(IpyEscapeCommand)

#define VELIN_PATTERN_KINDS(X) \
  X(MatchValue)                \
  X(MatchSingleton) X(MatchSequence) X(MatchMapping) X(MatchClass) X(MatchStar) X(MatchAs) X(MatchOr)

#define VELIN_KIND_ENUM(name) k##name,
enum class StmtKind : uint8_t { VELIN_STMT_KINDS(VELIN_KIND_ENUM) };
enum class ExprKind : uint8_t { VELIN_EXPR_KINDS(VELIN_KIND_ENUM) };
enum class PatternKind : uint8_t { VELIN_PATTERN_KINDS(VELIN_KIND_ENUM) };
#undef VELIN_KIND_ENUM

/// Tree tags of the parented walk: the module, statements, expressions and argument lists.
inline constexpr uint8_t kModuleTag = 0;
inline constexpr uint8_t kArgumentsTag = 78;
constexpr uint8_t node_tag(StmtKind kind) { return static_cast<uint8_t>(2 + static_cast<uint8_t>(kind)); }
constexpr uint8_t node_tag(ExprKind kind) { return static_cast<uint8_t>(27 + static_cast<uint8_t>(kind)); }
static_assert(node_tag(StmtKind::kIf) == 12 && node_tag(StmtKind::kExpr) == 22);
static_assert(node_tag(ExprKind::kCall) == 43 && node_tag(ExprKind::kName) == 55 &&
              node_tag(ExprKind::kTuple) == 57 && node_tag(ExprKind::kIpyEscapeCommand) == 59);

/// The kind's name as written in the enum ("FunctionDef", "Call", "MatchAs").
std::string_view stmt_kind_name(StmtKind kind);
std::string_view expr_kind_name(ExprKind kind);
std::string_view pattern_kind_name(PatternKind kind);

/// True for the expressions without children: names and literals other than f- and t-strings.
constexpr bool is_leaf(ExprKind kind) {
  switch (kind) {
    case ExprKind::kName:
    case ExprKind::kStringLiteral:
    case ExprKind::kBytesLiteral:
    case ExprKind::kNumberLiteral:
    case ExprKind::kBooleanLiteral:
    case ExprKind::kNoneLiteral:
    case ExprKind::kEllipsisLiteral: return true;
    default: return false;
  }
}

enum class ExprContext : uint8_t { kLoad, kStore, kDel };
enum class BoolOperator : uint8_t { kAnd, kOr };
enum class Operator : uint8_t {
  kAdd, kSub, kMult, kMatMult, kDiv, kMod, kPow, kLShift, kRShift, kBitOr, kBitXor, kBitAnd, kFloorDiv
};
enum class UnaryOperator : uint8_t { kInvert, kNot, kUAdd, kUSub };
enum class CmpOperator : uint8_t { kEq, kNotEq, kLt, kLtE, kGt, kGtE, kIs, kIsNot, kIn, kNotIn };

std::string_view operator_text(Operator op);         // "+", "<<", "//"
std::string_view operator_text(UnaryOperator op);    // "~", "not", "+", "-"
std::string_view operator_text(CmpOperator op);      // "==", "is not", "not in"
std::string_view operator_text(BoolOperator op);     // "and", "or"

/// The kind of an IPython escape command, by its leading characters.
enum class IpyEscapeKind : uint8_t {
  kShell,    // !
  kShCap,    // !!
  kHelp,     // ? (leading or trailing)
  kHelp2,    // ??
  kMagic,    // %
  kMagic2,   // %%
  kQuote,    // ,
  kQuote2,   // ;
  kParen,    // /
};

enum class NumberKind : uint8_t { kInt, kFloat, kComplex };
enum class Singleton : uint8_t { kNone, kTrue, kFalse };
enum class TypeParamKind : uint8_t { kTypeVar, kParamSpec, kTypeVarTuple };

}  // namespace velin::syntax

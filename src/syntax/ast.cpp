#include "syntax/ast.h"

namespace velin::syntax {

std::string_view stmt_kind_name(StmtKind kind) {
  switch (kind) {
#define VELIN_KIND_CASE(name) case StmtKind::k##name: return #name;
    VELIN_STMT_KINDS(VELIN_KIND_CASE)
#undef VELIN_KIND_CASE
  }
  return "?";
}

std::string_view expr_kind_name(ExprKind kind) {
  switch (kind) {
#define VELIN_KIND_CASE(name) case ExprKind::k##name: return #name;
    VELIN_EXPR_KINDS(VELIN_KIND_CASE)
#undef VELIN_KIND_CASE
  }
  return "?";
}

std::string_view pattern_kind_name(PatternKind kind) {
  switch (kind) {
#define VELIN_KIND_CASE(name) case PatternKind::k##name: return #name;
    VELIN_PATTERN_KINDS(VELIN_KIND_CASE)
#undef VELIN_KIND_CASE
  }
  return "?";
}

std::string_view operator_text(Operator op) {
  static constexpr std::string_view kTexts[] = {"+",  "-",  "*", "@", "/", "%", "**",
                                                "<<", ">>", "|", "^", "&", "//"};
  return kTexts[static_cast<int>(op)];
}
std::string_view operator_text(UnaryOperator op) {
  static constexpr std::string_view kTexts[] = {"~", "not", "+", "-"};
  return kTexts[static_cast<int>(op)];
}
std::string_view operator_text(CmpOperator op) {
  static constexpr std::string_view kTexts[] = {"==", "!=", "<",      "<=", ">",
                                                ">=", "is", "is not", "in", "not in"};
  return kTexts[static_cast<int>(op)];
}
std::string_view operator_text(BoolOperator op) { return op == BoolOperator::kAnd ? "and" : "or"; }

}  // namespace velin::syntax

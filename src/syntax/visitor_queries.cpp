#include "syntax/visitor_queries.h"

#include <algorithm>

namespace velin::syntax {

bool collect_dotted_segments(const Expr& expr, std::vector<std::string_view>& segments) {
  segments.clear();
  const Expr* at = &expr;
  while (at->kind == ExprKind::kAttribute) {
    const auto& attribute = at->as<ExprAttribute>();
    segments.push_back(attribute.attr.view());
    at = attribute.value;
  }
  if (at->kind != ExprKind::kName) {
    segments.clear();
    return false;
  }
  segments.push_back(at->as<ExprName>().id.view());
  std::reverse(segments.begin(), segments.end());
  return true;
}

std::vector<std::string_view> dotted_segments(const Expr& expr) {
  std::vector<std::string_view> segments;
  collect_dotted_segments(expr, segments);
  return segments;
}

}  // namespace velin::syntax

/*
 * Decides whether two keys could be one key at run time by giving each a text and looking for a
 * repeat. `value_key` turns literals, signed literals and tuples of them into a tagged text that
 * is equal exactly where the values count as equal. A key without such a text is compared by its
 * `ComparableForm` instead. `runtime_keys_collide` keeps one set for each kind and stops at the
 * first repeat.
 */
#include "primitives/orderer/runtime_keys.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>

#include "syntax/comparable.h"
#include "syntax/literals.h"

namespace velin::primitives::orderer {

using namespace syntax;

namespace {

/// An integral value as signed decimal digits ("0" for zero).
std::string integral_key(bool negative, std::string digits) {
  if (digits.empty()) digits = "0";
  // Zero drops its sign, so -0.0 and 0 both become `n0`.
  return (negative && digits != "0" ? "n-" : "n") + digits;
}

std::optional<std::string> float_key(double value) {
  // Whole floats share the integer form, so 1.0 gives `n1` just like 1 and True. The finite test
  // keeps infinity, which `trunc` leaves unchanged, out of the digit form.
  if (std::isfinite(value) && std::trunc(value) == value) {
    // The largest finite double has 309 digits before the point, so the buffer holds any whole
    // value with its terminator.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(value));
    return integral_key(value < 0, buffer);
  }
  char buffer[64];
  // Hexadecimal output is exact, so different fractions never round to one text; 1.5 typically
  // gives `f0x1.8p+0`.
  std::snprintf(buffer, sizeof buffer, "f%a", value);
  return std::string(buffer);
}

/// The run-time value of a literal key as text, one text per value; none for anything else.
std::optional<std::string> value_key(const Expr& expr, bool negative = false) {
  switch (expr.kind) {
    case ExprKind::kStringLiteral:
      if (negative) return std::nullopt;
      return "s" + std::string(expr.as<ExprStringLiteral>().value.view());
    case ExprKind::kBytesLiteral:
      if (negative) return std::nullopt;
      return "b" + std::string(expr.as<ExprBytesLiteral>().value.view());
    case ExprKind::kNoneLiteral:
      if (negative) return std::nullopt;
      return std::string("None");
    case ExprKind::kBooleanLiteral:
      return integral_key(negative, expr.as<ExprBooleanLiteral>().value ? "1" : "0");
    case ExprKind::kNumberLiteral: {
      const auto& number = expr.as<ExprNumberLiteral>();
      switch (number.number_kind) {
        case NumberKind::kInt:
          if (number.big) {
            std::optional<std::string> digits = int_literal_decimal(number.digits.view());
            if (!digits) return std::nullopt;
            return integral_key(negative, *digits);
          }
          return integral_key(negative, std::to_string(number.int_value));
        case NumberKind::kFloat:
          return float_key(negative ? -number.float_value : number.float_value);
        case NumberKind::kComplex: {
          // An imaginary literal: zero equals the integer 0, anything else only itself.
          if (number.float_value == 0) return integral_key(false, "0");
          std::optional<std::string> imaginary =
              float_key(negative ? -number.float_value : number.float_value);
          return imaginary ? std::optional<std::string>("j" + *imaginary) : std::nullopt;
        }
      }
      return std::nullopt;
    }
    case ExprKind::kUnaryOp: {
      const auto& unary = expr.as<ExprUnaryOp>();
      // The sign is carried down to the number instead of being added to its text: `- -1` flips
      // twice and ends as `n1`.
      if (unary.op == UnaryOperator::kUSub) return value_key(*unary.operand, !negative);
      if (unary.op == UnaryOperator::kUAdd) return value_key(*unary.operand, negative);
      return std::nullopt;
    }
    case ExprKind::kTuple: {
      if (negative) return std::nullopt;
      // Both (1, 'a') and (True, "a") become `t(2:n12:sa)`: each element is its length, a colon
      // and its own tagged text.
      std::string key = "t(";
      for (const Expr* element : expr.as<ExprTuple>().elts) {
        std::optional<std::string> inner = value_key(*element);
        if (!inner) return std::nullopt;
        key += std::to_string(inner->size());  // length-prefixed: no two tuples share a text
        key += ':';
        key += *inner;
      }
      return key + ")";
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

bool runtime_keys_collide(std::span<const Expr* const> keys) {
  std::unordered_set<std::string> values;
  std::unordered_set<ComparableForm, ComparableFormHash> forms;
  for (const Expr* key : keys) {
    if (key == nullptr) continue;
    if (std::optional<std::string> value = value_key(*key)) {
      // A failed insert means an earlier key had the same text.
      if (!values.insert(std::move(*value)).second) return true;
      continue;
    }
    if (!forms.insert(ComparableForm(*key)).second) return true;
  }
  return false;
}

}  // namespace velin::primitives::orderer

// Compile-time checks of `match` patterns, in the order the interpreter's compiler makes them.
#include <algorithm>
#include <cstdint>
#include <string>

#include "syntax/semantic_internal.h"

namespace velin::syntax::semantic_detail {
namespace {

/// A mapping-pattern key whose value and representation are known exactly.
struct KeyValue {
  // Booleans share `kNumber` with integers, so the keys `1` and `True` count as the same key, as
  // they compare equal in Python.
  enum class Kind : uint8_t { kNumber, kNone, kString, kBytes } kind;
  int64_t number = 0;
  // Set for strings and bytes only; a view into the literal's own storage in the tree, so it must
  // not outlive that.
  std::string_view text;
  // Wording for the error message only; it takes no part in the comparison, since equal keys can
  // differ here (`0` and `False`).
  std::string repr;

  // The kinds are compared first, so `'a'` and `b'a'` stay distinct although their `text` is
  // equal.
  bool same_value(const KeyValue& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::kNumber) return number == other.number;
    if (kind == Kind::kNone) return true;
    return text == other.text;
  }
};

/// Python's repr of printable ASCII text, or false for text it would escape otherwise.
bool ascii_repr(std::string_view text, std::string_view prefix, std::string& out) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are used only when the text holds a single quote and no double one: it's becomes
  // "it's", while text with both kinds keeps single quotes and escapes the inner ones.
  const char quote = has_single && !has_double ? '"' : '\'';
  out = prefix;
  out += quote;
  for (char c : text) {
    // Bytes above 0x7F are rejected whether `char` is signed (they are negative) or unsigned. On
    // false, `out` holds a partial result that the callers discard.
    if (c < 0x20 || c > 0x7E) return false;
    if (c == '\\' || c == quote) out += '\\';
    out += c;
  }
  out += quote;
  return true;
}

// An empty result means the key is undecided, not invalid: the mapping check skips such a key, so
// a duplicate may go unreported but a distinct key is never called one.
std::optional<KeyValue> key_value(const Expr& key) {
  using Kind = KeyValue::Kind;
  switch (key.kind) {
    case ExprKind::kNoneLiteral: return KeyValue{Kind::kNone, 0, {}, "None"};
    case ExprKind::kBooleanLiteral: {
      const bool value = key.as<ExprBooleanLiteral>().value;
      return KeyValue{Kind::kNumber, value ? 1 : 0, {}, value ? "True" : "False"};
    }
    case ExprKind::kNumberLiteral: {
      const auto& n = key.as<ExprNumberLiteral>();
      // The bound of 2^62 keeps both the cast to `int64_t` and the negation in the unary case
      // below from overflowing.
      if (n.number_kind != NumberKind::kInt || n.big || n.int_value > (uint64_t{1} << 62))
        return std::nullopt;
      const auto value = static_cast<int64_t>(n.int_value);
      return KeyValue{Kind::kNumber, value, {}, std::to_string(value)};
    }
    case ExprKind::kUnaryOp: {
      const auto& u = key.as<ExprUnaryOp>();
      // Only a minus directly before a number literal is decided, so the recursion goes one level
      // deep; `-0` yields 0 and equals the key `0`.
      if (u.op != UnaryOperator::kUSub || !u.operand->is<ExprNumberLiteral>()) return std::nullopt;
      auto inner = key_value(*u.operand);
      if (!inner || inner->kind != Kind::kNumber) return std::nullopt;
      return KeyValue{Kind::kNumber, -inner->number, {}, std::to_string(-inner->number)};
    }
    case ExprKind::kStringLiteral: {
      KeyValue value{Kind::kString, 0, key.as<ExprStringLiteral>().value.view(), {}};
      if (!ascii_repr(value.text, "", value.repr)) return std::nullopt;
      return value;
    }
    case ExprKind::kBytesLiteral: {
      KeyValue value{Kind::kBytes, 0, key.as<ExprBytesLiteral>().value.view(), {}};
      if (!ascii_repr(value.text, "b", value.repr)) return std::nullopt;
      return value;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string version_error_message(std::string_view construct, const SemanticOptions& options,
                                  uint8_t added_minor) {
  // `std::to_string` promotes the `uint8_t` values to int, so they print as digits rather than as
  // characters.
  return "Cannot use " + std::string(construct) + " on Python " + std::to_string(options.major) + "." +
         std::to_string(options.minor) + " (syntax was added in Python 3." + std::to_string(added_minor) +
         ")";
}

std::optional<SemanticError> PatternChecker::check_case(const Pattern& pattern, bool allow_irrefutable) {
  // Both members are reset so that one checker can serve case after case; a failed check can leave
  // names behind in `stores_`.
  stores_.clear();
  error_.reset();
  check(pattern, allow_irrefutable);
  return error_;
}

void PatternChecker::store(const Identifier& name, TextRange range) {
  // A wildcard has no name: it binds nothing and may occur repeatedly in one pattern.
  if (!name.present()) return;
  const std::string_view text = name.view();
  if (text == "__debug__") return fail("cannot assign to __debug__", range);
  if (std::find(stores_.begin(), stores_.end(), text) != stores_.end()) {
    return fail("multiple assignments to name '" + std::string(text) + "' in pattern", range);
  }
  stores_.push_back(text);
}

void PatternChecker::check(const Pattern& pattern, bool allow_irrefutable) {
  // The loops below go on calling after a failure; this return, and `fail` keeping the first
  // error, make the earliest failure the one reported.
  if (error_) return;
  switch (pattern.kind) {
    case PatternKind::kMatchValue:
    case PatternKind::kMatchSingleton:
      break;
    case PatternKind::kMatchSequence: {
      const auto& patterns = pattern.as<PatternMatchSequence>().patterns;
      // Only direct children are counted, so `[*a, [*b]]` passes with one star at each level.
      const auto stars = std::count_if(patterns.begin(), patterns.end(),
                                       [](const Pattern* p) { return p->is<PatternMatchStar>(); });
      if (stars > 1) return fail("multiple starred names in sequence pattern", pattern.range);
      // Nested patterns may be irrefutable because the enclosing sequence can itself fail to
      // match, which leaves later cases reachable.
      for (const Pattern* sub : patterns) check(*sub, true);
      break;
    }
    case PatternKind::kMatchMapping: {
      const auto& mapping = pattern.as<PatternMatchMapping>();
      std::vector<KeyValue> seen;
      // All keys are compared before any value pattern is checked, so a duplicate key is reported
      // ahead of errors inside the values. The later key is named: `{1: a, True: b}` gives
      // `(True)`.
      for (const Expr* key : mapping.keys) {
        auto value = key_value(*key);
        if (!value) continue;
        for (const KeyValue& earlier : seen) {
          if (earlier.same_value(*value))
            return fail("mapping pattern checks duplicate key (" + value->repr + ")", key->range);
        }
        seen.push_back(std::move(*value));
      }
      for (const Pattern* sub : mapping.patterns) check(*sub, true);
      // Stored after the value patterns, so `{'k': x, **x}` fails here, with the range of the
      // whole mapping.
      store(mapping.rest, pattern.range);
      break;
    }
    case PatternKind::kMatchClass: {
      const auto& keywords = pattern.as<PatternMatchClass>().arguments.keywords;
      // Attribute names are settled before any subpattern is visited. For `C(a=1, b=2, a=3)` the
      // first `a` finds the third keyword, whose range is reported.
      for (uint32_t i = 0; i < keywords.size(); ++i) {
        const std::string_view attr = keywords[i].attr.view();
        if (attr == "__debug__") return fail("cannot assign to __debug__", keywords[i].range);
        for (uint32_t j = i + 1; j < keywords.size(); ++j) {
          if (keywords[j].attr.view() == attr) {
            return fail("attribute name repeated in class pattern: " + std::string(attr), keywords[j].range);
          }
        }
      }
      for (const Pattern* sub : pattern.as<PatternMatchClass>().arguments.patterns) check(*sub, true);
      for (const PatternKeyword& keyword : keywords) check(*keyword.pattern, true);
      break;
    }
    case PatternKind::kMatchStar:
      store(pattern.as<PatternMatchStar>().name, pattern.range);
      break;
    case PatternKind::kMatchAs: {
      const auto& as = pattern.as<PatternMatchAs>();
      // Without an inner pattern this is a bare capture or a wildcard, which matches everything
      // and is allowed only where nothing after it would be hidden.
      if (as.pattern == nullptr) {
        if (!allow_irrefutable) {
          if (as.name.present()) {
            return fail(
                "name capture '" + std::string(as.name.view()) + "' makes remaining patterns unreachable",
                pattern.range);
          }
          return fail("wildcard makes remaining patterns unreachable", pattern.range);
        }
        store(as.name, pattern.range);
        break;
      }
      // `as` adds no condition of its own, so the inner pattern inherits the flag. Its names are
      // stored first, which makes `[x] as x` fail on the outer name.
      check(*as.pattern, allow_irrefutable);
      store(as.name, pattern.range);
      break;
    }
    case PatternKind::kMatchOr: {
      const auto& alternatives = pattern.as<PatternMatchOr>().patterns;
      // Names bound so far are set aside, so each alternative starts from an empty list and may
      // bind the same names as its siblings.
      std::vector<std::string_view> outer = std::move(stores_);
      std::vector<std::string_view> control;
      for (uint32_t i = 0; i < alternatives.size(); ++i) {
        stores_.clear();
        // Only the last alternative can inherit the permission: `x | 1` fails even in the last
        // case, because `x` hides `1`.
        check(*alternatives[i], i + 1 == alternatives.size() && allow_irrefutable);
        if (error_) return;
        if (i == 0) {
          control = stores_;
          continue;
        }
        // Equal size plus containment proves equal sets, since `store` never lets a name in twice.
        // Order is ignored: `[a, b] | [b, a]` passes.
        bool same = stores_.size() == control.size();
        for (std::string_view name : control) {
          same = same && std::find(stores_.begin(), stores_.end(), name) != stores_.end();
        }
        if (!same) return fail("alternative patterns bind different names", alternatives[i]->range);
      }
      stores_ = std::move(outer);
      // The shared names join the outer ones once, and clashes surface only now: in `[x, (1 as x)
      // | (2 as x)]` the alternatives agree, but `x` was already bound by the sequence.
      for (std::string_view name : control) {
        if (std::find(stores_.begin(), stores_.end(), name) != stores_.end()) {
          return fail("multiple assignments to name '" + std::string(name) + "' in pattern", pattern.range);
        }
        stores_.push_back(name);
      }
      break;
    }
  }
}

}  // namespace velin::syntax::semantic_detail

#include "primitives/fstring/fstring_conversion.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "primitives/walk/effects.h"
#include "source/context_queries.h"
#include "support/check.h"
#include "syntax/format_spec.h"
#include "syntax/literals.h"
#include "syntax/string_prefix.h"
#include "syntax/token.h"

namespace velin::primitives::fstring {
namespace {

using namespace syntax;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

/// True when a backslash escape of the (not raw) `body` decodes to one of `chars`. The body is
/// read as written, so such an escape would hide a character the format reads at run time
/// ("\x25s" is a `%s`, "\x7b}" a field).
bool escape_decodes_to(std::string_view body, std::string_view chars) {
  for (size_t p = 0; p + 1 < body.size(); ++p) {
    if (body[p] != '\\') continue;
    const char kind = body[p + 1];
    size_t digits_start = p + 2;
    size_t width = 0;
    int base = 16;
    if (kind == 'x') width = 2;
    else if (kind == 'u') width = 4;
    else if (kind == 'U') width = 8;
    else if (kind >= '0' && kind <= '7') {
      base = 8;
      digits_start = p + 1;
      width = 1;
      while (width < 3 && digits_start + width < body.size() && body[digits_start + width] >= '0' &&
             body[digits_start + width] <= '7') {
        ++width;
      }
    } else if (kind == 'N' && p + 2 < body.size() && body[p + 2] == '{') {
      const size_t close = body.find('}', p + 3);
      if (close == std::string_view::npos) return true;
      std::string_view name = body.substr(p + 3, close - p - 3);
      for (char c : chars) {
        if ((c == '%' && equals_ignoring_case(name, "PERCENT SIGN")) ||
            (c == '{' && equals_ignoring_case(name, "LEFT CURLY BRACKET")) ||
            (c == '}' && equals_ignoring_case(name, "RIGHT CURLY BRACKET"))) {
          return true;
        }
      }
      p = close;
      continue;
    }
    if (width == 0) {
      ++p;  // a pair: "\\" must not start another escape
      continue;
    }
    uint32_t value = 0;
    size_t taken = 0;
    for (; taken < width && digits_start + taken < body.size(); ++taken) {
      const char c = body[digits_start + taken];
      if (base == 16 ? !is_hex(c) : (c < '0' || c > '7')) break;
      const uint32_t digit =
          c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
      value = value * static_cast<uint32_t>(base) + digit;
    }
    if (value < 0x80 && chars.find(static_cast<char>(value)) != std::string_view::npos && taken > 0)
      return true;
    p = digits_start + taken - 1;
  }
  return false;
}

/// True when a comment starts inside [start, end) (`touching` also counts comments that end at
/// `start` or start at `end`).
bool comment_within(const source::SourceContext& source, TextRange range, bool touching) {
  for (const TextRange& comment : source.comment_ranges()) {
    if (touching ? comment.start <= range.end && comment.end >= range.start
                 : comment.start < range.end && comment.end > range.start) {
      return true;
    }
  }
  return false;
}

source::ParenParent paren_parent(const walk::NodeRef& parent) {
  if (parent.is_arguments()) return source::ParenParent::of(parent.arguments());
  if (parent.is_stmt()) return source::ParenParent::of(parent.stmt());
  if (parent.is_expr()) return source::ParenParent::of(parent.expr());
  return source::ParenParent{parent.module().range, false};
}

/// The last steps of both forms: no comment inside, the range widened to the parentheses around
/// the expression (unless a comment touches them), a space after a word, the narrowed edit.
std::optional<FstringConversion> finish(const source::SourceContext& source, const Expr& expr,
                                        const walk::NodeRef& parent, std::string fstring) {
  if (comment_within(source, expr.range, false)) return std::nullopt;
  TextRange replaced = source::parenthesized_range(source, expr, paren_parent(parent));
  if (replaced != expr.range && comment_within(source, replaced, true)) replaced = expr.range;
  std::string text = edit::separate_from_preceding_word(source.text(), replaced.start, std::move(fstring));
  std::optional<edit::Edit> change =
      edit::replacement_edit(source.text(), replaced.start, replaced.end, text);
  if (!change) return std::nullopt;
  return FstringConversion{replaced, std::move(*change)};
}

// ---- `%` ----

bool is_single_literal(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::kStringLiteral:
    case ExprKind::kBytesLiteral:
    case ExprKind::kNumberLiteral:
    case ExprKind::kBooleanLiteral:
    case ExprKind::kNoneLiteral:
    case ExprKind::kEllipsisLiteral:
      return true;
    default:
      return false;
  }
}

/// The expressions the `%` directives bind, one per directive in their order, or none.
std::optional<std::vector<const Expr*>> bind_operands(std::span<const PercentItem> items,
                                                      const Expr& operand) {
  std::vector<const PercentSpec*> specs;
  for (const PercentItem& item : items) {
    if (item.is_spec) specs.push_back(&item.spec);
  }
  std::vector<const Expr*> bound;
  if (operand.is<ExprDict>()) {
    const auto& dict = operand.as<ExprDict>();
    std::vector<std::string_view> keys;
    for (const DictItem& entry : dict.items) {
      if (entry.key == nullptr || !entry.key->is<ExprStringLiteral>()) return std::nullopt;
      std::string_view key = entry.key->as<ExprStringLiteral>().value.view();
      if (key.empty() || !is_identifier(key) || is_hard_keyword(key)) return std::nullopt;
      if (std::ranges::find(keys, key) != keys.end()) return std::nullopt;
      keys.push_back(key);
    }
    std::vector<uint32_t> uses(keys.size(), 0);
    std::vector<size_t> first_use_order;
    for (const PercentSpec* spec : specs) {
      if (!spec->key || spec->key->find('\\') != std::string_view::npos) return std::nullopt;
      auto at = std::ranges::find(keys, *spec->key);
      if (at == keys.end()) return std::nullopt;
      const auto index = static_cast<size_t>(at - keys.begin());
      const Expr& value = *dict.items[static_cast<uint32_t>(index)].value;
      if (uses[index]++ > 0) {
        if (walk::expr_has_effects(value)) return std::nullopt;
      } else {
        first_use_order.push_back(index);
      }
      bound.push_back(&value);
    }
    if (std::ranges::find(uses, 0u) != uses.end()) return std::nullopt;
    // The display evaluates its values in entry order, the f-string in field order.
    if (!std::ranges::is_sorted(first_use_order) &&
        std::ranges::any_of(dict.items,
                            [](const DictItem& entry) { return walk::expr_has_effects(*entry.value); })) {
      return std::nullopt;
    }
    return bound;
  }
  if (operand.is<ExprTuple>()) {
    const auto& tuple = operand.as<ExprTuple>();
    if (tuple.elts.size() != specs.size()) return std::nullopt;
    for (size_t i = 0; i < specs.size(); ++i) {
      if (specs[i]->key) return std::nullopt;
      bound.push_back(tuple.elts[static_cast<uint32_t>(i)]);
    }
    return bound;
  }
  if (specs.size() != 1 || specs[0]->key || !is_single_literal(operand)) return std::nullopt;
  bound.push_back(&operand);
  return bound;
}

/// The number literal `expr` is, a leading `-` or `+` allowed; null for anything else.
const ExprNumberLiteral* signed_number(const Expr& expr) {
  const Expr* number = &expr;
  if (number->is<ExprUnaryOp>()) {
    const auto& unary = number->as<ExprUnaryOp>();
    if (unary.op != UnaryOperator::kUSub && unary.op != UnaryOperator::kUAdd) return nullptr;
    number = unary.operand;
  }
  return number->is<ExprNumberLiteral>() ? &number->as<ExprNumberLiteral>() : nullptr;
}

/// What follows `operand` in the field made from one `%` directive, or none when the directive
/// declines. `%` and an f-string reach different methods of the operand, so only what is sure
/// to agree is written:
/// - `%s` calls `str()`, a bare field `format(x, "")`, which a type may answer otherwise (an
///   enumeration with a mixed-in type before 3.11 gives its value, numpy's `float32` its value
///   widened to a double): a literal's builtin type agrees, anything else gets `!s`;
/// - `%r` and `%a` call `repr()` and `ascii()`, as `!r` and `!a` do;
/// - a numeric directive converts the operand (`float()` for `%f`, an index for `%x`) and a
///   format spec calls its `__format__` (a `Decimal` keeps its own digits, a `Fraction` may
///   refuse): only a number literal of the right type, int for `%o`/`%x`/`%X`, int or float
///   for `%e`/`%f`/`%g`, formats alike both ways.
std::optional<std::string> percent_conversion(const PercentSpec& spec, const Expr& operand) {
  using Kind = PercentAmount::Kind;
  if (spec.width.kind == Kind::kStar || spec.precision.kind == Kind::kStar) return std::nullopt;
  const bool plain = spec.flags == 0 && spec.width.kind == Kind::kNone && spec.precision.kind == Kind::kNone;
  const ExprNumberLiteral* number = signed_number(operand);
  switch (spec.type) {
    case 's':
      if (!plain) return std::nullopt;
      return std::string(is_single_literal(operand) || number != nullptr ? "" : "!s");
    case 'r':
      return plain ? std::optional<std::string>("!r") : std::nullopt;
    case 'a':
      return plain ? std::optional<std::string>("!a") : std::nullopt;
    case 'o':
    case 'x':
    case 'X':
      if (spec.precision.kind != Kind::kNone) return std::nullopt;
      if (number == nullptr || number->number_kind != NumberKind::kInt) return std::nullopt;
      return percent_spec_suffix(spec);
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (number == nullptr || number->number_kind == NumberKind::kComplex) return std::nullopt;
      return percent_spec_suffix(spec);
    default:
      return std::nullopt;  // b, c, d, i, u
  }
}

std::optional<std::string> percent_to_fstring(const source::SourceContext& source, const ExprBinOp& binop) {
  if (binop.op != Operator::kMod || !binop.left->is<ExprStringLiteral>()) return std::nullopt;
  std::optional<FormatLiteral> literal = format_literal_body(source, binop.left->as<ExprStringLiteral>());
  if (!literal) return std::nullopt;
  if (!literal->raw && escape_decodes_to(literal->body, "%")) return std::nullopt;
  std::optional<std::vector<PercentItem>> items = parse_percent_format(literal->body);
  if (!items || std::ranges::none_of(*items, &PercentItem::is_spec)) return std::nullopt;
  std::optional<std::vector<const Expr*>> operands = bind_operands(*items, *binop.right);
  if (!operands) return std::nullopt;
  std::string body;
  size_t next = 0;
  for (const PercentItem& item : *items) {
    if (!item.is_spec) {
      body += escape_fstring_literal(item.text, literal->raw);
      continue;
    }
    VELIN_CHECK(next < operands->size(), "bind yields one value per directive");
    const Expr& bound = *(*operands)[next++];
    std::optional<std::string> operand = render_field_expression(source, bound, true);
    if (!operand) return std::nullopt;
    std::optional<std::string> suffix = percent_conversion(item.spec, bound);
    if (!suffix) return std::nullopt;
    body += '{';
    body += *operand;
    body += *suffix;
    body += '}';
  }
  return fstring_text(literal->flags, literal->raw, body);
}

// ---- `str.format()` ----

struct CallArgument {
  const Expr* value = nullptr;
  std::string_view name;  // empty for a positional argument
  uint32_t uses = 0;
};

/// Positional arguments, then keyword arguments; none on a `*` or `**` argument.
std::optional<std::vector<CallArgument>> call_arguments(const Arguments& arguments) {
  std::vector<CallArgument> out;
  for (const Expr* arg : arguments.args) {
    if (arg->is<ExprStarred>()) return std::nullopt;
    out.push_back({arg, {}, 0});
  }
  for (const Keyword& keyword : arguments.keywords) {
    if (!keyword.arg.present()) return std::nullopt;
    out.push_back({keyword.value, keyword.arg.view(), 0});
  }
  return out;
}

/// True when a literal piece ends in an odd run of backslashes, which would escape the brace
/// that follows it in the f-string.
bool ends_in_escape(std::string_view piece) {
  size_t run = 0;
  while (run < piece.size() && piece[piece.size() - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

std::optional<std::string> format_to_fstring(const source::SourceContext& source, const ExprCall& call) {
  if (!call.func->is<ExprAttribute>()) return std::nullopt;
  const auto& method = call.func->as<ExprAttribute>();
  if (method.attr.view() != "format" || !method.value->is<ExprStringLiteral>()) return std::nullopt;
  std::optional<FormatLiteral> literal = format_literal_body(source, method.value->as<ExprStringLiteral>());
  if (!literal) return std::nullopt;
  // The format is read as written: an escape hiding a brace, or a named escape (whose braces the
  // reader would take for a field), would be read otherwise at run time.
  if (!literal->raw &&
      (escape_decodes_to(literal->body, "{}") || literal->body.find("\\N") != std::string_view::npos)) {
    return std::nullopt;
  }
  std::optional<std::vector<CallArgument>> arguments = call_arguments(call.arguments);
  if (!arguments || arguments->empty()) return std::nullopt;
  const size_t positional = call.arguments.args.size();
  FormatParse parsed = parse_format_string(literal->body);
  if (!parsed.ok() || std::ranges::none_of(parsed.items, &FormatItem::has_field)) return std::nullopt;
  std::string body;
  size_t automatic = 0;
  bool explicit_index = false;
  std::vector<size_t> first_use_order;
  for (const FormatItem& item : parsed.items) {
    body += escape_fstring_literal(item.literal, literal->raw);
    if (!item.has_field) continue;
    if (!literal->raw && ends_in_escape(item.literal)) return std::nullopt;
    FormatFieldName name = split_field_name(item.field_name);
    if (!name.ok()) return std::nullopt;
    size_t position = 0;
    if (name.kind == FormatFieldName::Kind::kAuto) {
      position = automatic++;
    } else if (name.kind == FormatFieldName::Kind::kIndex) {
      if (name.index >= arguments->size()) return std::nullopt;
      position = static_cast<size_t>(name.index);
      explicit_index = true;
    } else {
      auto at = std::ranges::find(*arguments, name.keyword, &CallArgument::name);
      if (at == arguments->end()) return std::nullopt;
      position = static_cast<size_t>(at - arguments->begin());
    }
    if (explicit_index && automatic > 0) return std::nullopt;
    if (name.kind != FormatFieldName::Kind::kKeyword && position >= positional) return std::nullopt;
    CallArgument& argument = (*arguments)[position];
    if (argument.uses++ > 0) {
      if (walk::expr_has_effects(*argument.value)) return std::nullopt;
    } else {
      first_use_order.push_back(position);
    }
    std::optional<std::string> text =
        render_field_expression(source, *argument.value, name.accessors.empty());
    if (!text) return std::nullopt;
    body += '{';
    body += *text;
    for (const FormatAccessor& accessor : name.accessors) {
      if (accessor.kind == FormatAccessor::Kind::kKey) return std::nullopt;
      if (accessor.kind == FormatAccessor::Kind::kAttribute) {
        if (!is_identifier(accessor.text) || is_hard_keyword(accessor.text)) return std::nullopt;
        body += '.';
        body += accessor.text;
      } else {
        body += fmt::format("[{}]", accessor.index);
      }
    }
    if (!item.conversion.empty()) {
      if (item.conversion != "a" && item.conversion != "r" && item.conversion != "s") return std::nullopt;
      body += '!';
      body += item.conversion;
    }
    if (!item.format_spec.empty()) {
      if (item.format_spec.find_first_of("{}\\\"'\r\n") != std::string_view::npos) return std::nullopt;
      body += ':';
      body += item.format_spec;
    }
    body += '}';
  }
  if (std::ranges::any_of(*arguments, [](const CallArgument& a) { return a.uses == 0; })) return std::nullopt;
  // The call evaluates its arguments in order, the f-string in field order.
  if (!std::ranges::is_sorted(first_use_order) && std::ranges::any_of(*arguments, [](const CallArgument& a) {
        return walk::expr_has_effects(*a.value);
      })) {
    return std::nullopt;
  }
  return fstring_text(literal->flags, literal->raw, body);
}

struct ConversionSearch {
  const source::SourceContext& source;
  bool percent;
  bool str_format;
  std::vector<FstringConversion> found;

  bool visit_expr(const Expr& expr, std::span<const walk::NodeRef> ancestors) {
    VELIN_CHECK(!ancestors.empty(), "seeded with the module node");
    if (std::optional<FstringConversion> conversion =
            convert_to_fstring(percent, str_format, source, expr, ancestors.back())) {
      found.push_back(std::move(*conversion));
    }
    return !expr.is<ExprFString>() && !expr.is<ExprTString>();
  }
};

}  // namespace

std::optional<FormatLiteral> format_literal_body(const source::SourceContext& source,
                                                 const ExprStringLiteral& literal) {
  if (literal.parts.size() != 1) return std::nullopt;
  const StringPart& part = literal.parts[0];
  if ((part.flags & token_flags::kUnicodePrefix) != 0) return std::nullopt;
  const uint32_t prefix = string_prefix_length(part.flags);
  const uint32_t quote = string_quote_length(part.flags);
  if (part.range.length() < prefix + 2 * quote) return std::nullopt;
  std::string_view text = source.text().substr(part.range.start, part.range.length());
  return FormatLiteral{text.substr(prefix + quote, text.size() - prefix - 2 * quote),
                       static_cast<uint16_t>(part.flags & token_flags::kQuoteBits),
                       (part.flags & token_flags::kRawBits) != 0};
}

std::optional<std::string> render_field_expression(const source::SourceContext& source, const Expr& expr,
                                                   bool bare) {
  if (expr.is<ExprStarred>()) return std::nullopt;
  std::string_view text = source.text().substr(expr.range.start, expr.range.length());
  if (text.find_first_of("\n\r\"'\\{}") != std::string_view::npos) return std::nullopt;
  uint32_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ':' && depth == 0 && (i + 1 >= text.size() || text[i + 1] != '=')) return std::nullopt;
  }
  bool wrap = expr.is<ExprNamed>() || (expr.is<ExprGenerator>() && !expr.as<ExprGenerator>().parenthesized);
  if (!bare) {
    switch (expr.kind) {
      case ExprKind::kBoolOp:
      case ExprKind::kBinOp:
      case ExprKind::kUnaryOp:
      case ExprKind::kIf:
      case ExprKind::kAwait:
      case ExprKind::kCompare:
      case ExprKind::kYield:
      case ExprKind::kYieldFrom:
      case ExprKind::kEllipsisLiteral:
        wrap = true;
        break;
      case ExprKind::kNumberLiteral:
        wrap = wrap || expr.as<ExprNumberLiteral>().number_kind == NumberKind::kInt;
        break;
      default:
        break;
    }
  }
  return wrap ? "(" + std::string(text) + ")" : std::string(text);
}

std::string fstring_text(uint16_t flags, bool raw, std::string_view body) {
  std::string_view quote = string_quote_text(flags);
  std::string out(raw ? "rf" : "f");
  out.reserve(out.size() + 2 * quote.size() + body.size());
  out += quote;
  out += body;
  out += quote;
  return out;
}

std::optional<FstringConversion> convert_to_fstring(bool percent, bool str_format,
                                                    const source::SourceContext& source, const Expr& expr,
                                                    const walk::NodeRef& parent) {
  std::optional<std::string> fstring;
  if (percent && expr.is<ExprBinOp>()) fstring = percent_to_fstring(source, expr.as<ExprBinOp>());
  if (str_format && expr.is<ExprCall>()) fstring = format_to_fstring(source, expr.as<ExprCall>());
  if (!fstring) return std::nullopt;
  return finish(source, expr, parent, std::move(*fstring));
}

std::vector<FstringConversion> collect_fstring_conversions(const Module& module, bool percent,
                                                           bool str_format,
                                                           const source::SourceContext& source) {
  ConversionSearch search{source, percent, str_format, {}};
  walk::walk_module(module, search);
  return std::move(search.found);
}

std::vector<FstringConversion> sorted_fstring_conversions(bool percent, bool str_format,
                                                          const source::SourceContext& source) {
  if (!percent && !str_format) return {};
  std::vector<FstringConversion> conversions =
      collect_fstring_conversions(source.module(), percent, str_format, source);
  std::ranges::stable_sort(conversions, {}, [](const FstringConversion& c) { return c.edit.range.start; });
  return conversions;
}

}  // namespace velin::primitives::fstring

// Atoms and the bracketed forms: groups, tuples, displays, comprehensions, calls, subscripts,
// lambdas and yields.
#include <charconv>
#include <cstdlib>
#include <string>

#include "syntax/parser_impl.h"

namespace velin::syntax::detail {

// Reads the smallest expressions and the bracketed forms by recursive descent. parse_atom
// dispatches on the current token, and the bracket parsers read one element before the token after
// it decides which node to build. Nodes and finished lists come from the shared arena. An error is
// recorded in failed_ while a node is still returned, so callers carry on and test the flag where
// it matters. Ranges run from a saved start to the last consumed token, so a node that includes
// its closing bracket is built after that bracket is taken.
Expr* Parser::parse_atom() {
  const Token& tok = token();
  switch (kind_) {
    case TokenKind::kName: {
      auto* node = new_expr<ExprName>(tok.range);
      node->id = name_text(token());
      advance();
      return node;
    }
    case TokenKind::kInt:
    case TokenKind::kFloat:
    case TokenKind::kComplex: {
      Expr* node = number_literal(tok);
      advance();
      return node;
    }
    case TokenKind::kString:
    case TokenKind::kFStringStart:
    case TokenKind::kTStringStart:
      return parse_strings();
    case TokenKind::kTrue:
    case TokenKind::kFalse: {
      auto* node = new_expr<ExprBooleanLiteral>(tok.range);
      // Read before advance(), which moves kind_ on to the next token.
      node->value = kind_ == TokenKind::kTrue;
      advance();
      return node;
    }
    case TokenKind::kNone: {
      auto* node = new_expr<ExprNoneLiteral>(tok.range);
      advance();
      return node;
    }
    case TokenKind::kEllipsis: {
      auto* node = new_expr<ExprEllipsisLiteral>(tok.range);
      advance();
      return node;
    }
    case TokenKind::kLpar: return parse_parenthesized();
    case TokenKind::kLsqb: return parse_list_display();
    case TokenKind::kLbrace: return parse_brace_display();
    case TokenKind::kIpyEscapeCommand:
      // Outside IPython mode the case breaks to the error code below the switch.
      if (mode_ == ParseMode::kIpython) {
        std::string_view text = token_text();
        auto* node = new_expr<ExprIpyEscapeCommand>(tok.range);
        // The two-character prefixes are tested first, because `!!ls` also starts with `!`. `!!ls`
        // gives kShCap, `!ls` kShell, `%%time` kMagic2, and whatever is left, such as `%time`,
        // kMagic.
        node->escape_kind = text.starts_with("!!") ? IpyEscapeKind::kShCap
                            : text.starts_with("!") ? IpyEscapeKind::kShell
                            : text.starts_with("%%") ? IpyEscapeKind::kMagic2
                                                     : IpyEscapeKind::kMagic;
        size_t skip = (text.starts_with("!!") || text.starts_with("%%")) ? 2 : 1;
        node->value = arena_.copy_string(text.substr(skip));
        advance();
        return node;
      }
      break;
    case TokenKind::kEndOfFile:
    case TokenKind::kNewline:
    case TokenKind::kIndent:
    case TokenKind::kDedent:
      // An error already recorded is kept. The token is not consumed, so the caller still sees the
      // line or block boundary.
      if (!failed_) fail_here(kind_ == TokenKind::kIndent ? "unexpected indent" : "invalid syntax");
      return error_expr();
    default:
      break;
  }
  if (kind_ == TokenKind::kStar) {
    fail_here("cannot use starred expression here");
  } else if (kind_ == TokenKind::kUnknown) {
    fail_here("invalid character in identifier");
  } else {
    fail_syntax();
  }
  return error_expr();
}

// The token after the first expression picks the form: `for` or `async` makes a generator, a comma
// a tuple, and `)` plain grouping, which adds no node but flags the inner one. So `(a)` is `a`
// with kWrapped set, while `(a,)` is a tuple of one.
Expr* Parser::parse_parenthesized() {
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();  // (
  if (eat(TokenKind::kRpar)) {
    auto* node = new_expr<ExprTuple>(from(s));
    node->parenthesized = true;
    return node;
  }
  if (kind_ == TokenKind::kYield) {
    Expr* value = parse_yield();
    expect(TokenKind::kRpar);
    // The range is not widened; the flag alone records the parentheses.
    value->flags |= expr_flags::kWrapped;
    return value;
  }
  Expr* first = parse_star_expression(true);
  if (kind_ == TokenKind::kFor || kind_ == TokenKind::kAsync) {
    // Known only once `for` is seen: `*a` is fine as the start of `(*a, b)` but not as the element
    // of a comprehension.
    if (first->is<ExprStarred>()) fail(first->range, "iterable unpacking cannot be used in comprehension");
    List<Comprehension> generators = parse_comprehension_clauses();
    expect(TokenKind::kRpar);
    auto* node = new_expr<ExprGenerator>(from(s));
    node->parenthesized = true;
    node->elt = first;
    node->generators = generators;
    return node;
  }
  if (kind_ == TokenKind::kComma) {
    auto elts = builder<Expr*>();
    elts.push(first);
    while (eat(TokenKind::kComma)) {
      if (kind_ == TokenKind::kRpar) break;
      elts.push(parse_star_expression(true));
    }
    expect(TokenKind::kRpar);
    return finish_tuple(elts, s, true);
  }
  expect(TokenKind::kRpar);
  // `(*a)` has no comma to make it a tuple. An earlier error, such as a missing `)`, takes
  // priority.
  if (first->is<ExprStarred>() && !failed_) fail(first->range, "cannot use starred expression here");
  // parse_brace_display and parse_slice accept a wrapped `(x := 1)` where they reject the bare
  // form.
  first->flags |= expr_flags::kWrapped;
  return first;
}

Expr* Parser::parse_list_display() {
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();  // [
  auto elts = builder<Expr*>();
  if (kind_ != TokenKind::kRsqb) {
    Expr* first = parse_star_expression(true);
    // `async` alone is enough to enter; parse_comprehension_clauses rejects it if no `for`
    // follows.
    if (kind_ == TokenKind::kFor || kind_ == TokenKind::kAsync) {
      if (first->is<ExprStarred>()) fail(first->range, "iterable unpacking cannot be used in comprehension");
      List<Comprehension> generators = parse_comprehension_clauses();
      expect(TokenKind::kRsqb);
      auto* node = new_expr<ExprListComp>(from(s));
      node->elt = first;
      node->generators = generators;
      return node;
    }
    elts.push(first);
    while (eat(TokenKind::kComma)) {
      if (kind_ == TokenKind::kRsqb) break;
      elts.push(parse_star_expression(true));
    }
  }
  expect(TokenKind::kRsqb);
  auto* node = new_expr<ExprList>(from(s));
  node->elts = elts.finish(arena_);
  return node;
}

// Tells sets, dicts and their comprehensions apart without backtracking: the first element is read
// as a set element, and a `:` after it turns it into a dict key. `{}` is the empty dict.
Expr* Parser::parse_brace_display() {
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();  // {
  if (eat(TokenKind::kRbrace)) return new_expr<ExprDict>(from(s));
  // A dict starts with `**mapping` or `key:`; anything else is a set.
  Expr* first_key = nullptr;
  Expr* first_value = nullptr;
  if (kind_ == TokenKind::kDoubleStar) {
    advance();
    // The operand is read at the bitwise-or level, so `{**a or b}` stops at `or` and fails.
    // first_key stays null, which marks the item as an unpacking.
    first_value = parse_binary(1);
  } else {
    Expr* first = parse_star_expression(true);
    if (kind_ != TokenKind::kColon) {
      if (kind_ == TokenKind::kFor || kind_ == TokenKind::kAsync) {
        if (first->is<ExprStarred>())
          fail(first->range, "iterable unpacking cannot be used in comprehension");
        List<Comprehension> generators = parse_comprehension_clauses();
        expect(TokenKind::kRbrace);
        auto* node = new_expr<ExprSetComp>(from(s));
        node->elt = first;
        node->generators = generators;
        return node;
      }
      auto elts = builder<Expr*>();
      elts.push(first);
      while (eat(TokenKind::kComma)) {
        if (kind_ == TokenKind::kRbrace) break;
        elts.push(parse_star_expression(true));
      }
      expect(TokenKind::kRbrace);
      auto* node = new_expr<ExprSet>(from(s));
      node->elts = elts.finish(arena_);
      return node;
    }
    // The first element was read with the looser grammar of a set, so a star or a bare `:=` has to
    // be refused here as a key. Later keys come from parse_expression, which accepts neither.
    if ((first->is<ExprNamed>() && !first->wrapped()) || first->is<ExprStarred>()) fail_syntax();
    advance();  // :
    first_key = first;
    first_value = parse_expression();
    if (kind_ == TokenKind::kFor || kind_ == TokenKind::kAsync) {
      List<Comprehension> generators = parse_comprehension_clauses();
      expect(TokenKind::kRbrace);
      auto* node = new_expr<ExprDictComp>(from(s));
      node->key = first_key;
      node->value = first_value;
      node->generators = generators;
      return node;
    }
  }
  auto items = builder<DictItem>();
  items.push(DictItem{first_key, first_value});
  while (eat(TokenKind::kComma)) {
    if (kind_ == TokenKind::kRbrace) break;
    if (eat(TokenKind::kDoubleStar)) {
      items.push(DictItem{nullptr, parse_binary(1)});
      continue;
    }
    Expr* key = parse_expression();
    expect(TokenKind::kColon);
    items.push(DictItem{key, parse_expression()});
  }
  expect(TokenKind::kRbrace);
  auto* node = new_expr<ExprDict>(from(s));
  node->items = items.finish(arena_);
  return node;
}

// Entered with `for` or `async` current. In `x for a in b if c for d in e` the first clause holds
// one condition and the second none.
List<Comprehension> Parser::parse_comprehension_clauses() {
  auto clauses = builder<Comprehension>();
  while (!failed_ &&
         (kind_ == TokenKind::kFor || (kind_ == TokenKind::kAsync && peek(1) == TokenKind::kFor))) {
    Comprehension clause{};
    uint32_t s = start();
    if (eat(TokenKind::kAsync)) clause.is_async = true;
    advance();  // for
    clause.target = parse_target_list();
    expect(TokenKind::kIn);
    // Read below the conditional level, so an `if` after the iterable is left for the filter loop
    // and not taken as the start of `a if b else c`.
    clause.iter = parse_disjunction();
    auto ifs = builder<Expr*>();
    while (eat(TokenKind::kIf)) ifs.push(parse_disjunction());
    clause.ifs = ifs.finish(arena_);
    clause.range = from(s);
    clauses.push(clause);
  }
  // The loop does not enter on an `async` without `for`, and callers come here on `async` alone,
  // so `[x async]` is reported here.
  if (kind_ == TokenKind::kAsync && !failed_) fail_syntax();
  return clauses.finish(arena_);
}

// Fills `out` from `(` to `)` for calls and class bases. Positional and keyword arguments go to
// separate lists, so their relative order has to be checked while reading: after `**k` neither
// `*a` nor a plain value may follow, but after `k=1` only a plain value is refused, and `f(k=1,
// *a)` is valid.
void Parser::parse_arguments(Arguments& out, bool class_bases) {
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();  // (
  auto args = builder<Expr*>();
  auto keywords = builder<Keyword>();
  bool seen_keyword = false;
  bool seen_double_star = false;
  Expr* generator_arg = nullptr;
  uint32_t count = 0;
  bool trailing_comma = false;
  while (!failed_ && kind_ != TokenKind::kRpar) {
    trailing_comma = false;
    uint32_t arg_start = start();
    ++count;
    if (kind_ == TokenKind::kStar) {
      advance();
      Expr* value = parse_expression();
      auto* starred = new_expr<ExprStarred>(from(arg_start));
      starred->value = value;
      if (seen_double_star)
        fail(starred->range, "iterable argument unpacking follows keyword argument unpacking");
      args.push(starred);
    } else if (kind_ == TokenKind::kDoubleStar) {
      advance();
      Expr* value = parse_expression();
      keywords.push(Keyword{from(arg_start), Identifier{}, value});
      seen_double_star = true;
    } else if (kind_ == TokenKind::kName && peek(1) == TokenKind::kEqual) {
      // The lookahead found `=`, so this is a keyword and not the start of an expression. The name
      // is taken before advance() leaves its token.
      Identifier arg = identifier(token());
      advance();
      advance();  // =
      Expr* value = parse_expression();
      keywords.push(Keyword{from(arg_start), arg, value});
      seen_keyword = true;
    } else {
      Expr* value = parse_named_expression();
      if (kind_ == TokenKind::kFor || kind_ == TokenKind::kAsync) {
        if (class_bases) fail_syntax();
        List<Comprehension> generators = parse_comprehension_clauses();
        auto* generator = new_expr<ExprGenerator>(from(arg_start));
        // The call's own parentheses enclose it, and its range covers just the element and the
        // clauses.
        generator->parenthesized = false;
        generator->elt = value;
        generator->generators = generators;
        value = generator;
        generator_arg = generator;
      }
      // A plain name before `=` was taken as a keyword above, so this catches other left sides, as
      // in `f(a.b=1)`. The range runs through the `=`.
      if (kind_ == TokenKind::kEqual && !failed_) {
        fail(span(value->range.start, token().range.end),
             "expression cannot contain assignment, perhaps you meant \"==\"?");
      }
      if (!failed_ && (seen_keyword || seen_double_star)) {
        fail(value->range, seen_double_star ? "positional argument follows keyword argument unpacking"
                                            : "positional argument follows keyword argument");
      }
      args.push(value);
    }
    if (!eat(TokenKind::kComma)) break;
    trailing_comma = true;
  }
  // `f(x for x in y)` is accepted, but a further argument or even a trailing comma is not. Both
  // are known only after the loop.
  if (generator_arg != nullptr && (count > 1 || trailing_comma) && !failed_) {
    fail(generator_arg->range, "Generator expression must be parenthesized");
  }
  expect(TokenKind::kRpar);
  out.range = from(s);
  out.args = args.finish(arena_);
  out.keywords = keywords.finish(arena_);
}

// Reads one item of a subscript: a plain expression, returned as it is, or a slice once `:` is
// seen. Parts may be missing: `1:` has only a lower bound and `::2` only a step.
Expr* Parser::parse_slice() {
  uint32_t s = start();
  Expr* lower = nullptr;
  if (kind_ != TokenKind::kColon) {
    Expr* value = parse_star_expression(true);
    if (kind_ != TokenKind::kColon) return value;
    if (value->is<ExprStarred>() || (value->is<ExprNamed>() && !value->wrapped())) fail_syntax();
    lower = value;
  }
  advance();  // :
  auto* node = new_expr<ExprSlice>(TextRange::empty_at(s));
  node->lower = lower;
  auto ends_part = [&] {
    return kind_ == TokenKind::kColon || kind_ == TokenKind::kComma || kind_ == TokenKind::kRsqb;
  };
  // In `a:` or `a::2` the token that ends this part is already current, and parse_expression would
  // report it as an error.
  if (!ends_part()) node->upper = parse_expression();
  if (eat(TokenKind::kColon)) {
    if (!ends_part()) node->step = parse_expression();
  }
  node->range = from(s);
  return node;
}

// A single item is returned bare and a comma makes a tuple, so `a[1]` and `a[1,]` differ. A lone
// star makes a tuple too: `a[*b]` holds one starred element.
Expr* Parser::parse_slices() {
  uint32_t s = start();
  Expr* first = parse_slice();
  if (kind_ != TokenKind::kComma && !first->is<ExprStarred>()) return first;
  auto elts = builder<Expr*>();
  elts.push(first);
  while (eat(TokenKind::kComma)) {
    if (kind_ == TokenKind::kRsqb) break;
    elts.push(parse_slice());
  }
  return finish_tuple(elts, s, false);
}

// The body takes in a whole conditional, so `lambda: a if b else c` has the conditional as its
// body. The nesting level is counted by parse_expression_levels, not here.
Expr* Parser::parse_lambda() {
  uint32_t s = start();
  advance();  // lambda
  Parameters* parameters = nullptr;
  if (kind_ != TokenKind::kColon) parameters = parse_parameters(true);
  expect(TokenKind::kColon);
  Expr* body = parse_expression();
  auto* node = new_expr<ExprLambda>(from(s));
  node->parameters = parameters;
  node->body = body;
  return node;
}

Expr* Parser::parse_yield() {
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();  // yield
  if (eat(TokenKind::kFrom)) {
    Expr* value = parse_expression();
    auto* node = new_expr<ExprYieldFrom>(from(s));
    node->value = value;
    return node;
  }
  auto* node = new_expr<ExprYield>(TextRange::empty_at(s));
  switch (kind_) {
    // Tokens that may follow a complete yield, so `x = yield` ends here without a value. Any other
    // token is taken as the start of one.
    case TokenKind::kRpar: case TokenKind::kRsqb: case TokenKind::kRbrace: case TokenKind::kNewline:
    case TokenKind::kSemi: case TokenKind::kEqual: case TokenKind::kColon: case TokenKind::kEndOfFile:
    case TokenKind::kComma: case TokenKind::kFStringMiddle: case TokenKind::kTStringMiddle:
      break;
    default:
      node->value = parse_star_expressions(false);
  }
  node->range = from(s);
  return node;
}

// Integers that fit 64 bits go to int_value. Larger ones set `big` and keep their text, prefix
// included but without `_`.
Expr* Parser::number_literal(const Token& tok) {
  std::string_view text = tok.range.slice(text_);
  auto* node = new_expr<ExprNumberLiteral>(tok.range);
  // Most literals are short decimal integers: read as written, with no copy to strip `_` from.
  if (tok.kind == TokenKind::kInt && text.size() <= 19) {
    uint64_t value = 0;
    bool digits_only = true;
    for (char c : text) {
      // Text such as `0xff` or `1_000` also runs through the whole loop. Its value is meaningless
      // but is dropped, since digits_only ends up false.
      digits_only &= c >= '0' && c <= '9';
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits_only) {
      node->number_kind = NumberKind::kInt;
      node->int_value = value;
      return node;
    }
  }
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '_') clean += c;
  }
  if (tok.kind == TokenKind::kInt) {
    node->number_kind = NumberKind::kInt;
    int base = 10;
    std::string_view digits = clean;
    if (clean.size() > 1 && clean[0] == '0') {
      // Setting bit 0x20 lowers an ASCII letter, so `0XFF` and `0xff` are treated alike.
      // from_chars takes no prefix, so `ff` is passed on with base 16 and gives 255.
      char marker = static_cast<char>(clean[1] | 0x20);
      if (marker == 'x') base = 16;
      if (marker == 'o') base = 8;
      if (marker == 'b') base = 2;
      if (base != 10) digits = digits.substr(2);
    }
    uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // An overflow shows in ec, and a character the base does not allow shows in ptr stopping
    // early.
    if (ec == std::errc() && ptr == digits.data() + digits.size()) {
      node->int_value = value;
    } else {
      node->big = true;
      node->digits = arena_.copy_string(clean);
    }
    return node;
  }
  if (tok.kind == TokenKind::kComplex) {
    node->number_kind = NumberKind::kComplex;
    // `2.5j` stores 2.5, the imaginary part.
    clean.pop_back();  // j
  } else {
    node->number_kind = NumberKind::kFloat;
  }
  node->float_value = std::strtod(clean.c_str(), nullptr);
  return node;
}

}  // namespace velin::syntax::detail

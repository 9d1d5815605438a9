// Expressions from the named expression down to the primary, by precedence climbing, and the
// checks that turn expressions into assignment or deletion targets.
#include "syntax/parser_impl.h"

namespace velin::syntax::detail {
namespace {

/// Binding strength of a binary operator token; 0 for anything else.
int binary_precedence(TokenKind k, Operator& op) {
  // Higher numbers bind tighter, from `|` at 1 to `*` at 6. Comparisons, `and`, `or` and `**` are
  // read by methods of their own. `op` is not written when 0 is returned, so it must not be read
  // then.
  switch (k) {
    case TokenKind::kVbar: op = Operator::kBitOr; return 1;
    case TokenKind::kCircumFlex: op = Operator::kBitXor; return 2;
    case TokenKind::kAmper: op = Operator::kBitAnd; return 3;
    case TokenKind::kLeftShift: op = Operator::kLShift; return 4;
    case TokenKind::kRightShift: op = Operator::kRShift; return 4;
    case TokenKind::kPlus: op = Operator::kAdd; return 5;
    case TokenKind::kMinus: op = Operator::kSub; return 5;
    case TokenKind::kStar: op = Operator::kMult; return 6;
    case TokenKind::kSlash: op = Operator::kDiv; return 6;
    case TokenKind::kDoubleSlash: op = Operator::kFloorDiv; return 6;
    case TokenKind::kPercent: op = Operator::kMod; return 6;
    case TokenKind::kAt: op = Operator::kMatMult; return 6;
    default: return 0;
  }
}

/// Tokens that one of the levels between the disjunction and the primary reads after an operand:
/// `**`, the binary and comparison operators, `in`, `not`, `is`, `and` and `or`.
constexpr auto kContinuesOperand = [] {
  // Built at compile time with one flag for each token value. An operator added to one of these
  // levels must be listed here too, or parse_disjunction returns before that level sees it.
  struct Table {
    bool v[256] = {};
  } t;
  for (TokenKind k :
       {TokenKind::kDoubleStar, TokenKind::kVbar,       TokenKind::kCircumFlex,   TokenKind::kAmper,
        TokenKind::kLeftShift,  TokenKind::kRightShift, TokenKind::kPlus,         TokenKind::kMinus,
        TokenKind::kStar,       TokenKind::kSlash,      TokenKind::kDoubleSlash,  TokenKind::kPercent,
        TokenKind::kAt,         TokenKind::kEqEqual,    TokenKind::kNotEqual,     TokenKind::kLess,
        TokenKind::kLessEqual,  TokenKind::kGreater,    TokenKind::kGreaterEqual, TokenKind::kIn,
        TokenKind::kNot,        TokenKind::kIs,         TokenKind::kAnd,          TokenKind::kOr})
    t.v[static_cast<uint8_t>(k)] = true;
  return t;
}();

bool continues_operand(TokenKind k) {
  return kContinuesOperand.v[static_cast<uint8_t>(k)];
}

/// Tokens that open a unary level (`+`, `-`, `~`, `await`) above the primary.
bool starts_unary(TokenKind k) {
  // `not` is left out because it binds looser than a comparison: parse_binary does not take it as
  // the start of an operand, so `1 + not x` is an error.
  return k == TokenKind::kPlus || k == TokenKind::kMinus || k == TokenKind::kTilde || k == TokenKind::kAwait;
}

bool is_comparison_operator(TokenKind k) {
  switch (k) {
    case TokenKind::kEqEqual:
    case TokenKind::kNotEqual:
    case TokenKind::kLess:
    case TokenKind::kLessEqual:
    case TokenKind::kGreater:
    case TokenKind::kGreaterEqual:
    case TokenKind::kIn:
    case TokenKind::kIs:
    // Only `not in` is meant; parse_comparison_rest looks one token ahead for the `in`.
    case TokenKind::kNot: return true;
    default: return false;
  }
}

}  // namespace

// Only a bare name can stand before `:=`, so two tokens settle the form before anything is
// consumed. Other expressions are read first, and `a.b := 1` then fails with "cannot use
// assignment expressions with attribute".
Expr* Parser::parse_named_expression_levels() {
  if (kind_ == TokenKind::kName && peek(1) == TokenKind::kColonEqual) {
    uint32_t s = start();
    auto* target = new_expr<ExprName>(token().range);
    target->id = name_text(token());
    target->ctx = ExprContext::kStore;
    advance();
    advance();  // :=
    Expr* value = parse_expression();
    auto* node = new_expr<ExprNamed>(from(s));
    node->target = target;
    node->value = value;
    return node;
  }
  Expr* expr = parse_expression();
  if (kind_ == TokenKind::kColonEqual && !failed_) {
    std::string message = "cannot use assignment expressions with ";
    message += target_description(expr);
    fail(expr->range, message);
  }
  return expr;
}

// The nesting depth counts what opens a level of its own: a bracket (its opener's guard), a block,
// and each operator or keyword that nests an expression without one (`not`, unary signs,
// `await`, `lambda`, the `else` of a conditional expression). An expression within a bracket is
// not a further level.
Expr* Parser::parse_expression_levels() {
  if (kind_ == TokenKind::kLambda) {
    DepthGuard guard(*this);
    return parse_lambda();
  }
  uint32_t s = start();
  // The value comes before `if`, so it is read before the form is known. Value and test stop below
  // the conditional level and only the `else` part may hold another one, so `a if b else c if d
  // else e` groups to the right.
  Expr* body = parse_disjunction();
  if (kind_ != TokenKind::kIf) return body;
  advance();
  Expr* test = parse_disjunction();
  if (kind_ != TokenKind::kElse) {
    if (!failed_) fail_here("expected 'else' after 'if' expression");
    return body;
  }
  advance();
  Expr* orelse;
  {
    DepthGuard guard(*this);
    orelse = parse_expression();
  }
  auto* node = new_expr<ExprIf>(from(s));
  node->test = test;
  node->body = body;
  node->orelse = orelse;
  return node;
}

// Each level below reads its first operand from the level under it and then continues from that
// operand in its `_rest` part. An operand that starts with neither `not` nor a unary operator is a
// primary at every level, so it is parsed once as such and the levels are entered only when the
// token after it can continue one of them: most operands are a name, a literal, a call or an
// attribute that nothing follows.
Expr* Parser::parse_disjunction() {
  uint32_t s = start();
  if (kind_ != TokenKind::kNot && !starts_unary(kind_)) {
    Expr* operand = parse_primary();
    if (!continues_operand(kind_)) return operand;
    // The levels must run from tightest to loosest, each taking the previous result as its first
    // operand. For `a + b == c and d` they build `a + b`, then `a + b == c`, then the `and` node.
    operand = parse_power_rest(s, operand);
    operand = parse_binary_rest(s, operand, 1);
    operand = parse_comparison_rest(s, operand);
    operand = parse_conjunction_rest(s, operand);
    return parse_disjunction_rest(s, operand);
  }
  return parse_disjunction_rest(s, parse_conjunction());
}

// A chain becomes one node: `a or b or c` has three values, not nested pairs. Without an `or`,
// `first` passes through and no node is made.
Expr* Parser::parse_disjunction_rest(uint32_t s, Expr* first) {
  if (kind_ != TokenKind::kOr) return first;
  auto values = builder<Expr*>();
  values.push(first);
  while (eat(TokenKind::kOr)) values.push(parse_conjunction());
  auto* node = new_expr<ExprBoolOp>(from(s));
  node->op = BoolOperator::kOr;
  node->values = values.finish(arena_);
  return node;
}

Expr* Parser::parse_conjunction() {
  uint32_t s = start();
  return parse_conjunction_rest(s, parse_inversion());
}

// Works like the `or` level, but is entered from below it, so in `a or b and c` the `b and c` part
// is grouped first.
Expr* Parser::parse_conjunction_rest(uint32_t s, Expr* first) {
  if (kind_ != TokenKind::kAnd) return first;
  auto values = builder<Expr*>();
  values.push(first);
  while (eat(TokenKind::kAnd)) values.push(parse_inversion());
  auto* node = new_expr<ExprBoolOp>(from(s));
  node->op = BoolOperator::kAnd;
  node->values = values.finish(arena_);
  return node;
}

// Each `not` recurses and counts as a level. The operand is a whole comparison, so `not a == b`
// negates `a == b`.
Expr* Parser::parse_inversion() {
  if (kind_ != TokenKind::kNot) return parse_comparison();
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();
  Expr* operand = parse_inversion();
  auto* node = new_expr<ExprUnaryOp>(from(s));
  node->op = UnaryOperator::kNot;
  node->operand = operand;
  return node;
}

Expr* Parser::parse_comparison() {
  uint32_t s = start();
  return parse_comparison_rest(s, parse_binary(1));
}

// Builds one flat node for a chain: `a < b <= c` has left `a`, the operators `<` and `<=`, and the
// comparators `b` and `c`. Each turn pushes one operator and one comparator, so the two lists stay
// equal in length.
Expr* Parser::parse_comparison_rest(uint32_t s, Expr* left) {
  if (!is_comparison_operator(kind_)) return left;
  auto ops = builder<CmpOperator>();
  auto comparators = builder<Expr*>();
  while (!failed_) {
    CmpOperator op;
    switch (kind_) {
      case TokenKind::kEqEqual: op = CmpOperator::kEq; break;
      case TokenKind::kNotEqual: op = CmpOperator::kNotEq; break;
      case TokenKind::kLess: op = CmpOperator::kLt; break;
      case TokenKind::kLessEqual: op = CmpOperator::kLtE; break;
      case TokenKind::kGreater: op = CmpOperator::kGt; break;
      case TokenKind::kGreaterEqual: op = CmpOperator::kGtE; break;
      case TokenKind::kIn: op = CmpOperator::kIn; break;
      case TokenKind::kIs:
        op = CmpOperator::kIs;
        if (peek(1) == TokenKind::kNot) {
          // Takes the first word of the two-word operator; the advance() after the switch takes
          // the second.
          advance();
          op = CmpOperator::kIsNot;
        }
        break;
      case TokenKind::kNot:
        // A `not` without `in` is no comparison. It stays current for the caller, and if no
        // operator came before it, `left` is returned unchanged.
        if (peek(1) != TokenKind::kIn) goto done;
        advance();
        op = CmpOperator::kNotIn;
        break;
      default:
        goto done;
    }
    advance();
    ops.push(op);
    comparators.push(parse_binary(1));
  }
done:
  if (ops.empty()) return left;
  auto* node = new_expr<ExprCompare>(from(s));
  node->left = left;
  node->ops = ops.finish(arena_);
  node->comparators = comparators.finish(arena_);
  return node;
}

// Precedence climbing: reads an operand, then the operators at least as strong as min_precedence.
// With 1 it reads a full bitwise-or expression, which is what comparison operands, starred values
// and targets are made of.
Expr* Parser::parse_binary(int min_precedence) {
  uint32_t s = start();
  Expr* left = starts_unary(kind_) ? parse_factor() : parse_power_rest(s, parse_primary());
  return parse_binary_rest(s, left, min_precedence);
}

Expr* Parser::parse_binary_rest(uint32_t s, Expr* left, int min_precedence) {
  while (true) {
    Operator op;
    int precedence = binary_precedence(kind_, op);
    if (precedence < min_precedence || precedence == 0) break;
    advance();
    // Asking for one level higher leaves an equal operator to this loop, so `a - b - c` becomes
    // `(a - b) - c`. In `a + b * c` the `+` has 5 and asks for 6, so `b * c` is its right operand.
    Expr* right = parse_binary(precedence + 1);
    auto* node = new_expr<ExprBinOp>(from(s));
    node->op = op;
    node->left = left;
    node->right = right;
    left = node;
  }
  return left;
}

// A sign binds looser than a power after it: `-a ** b` is `-(a ** b)`, because the operand is read
// down to parse_power, which takes the `**` with it. `--a` nests two nodes.
Expr* Parser::parse_factor() {
  UnaryOperator op;
  switch (kind_) {
    case TokenKind::kPlus: op = UnaryOperator::kUAdd; break;
    case TokenKind::kMinus: op = UnaryOperator::kUSub; break;
    case TokenKind::kTilde: op = UnaryOperator::kInvert; break;
    default: return parse_power();
  }
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();
  Expr* operand = parse_factor();
  auto* node = new_expr<ExprUnaryOp>(from(s));
  node->op = op;
  node->operand = operand;
  return node;
}

// `await` binds tighter than `**`, so `await a ** b` raises the awaited value. Its operand is a
// primary, so `await -a` is an error.
Expr* Parser::parse_power_operand() {
  if (kind_ != TokenKind::kAwait) return parse_primary();
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();
  Expr* value = parse_primary();
  auto* node = new_expr<ExprAwait>(from(s));
  node->value = value;
  return node;
}

// `a ** b ** c` groups to the right. The operands of a chain are gathered in a loop and joined
// from the last, so a long chain costs no stack; an exponent with a sign (`a ** -b ** c`) is a
// factor of its own.
Expr* Parser::parse_power() {
  uint32_t s = start();
  return parse_power_rest(s, parse_power_operand());
}

// For `a ** b ** c` the first loop stores `a` in `outer` and ends with base `b` and exponent `c`.
// The second builds `b ** c`, makes that the exponent and takes `a` back as the base.
Expr* Parser::parse_power_rest(uint32_t s, Expr* base) {
  if (kind_ != TokenKind::kDoubleStar) return base;
  struct Operand {
    uint32_t start;
    Expr* base;
  };
  std::vector<Operand> outer;  // the operands before `base`, when the chain has more than two
  Expr* exponent = nullptr;
  while (true) {
    advance();  // **
    // parse_factor reads the rest of the chain under the sign, so nothing is left to gather.
    if (kind_ == TokenKind::kPlus || kind_ == TokenKind::kMinus || kind_ == TokenKind::kTilde) {
      exponent = parse_factor();
      break;
    }
    uint32_t next_start = start();
    Expr* next = parse_power_operand();
    if (kind_ != TokenKind::kDoubleStar || failed_) {
      exponent = next;
      break;
    }
    outer.push_back(Operand{s, base});
    s = next_start;
    base = next;
  }
  while (true) {
    // No token is consumed in this loop, so each node ends where the chain ends and only the start
    // steps back.
    auto* node = new_expr<ExprBinOp>(from(s));
    node->op = Operator::kPow;
    node->left = base;
    node->right = exponent;
    if (outer.empty()) return node;
    exponent = node;
    s = outer.back().start;
    base = outer.back().base;
    outer.pop_back();
  }
}

// Wraps the atom in a loop, so `a.b(c)[d]` nests to the left: the subscript holds the call, which
// holds the attribute. All of them start at `s`.
Expr* Parser::parse_primary() {
  uint32_t s = start();
  Expr* expr = parse_atom();
  while (!failed_) {
    switch (kind_) {
      case TokenKind::kDot: {
        advance();
        Identifier attr = expect_identifier();
        auto* node = new_expr<ExprAttribute>(from(s));
        node->value = expr;
        node->attr = attr;
        expr = node;
        break;
      }
      case TokenKind::kLpar: {
        // Made before its arguments are read, because parse_arguments fills the node in place; the
        // range is set once `)` has been consumed.
        auto* node = new_expr<ExprCall>(TextRange::empty_at(s));
        node->func = expr;
        parse_arguments(node->arguments);
        node->range = from(s);
        expr = node;
        break;
      }
      case TokenKind::kLsqb: {
        // parse_arguments brings its own guard, but parse_slices has none, so this bracket is
        // counted here.
        DepthGuard guard(*this);
        advance();
        Expr* slice = parse_slices();
        expect(TokenKind::kRsqb);
        auto* node = new_expr<ExprSubscript>(from(s));
        node->value = expr;
        node->slice = slice;
        expr = node;
        break;
      }
      default:
        return expr;
    }
  }
  return expr;
}

// The starred operand stops at the bitwise-or level, so `*a or b` leaves `or b` unread. `named`
// matters only without a star, where it admits `:=`.
Expr* Parser::parse_star_expression(bool named) {
  if (kind_ != TokenKind::kStar) return named ? parse_named_expression() : parse_expression();
  uint32_t s = start();
  advance();
  Expr* value = parse_binary(1);
  auto* node = new_expr<ExprStarred>(from(s));
  node->value = value;
  return node;
}

// The range ends at the last consumed token, so a caller that wants the `)` included must consume
// it first.
Expr* Parser::finish_tuple(ListBuilder<Expr*>& elts, uint32_t s, bool parenthesized) {
  auto* node = new_expr<ExprTuple>(from(s));
  node->parenthesized = parenthesized;
  node->elts = elts.finish(arena_);
  return node;
}

namespace {

// Has to cover what parse_star_expression can begin with; a token missing here would end a tuple
// early after a comma.
bool starts_expression(TokenKind k) {
  switch (k) {
    case TokenKind::kName: case TokenKind::kInt: case TokenKind::kFloat: case TokenKind::kComplex:
    case TokenKind::kString: case TokenKind::kFStringStart: case TokenKind::kTStringStart:
    case TokenKind::kLpar: case TokenKind::kLsqb: case TokenKind::kLbrace: case TokenKind::kMinus:
    case TokenKind::kPlus: case TokenKind::kTilde: case TokenKind::kNot: case TokenKind::kAwait:
    case TokenKind::kLambda: case TokenKind::kStar: case TokenKind::kEllipsis: case TokenKind::kNone:
    case TokenKind::kTrue: case TokenKind::kFalse: case TokenKind::kIpyEscapeCommand:
      return true;
    default:
      return false;
  }
}

}  // namespace

// There is no closing bracket to look for, so after a comma a token that cannot start an
// expression, such as `=` or a newline, marks the comma as trailing. `a,` is a tuple of one.
Expr* Parser::parse_star_expressions(bool named) {
  uint32_t s = start();
  Expr* first = parse_star_expression(named);
  if (kind_ != TokenKind::kComma) return first;
  auto elts = builder<Expr*>();
  elts.push(first);
  while (eat(TokenKind::kComma)) {
    if (!starts_expression(kind_)) break;
    elts.push(parse_star_expression(named));
  }
  return finish_tuple(elts, s, false);
}

Expr* Parser::parse_yield_or_star_expressions() {
  // Tested first because parse_atom does not accept `yield`.
  if (kind_ == TokenKind::kYield) return parse_yield();
  return parse_star_expressions(false);
}

// Reads the targets of a `for`, in a statement or a comprehension. They stop at the bitwise-or
// level, since a full expression would take `x in y` as a comparison. `for x, in y` has a tuple of
// one as its target.
Expr* Parser::parse_target_list() {
  uint32_t s = start();
  auto elts = builder<Expr*>();
  bool comma = false;
  while (!failed_) {
    Expr* target;
    if (kind_ == TokenKind::kStar) {
      uint32_t star_start = start();
      advance();
      Expr* value = parse_binary(1);
      auto* starred = new_expr<ExprStarred>(from(star_start));
      starred->value = value;
      target = starred;
    } else {
      target = parse_binary(1);
    }
    elts.push(target);
    if (!eat(TokenKind::kComma)) break;
    comma = true;
    if (kind_ == TokenKind::kIn) break;
  }
  Expr* result = comma ? finish_tuple(elts, s, false) : elts[0];
  set_context(result, ExprContext::kStore, true);
  return result;
}

// Supplies the words for messages such as "cannot assign to function call".
std::string_view Parser::target_description(const Expr* expr) const {
  switch (expr->kind) {
    case ExprKind::kBoolOp: case ExprKind::kBinOp: case ExprKind::kUnaryOp: return "expression";
    case ExprKind::kNamed: return "named expression";
    case ExprKind::kLambda: return "lambda";
    case ExprKind::kIf: return "conditional expression";
    case ExprKind::kDict: return "dict literal";
    case ExprKind::kSet: return "set display";
    case ExprKind::kListComp: return "list comprehension";
    case ExprKind::kSetComp: return "set comprehension";
    case ExprKind::kDictComp: return "dict comprehension";
    case ExprKind::kGenerator: return "generator expression";
    case ExprKind::kAwait: return "await expression";
    case ExprKind::kYield: case ExprKind::kYieldFrom: return "yield expression";
    case ExprKind::kCompare: return "comparison";
    case ExprKind::kCall: return "function call";
    case ExprKind::kFString: return "f-string expression";
    case ExprKind::kTString: return "t-string expression";
    case ExprKind::kStringLiteral: case ExprKind::kBytesLiteral: case ExprKind::kNumberLiteral:
    case ExprKind::kEllipsisLiteral:
      return "literal";
    case ExprKind::kBooleanLiteral: return expr->as<ExprBooleanLiteral>().value ? "True" : "False";
    case ExprKind::kNoneLiteral: return "None";
    case ExprKind::kAttribute: return "attribute";
    case ExprKind::kSubscript: return "subscript";
    case ExprKind::kStarred: return "starred";
    case ExprKind::kName: return "name";
    case ExprKind::kList: return "list";
    case ExprKind::kTuple: return "tuple";
    case ExprKind::kSlice: return "slice";
    case ExprKind::kIpyEscapeCommand: return "IPython escape command";
  }
  return "expression";
}

// Marks a parsed expression as a target and checks that it can be one, descending into tuples,
// lists and starred values. With `report` false it fails silently, but marks already made stay:
// for `(a, f())`, `a` has the new context when false is returned.
bool Parser::set_context(Expr* target, ExprContext ctx, bool report) {
  switch (target->kind) {
    case ExprKind::kName:
    case ExprKind::kAttribute:
    case ExprKind::kSubscript:
      target->ctx = ctx;
      return true;
    case ExprKind::kStarred:
      // A star cannot be deleted, so this goes to the report and leaves the context alone.
      if (ctx == ExprContext::kDel) break;
      target->ctx = ctx;
      return set_context(target->as<ExprStarred>().value, ctx, report);
    case ExprKind::kTuple:
    case ExprKind::kList: {
      target->ctx = ctx;
      List<Expr*> elts = target->is<ExprTuple>() ? target->as<ExprTuple>().elts : target->as<ExprList>().elts;
      for (Expr* elt : elts) {
        // The first bad element ends the walk, so the message names it and not the whole tuple.
        if (!set_context(elt, ctx, report)) return false;
      }
      return true;
    }
    default:
      break;
  }
  if (report && !failed_) {
    std::string message = ctx == ExprContext::kDel ? "cannot delete " : "cannot assign to ";
    message += target_description(target);
    // Reached only for a deletion, as with other contexts a starred target passes the check on to
    // its value.
    if (target->is<ExprStarred>()) message = "cannot delete starred";
    fail(target->range, message);
  }
  return false;
}

}  // namespace velin::syntax::detail

// Simple statements: expression statements and assignments, imports, and the keyword statements.
#include <string>

#include "syntax/parser_impl.h"

namespace velin::syntax::detail {
namespace {

bool ends_simple_statement(TokenKind k) {
  return k == TokenKind::kNewline || k == TokenKind::kSemi || k == TokenKind::kEndOfFile;
}

bool augmented_operator(TokenKind k, Operator& op) {
  switch (k) {
    case TokenKind::kPlusEqual: op = Operator::kAdd; return true;
    case TokenKind::kMinusEqual: op = Operator::kSub; return true;
    case TokenKind::kStarEqual: op = Operator::kMult; return true;
    case TokenKind::kAtEqual: op = Operator::kMatMult; return true;
    case TokenKind::kSlashEqual: op = Operator::kDiv; return true;
    case TokenKind::kPercentEqual: op = Operator::kMod; return true;
    case TokenKind::kAmperEqual: op = Operator::kBitAnd; return true;
    case TokenKind::kVbarEqual: op = Operator::kBitOr; return true;
    case TokenKind::kCircumflexEqual: op = Operator::kBitXor; return true;
    case TokenKind::kLeftShiftEqual: op = Operator::kLShift; return true;
    case TokenKind::kRightShiftEqual: op = Operator::kRShift; return true;
    case TokenKind::kDoubleStarEqual: op = Operator::kPow; return true;
    case TokenKind::kDoubleSlashEqual: op = Operator::kFloorDiv; return true;
    default: return false;
  }
}

IpyEscapeKind escape_kind_of(std::string_view text, std::string_view& value) {
  auto take = [&](size_t n, IpyEscapeKind kind) {
    value = text.substr(n);
    return kind;
  };
  if (text.starts_with("!!")) return take(2, IpyEscapeKind::kShCap);
  if (text.starts_with("!")) return take(1, IpyEscapeKind::kShell);
  if (text.starts_with("%%")) return take(2, IpyEscapeKind::kMagic2);
  if (text.starts_with("%")) return take(1, IpyEscapeKind::kMagic);
  if (text.starts_with("??")) return take(2, IpyEscapeKind::kHelp2);
  if (text.starts_with("?")) return take(1, IpyEscapeKind::kHelp);
  if (text.starts_with(",")) return take(1, IpyEscapeKind::kQuote);
  if (text.starts_with(";")) return take(1, IpyEscapeKind::kQuote2);
  if (text.starts_with("/")) return take(1, IpyEscapeKind::kParen);
  if (text.ends_with("??")) {
    value = text.substr(0, text.size() - 2);
    return IpyEscapeKind::kHelp2;
  }
  if (text.ends_with("?")) {
    value = text.substr(0, text.size() - 1);
    return IpyEscapeKind::kHelp;
  }
  value = text;
  return IpyEscapeKind::kMagic;
}

}  // namespace

void Parser::parse_simple_statements(ListBuilder<Stmt*>& out) {
  while (!failed_) {
    out.push(parse_simple_statement());
    if (!eat(TokenKind::kSemi)) break;
    if (kind_ == TokenKind::kNewline) break;
  }
  if (failed_) return;
  if (kind_ == TokenKind::kNewline) {
    advance();
  } else if (kind_ != TokenKind::kEndOfFile) {
    fail_syntax();
  }
}

Stmt* Parser::parse_simple_statement() {
  uint32_t s = start();
  switch (kind_) {
    case TokenKind::kPass: advance(); return new_stmt<StmtPass>(from(s));
    case TokenKind::kBreak: advance(); return new_stmt<StmtBreak>(from(s));
    case TokenKind::kContinue: advance(); return new_stmt<StmtContinue>(from(s));
    case TokenKind::kReturn: {
      advance();
      Expr* value = ends_simple_statement(kind_) ? nullptr : parse_star_expressions(false);
      auto* node = new_stmt<StmtReturn>(from(s));
      node->value = value;
      return node;
    }
    case TokenKind::kRaise: {
      advance();
      auto* node = new_stmt<StmtRaise>(from(s));
      if (!ends_simple_statement(kind_)) {
        node->exc = parse_expression();
        if (eat(TokenKind::kFrom)) node->cause = parse_expression();
      }
      node->range = from(s);
      return node;
    }
    case TokenKind::kGlobal: return parse_names_statement(true);
    case TokenKind::kNonlocal: return parse_names_statement(false);
    case TokenKind::kDel: {
      advance();
      auto targets = builder<Expr*>();
      do {
        if (ends_simple_statement(kind_)) break;
        Expr* target = parse_star_expression(false);
        set_context(target, ExprContext::kDel, true);
        targets.push(target);
      } while (eat(TokenKind::kComma));
      if (targets.empty()) fail_syntax();
      auto* node = new_stmt<StmtDelete>(from(s));
      node->targets = targets.finish(arena_);
      return node;
    }
    case TokenKind::kAssert: {
      advance();
      auto* node = new_stmt<StmtAssert>(TextRange::empty_at(s));
      node->test = parse_expression();
      if (eat(TokenKind::kComma)) node->msg = parse_expression();
      node->range = from(s);
      return node;
    }
    case TokenKind::kImport: return parse_import();
    case TokenKind::kFrom: return parse_from_import();
    case TokenKind::kIpyEscapeCommand: {
      if (mode_ != ParseMode::kIpython) break;
      std::string_view value;
      IpyEscapeKind kind = escape_kind_of(token_text(), value);
      auto* node = new_stmt<StmtIpyEscapeCommand>(token().range);
      node->escape_kind = kind;
      node->value = arena_.copy_string(value);
      advance();
      return node;
    }
    case TokenKind::kName:
      if (at_name("type") && peek(1) == TokenKind::kName) {
        TokenKind third = peek(2);
        if (third == TokenKind::kEqual || third == TokenKind::kLsqb) return parse_type_alias();
      }
      break;
    default:
      break;
  }
  return parse_expression_statement();
}

Stmt* Parser::parse_expression_statement() {
  uint32_t s = start();
  Expr* first = parse_yield_or_star_expressions();
  if (kind_ == TokenKind::kEqual) {
    auto targets = builder<Expr*>();
    Expr* value = first;
    while (eat(TokenKind::kEqual)) {
      set_context(value, ExprContext::kStore, true);
      targets.push(value);
      value = parse_yield_or_star_expressions();
    }
    auto* node = new_stmt<StmtAssign>(from(s));
    node->targets = targets.finish(arena_);
    node->value = value;
    return node;
  }
  if (kind_ == TokenKind::kColon) {
    bool simple = false;
    switch (first->kind) {
      case ExprKind::kName:
        simple = !first->wrapped();
        [[fallthrough]];
      case ExprKind::kAttribute:
      case ExprKind::kSubscript:
        set_context(first, ExprContext::kStore, true);
        break;
      case ExprKind::kTuple: fail(first->range, "only single target (not tuple) can be annotated"); break;
      case ExprKind::kList: fail(first->range, "only single target (not list) can be annotated"); break;
      default: fail(first->range, "illegal target for annotation"); break;
    }
    advance();
    auto* node = new_stmt<StmtAnnAssign>(TextRange::empty_at(s));
    node->simple = simple;
    node->target = first;
    node->annotation = parse_expression();
    if (eat(TokenKind::kEqual)) node->value = parse_yield_or_star_expressions();
    node->range = from(s);
    return node;
  }
  Operator op;
  if (augmented_operator(kind_, op)) {
    bool valid = first->is<ExprName>() || first->is<ExprAttribute>() || first->is<ExprSubscript>();
    if (!valid) {
      std::string message = "'";
      message += target_description(first);
      message += "' is an illegal expression for augmented assignment";
      fail(first->range, message);
    }
    set_context(first, ExprContext::kStore, false);
    advance();
    auto* node = new_stmt<StmtAugAssign>(TextRange::empty_at(s));
    node->op = op;
    node->target = first;
    node->value = parse_yield_or_star_expressions();
    node->range = from(s);
    return node;
  }
  auto* node = new_stmt<StmtExpr>(from(s));
  node->value = first;
  return node;
}

Stmt* Parser::parse_names_statement(bool global) {
  uint32_t s = start();
  advance();
  auto names = builder<Identifier>();
  do {
    names.push(expect_identifier());
  } while (!failed_ && eat(TokenKind::kComma));
  if (global) {
    auto* node = new_stmt<StmtGlobal>(from(s));
    node->names = names.finish(arena_);
    return node;
  }
  auto* node = new_stmt<StmtNonlocal>(from(s));
  node->names = names.finish(arena_);
  return node;
}

namespace {

/// Reads `NAME ('.' NAME)*`, joining the parts with "." whatever the spacing.
Identifier dotted_name(Parser& p) {
  uint32_t s = p.start();
  if (!p.at(TokenKind::kName)) {
    p.fail_syntax();
    return Identifier{TextRange::empty_at(s), p.arena_.copy_string("")};
  }
  std::string_view first = p.token_text();
  p.advance();
  if (!p.at(TokenKind::kDot)) return Identifier{p.from(s), p.intern(first)};
  std::string joined(first);
  while (p.eat(TokenKind::kDot)) {
    if (!p.at(TokenKind::kName)) {
      p.fail_syntax();
      break;
    }
    joined += '.';
    joined += p.token_text();
    p.advance();
  }
  return Identifier{p.from(s), p.arena_.copy_string(joined)};
}

}  // namespace

Stmt* Parser::parse_import() {
  uint32_t s = start();
  advance();
  auto names = builder<Alias>();
  do {
    uint32_t alias_start = start();
    Alias alias{};
    alias.name = dotted_name(*this);
    if (eat(TokenKind::kAs)) alias.asname = expect_identifier();
    alias.range = from(alias_start);
    names.push(alias);
  } while (!failed_ && eat(TokenKind::kComma));
  auto* node = new_stmt<StmtImport>(from(s));
  node->names = names.finish(arena_);
  return node;
}

Stmt* Parser::parse_from_import() {
  uint32_t s = start();
  advance();
  uint32_t level = 0;
  while (true) {
    if (eat(TokenKind::kDot)) {
      level += 1;
    } else if (eat(TokenKind::kEllipsis)) {
      level += 3;
    } else {
      break;
    }
  }
  Identifier module{};
  if (kind_ != TokenKind::kImport || level == 0) module = dotted_name(*this);
  expect(TokenKind::kImport);
  auto names = builder<Alias>();
  if (kind_ == TokenKind::kStar) {
    names.push(Alias{token().range, identifier(token()), Identifier{}});
    advance();
  } else {
    bool parenthesized = eat(TokenKind::kLpar);
    while (!failed_) {
      uint32_t alias_start = start();
      Alias alias{};
      alias.name = expect_identifier();
      if (eat(TokenKind::kAs)) alias.asname = expect_identifier();
      alias.range = from(alias_start);
      names.push(alias);
      if (!eat(TokenKind::kComma)) break;
      if (parenthesized && kind_ == TokenKind::kRpar) break;
      if (!parenthesized && ends_simple_statement(kind_)) {
        fail(TextRange::empty_at(prev_end_), "trailing comma not allowed without surrounding parentheses");
      }
    }
    if (parenthesized) expect(TokenKind::kRpar);
  }
  auto* node = new_stmt<StmtImportFrom>(from(s));
  node->level = level;
  node->module = module;
  node->names = names.finish(arena_);
  return node;
}

Stmt* Parser::parse_type_alias() {
  uint32_t s = start();
  advance();  // soft keyword `type`
  auto* name = new_expr<ExprName>(token().range);
  name->id = name_text(token());
  name->ctx = ExprContext::kStore;
  advance();
  auto* node = new_stmt<StmtTypeAlias>(TextRange::empty_at(s));
  node->name = name;
  if (kind_ == TokenKind::kLsqb) node->type_params = parse_type_params();
  expect(TokenKind::kEqual);
  node->value = parse_expression();
  node->range = from(s);
  return node;
}

}  // namespace velin::syntax::detail

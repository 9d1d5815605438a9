// The match statement and its patterns.
#include "syntax/parser_impl.h"

namespace velin::syntax::detail {

Stmt* Parser::parse_match() {
  uint32_t s = start();
  Checkpoint point = save();
  advance();  // soft keyword `match`
  uint32_t subject_start = start();
  Expr* subject = parse_star_expression(true);
  if (kind_ == TokenKind::kComma) {
    auto elts = builder<Expr*>();
    elts.push(subject);
    while (eat(TokenKind::kComma)) {
      if (kind_ == TokenKind::kColon) break;
      elts.push(parse_star_expression(true));
    }
    subject = finish_tuple(elts, subject_start, false);
  }
  if (failed_ || kind_ != TokenKind::kColon || peek(1) != TokenKind::kNewline) {
    restore(point);  // not a match statement: `match(x)`, `match = 1`, ...
    return nullptr;
  }
  advance();  // :
  advance();  // newline
  auto* node = new_stmt<StmtMatch>(TextRange::empty_at(s));
  node->subject = subject;
  uint32_t end = prev_end_;
  if (kind_ != TokenKind::kIndent) {
    fail_here("expected an indented block");
    return node;
  }
  advance();
  DepthGuard guard(*this);
  auto cases = builder<MatchCase>();
  while (!failed_ && at_name("case")) {
    MatchCase match_case = parse_case();
    end = match_case.range.end;
    cases.push(match_case);
  }
  if (cases.empty() || (kind_ != TokenKind::kDedent && kind_ != TokenKind::kEndOfFile)) fail_syntax();
  eat(TokenKind::kDedent);
  node->cases = cases.finish(arena_);
  node->range = span(s, end);
  return node;
}

MatchCase Parser::parse_case() {
  MatchCase match_case{};
  uint32_t s = start();
  advance();  // soft keyword `case`
  match_case.pattern = parse_patterns();
  if (eat(TokenKind::kIf)) match_case.guard = parse_named_expression();
  expect(TokenKind::kColon);
  uint32_t end = prev_end_;
  match_case.body = parse_block(end);
  match_case.range = span(s, end);
  return match_case;
}

Pattern* Parser::parse_patterns() {
  uint32_t s = start();
  Pattern* first = kind_ == TokenKind::kStar ? parse_star_pattern() : parse_pattern();
  if (kind_ != TokenKind::kComma) {
    if (first->is<PatternMatchStar>()) fail(first->range, "invalid syntax");
    return first;
  }
  auto patterns = builder<Pattern*>();
  patterns.push(first);
  while (eat(TokenKind::kComma)) {
    if (kind_ == TokenKind::kColon || kind_ == TokenKind::kIf) break;
    patterns.push(kind_ == TokenKind::kStar ? parse_star_pattern() : parse_pattern());
  }
  auto* node = new_pattern<PatternMatchSequence>(from(s));
  node->patterns = patterns.finish(arena_);
  return node;
}

// A pattern nests another only within a bracket or a class pattern's arguments, whose guards
// count the level.
Pattern* Parser::parse_pattern() {
  uint32_t s = start();
  Pattern* pattern = parse_or_pattern();
  if (kind_ != TokenKind::kAs) return pattern;
  advance();
  if (kind_ != TokenKind::kName) {
    fail_syntax();
    return pattern;
  }
  if (token_text() == "_") fail_here("cannot use '_' as a target");
  Identifier name = identifier(token());
  advance();
  auto* node = new_pattern<PatternMatchAs>(from(s));
  node->pattern = pattern;
  node->name = name;
  return node;
}

Pattern* Parser::parse_or_pattern() {
  uint32_t s = start();
  Pattern* first = parse_closed_pattern();
  if (kind_ != TokenKind::kVbar) return first;
  auto patterns = builder<Pattern*>();
  patterns.push(first);
  while (eat(TokenKind::kVbar)) patterns.push(parse_closed_pattern());
  auto* node = new_pattern<PatternMatchOr>(from(s));
  node->patterns = patterns.finish(arena_);
  return node;
}

Pattern* Parser::parse_star_pattern() {
  uint32_t s = start();
  advance();  // *
  Identifier name{};
  if (kind_ != TokenKind::kName) {
    fail_syntax();
  } else {
    if (token_text() != "_") name = identifier(token());
    advance();
  }
  auto* node = new_pattern<PatternMatchStar>(from(s));
  node->name = name;
  return node;
}

Expr* Parser::parse_signed_number() {
  uint32_t s = start();
  Expr* value;
  if (kind_ == TokenKind::kMinus) {
    advance();
    if (kind_ != TokenKind::kInt && kind_ != TokenKind::kFloat && kind_ != TokenKind::kComplex) {
      fail_syntax();
      return error_expr();
    }
    Expr* operand = number_literal(token());
    advance();
    auto* negative = new_expr<ExprUnaryOp>(from(s));
    negative->op = UnaryOperator::kUSub;
    negative->operand = operand;
    value = negative;
  } else {
    value = number_literal(token());
    advance();
  }
  if (kind_ == TokenKind::kPlus || kind_ == TokenKind::kMinus) {
    Operator op = kind_ == TokenKind::kPlus ? Operator::kAdd : Operator::kSub;
    advance();
    if (kind_ != TokenKind::kComplex) {
      fail_here("imaginary number required in complex literal");
      return value;
    }
    Expr* imaginary = number_literal(token());
    advance();
    auto* sum = new_expr<ExprBinOp>(from(s));
    sum->op = op;
    sum->left = value;
    sum->right = imaginary;
    value = sum;
  }
  return value;
}

Expr* Parser::parse_value_name() {
  uint32_t s = start();
  auto* name = new_expr<ExprName>(token().range);
  name->id = name_text(token());
  advance();
  Expr* value = name;
  while (eat(TokenKind::kDot)) {
    Identifier attr = expect_identifier();
    auto* node = new_expr<ExprAttribute>(from(s));
    node->value = value;
    node->attr = attr;
    value = node;
  }
  return value;
}

Pattern* Parser::parse_literal_pattern() {
  uint32_t s = start();
  Expr* value;
  if (kind_ == TokenKind::kString || kind_ == TokenKind::kFStringStart || kind_ == TokenKind::kTStringStart) {
    value = parse_strings();  // f-strings parse here; compiling refuses them
  } else {
    value = parse_signed_number();
  }
  auto* node = new_pattern<PatternMatchValue>(from(s));
  node->value = value;
  return node;
}

Pattern* Parser::parse_closed_pattern() {
  uint32_t s = start();
  switch (kind_) {
    case TokenKind::kInt: case TokenKind::kFloat: case TokenKind::kComplex: case TokenKind::kMinus:
    case TokenKind::kString: case TokenKind::kFStringStart: case TokenKind::kTStringStart:
      return parse_literal_pattern();
    case TokenKind::kNone: case TokenKind::kTrue: case TokenKind::kFalse: {
      auto* node = new_pattern<PatternMatchSingleton>(token().range);
      node->value = kind_ == TokenKind::kNone   ? Singleton::kNone
                    : kind_ == TokenKind::kTrue ? Singleton::kTrue
                                                : Singleton::kFalse;
      advance();
      return node;
    }
    case TokenKind::kName: {
      TokenKind next = peek(1);
      if (next != TokenKind::kDot && next != TokenKind::kLpar) {
        auto* node = new_pattern<PatternMatchAs>(token().range);
        if (token_text() != "_") node->name = identifier(token());
        advance();
        return node;
      }
      Expr* value = parse_value_name();
      if (kind_ == TokenKind::kLpar) return parse_class_pattern(value);
      auto* node = new_pattern<PatternMatchValue>(from(s));
      node->value = value;
      return node;
    }
    case TokenKind::kLpar: {
      DepthGuard guard(*this);
      advance();
      if (eat(TokenKind::kRpar)) return new_pattern<PatternMatchSequence>(from(s));
      Pattern* first = kind_ == TokenKind::kStar ? parse_star_pattern() : parse_pattern();
      if (kind_ != TokenKind::kComma) {
        expect(TokenKind::kRpar);
        if (first->is<PatternMatchStar>()) {
          auto* node = new_pattern<PatternMatchSequence>(from(s));
          auto patterns = builder<Pattern*>();
          patterns.push(first);
          node->patterns = patterns.finish(arena_);
          return node;
        }
        return first;
      }
      auto patterns = builder<Pattern*>();
      patterns.push(first);
      while (eat(TokenKind::kComma)) {
        if (kind_ == TokenKind::kRpar) break;
        patterns.push(kind_ == TokenKind::kStar ? parse_star_pattern() : parse_pattern());
      }
      expect(TokenKind::kRpar);
      auto* node = new_pattern<PatternMatchSequence>(from(s));
      node->patterns = patterns.finish(arena_);
      return node;
    }
    case TokenKind::kLsqb: {
      DepthGuard guard(*this);
      advance();
      auto patterns = builder<Pattern*>();
      while (!failed_ && kind_ != TokenKind::kRsqb) {
        patterns.push(kind_ == TokenKind::kStar ? parse_star_pattern() : parse_pattern());
        if (!eat(TokenKind::kComma)) break;
      }
      expect(TokenKind::kRsqb);
      auto* node = new_pattern<PatternMatchSequence>(from(s));
      node->patterns = patterns.finish(arena_);
      return node;
    }
    case TokenKind::kLbrace: return parse_mapping_pattern();
    default:
      fail_syntax();
      return new_pattern<PatternMatchAs>(TextRange::empty_at(s));
  }
}

Pattern* Parser::parse_mapping_pattern() {
  DepthGuard guard(*this);
  uint32_t s = start();
  advance();  // {
  auto keys = builder<Expr*>();
  auto patterns = builder<Pattern*>();
  Identifier rest{};
  while (!failed_ && kind_ != TokenKind::kRbrace) {
    if (rest.present()) fail_here("double star pattern must be last");
    if (eat(TokenKind::kDoubleStar)) {
      rest = expect_identifier();
    } else {
      Expr* key;
      switch (kind_) {
        case TokenKind::kNone: key = new_expr<ExprNoneLiteral>(token().range); advance(); break;
        case TokenKind::kTrue:
        case TokenKind::kFalse: {
          auto* literal = new_expr<ExprBooleanLiteral>(token().range);
          literal->value = kind_ == TokenKind::kTrue;
          advance();
          key = literal;
          break;
        }
        case TokenKind::kName:
          key = parse_value_name();
          if (!key->is<ExprAttribute>() && !failed_) fail(key->range, "invalid syntax");
          break;
        case TokenKind::kString: case TokenKind::kFStringStart: case TokenKind::kTStringStart:
        case TokenKind::kInt: case TokenKind::kFloat: case TokenKind::kComplex: case TokenKind::kMinus:
          key = parse_literal_pattern()->as<PatternMatchValue>().value;
          break;
        default:
          fail_syntax();
          key = error_expr();
      }
      expect(TokenKind::kColon);
      keys.push(key);
      patterns.push(parse_pattern());
    }
    if (!eat(TokenKind::kComma)) break;
  }
  expect(TokenKind::kRbrace);
  auto* node = new_pattern<PatternMatchMapping>(from(s));
  node->keys = keys.finish(arena_);
  node->patterns = patterns.finish(arena_);
  node->rest = rest;
  return node;
}

Pattern* Parser::parse_class_pattern(Expr* cls) {
  DepthGuard guard(*this);
  auto* node = new_pattern<PatternMatchClass>(TextRange::empty_at(cls->range.start));
  node->cls = cls;
  uint32_t args_start = start();
  advance();  // (
  auto patterns = builder<Pattern*>();
  auto keywords = builder<PatternKeyword>();
  while (!failed_ && kind_ != TokenKind::kRpar) {
    if (kind_ == TokenKind::kName && peek(1) == TokenKind::kEqual) {
      uint32_t keyword_start = start();
      Identifier attr = identifier(token());
      advance();
      advance();  // =
      Pattern* pattern = parse_pattern();
      keywords.push(PatternKeyword{from(keyword_start), attr, pattern});
    } else {
      Pattern* pattern = parse_pattern();
      if (!keywords.empty() && !failed_) fail(pattern->range, "positional patterns follow keyword patterns");
      patterns.push(pattern);
    }
    if (!eat(TokenKind::kComma)) break;
  }
  expect(TokenKind::kRpar);
  node->arguments.range = from(args_start);
  node->arguments.patterns = patterns.finish(arena_);
  node->arguments.keywords = keywords.finish(arena_);
  node->range = from(cls->range.start);
  return node;
}

}  // namespace velin::syntax::detail

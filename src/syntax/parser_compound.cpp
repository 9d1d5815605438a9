// Compound statements: blocks, if/while/for/with/try, function and class definitions.
#include "syntax/parser_impl.h"

namespace velin::syntax::detail {

// Turns statements that have a body into nodes and leaves the rest to the simple-statement parser.
// parse_statement dispatches on the first token, the parser it picks reads a header up to `:` and
// calls parse_block, and parse_block comes back to parse_statement for the nested lines. A
// statement's range ends with its last body statement and not at the dedent, which is what the
// `end` reference handed from block to block is for. Where `async` or decorators come first, the
// start `s` is taken before them and passed down, so the node covers them.
void Parser::parse_statement(ListBuilder<Stmt*>& out) {
  StatementNodes nodes(*this);
  uint32_t s = start();
  switch (kind_) {
    case TokenKind::kIf: out.push(parse_if()); return;
    case TokenKind::kWhile: out.push(parse_while()); return;
    case TokenKind::kFor: out.push(parse_for(s, false)); return;
    case TokenKind::kWith: out.push(parse_with(s, false)); return;
    case TokenKind::kTry: out.push(parse_try()); return;
    case TokenKind::kDef: out.push(parse_function_def({}, s, false)); return;
    case TokenKind::kClass: out.push(parse_class_def({}, s)); return;
    case TokenKind::kAt: out.push(parse_decorated()); return;
    case TokenKind::kAsync: {
      TokenKind next = peek(1);
      if (next == TokenKind::kDef || next == TokenKind::kFor || next == TokenKind::kWith) {
        out.push(parse_compound({}, s));
        return;
      }
      break;
    }
    case TokenKind::kName:
      if (at_name("match")) {
        TokenKind next = peek(1);
        // `match` is a keyword only by context. These tokens show that it is an ordinary name, as
        // in `match = 1` or `match.x`; others, such as `(`, leave both readings open.
        bool maybe_match = next != TokenKind::kEqual && next != TokenKind::kDot &&
                           next != TokenKind::kNewline && next != TokenKind::kColon &&
                           next != TokenKind::kComma && next != TokenKind::kRpar &&
                           next != TokenKind::kSemi && next != TokenKind::kEndOfFile;
        if (maybe_match) {
          // On null the line is read again as a simple statement, so parse_match has to leave the
          // parser at `match` in that case.
          if (Stmt* match = parse_match()) {
            out.push(match);
            return;
          }
        }
      }
      break;
    default:
      break;
  }
  parse_simple_statements(out);
}

// Reads what follows a `:`, either an indented block or simple statements on the same line. `end`
// moves to the end of the last statement; with an empty body it keeps the caller's value, so
// parse_if, for example, first sets it to the end of the `:`.
List<Stmt*> Parser::parse_block(uint32_t& end) {
  DepthGuard guard(*this);
  auto body = builder<Stmt*>();
  if (kind_ == TokenKind::kNewline) {
    advance();
    if (kind_ != TokenKind::kIndent) {
      fail_here("expected an indented block");
    } else {
      advance();
      // After an error a statement may consume nothing, so without the failed_ test this could
      // stay on one token forever.
      while (!failed_ && kind_ != TokenKind::kDedent && kind_ != TokenKind::kEndOfFile) {
        if (kind_ == TokenKind::kIndent) {
          fail_here("unexpected indent");
          break;
        }
        parse_statement(body);
      }
      // Optional, because the loop also stops at the end of the file or on an error, where no
      // dedent is current.
      eat(TokenKind::kDedent);
    }
  } else {
    parse_simple_statements(body);
  }
  if (!body.empty()) end = body.back()->range.end;
  return body.finish(arena_);
}

// parse_decorated comes here only before `def`, so its decorators cannot reach the `for` and
// `with` cases, which do not use them.
Stmt* Parser::parse_compound(List<Decorator> decorators, uint32_t s) {
  // `async` before def/for/with.
  advance();
  switch (kind_) {
    case TokenKind::kDef: return parse_function_def(decorators, s, true);
    case TokenKind::kFor: return parse_for(s, true);
    case TokenKind::kWith: return parse_with(s, true);
    default:
      fail_syntax();
      return new_stmt<StmtPass>(from(s));
  }
}

Stmt* Parser::parse_decorated() {
  uint32_t s = start();
  auto decorators = builder<Decorator>();
  while (kind_ == TokenKind::kAt) {
    uint32_t decorator_start = start();
    advance();
    Expr* expression = parse_named_expression();
    // Built before the newline is consumed, so the range ends with the expression.
    decorators.push(Decorator{from(decorator_start), expression});
    expect(TokenKind::kNewline);
  }
  List<Decorator> list = decorators.finish(arena_);
  if (kind_ == TokenKind::kDef) return parse_function_def(list, s, false);
  if (kind_ == TokenKind::kClass) return parse_class_def(list, s);
  if (kind_ == TokenKind::kAsync && peek(1) == TokenKind::kDef) return parse_compound(list, s);
  fail_syntax();
  return new_stmt<StmtPass>(from(s));
}

Stmt* Parser::parse_if() {
  uint32_t s = start();
  advance();
  auto* node = new_stmt<StmtIf>(TextRange::empty_at(s));
  node->test = parse_named_expression();
  expect(TokenKind::kColon);
  // Starts at the `:` just consumed. The body and then each clause move it on, so with `else: c`
  // last the range ends at `c`.
  uint32_t end = prev_end_;
  node->body = parse_block(end);
  auto clauses = builder<ElifElseClause>();
  while (kind_ == TokenKind::kElif && !failed_) clauses.push(parse_elif_else(end, true));
  if (kind_ == TokenKind::kElse) clauses.push(parse_elif_else(end, false));
  node->elif_else_clauses = clauses.finish(arena_);
  node->range = span(s, end);
  return node;
}

// Serves both keywords; for `else` the test stays null, which tells the two kinds of clause apart.
ElifElseClause Parser::parse_elif_else(uint32_t& end, bool elif) {
  ElifElseClause clause{};
  uint32_t s = start();
  advance();
  if (elif) clause.test = parse_named_expression();
  expect(TokenKind::kColon);
  end = prev_end_;
  clause.body = parse_block(end);
  clause.range = span(s, end);
  return clause;
}

// Without an `else` both references stay as they were, so the loops can call this with no test of
// their own.
void Parser::parse_else_block(List<Stmt*>& orelse, uint32_t& end) {
  if (kind_ != TokenKind::kElse) return;
  advance();
  expect(TokenKind::kColon);
  orelse = parse_block(end);
}

Stmt* Parser::parse_while() {
  uint32_t s = start();
  advance();
  auto* node = new_stmt<StmtWhile>(TextRange::empty_at(s));
  node->test = parse_named_expression();
  expect(TokenKind::kColon);
  uint32_t end = prev_end_;
  node->body = parse_block(end);
  parse_else_block(node->orelse, end);
  node->range = span(s, end);
  return node;
}

// Entered with `for` current. The iterable may be a bare tuple, as in `for x in 1, 2:`, which a
// comprehension does not accept.
Stmt* Parser::parse_for(uint32_t s, bool is_async) {
  advance();  // for
  auto* node = new_stmt<StmtFor>(TextRange::empty_at(s));
  node->is_async = is_async;
  node->target = parse_target_list();
  expect(TokenKind::kIn);
  node->iter = parse_star_expressions(false);
  expect(TokenKind::kColon);
  uint32_t end = prev_end_;
  node->body = parse_block(end);
  parse_else_block(node->orelse, end);
  node->range = span(s, end);
  return node;
}

// Reads items until one has no comma after it. Only the parenthesized form may end in a comma. The
// result is false after an error, which sends parse_with to its other reading.
bool Parser::parse_with_items(ListBuilder<WithItem>& items, bool parenthesized) {
  while (!failed_) {
    uint32_t item_start = start();
    WithItem item{};
    item.context_expr = parse_expression();
    if (eat(TokenKind::kAs)) {
      item.optional_vars = parse_star_expression(false);
      // The target was parsed as an ordinary expression; this marks it as stored to and rejects
      // forms such as `as f()`.
      set_context(item.optional_vars, ExprContext::kStore, true);
    }
    item.range = from(item_start);
    items.push(item);
    if (!eat(TokenKind::kComma)) break;
    if (parenthesized && kind_ == TokenKind::kRpar) break;
  }
  return !failed_;
}

Stmt* Parser::parse_with(uint32_t s, bool is_async) {
  advance();  // with
  auto items = builder<WithItem>();
  bool done = false;
  // `with ():` skips the attempt, since `()` is an expression, the empty tuple, and not an empty
  // item list.
  if (kind_ == TokenKind::kLpar && peek(1) != TokenKind::kRpar) {
    // `with (a, b as c):` lists items in parentheses; `with (a, b) as c:` is a tuple. Try the first.
    Checkpoint point = save();
    uint32_t size = items.size();
    advance();
    // All three conditions are needed. In `with (a, b) as c:` the items and the `)` parse, but
    // `as` follows where `:` should, so the attempt is dropped.
    if (parse_with_items(items, true) && eat(TokenKind::kRpar) && kind_ == TokenKind::kColon) {
      done = true;
    } else {
      // The items of the attempt have to go as well, or the second reading would list them twice.
      restore(point);
      while (items.size() > size) items.pop();
    }
  }
  if (!done) parse_with_items(items, false);
  expect(TokenKind::kColon);
  auto* node = new_stmt<StmtWith>(TextRange::empty_at(s));
  node->is_async = is_async;
  node->items = items.finish(arena_);
  uint32_t end = prev_end_;
  node->body = parse_block(end);
  node->range = span(s, end);
  return node;
}

// Reads handlers, `else` and `finally` in that fixed order. The two flags remember which kind of
// handler has been seen, as `except` and `except*` may not mix.
Stmt* Parser::parse_try() {
  uint32_t s = start();
  advance();
  expect(TokenKind::kColon);
  auto* node = new_stmt<StmtTry>(TextRange::empty_at(s));
  uint32_t end = prev_end_;
  node->body = parse_block(end);
  auto handlers = builder<ExceptHandler>();
  bool any_star = false;
  bool any_plain = false;
  while (kind_ == TokenKind::kExcept && !failed_) {
    uint32_t handler_start = start();
    advance();
    bool star = eat(TokenKind::kStar);
    // Looks at the flag of the other kind: `except*` fails after a plain `except`, and the
    // reverse.
    if (star ? any_plain : any_star) {
      fail(span(handler_start, prev_end_), "cannot have both 'except' and 'except*' on the same 'try'");
    }
    (star ? any_star : any_plain) = true;
    ExceptHandler handler{};
    if (kind_ == TokenKind::kColon) {
      if (star) fail_here("expected one or more exception types");
    } else {
      uint32_t type_start = start();
      Expr* type = parse_expression();
      // `except A, B:` becomes an unparenthesized tuple. With `as` the same list is an error, and
      // the brackets must be written.
      if (kind_ == TokenKind::kComma) {
        auto elts = builder<Expr*>();
        elts.push(type);
        while (eat(TokenKind::kComma)) {
          if (kind_ == TokenKind::kColon || kind_ == TokenKind::kAs) break;
          elts.push(parse_expression());
        }
        type = finish_tuple(elts, type_start, false);
        if (kind_ == TokenKind::kAs)
          fail(type->range, "multiple exception types must be parenthesized when using 'as'");
      }
      handler.type = type;
      if (eat(TokenKind::kAs)) handler.name = expect_identifier();
    }
    expect(TokenKind::kColon);
    handler.body = parse_block(end);
    handler.range = span(handler_start, end);
    handlers.push(handler);
  }
  node->is_star = any_star;
  node->handlers = handlers.finish(arena_);
  if (kind_ == TokenKind::kElse) {
    if (node->handlers.empty()) fail_here("expected 'except' or 'finally' block");
    parse_else_block(node->orelse, end);
  }
  if (kind_ == TokenKind::kFinally) {
    advance();
    expect(TokenKind::kColon);
    node->finalbody = parse_block(end);
  }
  if (node->handlers.empty() && node->finalbody.empty()) fail_here("expected 'except' or 'finally' block");
  node->range = span(s, end);
  return node;
}

// `decorators` is empty for a plain `def`. Type parameters and the `->` part are optional, but a
// missing `(` is an error that leaves the parameters unset.
Stmt* Parser::parse_function_def(List<Decorator> decorators, uint32_t s, bool is_async) {
  advance();  // def
  auto* node = new_stmt<StmtFunctionDef>(TextRange::empty_at(s));
  node->is_async = is_async;
  node->decorators = decorators;
  node->name = expect_identifier();
  if (kind_ == TokenKind::kLsqb) node->type_params = parse_type_params();
  if (kind_ != TokenKind::kLpar) {
    fail_here("expected '('");
  } else {
    node->parameters = parse_parameters(false);
  }
  if (eat(TokenKind::kRarrow)) node->returns = parse_expression();
  expect(TokenKind::kColon);
  uint32_t end = prev_end_;
  node->body = parse_block(end);
  node->range = span(s, end);
  return node;
}

Stmt* Parser::parse_class_def(List<Decorator> decorators, uint32_t s) {
  advance();  // class
  auto* node = new_stmt<StmtClassDef>(TextRange::empty_at(s));
  node->decorators = decorators;
  node->name = expect_identifier();
  if (kind_ == TokenKind::kLsqb) node->type_params = parse_type_params();
  if (kind_ == TokenKind::kLpar) {
    // Made only when `(` is present, so `class C():` has an empty argument list where `class C:`
    // has none.
    node->arguments = arena_.make<Arguments>();
    // True refuses a bare generator among the bases.
    parse_arguments(*node->arguments, true);
  }
  expect(TokenKind::kColon);
  uint32_t end = prev_end_;
  node->body = parse_block(end);
  node->range = span(s, end);
  return node;
}

}  // namespace velin::syntax::detail

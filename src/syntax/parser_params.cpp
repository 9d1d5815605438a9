// Parameter lists of functions and lambdas, and type parameter lists.
#include <cstdint>

#include "syntax/parser_impl.h"

namespace velin::syntax::detail {

Parameters* Parser::parse_parameters(bool lambda) {
  auto* params = arena_.make<Parameters>();
  uint32_t s = start();
  TokenKind closer = lambda ? TokenKind::kColon : TokenKind::kRpar;
  if (!lambda) advance();  // (
  // Parameters come in group order (positional-only, positional, keyword-only), so one list
  // holds them all and two cut points split it.
  auto all = builder<ParameterWithDefault>();
  uint32_t slash_at = 0;
  uint32_t star_at = UINT32_MAX;
  bool seen_slash = false;
  bool seen_star = false;
  bool bare_star = false;
  bool seen_default = false;
  auto parse_one = [&](uint32_t param_start, bool allow_star_annotation) {
    Parameter param{};
    param.name = expect_identifier();
    if (!lambda && eat(TokenKind::kColon)) {
      if (allow_star_annotation && kind_ == TokenKind::kStar) {
        uint32_t star_start = start();
        advance();
        Expr* value = parse_expression();
        auto* starred = new_expr<ExprStarred>(from(star_start));
        starred->value = value;
        param.annotation = starred;
      } else {
        param.annotation = parse_expression();
      }
    }
    param.range = from(param_start);
    return param;
  };
  while (!failed_ && kind_ != closer) {
    uint32_t param_start = start();
    if (kind_ == TokenKind::kSlash) {
      if (seen_slash) fail_here("/ may appear only once");
      if (seen_star) fail_here("/ must be ahead of *");
      if (all.empty()) fail_here("at least one argument must precede /");
      advance();
      seen_slash = true;
      slash_at = all.size();
    } else if (kind_ == TokenKind::kStar) {
      if (seen_star) fail_here("* argument may appear only once");
      advance();
      seen_star = true;
      star_at = all.size();
      if (kind_ == TokenKind::kComma || kind_ == closer) {
        bare_star = true;
      } else {
        Parameter param = parse_one(param_start, true);
        if (kind_ == TokenKind::kEqual) fail_here("var-positional argument cannot have default value");
        params->vararg = arena_.make<Parameter>(param);
      }
    } else if (kind_ == TokenKind::kDoubleStar) {
      advance();
      Parameter param = parse_one(param_start, false);
      if (kind_ == TokenKind::kEqual) fail_here("var-keyword argument cannot have default value");
      params->kwarg = arena_.make<Parameter>(param);
      eat(TokenKind::kComma);
      if (kind_ != closer) fail_here("arguments cannot follow var-keyword argument");
      break;
    } else if (kind_ == TokenKind::kName) {
      ParameterWithDefault param{};
      param.parameter = parse_one(param_start, false);
      if (eat(TokenKind::kEqual)) {
        param.default_value = parse_expression();
        if (!seen_star) seen_default = true;
      } else if (seen_default && !seen_star) {
        fail(param.parameter.range, "parameter without a default follows parameter with a default");
      }
      param.range = from(param_start);
      all.push(param);
    } else {
      fail_syntax();
      break;
    }
    if (!eat(TokenKind::kComma)) break;
  }
  if (bare_star && all.size() == star_at && !failed_) fail_here("named arguments must follow bare *");
  if (!lambda) {
    expect(TokenKind::kRpar);
    params->range = from(s);
  } else {
    params->range = from(s);
  }
  if (star_at == UINT32_MAX) star_at = all.size();
  List<ParameterWithDefault> list = all.finish(arena_);
  auto at = [&](uint32_t i) { return list.items == nullptr ? nullptr : list.items + i; };
  params->posonlyargs = List<ParameterWithDefault>{at(0), slash_at};
  params->args = List<ParameterWithDefault>{at(slash_at), star_at - slash_at};
  params->kwonlyargs = List<ParameterWithDefault>{at(star_at), list.count - star_at};
  return params;
}

TypeParams* Parser::parse_type_params() {
  auto* node = arena_.make<TypeParams>();
  uint32_t s = start();
  advance();  // [
  auto params = builder<TypeParam>();
  while (!failed_ && kind_ != TokenKind::kRsqb) {
    uint32_t param_start = start();
    TypeParam param{};
    if (eat(TokenKind::kStar)) {
      param.kind = TypeParamKind::kTypeVarTuple;
      param.name = expect_identifier();
      if (kind_ == TokenKind::kColon) fail_here("cannot use bound with TypeVarTuple");
      if (eat(TokenKind::kEqual)) param.default_value = parse_star_expression(false);
    } else if (eat(TokenKind::kDoubleStar)) {
      param.kind = TypeParamKind::kParamSpec;
      param.name = expect_identifier();
      if (kind_ == TokenKind::kColon) fail_here("cannot use bound with ParamSpec");
      if (eat(TokenKind::kEqual)) param.default_value = parse_expression();
    } else {
      param.kind = TypeParamKind::kTypeVar;
      param.name = expect_identifier();
      if (eat(TokenKind::kColon)) param.bound = parse_expression();
      if (eat(TokenKind::kEqual)) param.default_value = parse_expression();
    }
    param.range = from(param_start);
    params.push(param);
    if (!eat(TokenKind::kComma)) break;
  }
  if (params.empty() && !failed_) fail_here("Type parameter list cannot be empty");
  expect(TokenKind::kRsqb);
  node->range = from(s);
  node->params = params.finish(arena_);
  return node;
}

}  // namespace velin::syntax::detail

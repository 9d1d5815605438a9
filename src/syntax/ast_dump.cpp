#include "syntax/ast_dump.h"

#include <cstdio>
#include <vector>

#include "syntax/ast_dump_impl.h"

namespace velin::syntax {
namespace dump_detail {

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string decimal_of(std::string_view digits) {
  int base = 10;
  if (digits.size() > 1 && digits[0] == '0') {
    char marker = static_cast<char>(digits[1] | 0x20);
    if (marker == 'x') base = 16;
    if (marker == 'o') base = 8;
    if (marker == 'b') base = 2;
    if (base != 10) digits.remove_prefix(2);
  }
  std::vector<uint32_t> limbs;  // base 1e9, least significant first
  for (char c : digits) {
    uint32_t d = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    uint64_t carry = d;
    for (uint32_t& limb : limbs) {
      uint64_t v = static_cast<uint64_t>(limb) * static_cast<uint64_t>(base) + carry;
      limb = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }
  if (limbs.empty()) return "0";
  std::string out = std::to_string(limbs.back());
  char buffer[16];
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::snprintf(buffer, sizeof buffer, "%09u", limbs[i]);
    out += buffer;
  }
  return out;
}

std::string float_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

void Dumper::if_chain(std::string_view field, TextRange range, const Expr* test, List<Stmt*> body,
                      const ElifElseClause* clauses, uint32_t clause_count) {
  begin(field, "If", &range);
  end();
  Nest nest(*this);
  expr("test", *test);
  statements("body", body);
  if (clause_count == 0) return;
  if (clauses[0].test == nullptr) {
    statements("orelse", clauses[0].body);
    return;
  }
  if_chain("orelse", TextRange(clauses[0].range.start, range.end), clauses[0].test, clauses[0].body,
           clauses + 1, clause_count - 1);
}

void Dumper::arg(std::string_view field, const Parameter& p) {
  TextRange range(p.name.range.start, p.range.end);
  begin(field, "arg", &range);
  scalar("arg", p.name.view());
  end();
  Nest nest(*this);
  opt("annotation", p.annotation);
}

void Dumper::parameters(const Parameters* params) {
  begin("args", "arguments", nullptr);
  end();
  if (params == nullptr) return;
  Nest nest(*this);
  for (const auto& p : params->posonlyargs) arg("posonlyargs", p.parameter);
  for (const auto& p : params->args) arg("args", p.parameter);
  if (params->vararg != nullptr) arg("vararg", *params->vararg);
  for (const auto& p : params->kwonlyargs) arg("kwonlyargs", p.parameter);
  for (const auto& p : params->kwonlyargs) {
    if (p.default_value != nullptr) {
      expr("kw_defaults", *p.default_value);
    } else {
      none("kw_defaults");
    }
  }
  if (params->kwarg != nullptr) arg("kwarg", *params->kwarg);
  for (const auto& p : params->posonlyargs) opt("defaults", p.default_value);
  for (const auto& p : params->args) opt("defaults", p.default_value);
}

void Dumper::type_params(const TypeParams* params) {
  if (params == nullptr) return;
  for (const TypeParam& p : params->params) {
    std::string_view cls = p.kind == TypeParamKind::kTypeVar ? "TypeVar"
                           : p.kind == TypeParamKind::kParamSpec ? "ParamSpec"
                                                                 : "TypeVarTuple";
    begin("type_params", cls, &p.range);
    scalar("name", p.name.view());
    end();
    Nest nest(*this);
    opt("bound", p.bound);
    opt("default_value", p.default_value);
  }
}

void Dumper::stmt(std::string_view field, const Stmt& s) {
  switch (s.kind) {
    case StmtKind::kFunctionDef: {
      const auto& n = s.as<StmtFunctionDef>();
      begin(field, n.is_async ? "AsyncFunctionDef" : "FunctionDef", &s.range);
      scalar("name", n.name.view());
      end();
      Nest nest(*this);
      parameters(n.parameters);
      statements("body", n.body);
      decorators(n.decorators);
      opt("returns", n.returns);
      type_params(n.type_params);
      return;
    }
    case StmtKind::kClassDef: {
      const auto& n = s.as<StmtClassDef>();
      begin(field, "ClassDef", &s.range);
      scalar("name", n.name.view());
      end();
      Nest nest(*this);
      if (n.arguments != nullptr) arguments_of(*n.arguments, "bases");
      statements("body", n.body);
      decorators(n.decorators);
      type_params(n.type_params);
      return;
    }
    case StmtKind::kReturn: {
      begin(field, "Return", &s.range);
      end();
      Nest nest(*this);
      opt("value", s.as<StmtReturn>().value);
      return;
    }
    case StmtKind::kDelete: {
      begin(field, "Delete", &s.range);
      end();
      Nest nest(*this);
      exprs("targets", s.as<StmtDelete>().targets);
      return;
    }
    case StmtKind::kTypeAlias: {
      const auto& n = s.as<StmtTypeAlias>();
      begin(field, "TypeAlias", &s.range);
      end();
      Nest nest(*this);
      expr("name", *n.name);
      type_params(n.type_params);
      expr("value", *n.value);
      return;
    }
    case StmtKind::kAssign: {
      const auto& n = s.as<StmtAssign>();
      begin(field, "Assign", &s.range);
      end();
      Nest nest(*this);
      exprs("targets", n.targets);
      expr("value", *n.value);
      return;
    }
    case StmtKind::kAugAssign: {
      const auto& n = s.as<StmtAugAssign>();
      begin(field, "AugAssign", &s.range);
      scalar("op", kOperatorNames[static_cast<int>(n.op)]);
      end();
      Nest nest(*this);
      expr("target", *n.target);
      expr("value", *n.value);
      return;
    }
    case StmtKind::kAnnAssign: {
      const auto& n = s.as<StmtAnnAssign>();
      begin(field, "AnnAssign", &s.range);
      scalar("simple", n.simple ? "1" : "0");
      end();
      Nest nest(*this);
      expr("target", *n.target);
      expr("annotation", *n.annotation);
      opt("value", n.value);
      return;
    }
    case StmtKind::kFor: {
      const auto& n = s.as<StmtFor>();
      begin(field, n.is_async ? "AsyncFor" : "For", &s.range);
      end();
      Nest nest(*this);
      expr("target", *n.target);
      expr("iter", *n.iter);
      statements("body", n.body);
      statements("orelse", n.orelse);
      return;
    }
    case StmtKind::kWhile: {
      const auto& n = s.as<StmtWhile>();
      begin(field, "While", &s.range);
      end();
      Nest nest(*this);
      expr("test", *n.test);
      statements("body", n.body);
      statements("orelse", n.orelse);
      return;
    }
    case StmtKind::kIf: {
      const auto& n = s.as<StmtIf>();
      if_chain(field, s.range, n.test, n.body, n.elif_else_clauses.items, n.elif_else_clauses.count);
      return;
    }
    case StmtKind::kWith: {
      const auto& n = s.as<StmtWith>();
      begin(field, n.is_async ? "AsyncWith" : "With", &s.range);
      end();
      Nest nest(*this);
      for (const WithItem& item : n.items) {
        begin("items", "withitem", nullptr);
        end();
        Nest item_nest(*this);
        expr("context_expr", *item.context_expr);
        opt("optional_vars", item.optional_vars);
      }
      statements("body", n.body);
      return;
    }
    case StmtKind::kMatch: {
      const auto& n = s.as<StmtMatch>();
      begin(field, "Match", &s.range);
      end();
      Nest nest(*this);
      expr("subject", *n.subject);
      for (const MatchCase& c : n.cases) {
        begin("cases", "match_case", nullptr);
        end();
        Nest case_nest(*this);
        pattern("pattern", *c.pattern);
        opt("guard", c.guard);
        statements("body", c.body);
      }
      return;
    }
    case StmtKind::kRaise: {
      const auto& n = s.as<StmtRaise>();
      begin(field, "Raise", &s.range);
      end();
      Nest nest(*this);
      opt("exc", n.exc);
      opt("cause", n.cause);
      return;
    }
    case StmtKind::kTry: {
      const auto& n = s.as<StmtTry>();
      begin(field, n.is_star ? "TryStar" : "Try", &s.range);
      end();
      Nest nest(*this);
      statements("body", n.body);
      for (const ExceptHandler& h : n.handlers) {
        begin("handlers", "ExceptHandler", &h.range);
        identifier_scalar("name", h.name);
        end();
        Nest handler_nest(*this);
        opt("type", h.type);
        statements("body", h.body);
      }
      statements("orelse", n.orelse);
      statements("finalbody", n.finalbody);
      return;
    }
    case StmtKind::kAssert: {
      const auto& n = s.as<StmtAssert>();
      begin(field, "Assert", &s.range);
      end();
      Nest nest(*this);
      expr("test", *n.test);
      opt("msg", n.msg);
      return;
    }
    case StmtKind::kImport:
    case StmtKind::kImportFrom: {
      bool from = s.kind == StmtKind::kImportFrom;
      begin(field, from ? "ImportFrom" : "Import", &s.range);
      List<Alias> names;
      if (from) {
        const auto& n = s.as<StmtImportFrom>();
        identifier_scalar("module", n.module);
        scalar("level", std::to_string(n.level));
        names = n.names;
      } else {
        names = s.as<StmtImport>().names;
      }
      end();
      Nest nest(*this);
      for (const Alias& a : names) {
        begin("names", "alias", &a.range);
        scalar("name", a.name.view());
        identifier_scalar("asname", a.asname);
        end();
      }
      return;
    }
    case StmtKind::kGlobal:
    case StmtKind::kNonlocal: {
      List<Identifier> names =
          s.kind == StmtKind::kGlobal ? s.as<StmtGlobal>().names : s.as<StmtNonlocal>().names;
      begin(field, s.kind == StmtKind::kGlobal ? "Global" : "Nonlocal", &s.range);
      std::string joined;
      for (const Identifier& id : names) {
        if (!joined.empty()) joined += ',';
        joined += id.view();
      }
      scalar("names", joined);
      end();
      return;
    }
    case StmtKind::kExpr: {
      begin(field, "Expr", &s.range);
      end();
      Nest nest(*this);
      expr("value", *s.as<StmtExpr>().value);
      return;
    }
    case StmtKind::kPass: begin(field, "Pass", &s.range); end(); return;
    case StmtKind::kBreak: begin(field, "Break", &s.range); end(); return;
    case StmtKind::kContinue: begin(field, "Continue", &s.range); end(); return;
    case StmtKind::kIpyEscapeCommand: {
      begin(field, "IpyEscapeCommand", &s.range);
      scalar("value", s.as<StmtIpyEscapeCommand>().value.view());
      end();
      return;
    }
  }
}

void Dumper::pattern(std::string_view field, const Pattern& p) {
  const TextRange* r = &p.range;
  switch (p.kind) {
    case PatternKind::kMatchValue: {
      begin(field, "MatchValue", r);
      end();
      Nest nest(*this);
      expr("value", *p.as<PatternMatchValue>().value);
      return;
    }
    case PatternKind::kMatchSingleton: {
      Singleton v = p.as<PatternMatchSingleton>().value;
      begin(field, "MatchSingleton", r);
      scalar("value", v == Singleton::kNone ? "None" : v == Singleton::kTrue ? "True" : "False");
      end();
      return;
    }
    case PatternKind::kMatchSequence: {
      begin(field, "MatchSequence", r);
      end();
      Nest nest(*this);
      for (const Pattern* q : p.as<PatternMatchSequence>().patterns) pattern("patterns", *q);
      return;
    }
    case PatternKind::kMatchMapping: {
      const auto& n = p.as<PatternMatchMapping>();
      begin(field, "MatchMapping", r);
      identifier_scalar("rest", n.rest);
      end();
      Nest nest(*this);
      exprs("keys", n.keys);
      for (const Pattern* q : n.patterns) pattern("patterns", *q);
      return;
    }
    case PatternKind::kMatchClass: {
      const auto& n = p.as<PatternMatchClass>();
      begin(field, "MatchClass", r);
      std::string attrs;
      for (const PatternKeyword& k : n.arguments.keywords) {
        if (!attrs.empty()) attrs += ',';
        attrs += k.attr.view();
      }
      scalar("kwd_attrs", attrs);
      end();
      Nest nest(*this);
      expr("cls", *n.cls);
      for (const Pattern* q : n.arguments.patterns) pattern("patterns", *q);
      for (const PatternKeyword& k : n.arguments.keywords) pattern("kwd_patterns", *k.pattern);
      return;
    }
    case PatternKind::kMatchStar:
      begin(field, "MatchStar", r);
      identifier_scalar("name", p.as<PatternMatchStar>().name);
      end();
      return;
    case PatternKind::kMatchAs: {
      const auto& n = p.as<PatternMatchAs>();
      begin(field, "MatchAs", r);
      identifier_scalar("name", n.name);
      end();
      Nest nest(*this);
      if (n.pattern != nullptr) pattern("pattern", *n.pattern);
      return;
    }
    case PatternKind::kMatchOr: {
      begin(field, "MatchOr", r);
      end();
      Nest nest(*this);
      for (const Pattern* q : p.as<PatternMatchOr>().patterns) pattern("patterns", *q);
      return;
    }
  }
}

}  // namespace dump_detail

void dump_module_oracle_form(const Module& module, std::string& out) {
  dump_detail::Dumper dumper(out);
  dumper.statements("body", module.body);
}

void dump_expression_oracle_form(const Expr& expr, std::string& out) {
  dump_detail::Dumper dumper(out);
  dumper.expr("body", expr);
}

}  // namespace velin::syntax

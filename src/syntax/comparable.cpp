#include "syntax/comparable.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace velin::syntax {
namespace {

// Leading bytes of the encoding. Every node starts with its class and kind so that the encoding
// of a sequence can be read back unambiguously; variable-length items carry their length.
enum Mark : uint8_t {
  kAbsent = 0,
  kStmtMark = 1,
  kExprMark = 2,
  kPatternMark = 3,
  kLiteralText = 4,
  kInterpolation = 5,
  kIntDecimal = 6,
  kFloatBits = 7,
};

/// The decimal digits of an integer literal without underscores ("0x1f" gives "31").
std::string decimal_digits(std::string_view literal) {
  uint32_t base = 10;
  if (literal.size() > 1 && literal[0] == '0') {
    const char marker = static_cast<char>(literal[1] | 0x20);
    if (marker == 'x') base = 16;
    if (marker == 'o') base = 8;
    if (marker == 'b') base = 2;
    if (base != 10) literal.remove_prefix(2);
  }
  // Little-endian limbs of 10^9.
  std::vector<uint32_t> limbs;
  for (char c : literal) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else continue;  // "_"
    uint64_t carry = digit;
    for (uint32_t& limb : limbs) {
      const uint64_t v = uint64_t{limb} * base + carry;
      limb = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  if (limbs.empty()) return "0";
  std::string out = std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  void stmt(const Stmt& s);
  void expr(const Expr& e);
  void pattern(const Pattern& p);
  void body(const List<Stmt*>& stmts) {
    u32(stmts.size());
    for (const Stmt* s : stmts) stmt(*s);
  }

 private:
  void byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void u32(uint32_t n) { out_.append(reinterpret_cast<const char*>(&n), sizeof n); }
  void u64(uint64_t n) { out_.append(reinterpret_cast<const char*>(&n), sizeof n); }
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  void ident(const Identifier& name) {
    if (!name.present()) return byte(kAbsent);
    byte(1);
    text(name.view());
  }
  void opt(const Expr* e) {
    if (e == nullptr) return byte(kAbsent);
    expr(*e);
  }
  void exprs(const List<Expr*>& list) {
    u32(list.size());
    for (const Expr* e : list) expr(*e);
  }
  void patterns(const List<Pattern*>& list) {
    u32(list.size());
    for (const Pattern* p : list) pattern(*p);
  }
  void head(Mark mark, uint8_t kind) {
    byte(mark);
    byte(kind);
  }

  void if_chain(const Expr& test, const List<Stmt*>& then, const List<ElifElseClause>& clauses,
                uint32_t next);
  void parameters(const Parameters* params);
  void parameter(const Parameter& p) {
    ident(p.name);
    opt(p.annotation);
  }
  void arguments(const Arguments* args);
  void type_params(const TypeParams* params);
  void comprehensions(const List<Comprehension>& clauses);
  void interpolated(const List<StringPart>& parts);
  void elements(const List<InterpolatedElement>& list, std::string& pending, uint32_t& count,
                std::string& body);
  void format_spec(const FormatSpec* spec);

  std::string& out_;
};

void Encoder::if_chain(const Expr& test, const List<Stmt*>& then, const List<ElifElseClause>& clauses,
                       uint32_t next) {
  head(kStmtMark, static_cast<uint8_t>(StmtKind::kIf));
  expr(test);
  body(then);
  if (next == clauses.size()) return u32(0);
  const ElifElseClause& clause = clauses[next];
  if (clause.test == nullptr) return body(clause.body);
  // `elif` is an `if` alone in the orelse of the one before it.
  u32(1);
  if_chain(*clause.test, clause.body, clauses, next + 1);
}

void Encoder::parameters(const Parameters* params) {
  if (params == nullptr) {
    // `lambda: x` and `def f(): ...` hold no parameter of any group.
    for (int i = 0; i < 3; ++i) u32(0);
    byte(kAbsent);
    byte(kAbsent);
    return;
  }
  for (const List<ParameterWithDefault>* group : {&params->posonlyargs, &params->args, &params->kwonlyargs}) {
    u32(group->size());
    for (const ParameterWithDefault& p : *group) {
      parameter(p.parameter);
      opt(p.default_value);
    }
  }
  for (const Parameter* variadic : {params->vararg, params->kwarg}) {
    if (variadic == nullptr) {
      byte(kAbsent);
    } else {
      byte(1);
      parameter(*variadic);
    }
  }
}

void Encoder::arguments(const Arguments* args) {
  if (args == nullptr) {
    u32(0);
    u32(0);
    return;
  }
  exprs(args->args);
  u32(args->keywords.size());
  for (const Keyword& keyword : args->keywords) {
    ident(keyword.arg);
    expr(*keyword.value);
  }
}

void Encoder::type_params(const TypeParams* params) {
  if (params == nullptr) return u32(0);
  u32(params->params.size());
  for (const TypeParam& param : params->params) {
    byte(static_cast<uint8_t>(param.kind));
    ident(param.name);
    opt(param.bound);
    opt(param.default_value);
  }
}

void Encoder::comprehensions(const List<Comprehension>& clauses) {
  u32(clauses.size());
  for (const Comprehension& clause : clauses) {
    byte(clause.is_async ? 1 : 0);
    expr(*clause.target);
    expr(*clause.iter);
    exprs(clause.ifs);
  }
}

// An f-string's or t-string's values as the interpreter sees them: literal text merged across
// parts and elements (empty runs dropped), interpolations in between. `f"{x=}"` is the text "x="
// followed by `x` with conversion "r" unless a conversion or format specification is written.
void Encoder::elements(const List<InterpolatedElement>& list, std::string& pending, uint32_t& count,
                       std::string& body) {
  for (const InterpolatedElement& element : list) {
    if (element.kind == ElementKind::kLiteral) {
      pending += element.value.view();
      continue;
    }
    if (element.debug_text.present()) pending += element.debug_text.view();
    if (!pending.empty()) {
      body.push_back(static_cast<char>(kLiteralText));
      const auto size = static_cast<uint32_t>(pending.size());
      body.append(reinterpret_cast<const char*>(&size), sizeof size);
      body += pending;
      pending.clear();
      ++count;
    }
    body.push_back(static_cast<char>(kInterpolation));
    Encoder inner(body);
    inner.expr(*element.expression);
    int8_t conversion = element.conversion;
    if (conversion == -1 && element.debug_text.present() && element.format_spec == nullptr) conversion = 'r';
    body.push_back(static_cast<char>(conversion));
    inner.format_spec(element.format_spec);
    ++count;
  }
}

void Encoder::format_spec(const FormatSpec* spec) {
  if (spec == nullptr) return byte(kAbsent);
  byte(1);
  std::string pending;
  std::string body;
  uint32_t count = 0;
  elements(spec->elements, pending, count, body);
  if (!pending.empty()) {
    body.push_back(static_cast<char>(kLiteralText));
    const auto size = static_cast<uint32_t>(pending.size());
    body.append(reinterpret_cast<const char*>(&size), sizeof size);
    body += pending;
    ++count;
  }
  u32(count);
  out_ += body;
}

void Encoder::interpolated(const List<StringPart>& parts) {
  std::string pending;
  std::string body;
  uint32_t count = 0;
  for (const StringPart& part : parts) {
    if (part.interpolated) {
      elements(part.elements, pending, count, body);
    } else {
      pending += part.value.view();
    }
  }
  if (!pending.empty()) {
    body.push_back(static_cast<char>(kLiteralText));
    const auto size = static_cast<uint32_t>(pending.size());
    body.append(reinterpret_cast<const char*>(&size), sizeof size);
    body += pending;
    ++count;
  }
  u32(count);
  out_ += body;
}

void Encoder::expr(const Expr& e) {
  head(kExprMark, static_cast<uint8_t>(e.kind));
  switch (e.kind) {
    case ExprKind::kBoolOp:
      byte(static_cast<uint8_t>(e.as<ExprBoolOp>().op));
      exprs(e.as<ExprBoolOp>().values);
      break;
    case ExprKind::kNamed:
      expr(*e.as<ExprNamed>().target);
      expr(*e.as<ExprNamed>().value);
      break;
    case ExprKind::kBinOp:
      byte(static_cast<uint8_t>(e.as<ExprBinOp>().op));
      expr(*e.as<ExprBinOp>().left);
      expr(*e.as<ExprBinOp>().right);
      break;
    case ExprKind::kUnaryOp:
      byte(static_cast<uint8_t>(e.as<ExprUnaryOp>().op));
      expr(*e.as<ExprUnaryOp>().operand);
      break;
    case ExprKind::kLambda:
      parameters(e.as<ExprLambda>().parameters);
      expr(*e.as<ExprLambda>().body);
      break;
    case ExprKind::kIf:
      expr(*e.as<ExprIf>().test);
      expr(*e.as<ExprIf>().body);
      expr(*e.as<ExprIf>().orelse);
      break;
    case ExprKind::kDict:
      u32(e.as<ExprDict>().items.size());
      for (const DictItem& item : e.as<ExprDict>().items) {
        opt(item.key);
        expr(*item.value);
      }
      break;
    case ExprKind::kSet: exprs(e.as<ExprSet>().elts); break;
    case ExprKind::kListComp:
      expr(*e.as<ExprListComp>().elt);
      comprehensions(e.as<ExprListComp>().generators);
      break;
    case ExprKind::kSetComp:
      expr(*e.as<ExprSetComp>().elt);
      comprehensions(e.as<ExprSetComp>().generators);
      break;
    case ExprKind::kDictComp:
      expr(*e.as<ExprDictComp>().key);
      expr(*e.as<ExprDictComp>().value);
      comprehensions(e.as<ExprDictComp>().generators);
      break;
    case ExprKind::kGenerator:
      expr(*e.as<ExprGenerator>().elt);
      comprehensions(e.as<ExprGenerator>().generators);
      break;
    case ExprKind::kAwait: expr(*e.as<ExprAwait>().value); break;
    case ExprKind::kYield: opt(e.as<ExprYield>().value); break;
    case ExprKind::kYieldFrom: expr(*e.as<ExprYieldFrom>().value); break;
    case ExprKind::kCompare: {
      const auto& c = e.as<ExprCompare>();
      expr(*c.left);
      u32(c.ops.size());
      for (CmpOperator op : c.ops) byte(static_cast<uint8_t>(op));
      exprs(c.comparators);
      break;
    }
    case ExprKind::kCall:
      expr(*e.as<ExprCall>().func);
      arguments(&e.as<ExprCall>().arguments);
      break;
    case ExprKind::kFString: interpolated(e.as<ExprFString>().parts); break;
    case ExprKind::kTString: interpolated(e.as<ExprTString>().parts); break;
    case ExprKind::kStringLiteral: text(e.as<ExprStringLiteral>().value.view()); break;
    case ExprKind::kBytesLiteral: text(e.as<ExprBytesLiteral>().value.view()); break;
    case ExprKind::kNumberLiteral: {
      const auto& n = e.as<ExprNumberLiteral>();
      byte(static_cast<uint8_t>(n.number_kind));
      if (n.number_kind == NumberKind::kInt) {
        byte(kIntDecimal);
        if (n.big) {
          text(decimal_digits(n.digits.view()));
        } else {
          text(std::to_string(n.int_value));
        }
      } else {
        byte(kFloatBits);
        uint64_t bits;
        std::memcpy(&bits, &n.float_value, sizeof bits);
        u64(bits);
      }
      break;
    }
    case ExprKind::kBooleanLiteral: byte(e.as<ExprBooleanLiteral>().value ? 1 : 0); break;
    case ExprKind::kNoneLiteral: case ExprKind::kEllipsisLiteral: break;
    case ExprKind::kAttribute:
      byte(static_cast<uint8_t>(e.ctx));
      expr(*e.as<ExprAttribute>().value);
      ident(e.as<ExprAttribute>().attr);
      break;
    case ExprKind::kSubscript:
      byte(static_cast<uint8_t>(e.ctx));
      expr(*e.as<ExprSubscript>().value);
      expr(*e.as<ExprSubscript>().slice);
      break;
    case ExprKind::kStarred:
      byte(static_cast<uint8_t>(e.ctx));
      expr(*e.as<ExprStarred>().value);
      break;
    case ExprKind::kName:
      byte(static_cast<uint8_t>(e.ctx));
      text(e.as<ExprName>().id.view());
      break;
    case ExprKind::kList:
      byte(static_cast<uint8_t>(e.ctx));
      exprs(e.as<ExprList>().elts);
      break;
    case ExprKind::kTuple:
      byte(static_cast<uint8_t>(e.ctx));
      exprs(e.as<ExprTuple>().elts);
      break;
    case ExprKind::kSlice:
      opt(e.as<ExprSlice>().lower);
      opt(e.as<ExprSlice>().upper);
      opt(e.as<ExprSlice>().step);
      break;
    case ExprKind::kIpyEscapeCommand:
      byte(static_cast<uint8_t>(e.as<ExprIpyEscapeCommand>().escape_kind));
      text(e.as<ExprIpyEscapeCommand>().value.view());
      break;
  }
}

void Encoder::pattern(const Pattern& p) {
  head(kPatternMark, static_cast<uint8_t>(p.kind));
  switch (p.kind) {
    case PatternKind::kMatchValue: expr(*p.as<PatternMatchValue>().value); break;
    case PatternKind::kMatchSingleton: byte(static_cast<uint8_t>(p.as<PatternMatchSingleton>().value)); break;
    case PatternKind::kMatchSequence: patterns(p.as<PatternMatchSequence>().patterns); break;
    case PatternKind::kMatchMapping:
      exprs(p.as<PatternMatchMapping>().keys);
      patterns(p.as<PatternMatchMapping>().patterns);
      ident(p.as<PatternMatchMapping>().rest);
      break;
    case PatternKind::kMatchClass: {
      const auto& c = p.as<PatternMatchClass>();
      expr(*c.cls);
      patterns(c.arguments.patterns);
      u32(c.arguments.keywords.size());
      for (const PatternKeyword& keyword : c.arguments.keywords) {
        ident(keyword.attr);
        pattern(*keyword.pattern);
      }
      break;
    }
    case PatternKind::kMatchStar: ident(p.as<PatternMatchStar>().name); break;
    case PatternKind::kMatchAs:
      if (const Pattern* sub = p.as<PatternMatchAs>().pattern) {
        byte(1);
        pattern(*sub);
      } else {
        byte(kAbsent);
      }
      ident(p.as<PatternMatchAs>().name);
      break;
    case PatternKind::kMatchOr: patterns(p.as<PatternMatchOr>().patterns); break;
  }
}

void Encoder::stmt(const Stmt& s) {
  if (s.kind == StmtKind::kIf) {
    const auto& i = s.as<StmtIf>();
    return if_chain(*i.test, i.body, i.elif_else_clauses, 0);
  }
  head(kStmtMark, static_cast<uint8_t>(s.kind));
  switch (s.kind) {
    case StmtKind::kFunctionDef: {
      const auto& f = s.as<StmtFunctionDef>();
      byte(f.is_async ? 1 : 0);
      u32(f.decorators.size());
      for (const Decorator& decorator : f.decorators) expr(*decorator.expression);
      ident(f.name);
      type_params(f.type_params);
      parameters(f.parameters);
      opt(f.returns);
      body(f.body);
      break;
    }
    case StmtKind::kClassDef: {
      const auto& c = s.as<StmtClassDef>();
      u32(c.decorators.size());
      for (const Decorator& decorator : c.decorators) expr(*decorator.expression);
      ident(c.name);
      type_params(c.type_params);
      arguments(c.arguments);
      body(c.body);
      break;
    }
    case StmtKind::kReturn: opt(s.as<StmtReturn>().value); break;
    case StmtKind::kDelete: exprs(s.as<StmtDelete>().targets); break;
    case StmtKind::kTypeAlias:
      expr(*s.as<StmtTypeAlias>().name);
      type_params(s.as<StmtTypeAlias>().type_params);
      expr(*s.as<StmtTypeAlias>().value);
      break;
    case StmtKind::kAssign:
      exprs(s.as<StmtAssign>().targets);
      expr(*s.as<StmtAssign>().value);
      break;
    case StmtKind::kAugAssign:
      byte(static_cast<uint8_t>(s.as<StmtAugAssign>().op));
      expr(*s.as<StmtAugAssign>().target);
      expr(*s.as<StmtAugAssign>().value);
      break;
    case StmtKind::kAnnAssign: {
      const auto& a = s.as<StmtAnnAssign>();
      byte(a.simple ? 1 : 0);
      expr(*a.target);
      expr(*a.annotation);
      opt(a.value);
      break;
    }
    case StmtKind::kFor: {
      const auto& f = s.as<StmtFor>();
      byte(f.is_async ? 1 : 0);
      expr(*f.target);
      expr(*f.iter);
      body(f.body);
      body(f.orelse);
      break;
    }
    case StmtKind::kWhile:
      expr(*s.as<StmtWhile>().test);
      body(s.as<StmtWhile>().body);
      body(s.as<StmtWhile>().orelse);
      break;
    case StmtKind::kIf: break;  // above
    case StmtKind::kWith: {
      const auto& w = s.as<StmtWith>();
      byte(w.is_async ? 1 : 0);
      u32(w.items.size());
      for (const WithItem& item : w.items) {
        expr(*item.context_expr);
        opt(item.optional_vars);
      }
      body(w.body);
      break;
    }
    case StmtKind::kMatch: {
      const auto& m = s.as<StmtMatch>();
      expr(*m.subject);
      u32(m.cases.size());
      for (const MatchCase& match_case : m.cases) {
        pattern(*match_case.pattern);
        opt(match_case.guard);
        body(match_case.body);
      }
      break;
    }
    case StmtKind::kRaise:
      opt(s.as<StmtRaise>().exc);
      opt(s.as<StmtRaise>().cause);
      break;
    case StmtKind::kTry: {
      const auto& t = s.as<StmtTry>();
      byte(t.is_star ? 1 : 0);
      body(t.body);
      u32(t.handlers.size());
      for (const ExceptHandler& handler : t.handlers) {
        opt(handler.type);
        ident(handler.name);
        body(handler.body);
      }
      body(t.orelse);
      body(t.finalbody);
      break;
    }
    case StmtKind::kAssert:
      expr(*s.as<StmtAssert>().test);
      opt(s.as<StmtAssert>().msg);
      break;
    case StmtKind::kImport:
      u32(s.as<StmtImport>().names.size());
      for (const Alias& alias : s.as<StmtImport>().names) {
        ident(alias.name);
        ident(alias.asname);
      }
      break;
    case StmtKind::kImportFrom: {
      const auto& i = s.as<StmtImportFrom>();
      u32(i.level);
      ident(i.module);
      u32(i.names.size());
      for (const Alias& alias : i.names) {
        ident(alias.name);
        ident(alias.asname);
      }
      break;
    }
    case StmtKind::kGlobal:
      u32(s.as<StmtGlobal>().names.size());
      for (const Identifier& name : s.as<StmtGlobal>().names) ident(name);
      break;
    case StmtKind::kNonlocal:
      u32(s.as<StmtNonlocal>().names.size());
      for (const Identifier& name : s.as<StmtNonlocal>().names) ident(name);
      break;
    case StmtKind::kExpr: expr(*s.as<StmtExpr>().value); break;
    case StmtKind::kPass: case StmtKind::kBreak: case StmtKind::kContinue: break;
    case StmtKind::kIpyEscapeCommand:
      byte(static_cast<uint8_t>(s.as<StmtIpyEscapeCommand>().escape_kind));
      text(s.as<StmtIpyEscapeCommand>().value.view());
      break;
  }
}

}  // namespace

ComparableForm::ComparableForm(const Expr& expr) { Encoder(key_).expr(expr); }
ComparableForm::ComparableForm(const Stmt& stmt) { Encoder(key_).stmt(stmt); }
ComparableForm::ComparableForm(const Pattern& pattern) { Encoder(key_).pattern(pattern); }
ComparableForm::ComparableForm(const List<Stmt*>& body) { Encoder(key_).body(body); }

size_t ComparableForm::hash() const { return std::hash<std::string_view>{}(key_); }

bool comparable_equal(const Expr& a, const Expr& b) { return ComparableForm(a) == ComparableForm(b); }
bool comparable_equal(const Stmt& a, const Stmt& b) { return ComparableForm(a) == ComparableForm(b); }
bool comparable_equal(const Pattern& a, const Pattern& b) { return ComparableForm(a) == ComparableForm(b); }

size_t comparable_hash(const Expr& expr) { return ComparableForm(expr).hash(); }
size_t comparable_hash(const Stmt& stmt) { return ComparableForm(stmt).hash(); }
size_t comparable_hash(const Pattern& pattern) { return ComparableForm(pattern).hash(); }

}  // namespace velin::syntax

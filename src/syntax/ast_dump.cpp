#include "syntax/ast_dump.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace velin::syntax {
namespace {

constexpr std::string_view kOperatorNames[] = {"Add", "Sub", "Mult", "MatMult", "Div", "Mod", "Pow",
                                               "LShift", "RShift", "BitOr", "BitXor", "BitAnd", "FloorDiv"};
constexpr std::string_view kUnaryNames[] = {"Invert", "Not", "UAdd", "USub"};
constexpr std::string_view kCmpNames[] = {"Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is", "IsNot", "In", "NotIn"};
constexpr std::string_view kContextNames[] = {"Load", "Store", "Del"};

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

/// Decimal text of an integer literal of any size ("0x1f" -> "31").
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

/// One flattened element of a joined f-string: literal text or a replacement field.
struct JoinedItem {
  std::string literal;
  const InterpolatedElement* field = nullptr;
};

class Dumper {
 public:
  explicit Dumper(std::string& out) : out_(out) {}

  void begin(std::string_view field, std::string_view cls, const TextRange* range) {
    out_.append(depth_ * 2, ' ');
    out_ += field;
    out_ += ':';
    out_ += cls;
    if (range != nullptr) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, " %u %u", range->start, range->end);
      out_ += buffer;
    } else {
      out_ += " - -";
    }
  }
  void scalar(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += '=';
    out_ += value;
  }
  void end() { out_ += '\n'; }
  void none(std::string_view field) {
    out_.append(depth_ * 2, ' ');
    out_ += field;
    out_ += ":None\n";
  }

  void statements(std::string_view field, List<Stmt*> body) {
    for (const Stmt* s : body) stmt(field, *s);
  }
  void exprs(std::string_view field, List<Expr*> list) {
    for (const Expr* e : list) expr(field, *e);
  }
  void opt(std::string_view field, const Expr* e) {
    if (e != nullptr) expr(field, *e);
  }
  void identifier_scalar(std::string_view name, const Identifier& id) {
    scalar(name, id.present() ? id.view() : std::string_view("None"));
  }

  void stmt(std::string_view field, const Stmt& s);
  void expr(std::string_view field, const Expr& e);
  void pattern(std::string_view field, const Pattern& p);

 private:
  struct Nest {
    Dumper& d;
    explicit Nest(Dumper& dumper) : d(dumper) { ++d.depth_; }
    ~Nest() { --d.depth_; }
  };

  void if_chain(std::string_view field, TextRange range, const Expr* test, List<Stmt*> body,
                const ElifElseClause* clauses, uint32_t clause_count);
  void parameters(const Parameters* params);
  void arg(std::string_view field, const Parameter& p);
  void arguments_of(const Arguments& args, std::string_view positional_field);
  void comprehensions(List<Comprehension> generators);
  void joined(std::string_view field, std::string_view cls, const TextRange* range, List<StringPart> parts);
  void flatten(List<InterpolatedElement> elements, std::vector<JoinedItem>& items);
  void joined_items(const std::vector<JoinedItem>& items, bool template_string);
  void type_params(const TypeParams* params);
  void decorators(List<Decorator> list) {
    for (const Decorator& d : list) expr("decorator_list", *d.expression);
  }

  std::string& out_;
  size_t depth_ = 0;
};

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
  if_chain("orelse", TextRange(clauses[0].range.start, range.end), clauses[0].test, clauses[0].body, clauses + 1,
           clause_count - 1);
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

void Dumper::arguments_of(const Arguments& args, std::string_view positional_field) {
  for (const Expr* a : args.args) {
    if (a->is<ExprGenerator>() && !a->as<ExprGenerator>().parenthesized &&
        args.args.size() == 1 && args.keywords.empty()) {
      // CPython gives a call's sole generator argument the call's parentheses.
      const auto& g = a->as<ExprGenerator>();
      begin(positional_field, "GeneratorExp", &args.range);
      end();
      Nest nest(*this);
      expr("elt", *g.elt);
      comprehensions(g.generators);
      continue;
    }
    expr(positional_field, *a);
  }
  for (const Keyword& k : args.keywords) {
    begin("keywords", "keyword", &k.range);
    identifier_scalar("arg", k.arg);
    end();
    Nest nest(*this);
    expr("value", *k.value);
  }
}

void Dumper::comprehensions(List<Comprehension> generators) {
  for (const Comprehension& c : generators) {
    begin("generators", "comprehension", nullptr);
    scalar("is_async", c.is_async ? "1" : "0");
    end();
    Nest nest(*this);
    expr("target", *c.target);
    expr("iter", *c.iter);
    exprs("ifs", c.ifs);
  }
}

void Dumper::flatten(List<InterpolatedElement> elements, std::vector<JoinedItem>& items) {
  for (const InterpolatedElement& e : elements) {
    if (e.kind == ElementKind::kLiteral) {
      if (!items.empty() && items.back().field == nullptr) {
        items.back().literal += e.value.view();
      } else {
        items.push_back(JoinedItem{std::string(e.value.view()), nullptr});
      }
      continue;
    }
    if (e.debug_text.present()) {
      if (!items.empty() && items.back().field == nullptr) {
        items.back().literal += e.debug_text.view();
      } else {
        items.push_back(JoinedItem{std::string(e.debug_text.view()), nullptr});
      }
    }
    items.push_back(JoinedItem{std::string(), &e});
  }
}

void Dumper::joined_items(const std::vector<JoinedItem>& items, bool template_string) {
  for (const JoinedItem& item : items) {
    if (item.field == nullptr) {
      if (item.literal.empty()) continue;
      begin("values", "Constant", nullptr);
      scalar("value", "s:" + hex_of(item.literal));
      end();
      continue;
    }
    const InterpolatedElement& e = *item.field;
    int conversion = e.conversion;
    if (e.debug_text.present() && conversion < 0 && e.format_spec == nullptr) conversion = 'r';
    begin("values", template_string ? "Interpolation" : "FormattedValue", &e.range);
    scalar("conversion", std::to_string(conversion));
    end();
    Nest nest(*this);
    expr("value", *e.expression);
    if (e.format_spec != nullptr) {
      begin("format_spec", "JoinedStr", nullptr);
      end();
      Nest spec_nest(*this);
      std::vector<JoinedItem> spec_items;
      flatten(e.format_spec->elements, spec_items);
      joined_items(spec_items, template_string);
    }
  }
}

void Dumper::joined(std::string_view field, std::string_view cls, const TextRange* range, List<StringPart> parts) {
  begin(field, cls, range);
  end();
  Nest nest(*this);
  std::vector<JoinedItem> items;
  for (const StringPart& part : parts) {
    if (!part.interpolated) {
      if (!items.empty() && items.back().field == nullptr) {
        items.back().literal += part.value.view();
      } else {
        items.push_back(JoinedItem{std::string(part.value.view()), nullptr});
      }
      continue;
    }
    flatten(part.elements, items);
  }
  joined_items(items, cls == "TemplateStr");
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
      List<Identifier> names = s.kind == StmtKind::kGlobal ? s.as<StmtGlobal>().names : s.as<StmtNonlocal>().names;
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

void Dumper::expr(std::string_view field, const Expr& e) {
  const TextRange* r = &e.range;
  auto with_ctx = [&] { scalar("ctx", kContextNames[static_cast<int>(e.ctx)]); };
  switch (e.kind) {
    case ExprKind::kBoolOp: {
      const auto& n = e.as<ExprBoolOp>();
      begin(field, "BoolOp", r);
      scalar("op", n.op == BoolOperator::kAnd ? "And" : "Or");
      end();
      Nest nest(*this);
      exprs("values", n.values);
      return;
    }
    case ExprKind::kNamed: {
      const auto& n = e.as<ExprNamed>();
      begin(field, "NamedExpr", r);
      end();
      Nest nest(*this);
      expr("target", *n.target);
      expr("value", *n.value);
      return;
    }
    case ExprKind::kBinOp: {
      const auto& n = e.as<ExprBinOp>();
      begin(field, "BinOp", r);
      scalar("op", kOperatorNames[static_cast<int>(n.op)]);
      end();
      Nest nest(*this);
      expr("left", *n.left);
      expr("right", *n.right);
      return;
    }
    case ExprKind::kUnaryOp: {
      const auto& n = e.as<ExprUnaryOp>();
      begin(field, "UnaryOp", r);
      scalar("op", kUnaryNames[static_cast<int>(n.op)]);
      end();
      Nest nest(*this);
      expr("operand", *n.operand);
      return;
    }
    case ExprKind::kLambda: {
      const auto& n = e.as<ExprLambda>();
      begin(field, "Lambda", r);
      end();
      Nest nest(*this);
      parameters(n.parameters);
      expr("body", *n.body);
      return;
    }
    case ExprKind::kIf: {
      const auto& n = e.as<ExprIf>();
      begin(field, "IfExp", r);
      end();
      Nest nest(*this);
      expr("test", *n.test);
      expr("body", *n.body);
      expr("orelse", *n.orelse);
      return;
    }
    case ExprKind::kDict: {
      const auto& n = e.as<ExprDict>();
      begin(field, "Dict", r);
      end();
      Nest nest(*this);
      for (const DictItem& item : n.items) {
        if (item.key != nullptr) {
          expr("keys", *item.key);
        } else {
          none("keys");
        }
      }
      for (const DictItem& item : n.items) expr("values", *item.value);
      return;
    }
    case ExprKind::kSet: {
      begin(field, "Set", r);
      end();
      Nest nest(*this);
      exprs("elts", e.as<ExprSet>().elts);
      return;
    }
    case ExprKind::kListComp:
    case ExprKind::kSetComp:
    case ExprKind::kGenerator: {
      const Expr* elt;
      List<Comprehension> generators;
      std::string_view cls;
      if (e.is<ExprListComp>()) {
        elt = e.as<ExprListComp>().elt;
        generators = e.as<ExprListComp>().generators;
        cls = "ListComp";
      } else if (e.is<ExprSetComp>()) {
        elt = e.as<ExprSetComp>().elt;
        generators = e.as<ExprSetComp>().generators;
        cls = "SetComp";
      } else {
        elt = e.as<ExprGenerator>().elt;
        generators = e.as<ExprGenerator>().generators;
        cls = "GeneratorExp";
      }
      begin(field, cls, r);
      end();
      Nest nest(*this);
      expr("elt", *elt);
      comprehensions(generators);
      return;
    }
    case ExprKind::kDictComp: {
      const auto& n = e.as<ExprDictComp>();
      begin(field, "DictComp", r);
      end();
      Nest nest(*this);
      expr("key", *n.key);
      expr("value", *n.value);
      comprehensions(n.generators);
      return;
    }
    case ExprKind::kAwait: {
      begin(field, "Await", r);
      end();
      Nest nest(*this);
      expr("value", *e.as<ExprAwait>().value);
      return;
    }
    case ExprKind::kYield: {
      begin(field, "Yield", r);
      end();
      Nest nest(*this);
      opt("value", e.as<ExprYield>().value);
      return;
    }
    case ExprKind::kYieldFrom: {
      begin(field, "YieldFrom", r);
      end();
      Nest nest(*this);
      expr("value", *e.as<ExprYieldFrom>().value);
      return;
    }
    case ExprKind::kCompare: {
      const auto& n = e.as<ExprCompare>();
      begin(field, "Compare", r);
      std::string ops;
      for (CmpOperator op : n.ops) {
        if (!ops.empty()) ops += ',';
        ops += kCmpNames[static_cast<int>(op)];
      }
      scalar("ops", ops);
      end();
      Nest nest(*this);
      expr("left", *n.left);
      exprs("comparators", n.comparators);
      return;
    }
    case ExprKind::kCall: {
      const auto& n = e.as<ExprCall>();
      begin(field, "Call", r);
      end();
      Nest nest(*this);
      expr("func", *n.func);
      arguments_of(n.arguments, "args");
      return;
    }
    case ExprKind::kFString: joined(field, "JoinedStr", r, e.as<ExprFString>().parts); return;
    case ExprKind::kTString: joined(field, "TemplateStr", r, e.as<ExprTString>().parts); return;
    case ExprKind::kStringLiteral:
      begin(field, "Constant", r);
      scalar("value", "s:" + hex_of(e.as<ExprStringLiteral>().value.view()));
      end();
      return;
    case ExprKind::kBytesLiteral:
      begin(field, "Constant", r);
      scalar("value", "b:" + hex_of(e.as<ExprBytesLiteral>().value.view()));
      end();
      return;
    case ExprKind::kNumberLiteral: {
      const auto& n = e.as<ExprNumberLiteral>();
      begin(field, "Constant", r);
      if (n.number_kind == NumberKind::kInt) {
        scalar("value", "i:" + (n.big ? decimal_of(n.digits.view()) : std::to_string(n.int_value)));
      } else {
        scalar("value", (n.number_kind == NumberKind::kFloat ? "f:" : "c:") + float_text(n.float_value));
      }
      end();
      return;
    }
    case ExprKind::kBooleanLiteral:
      begin(field, "Constant", r);
      scalar("value", e.as<ExprBooleanLiteral>().value ? "True" : "False");
      end();
      return;
    case ExprKind::kNoneLiteral: begin(field, "Constant", r); scalar("value", "None"); end(); return;
    case ExprKind::kEllipsisLiteral: begin(field, "Constant", r); scalar("value", "Ellipsis"); end(); return;
    case ExprKind::kAttribute: {
      const auto& n = e.as<ExprAttribute>();
      begin(field, "Attribute", r);
      scalar("attr", n.attr.view());
      with_ctx();
      end();
      Nest nest(*this);
      expr("value", *n.value);
      return;
    }
    case ExprKind::kSubscript: {
      const auto& n = e.as<ExprSubscript>();
      begin(field, "Subscript", r);
      with_ctx();
      end();
      Nest nest(*this);
      expr("value", *n.value);
      expr("slice", *n.slice);
      return;
    }
    case ExprKind::kStarred: {
      begin(field, "Starred", r);
      with_ctx();
      end();
      Nest nest(*this);
      expr("value", *e.as<ExprStarred>().value);
      return;
    }
    case ExprKind::kName:
      begin(field, "Name", r);
      scalar("id", e.as<ExprName>().id.view());
      with_ctx();
      end();
      return;
    case ExprKind::kList:
    case ExprKind::kTuple: {
      begin(field, e.is<ExprList>() ? "List" : "Tuple", r);
      with_ctx();
      end();
      Nest nest(*this);
      exprs("elts", e.is<ExprList>() ? e.as<ExprList>().elts : e.as<ExprTuple>().elts);
      return;
    }
    case ExprKind::kSlice: {
      const auto& n = e.as<ExprSlice>();
      begin(field, "Slice", r);
      end();
      Nest nest(*this);
      opt("lower", n.lower);
      opt("upper", n.upper);
      opt("step", n.step);
      return;
    }
    case ExprKind::kIpyEscapeCommand:
      begin(field, "IpyEscapeCommand", r);
      scalar("value", e.as<ExprIpyEscapeCommand>().value.view());
      end();
      return;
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

}  // namespace

void dump_module_oracle_form(const Module& module, std::string& out) {
  Dumper dumper(out);
  dumper.statements("body", module.body);
}

void dump_expression_oracle_form(const Expr& expr, std::string& out) {
  Dumper dumper(out);
  dumper.expr("body", expr);
}

}  // namespace velin::syntax

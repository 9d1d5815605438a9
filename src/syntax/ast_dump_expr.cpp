// The expression half of the tree dump (see ast_dump.h).
#include <string>
#include <vector>

#include "syntax/ast_dump_impl.h"

namespace velin::syntax::dump_detail {
namespace {

constexpr std::string_view kUnaryNames[] = {"Invert", "Not", "UAdd", "USub"};
constexpr std::string_view kCmpNames[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                          "GtE", "Is",    "IsNot", "In",  "NotIn"};
constexpr std::string_view kContextNames[] = {"Load", "Store", "Del"};


}  // namespace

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

void Dumper::joined(std::string_view field, std::string_view cls, const TextRange* range,
                    List<StringPart> parts) {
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

// The links of a chain (operators, calls, attributes, subscripts), which nest as deep as the
// parser allows, recurse through a small frame; every other node goes through `expr_node`.
void Dumper::expr(std::string_view field, const Expr& e) {
  const TextRange* r = &e.range;
  switch (e.kind) {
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
    case ExprKind::kCall: {
      const auto& n = e.as<ExprCall>();
      begin(field, "Call", r);
      end();
      Nest nest(*this);
      expr("func", *n.func);
      arguments_of(n.arguments, "args");
      return;
    }
    case ExprKind::kAttribute: {
      const auto& n = e.as<ExprAttribute>();
      begin(field, "Attribute", r);
      scalar("attr", n.attr.view());
      scalar("ctx", kContextNames[static_cast<int>(e.ctx)]);
      end();
      Nest nest(*this);
      expr("value", *n.value);
      return;
    }
    case ExprKind::kSubscript: {
      const auto& n = e.as<ExprSubscript>();
      begin(field, "Subscript", r);
      scalar("ctx", kContextNames[static_cast<int>(e.ctx)]);
      end();
      Nest nest(*this);
      expr("value", *n.value);
      expr("slice", *n.slice);
      return;
    }
    default: expr_node(field, e); return;
  }
}

void Dumper::expr_node(std::string_view field, const Expr& e) {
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
    case ExprKind::kBinOp:
    case ExprKind::kUnaryOp:
    case ExprKind::kCall:
    case ExprKind::kAttribute:
    case ExprKind::kSubscript: expr(field, e); return;
    case ExprKind::kIpyEscapeCommand:
      begin(field, "IpyEscapeCommand", r);
      scalar("value", e.as<ExprIpyEscapeCommand>().value.view());
      end();
      return;
  }
}

}  // namespace velin::syntax::dump_detail

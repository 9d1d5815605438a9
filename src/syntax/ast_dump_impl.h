// Internal to the tree dump: the dumper shared by ast_dump.cpp and ast_dump_expr.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "syntax/ast.h"

namespace velin::syntax::dump_detail {

inline constexpr std::string_view kOperatorNames[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                                      "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                                      "BitXor", "BitAnd", "FloorDiv"};

std::string hex_of(std::string_view bytes);
/// Decimal text of an integer literal of any size ("0x1f" -> "31").
std::string decimal_of(std::string_view digits);
std::string float_text(double value);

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
  [[gnu::noinline]] void expr_node(std::string_view field, const Expr& e);
  void pattern(std::string_view field, const Pattern& p);

 public:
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

}  // namespace velin::syntax::dump_detail

// Parser tests: tree shapes and ranges for what no oracle covers (t-strings, `except A, B:`,
// IPython escapes), the range rules, errors, modes, the depth budgets and window parses. The
// differential comparison with CPython's `ast` runs as the syntax_ast_oracle test.
#include "syntax/parser.h"

#include <algorithm>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "syntax/ast_dump.h"
#include "syntax/comparable.h"

namespace velin::syntax {
namespace {

// Runs the parser over small hand-written texts and generated ones, and checks what comes back as
// tree dumps, error messages, node fields or slices of the source. Many tests are tables walked by
// a loop that names the current row with SCOPED_TRACE; helpers build the input text and flatten
// trees or string values into something a table can hold. Nodes and names live in an arena that
// belongs to the parse result, so a test keeps that result in a local for as long as it reads the
// tree. The later tests compare the addresses of names, not just their text, to see whether the
// per-thread name table shared a copy or made a new one.
std::string dump(std::string_view text, ParseMode mode = ParseMode::kModule) {
  std::string out;
  // Expression mode has its own entry point, whose result carries a single expression instead of a
  // module, so it cannot share the path below.
  if (mode == ParseMode::kExpression) {
    auto parsed = parse_expression(text);
    // A failure becomes text with a fixed prefix, so one expected string in a table can stand for
    // either a tree or an error. The position of the error is dropped here; tests that care about
    // it read the error's range themselves.
    if (!parsed) return "ERROR " + parsed.error().message;
    dump_expression_oracle_form(*parsed->expression, out);
    return out;
  }
  auto parsed = parse_module(text, mode);
  if (!parsed) return "ERROR " + parsed.error().message;
  dump_module_oracle_form(*parsed->module, out);
  return out;
}

// Each part gets its own newline, including the last, because the dump ends each node's line with
// one. With no parts the result is the empty string, which is also what an empty module dumps to.
std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    out += part;
    out += '\n';
  }
  return out;
}

// `expected` holds either a whole dump or "ERROR " followed by the message, matching what dump
// returns. `mode` comes last with a default, so module rows can leave it out.
struct DumpCase {
  std::string name;
  std::string input;
  std::string expected;
  ParseMode mode = ParseMode::kModule;
};

TEST(ParserTest, TreesOfSyntaxNewerThanTheOracle) {
  // The two numbers after a node are its half-open byte offsets in the input, and "- -" stands
  // where a node has no range in the dump. Since they count bytes, the x after a byte-order mark
  // is at 3 to 4. String values are in hex, so s:3e is ">", and a conversion is a character code:
  // 114 is 'r', while -1 means none was written.
  const std::vector<DumpCase> cases = {
      {"t-string with conversion and nested spec", "t\"a{x!r:>{w}}\"\n",
       lines({"body:Expr 0 14",
              "  value:TemplateStr 0 14",
              "    values:Constant - - value=s:61",
              "    values:Interpolation 3 13 conversion=114",
              "      value:Name 4 5 id=x ctx=Load",
              "      format_spec:JoinedStr - -",
              "        values:Constant - - value=s:3e",
              "        values:Interpolation 9 12 conversion=-1",
              "          value:Name 10 11 id=w ctx=Load"})},
      {"except with unparenthesized types",
       "try:\n"
       "    pass\n"
       "except A, B:\n"
       "    pass\n",
       lines({"body:Try 0 35",
              "  body:Pass 9 13",
              "  handlers:ExceptHandler 14 35 name=None",
              "    type:Tuple 21 25 ctx=Load",
              "      elts:Name 21 22 id=A ctx=Load",
              "      elts:Name 24 25 id=B ctx=Load",
              "    body:Pass 31 35"})},
      {"type parameter defaults", "def f[T = int, **P = [int]](): pass\n",
       lines({"body:FunctionDef 0 35 name=f",
              "  args:arguments - -",
              "  body:Pass 31 35",
              "  type_params:TypeVar 6 13 name=T",
              "    default_value:Name 10 13 id=int ctx=Load",
              "  type_params:ParamSpec 15 26 name=P",
              "    default_value:List 21 26 ctx=Load",
              "      elts:Name 22 25 id=int ctx=Load"})},
      {"IPython escapes and top-level await",
       "%matplotlib inline\n"
       "x = !pwd\n"
       "foo?\n"
       "await x\n",
       lines({"body:IpyEscapeCommand 0 18 value=matplotlib inline",
              "body:Assign 19 27",
              "  targets:Name 19 20 id=x ctx=Store",
              "  value:IpyEscapeCommand 23 27 value=pwd",
              "body:IpyEscapeCommand 28 32 value=foo",
              "body:Expr 33 40",
              "  value:Await 33 40",
              "    value:Name 39 40 id=x ctx=Load"}),
       ParseMode::kIpython},
      {"expression mode reads a bare tuple", "a, b",
       lines({"body:Tuple 0 4 ctx=Load", "  elts:Name 0 1 id=a ctx=Load", "  elts:Name 3 4 id=b ctx=Load"}),
       ParseMode::kExpression},
      {"expression mode skips surrounding blank lines", "\n  x\n",
       lines({"body:Name 3 4 id=x ctx=Load"}), ParseMode::kExpression},
      {"CRLF and lone CR line breaks", "x = 1\r\ny = 2\rz = 3",
       lines({"body:Assign 0 5", "  targets:Name 0 1 id=x ctx=Store", "  value:Constant 4 5 value=i:1",
              "body:Assign 7 12", "  targets:Name 7 8 id=y ctx=Store", "  value:Constant 11 12 value=i:2",
              "body:Assign 13 18", "  targets:Name 13 14 id=z ctx=Store", "  value:Constant 17 18 value=i:3"})},
      {"byte-order mark", "\xEF\xBB\xBFx\n", lines({"body:Expr 3 4", "  value:Name 3 4 id=x ctx=Load"})},
      {"empty text", "", ""},
  };
  // The check inside is an EXPECT, so a row that fails is reported and the rows after it still
  // run.
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(c.input, c.mode), c.expected);
  }
}

// An operand of one token that the next token ends is read as an atom, past the precedence
// levels; the trees are those the levels make. A decimal integer of up to 19 digits is read in
// place; longer ones, and those with `_` or a base, take the general path.
TEST(ParserTest, OneTokenOperandsAndDecimalIntegers) {
  // The integer row sits around the limit of 64 bits. The largest 19-digit number,
  // 9999999999999999999, is below 2^64, so 19 digits fit whatever they are. With 20 digits that no
  // longer holds: 18446744073709551615 is the last value that fits and 18446744073709551616 is one
  // too many, yet both must come out exact. Zeros alone are a valid 0, but 0777 is refused.
  const std::vector<DumpCase> cases = {
      {"arguments", "f(x, 1, None, *a, k=v)\n",
       lines({"body:Expr 0 22", "  value:Call 0 22", "    func:Name 0 1 id=f ctx=Load",
              "    args:Name 2 3 id=x ctx=Load", "    args:Constant 5 6 value=i:1",
              "    args:Constant 8 12 value=None", "    args:Starred 14 16 ctx=Load",
              "      value:Name 15 16 id=a ctx=Load", "    keywords:keyword 18 21 arg=k",
              "      value:Name 20 21 id=v ctx=Load"})},
      {"before `as`, `for` and `:`", "with a as b, c: pass\n[e for e in s]\nd[k:v]\n",
       lines({"body:With 0 20", "  items:withitem - -", "    context_expr:Name 5 6 id=a ctx=Load",
              "    optional_vars:Name 10 11 id=b ctx=Store", "  items:withitem - -",
              "    context_expr:Name 13 14 id=c ctx=Load", "  body:Pass 16 20", "body:Expr 21 35",
              "  value:ListComp 21 35", "    elt:Name 22 23 id=e ctx=Load",
              "    generators:comprehension - - is_async=0", "      target:Name 28 29 id=e ctx=Store",
              "      iter:Name 33 34 id=s ctx=Load", "body:Expr 36 42", "  value:Subscript 36 42 ctx=Load",
              "    value:Name 36 37 id=d ctx=Load", "    slice:Slice 38 41",
              "      lower:Name 38 39 id=k ctx=Load", "      upper:Name 40 41 id=v ctx=Load"})},
      {"a name before a walrus", "f(x, y := 1)\n",
       lines({"body:Expr 0 12", "  value:Call 0 12", "    func:Name 0 1 id=f ctx=Load",
              "    args:Name 2 3 id=x ctx=Load", "    args:NamedExpr 5 11",
              "      target:Name 5 6 id=y ctx=Store", "      value:Constant 10 11 value=i:1"})},
      {"integers",
       "x = 00\ny = 9999999999999999999\nz = 18446744073709551615\nw = 18446744073709551616\nv = 1_0\n",
       lines({"body:Assign 0 6", "  targets:Name 0 1 id=x ctx=Store", "  value:Constant 4 6 value=i:0",
              "body:Assign 7 30", "  targets:Name 7 8 id=y ctx=Store",
              "  value:Constant 11 30 value=i:9999999999999999999", "body:Assign 31 55",
              "  targets:Name 31 32 id=z ctx=Store", "  value:Constant 35 55 value=i:18446744073709551615",
              "body:Assign 56 80", "  targets:Name 56 57 id=w ctx=Store",
              "  value:Constant 60 80 value=i:18446744073709551616", "body:Assign 81 88",
              "  targets:Name 81 82 id=v ctx=Store", "  value:Constant 85 88 value=i:10"})},
      {"a one-token literal assigned to", "f(1 = x)\n",
       "ERROR expression cannot contain assignment, perhaps you meant \"==\"?"},
      {"a bad escape in a one-token argument", "f('\\N{NO SUCH NAME}', 1)\n",
       "ERROR (unicode error) 'unicodeescape' codec can't decode bytes: unknown Unicode character name"},
      {"True as a target", "True = 1\n", "ERROR cannot assign to True"},
      {"leading zeros", "x = 0777\n", "ERROR invalid number literal"},
      {"strings of one token and joined ones",
       "x = 'a'\ny = b'b'\nz = ('c'  # note\n     'd')\nw = 'e' f'{x}'\n",
       lines({"body:Assign 0 7", "  targets:Name 0 1 id=x ctx=Store", "  value:Constant 4 7 value=s:61",
              "body:Assign 8 16", "  targets:Name 8 9 id=y ctx=Store", "  value:Constant 12 16 value=b:62",
              "body:Assign 17 43", "  targets:Name 17 18 id=z ctx=Store",
              "  value:Constant 22 42 value=s:6364", "body:Assign 44 58",
              "  targets:Name 44 45 id=w ctx=Store", "  value:JoinedStr 48 58",
              "    values:Constant - - value=s:65", "    values:FormattedValue 54 57 conversion=-1",
              "      value:Name 55 56 id=x ctx=Load"})},
      {"a string that ends the text", "'a'", "body:Constant 0 3 value=s:61\n", ParseMode::kExpression},
      {"a non-ASCII byte in a one-token bytes literal", "x = b'\xC3\xA9', 1\n",
       "ERROR bytes can only contain ASCII literal characters"},
      {"a bad escape before a joined string", "x = '\\N{NO SUCH}' 'b'\n",
       "ERROR (unicode error) 'unicodeescape' codec can't decode bytes: unknown Unicode character name"},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(c.input, c.mode), c.expected);
  }
  // A string of one token has that token as its one part.
  std::string text = "f(b'\\x41', 'b')\n";
  // The text is a named string because ranges are only offsets: the slices below need the same
  // bytes that were parsed.
  auto parsed = parse_module(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  const auto& call = parsed->module->body[0]->as<StmtExpr>().value->as<ExprCall>();
  const auto& bytes = call.arguments.args[0]->as<ExprBytesLiteral>();
  // An ASSERT, since the lines below index parts[0] and would read past an empty list if the test
  // went on.
  ASSERT_EQ(bytes.parts.size(), 1u);
  // The range covers the token as written, with prefix and quotes, while the value is decoded: the
  // four characters \x41 become the single byte "A". With just one part, the value of the whole
  // expression equals that part's value.
  EXPECT_EQ(bytes.parts[0].range.slice(text), "b'\\x41'");
  EXPECT_EQ(bytes.parts[0].value.view(), "A");
  EXPECT_EQ(bytes.value.view(), "A");
  const auto& string = call.arguments.args[1]->as<ExprStringLiteral>();
  ASSERT_EQ(string.parts.size(), 1u);
  EXPECT_EQ(string.parts[0].range.slice(text), "'b'");
  // A part that is not interpolated carries its text in `value`; string_value below relies on this
  // flag to choose between the value and the element list.
  EXPECT_FALSE(string.parts[0].interpolated);
  EXPECT_EQ(string.value.view(), "b");
}

// The message doubles as a switch: a row that fills it expects a refusal with exactly that text,
// and a row that leaves it empty expects success.
struct ErrorCase {
  std::string name;
  std::string input;
  std::string message;  // empty: the input parses
  ParseMode mode = ParseMode::kModule;
};

TEST(ParserTest, AcceptsAndRefusesLikeTheInterpreter) {
  const std::vector<ErrorCase> cases = {
      {"missing colon", "if x\n    pass\n", "expected ':'"},
      {"unexpected indent", "x = 1\n    y = 2\n", "unexpected indent"},
      {"missing block", "if x:\npass\n", "expected an indented block"},
      {"assignment to a call", "f() = 1\n", "cannot assign to function call"},
      {"assignment to a literal", "1 = x\n", "cannot assign to literal"},
      {"augmented assignment to a tuple", "a, b += 1\n", "'tuple' is an illegal expression for augmented assignment"},
      {"annotated tuple", "a, b: int\n", "only single target (not tuple) can be annotated"},
      {"positional after keyword", "f(a=1, b)\n", "positional argument follows keyword argument"},
      {"generator not alone", "f(x for x in y, 1)\n", "Generator expression must be parenthesized"},
      {"generator with a trailing comma", "f(x for x in y,)\n", "Generator expression must be parenthesized"},
      {"default before non-default", "def f(a=1, b): pass\n",
       "parameter without a default follows parameter with a default"},
      {"bare star without names", "def f(*): pass\n", "named arguments must follow bare *"},
      {"both except and except*", "try:\n    pass\nexcept* A:\n    pass\nexcept B:\n    pass\n",
       "cannot have both 'except' and 'except*' on the same 'try'"},
      {"except types with as", "try:\n    pass\nexcept A, B as e:\n    pass\n",
       "multiple exception types must be parenthesized when using 'as'"},
      {"try without handlers", "try:\n    pass\n", "expected 'except' or 'finally' block"},
      {"mixed bytes", "x = b'a' 'b'\n", "cannot mix bytes and nonbytes literals"},
      {"non-ASCII bytes", "x = b'\xC3\xA9'\n", "bytes can only contain ASCII literal characters"},
      {"unknown character name", "x = '\\N{NO SUCH NAME}'\n",
       "(unicode error) 'unicodeescape' codec can't decode bytes: unknown Unicode character name"},
      {"trailing comma without parentheses", "from a import b,\n",
       "trailing comma not allowed without surrounding parentheses"},
      {"walrus at statement level", "x := 1\n", "invalid syntax"},
      {"bad conversion", "f'{x!z}'\n", "f-string: invalid conversion character: expected 's', 'r', or 'a'"},
      {"lex error surfaces", "x = 'abc\n", "unterminated string literal"},
      {"escape command outside IPython mode", "%time x\n", "invalid syntax"},
      {"match is still a name", "match(x)\nmatch = 1\nmatch[1]: int = 2\n", ""},
      {"match statement", "match x:\n    case [a, *_] | {'k': a}:\n        pass\n", ""},
      {"soft keyword type", "type X[T] = list[T]\ntype = 1\n", ""},
      {"parenthesized with items", "with (a as b, c as d,):\n    pass\n", ""},
      {"with on a tuple", "with (a, b) as c:\n    pass\n", ""},
      {"lambda in default", "def f(a=lambda: 0, *, b): pass\n", ""},
      {"nested f-string quotes", "f\"{f\"{x}\"}\"\n", ""},
      {"star expression subscripts", "a[*b]\na[1:2, *c]\n", ""},
      {"await inside a cell", "await x\n", "", ParseMode::kIpython},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_module(c.input, c.mode);
    // Accepted rows check only that the text parses, not the tree it gives, so a change that keeps
    // accepting them but builds another tree has to be caught by a dump test.
    if (c.message.empty()) {
      // The streamed operand is evaluated only when the expectation fails, so error() is read only
      // on a result that holds an error.
      EXPECT_TRUE(parsed.has_value()) << parsed.error().message;
    } else {
      // Must be an ASSERT: the next lines read error(), which exists only when the parse failed.
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().message, c.message);
      // The end may equal the input size, as when the problem is found at the end of the text, but
      // may not lie past it, or slicing the source with the range would run off its end.
      EXPECT_LE(parsed.error().range.end, c.input.size());
    }
  }
}

TEST(ParserTest, DeepNestingIsAnErrorNotACrash) {
  // Each input nests thousands of levels in a different construct, because each construct can
  // recurse through a different function. A path that forgot to count its depth would overflow the
  // stack and end the whole test program here rather than fail one expectation.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unary minus", std::string(100000, '-') + "1\n"},
      {"not", [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "not ";
         return s + "x\n";
       }()},
      {"lambda chain", [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "lambda: ";
         return s + "x\n";
       }()},
      {"conditional chain", [] {
         // Each added piece nests in the else branch of the one before: "a if b else a if b else
         // a" is a if b else (a if b else a). The tree therefore deepens to the right, without a
         // single bracket.
         std::string s = "x = a";
         for (int i = 0; i < 20000; ++i) s += " if b else a";
         return s + "\n";
       }()},
      {"parentheses", std::string(50000, '(') + std::string(50000, ')') + "\n"},
      {"awaits", [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "await ";
         return s + "x\n";
       }()},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto parsed = parse_module(text);
    // Only the refusal is checked, not its message, because more than one limit can stop these
    // inputs. The exact messages are pinned in the tests on nesting and on long chains.
    ASSERT_FALSE(parsed.has_value());
  }
  // The counterpart: moderate nesting must still parse, so the cases above cannot be satisfied by
  // a parser that refuses brackets altogether.
  std::string fine = std::string(50, '(') + "x" + std::string(50, ')') + "\n";
  EXPECT_TRUE(parse_module(fine).has_value());
}

// The nesting limit is counted in brackets and blocks, one level each (and one per operator that
// nests without a bracket): what CPython accepts in brackets (200 deep) and blocks parses, with
// operators between the brackets.
TEST(ParserTest, NestingIsCountedInBracketsAndBlocks) {
  // Wraps a 1 in `depth` copies of the opening and closing text. For example, nested(2, "[-(not ",
  // ")]") gives "x = [-(not [-(not 1)])]". When one unit opens two brackets, as here, a depth of
  // 100 makes 200 of them.
  auto nested = [](int depth, std::string_view open, std::string_view close) {
    std::string s = "x = ";
    for (int i = 0; i < depth; ++i) s += open;
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s + "\n";
  };
  // Each header is indented one space more than the one before, and the line goes one deeper
  // still: in_blocks(2, "x = 1\n") gives "if x:\n if x:\n  x = 1\n". The line has to bring its own
  // newline, which the result of `nested` does.
  auto in_blocks = [](int blocks, const std::string& line) {
    std::string s;
    for (int i = 0; i < blocks; ++i) s += std::string(i, ' ') + "if x:\n";
    return s + std::string(blocks, ' ') + line;
  };
  // Several rows stay within 200 brackets but use far more levels than that. In the row with
  // operators between, each of the 100 units costs a list, a minus, a parenthesis and a not, which
  // makes 400 levels; 180 parentheses in 99 blocks make 279. Lowering the depth limit towards 200
  // would break these rows while the plain bracket rows still passed.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"150 parentheses", nested(150, "(", ")")},
      {"200 parentheses", nested(200, "(", ")")},
      {"200 lists", nested(200, "[", "]")},
      {"200 sets", nested(200, "{", "}")},
      {"200 calls", nested(200, "f(", ")")},
      {"200 subscripts", nested(200, "a[", "]")},
      {"200 starred lists", nested(200, "[*", "]")},
      {"200 walruses", nested(200, "(y := ", ")")},
      {"200 brackets with operators between", nested(100, "[-(not ", ")]")},
      {"200 keyword arguments", nested(200, "f(k=", ")")},
      {"199 lambdas in parentheses", nested(199, "(lambda: ", ")")},
      {"200 parentheses in 50 blocks", in_blocks(50, nested(200, "(", ")"))},
      {"180 parentheses in 99 blocks", in_blocks(99, nested(180, "(", ")"))},
      {"200 patterns", "match x:\n    case " + std::string(200, '[') + "y" + std::string(200, ']') + ":\n        pass\n"},
      {"50 nested f-strings", [] {
         std::string s = "x = ";
         for (int i = 0; i < 50; ++i) s += "f\"{";
         s += "1";
         for (int i = 0; i < 50; ++i) s += "}\"";
         return s + "\n";
       }()},
      {"450 unary signs", "x = " + std::string(450, '-') + "1\n"},
  };
  for (const auto& [name, text] : accepted) {
    SCOPED_TRACE(name);
    auto parsed = parse_module(text);
    EXPECT_TRUE(parsed.has_value()) << parsed.error().message;
  }
  // Two separate limits are at work, told apart by their messages. 201 parentheses are far fewer
  // levels than the 450 signs accepted above, so it is the bracket count that refuses them. The
  // signs open no bracket and can reach only the depth limit, which one sign more than
  // kMaxParseDepth exceeds.
  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"201 parentheses", nested(201, "(", ")"), "too many nested parentheses"},
      {"more unary signs than the limit", "x = " + std::string(kMaxParseDepth + 1, '-') + "1\n",
       "too many nested expressions or blocks"},
  };
  for (const auto& [name, text, message] : refused) {
    SCOPED_TRACE(name);
    auto parsed = parse_module(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, message);
  }
}

// Chains the parser builds in loops, `depth` nodes deep from their statement down. CPython 3.11
// compiles each shape of the table up to 2,994 nodes deep (2,985 for `**`), and velin accepts at
// least as much.
static_assert(kMaxTreeDepth >= 2994);

// These chains are loops to the parser but deep trees to whatever walks the result recursively, so
// tree depth has a limit of its own, much higher than the nesting limit. The test pins it from
// both sides for chains of different node types and in different surroundings.
TEST(ParserTest, LongChainsParseUpToTheTreeDepthLimit) {
  auto repeat = [](std::string_view unit, uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s += unit;
    return s;
  };
  struct Shape {
    std::string name;
    // A plain function pointer, so the lambdas in the table may not capture anything; that is why
    // `repeat` is handed to them as an argument.
    std::string (*text)(uint32_t depth, decltype(repeat)& repeat);
  };
  // Each text is meant to be d nodes deep, so the count of repeats leaves out the levels the chain
  // does not supply. "x = a" already has two, the assignment and the innermost name: for d = 4 the
  // text is "x = a + a + a", which is assignment, sum, sum, name. Nested blocks add two more
  // statements, hence d - 4. A ".m()" is two nodes, an attribute and a call, hence the division by
  // two.
  const std::vector<Shape> shapes = {
      {"a + a + ...", [](uint32_t d, decltype(repeat)& r) { return "x = a" + r(" + a", d - 2) + "\n"; }},
      {"a - a - ...", [](uint32_t d, decltype(repeat)& r) { return "x = a" + r(" - a", d - 2) + "\n"; }},
      {"a.b.b...", [](uint32_t d, decltype(repeat)& r) { return "x = a" + r(".b", d - 2) + "\n"; }},
      {"f()()...", [](uint32_t d, decltype(repeat)& r) { return "x = f" + r("()", d - 2) + "\n"; }},
      {"a[0][0]...", [](uint32_t d, decltype(repeat)& r) { return "x = a" + r("[0]", d - 2) + "\n"; }},
      {"a.m().m()...", [](uint32_t d, decltype(repeat)& r) { return "x = a" + r(".m()", (d - 2) / 2) + "\n"; }},
      {"2 ** 2 ** ...", [](uint32_t d, decltype(repeat)& r) { return "x = 2" + r(" ** 2", d - 2) + "\n"; }},
      {"in an if's test", [](uint32_t d, decltype(repeat)& r) { return "if a" + r(" + a", d - 2) + ":\n    pass\n"; }},
      {"in nested blocks", [](uint32_t d, decltype(repeat)& r) {
         return "if a:\n    while b:\n        x = a" + r(" + a", d - 4) + "\n";
       }},
      {"in a one-line body", [](uint32_t d, decltype(repeat)& r) {
         return "class A:\n    def f(self): return a" + r(" + a", d - 4) + "\n";
       }},
      {"in a case's value", [](uint32_t d, decltype(repeat)& r) {
         return "match x:\n    case a" + r(".b", d - 3) + ":\n        pass\n";
       }},
  };
  // Built from the constant, so changing the limit does not leave a stale number in the expected
  // text.
  const std::string message = "expression too deeply nested (more than " + std::to_string(kMaxTreeDepth) + " levels)";
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    EXPECT_TRUE(parse_module(shape.text(kMaxTreeDepth, repeat)).has_value());
    // Two past the limit, not one, because of the shape that adds two nodes at a time. Its
    // division rounds down, so with an even limit L a depth of L + 1 would give a tree of just L
    // levels, which is accepted. With L + 2 the tree has at least L + 1 levels whether L is even
    // or odd. The 30000 shows that going far past the limit gives the same error.
    for (uint32_t depth : {kMaxTreeDepth + 2, 30000u}) {
      SCOPED_TRACE(depth);
      auto parsed = parse_module(shape.text(depth, repeat));
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().message, message);
    }
  }
  // A bare expression has no statement above it, so n repeats make a tree of n + 1 levels:
  // kMaxTreeDepth - 1 repeats land exactly on the limit and one more crosses it.
  EXPECT_TRUE(parse_expression("a" + repeat(" + a", kMaxTreeDepth - 1)).has_value());
  EXPECT_FALSE(parse_expression("a" + repeat(" + a", kMaxTreeDepth)).has_value());
}

TEST(ParserTest, PowerChainsGroupToTheRight) {
  // A minus on the left of ** applies to the whole power, whereas one on the right starts the
  // operand and takes the rest of the chain with it. An await binds tighter than the power and
  // stays with its own operand. The second column spells out the same grouping with parentheses.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a ** b ** c", "a ** (b ** c)"},
      {"a ** -b ** c ** d", "a ** (-(b ** (c ** d)))"},
      {"await a ** b.c() ** d[0] ** e", "(await a) ** (b.c() ** (d[0] ** e))"},
      {"-a ** b ** c", "-(a ** (b ** c))"},
  };
  for (const auto& [chain, grouped] : cases) {
    SCOPED_TRACE(chain);
    auto a = parse_expression(chain);
    auto b = parse_expression(grouped);
    ASSERT_TRUE(a.has_value() && b.has_value());
    // The added parentheses shift the offsets, for instance c starts at 10 in the first chain and
    // at 11 in its grouped form, so the comparison has to be one that does not look at ranges.
    EXPECT_TRUE(comparable_equal(*a->expression, *b->expression));
  }
  auto parsed = parse_expression("a ** b ** c");
  ASSERT_TRUE(parsed.has_value());
  const auto& outer = parsed->expression->as<ExprBinOp>();
  // The offsets confirm the grouping without relying on the comparison: the outer node spans the
  // full 11 bytes, and its right operand starts at b, offset 5, and runs to the end. Grouped to
  // the left, the right operand would be c alone, at 10.
  EXPECT_EQ(outer.range, TextRange(0, 11));
  EXPECT_EQ(outer.right->range, TextRange(5, 11));
}

// The module must have at least one statement, as nothing is checked here. The reference points
// into the parse result, so it is valid only while that result lives.
const Stmt& first_statement(const ParsedModule& parsed) { return *parsed.module->body[0]; }

TEST(ParserTest, RangesFollowTheRangeRules) {
  std::string text =
      "@d\n"
      "@ e(1)\n"
      "def f(a, *args: int, b=2, **kw) -> None:\n"
      "    x = (1, 2); g(y for y in z); h((y for y in z), k=1)\n"
      "    if a:\n"
      "        pass\n"
      "    elif b:\n"
      "        pass\n"
      "    else:\n"
      "        pass\n";
  auto parsed = parse_module(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  const auto& def = first_statement(*parsed).as<StmtFunctionDef>();
  // Copies the slice into a string, so the expectations compare text; `text` must stay unchanged
  // while this is in use.
  auto slice = [&](TextRange r) { return std::string(r.slice(text)); };
  EXPECT_EQ(def.range.start, 0u);  // a decorated def starts at its first "@"
  EXPECT_EQ(slice(def.decorators[1].range), "@ e(1)");
  // The parameter list's range includes its parentheses, and the starred parameters include their
  // stars, plus the annotation if there is one.
  EXPECT_EQ(slice(def.parameters->range), "(a, *args: int, b=2, **kw)");
  EXPECT_EQ(slice(def.parameters->vararg->range), "*args: int");
  EXPECT_EQ(slice(def.parameters->kwarg->range), "**kw");
  // b follows *args, so it can be passed by keyword only and is found in kwonlyargs, with its
  // default inside its range.
  EXPECT_EQ(slice(def.parameters->kwonlyargs[0].range), "b=2");
  EXPECT_EQ(def.name.view(), "f");
  // The line with semicolons contributes three statements and the if the fourth, so the indexes
  // below are 0 for the assignment, 1 and 2 for the calls and 3 for the if.
  ASSERT_EQ(def.body.size(), 4u);
  EXPECT_EQ(slice(def.body[0]->range), "x = (1, 2)");  // no ";"
  const auto& tuple = def.body[0]->as<StmtAssign>().value->as<ExprTuple>();
  EXPECT_TRUE(tuple.parenthesized);
  EXPECT_EQ(slice(tuple.range), "(1, 2)");
  const auto& call = def.body[1]->as<StmtExpr>().value->as<ExprCall>();
  // A generator that is the sole argument borrows the call's parentheses. They belong to the range
  // of the arguments, the generator's own range stops inside them, and its flag says it is not
  // parenthesized. In the second call a keyword follows, so the generator needs parentheses of its
  // own and the flag is set.
  EXPECT_EQ(slice(call.arguments.range), "(y for y in z)");
  EXPECT_FALSE(call.arguments.args[0]->as<ExprGenerator>().parenthesized);
  EXPECT_EQ(slice(call.arguments.args[0]->range), "y for y in z");
  const auto& call2 = def.body[2]->as<StmtExpr>().value->as<ExprCall>();
  EXPECT_TRUE(call2.arguments.args[0]->as<ExprGenerator>().parenthesized);
  EXPECT_EQ(slice(call2.arguments.keywords[0].range), "k=1");
  const auto& branch = def.body[3]->as<StmtIf>();
  // The elif and the else are entries of one flat list on the if statement, not an if nested
  // inside an else branch.
  ASSERT_EQ(branch.elif_else_clauses.size(), 2u);
  EXPECT_EQ(slice(branch.elif_else_clauses[0].range), "elif b:\n        pass");
  EXPECT_EQ(slice(branch.elif_else_clauses[1].range), "else:\n        pass");
  // Compound statements end where their last inner statement ends. The final newline belongs to no
  // statement, so both the if and the def around it stop one byte before the end of the text.
  EXPECT_EQ(branch.range.end, text.size() - 1);
  EXPECT_EQ(def.range.end, text.size() - 1);
}

TEST(ParserTest, StringValuesAndFStringElements) {
  std::string text = "x = 'a\\tb' \"c\\N{EM DASH}\" f'{y = !s:{w}>3}'\n";
  auto parsed = parse_module(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  const auto& fstring = first_statement(*parsed).as<StmtAssign>().value->as<ExprFString>();
  // One f-string among adjacent literals makes the whole expression an f-string, but the plain
  // literals keep their own parts. The escapes in them are decoded per part: \N{EM DASH} becomes
  // the three UTF-8 bytes E2 80 94.
  ASSERT_EQ(fstring.parts.size(), 3u);
  EXPECT_EQ(fstring.parts[0].value.view(), "a\tb");
  EXPECT_EQ(fstring.parts[1].value.view(), "c\xE2\x80\x94");
  ASSERT_EQ(fstring.parts[2].elements.size(), 1u);
  const InterpolatedElement& field = fstring.parts[2].elements[0];
  // The debug text keeps the spaces around the equals sign as written, since a self-documenting
  // field prints them.
  EXPECT_EQ(field.debug_text.view(), "y = ");
  EXPECT_EQ(field.conversion, 's');
  ASSERT_NE(field.format_spec, nullptr);
  // The spec's range begins after the colon and ends before the closing brace of the field, while
  // the field's own range includes both braces.
  EXPECT_EQ(field.format_spec->range.slice(text), "{w}>3");
  EXPECT_EQ(field.range.slice(text), "{y = !s:{w}>3}");
}

// The value of a string-like expression: a str or bytes literal's value; for an f- or t-string
// its literal elements, each replacement field as "{}" or "{:<spec>}".
void append_elements(const List<InterpolatedElement>& elements, std::string& out) {
  for (const InterpolatedElement& element : elements) {
    if (element.kind == ElementKind::kLiteral) {
      out += element.value.view();
      continue;
    }
    // The field's expression and conversion are left out, so {y!r:\x41} comes out as "{:A}". The
    // spec goes through this same function because it can hold fields of its own: {x:>{w}} becomes
    // "{:>{}}".
    out += '{';
    if (element.format_spec != nullptr) {
      out += ':';
      append_elements(element.format_spec->elements, out);
    }
    out += '}';
  }
}

std::string string_value(const Expr& expr) {
  if (expr.is<ExprStringLiteral>()) return std::string(expr.as<ExprStringLiteral>().value.view());
  if (expr.is<ExprBytesLiteral>()) return std::string(expr.as<ExprBytesLiteral>().value.view());
  // Whatever is not a str, a bytes or an f-string is taken to be a t-string, so callers may pass
  // only string-like expressions.
  const List<StringPart>& parts =
      expr.is<ExprFString>() ? expr.as<ExprFString>().parts : expr.as<ExprTString>().parts;
  std::string out;
  for (const StringPart& part : parts) {
    if (part.interpolated) {
      append_elements(part.elements, out);
    } else {
      out += part.value.view();
    }
  }
  return out;
}

// A row that decodes gives three strings and leaves the rest empty; a row that is refused leaves
// `value` empty and fills the last two. An empty message is what marks success.
struct DecodeCase {
  std::string name;
  std::string input;    // one expression
  std::string value;    // the decoded value, when it parses
  std::string message;  // the error, when it does not
  std::string refused;  // the text the error covers
};

// String decoding as CPython's compiler decodes: aliases ICU lacks resolve, invalid escapes only
// warn there (so they parse and keep their backslash), the codec's refusals are errors.
TEST(ParserTest, DecodesStringsAsTheInterpreter) {
  const std::string codec = "(unicode error) 'unicodeescape' codec can't decode bytes: ";
  // Some values follow from arithmetic. '\777' is 511, or U+01FF, whose UTF-8 form is C7 BF, while
  // the bytes literal keeps the low eight bits of 511, which is FF. The expected text there is
  // written as two adjacent C++ literals because a hex escape takes as many hex digits as follow,
  // and the A would become part of it.
  const std::vector<DecodeCase> cases = {
      {"alias BEL", "'\\N{BEL}'", "\x07"},
      {"alias ALERT", "'\\N{ALERT}'", "\x07"},
      {"alias NEL", "'\\N{NEL}'", "\xC2\x85"},
      {"alias ZWNBSP", "'\\N{ZWNBSP}'", "\xEF\xBB\xBF"},
      {"alias in lower case", "'\\N{bel}'", "\x07"},
      {"abbreviation VS1", "u'\\N{VS1}'", "\xEF\xB8\x80"},
      {"character names", "'\\N{LATIN SMALL LETTER A}\\N{em dash}'", "a\xE2\x80\x94"},
      {"lone surrogate", "'\\ud800'", "\xED\xA0\x80"},
      {"octal above 0o377", "'\\777'", "\xC7\xBF"},
      {"unknown escapes keep their backslash", "'\\d\\8'", "\\d\\8"},
      {"continuation", "'a\\\nb'", "ab"},
      {"line breaks read as newlines", "'''a\r\nb\rc'''", "a\nb\nc"},
      {"bytes octal keeps eight bits", "b'\\777\\x41'", "\xFF" "A"},
      {"bytes know no names", "b'\\N{BEL}\\u1234'", "\\N{BEL}\\u1234"},
      {"raw keeps escapes", "r'\\x4\\N{BEL}\\''", "\\x4\\N{BEL}\\'"},
      {"raw bytes keep escapes", "rb'\\x4'", "\\x4"},
      {"f-string name and field", "f'\\N{BEL}{x}'", "\x07{}"},
      {"f-string doubled braces", "f'{{\\d}}'", "{\\d}"},
      {"raw f-string doubled braces", "rf'\\{{x}}'", "\\{x}"},
      {"f-string format specs", "f'{x:\\N{BEL}}{y!r:\\x41}'", "{:\x07}{:A}"},
      {"t-string name", "t'\\N{BEL}{x}'", "\x07{}"},
      {"truncated hex", "'\\x4'", "", codec + "truncated \\xXX escape", "\\x4"},
      {"truncated u", "'ab\\u12'", "", codec + "truncated \\uXXXX escape", "\\u12"},
      {"truncated U", "'\\U1234567'", "", codec + "truncated \\UXXXXXXXX escape", "\\U1234567"},
      {"beyond U+10FFFF", "'\\U00110000'", "", codec + "illegal Unicode character", "\\U00110000"},
      {"N without braces", "'\\N'", "", codec + "malformed \\N character escape", "\\N"},
      {"N with empty braces", "'\\N{}'", "", codec + "malformed \\N character escape", "\\N{}"},
      {"N unclosed", "'\\N{BEL'", "", codec + "malformed \\N character escape", "\\N"},
      {"N unknown", "'\\N{NO SUCH NAME}'", "", codec + "unknown Unicode character name", "\\N{NO SUCH NAME}"},
      {"bytes truncated hex", "b'\\x4'", "", "(value error) invalid \\x escape", "\\x4"},
      {"bytes non-ASCII", "b'a\xC3\xA9'", "", "bytes can only contain ASCII literal characters", "\xC3"},
      {"raw bytes non-ASCII after a backslash", "rb'\\\xC3\xA9'", "",
       "bytes can only contain ASCII literal characters", "\xC3"},
      {"f-string truncated hex", "f'\\x4{x}'", "", codec + "truncated \\xXX escape", "\\x4"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_expression(c.input);
    if (c.message.empty()) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
      EXPECT_EQ(string_value(*parsed->expression), c.value);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().message, c.message);
      // The error must cover just the offending piece, not the whole literal. An unclosed name is
      // reported on its \N alone, and a non-ASCII character in bytes on its first byte only, so
      // "\xC3" and not the two-byte character.
      EXPECT_EQ(parsed.error().range.slice(c.input), c.refused);
    }
  }
}

TEST(TextRangeDeathTest, AReversedRangeStopsWithOneLine) {
  // Reading a volatile variable cannot be folded at compile time, so the reversed range is really
  // built at run time and its check gets to fire.
  volatile uint32_t start = 5;
  EXPECT_DEATH((void)TextRange(start, 3), "^assertion failed: start.raw <= end.raw\n");
  // Shifting 2 to 4 by -3 should give -1 to 1. Offsets are unsigned, so the start wraps round to a
  // huge value above the end, and the same assertion catches it.
  EXPECT_DEATH((void)TextRange(2, 4).shifted(-3), "^assertion failed: start.raw <= end.raw\n");
}

TEST(ParserTest, IdentifiersLiveInTheArenaNotTheText) {
  std::string text = "alpha = beta.gamma\n";
  auto parsed = parse_module(text);
  ASSERT_TRUE(parsed.has_value());
  // Overwrites the characters in place rather than freeing the string. A name that still pointed
  // into the source would then read as '#' characters and fail the comparisons, with no dangling
  // memory involved.
  std::fill(text.begin(), text.end(), '#');
  const auto& assign = first_statement(*parsed).as<StmtAssign>();
  EXPECT_EQ(assign.targets[0]->as<ExprName>().id.view(), "alpha");
  EXPECT_EQ(assign.value->as<ExprAttribute>().attr.view(), "gamma");
}

TEST(ParserTest, EveryUseOfANameSharesOneCopy) {
  // Enough distinct names to grow the name table several times; then a `match` that turns out to
  // be a call, whose backtracking empties the table, and the names again.
  const int kNames = 300;
  auto names = [&](const char* suffix) {
    std::string out;
    for (int i = 0; i < kNames; ++i)
      out += "name_" + std::to_string(i) + suffix + "\n";
    return out;
  };
  // The layout fixes the indexes used below: statements 0 to 299 bind the names, 300 to 599 use
  // them, 600 is the call to match, and 601 to 900 and 901 to 1200 use them again. That makes 1201
  // statements in total.
  const std::string text = names(" = 1") + names("") + "match(fresh)\n" + names("") + names("");
  auto parsed = parse_module(text);
  ASSERT_TRUE(parsed.has_value());
  const List<Stmt*>& body = parsed->module->body;
  ASSERT_EQ(body.size(), 4u * kNames + 1);
  // Valid only for a statement that is a bare name; index 600, the call, must not be passed.
  auto used = [&](size_t at) { return body[at]->as<StmtExpr>().value->as<ExprName>().id.view(); };
  for (int i = 0; i < kNames; ++i) {
    SCOPED_TRACE(i);
    const std::string_view bound = body[i]->as<StmtAssign>().targets[0]->as<ExprName>().id.view();
    EXPECT_EQ(bound, "name_" + std::to_string(i));
    // Comparing data() tests for the same address, that is one stored copy, where comparing the
    // views would test the text alone.
    EXPECT_EQ(used(kNames + i).data(), bound.data());
    // Compared by text only: the table was emptied in between, so a name may have been stored a
    // second time. From then on sharing has to hold again, which the next line checks by address.
    EXPECT_EQ(used(2 * kNames + 1 + i), bound);
    EXPECT_EQ(used(3 * kNames + 1 + i).data(), used(2 * kNames + 1 + i).data());
  }
}

// The names of a module of `name = name` lines, in order, and whether every use of each name
// shares one copy.
struct NameUses {
  // Views into the arena of the parsed module, so the module has to outlive them. Each line adds
  // its target and then its value, which puts line i at 2 * i and 2 * i + 1.
  std::vector<std::string_view> names;
  bool shared = true;
};

NameUses name_uses(const ParsedModule& parsed) {
  NameUses out;
  for (const Stmt* statement : parsed.module->body) {
    // Statements that are not assignments are passed over, so a module such as "1" simply yields
    // no names.
    if (!statement->is<StmtAssign>()) continue;
    const auto& assign = statement->as<StmtAssign>();
    out.names.push_back(assign.targets[0]->as<ExprName>().id.view());
    out.names.push_back(assign.value->as<ExprName>().id.view());
  }
  std::vector<std::string_view> by_text = out.names;
  std::sort(by_text.begin(), by_text.end());
  // Sorting puts equal names side by side, so comparing neighbours is enough to find two copies of
  // one name. It works on a copy because callers rely on source order in `names`. Starting at 1
  // also covers an empty list.
  for (size_t i = 1; i < by_text.size(); ++i) {
    if (by_text[i] == by_text[i - 1] && by_text[i].data() != by_text[i - 1].data()) out.shared = false;
  }
  return out;
}

std::string assignments(int count, const std::string& prefix) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += prefix + std::to_string(i) + " = " + prefix + std::to_string(i % 7) + "\n";
  return out;
}

TEST(ParserTest, NamesThatDifferInOneByteKeepTheirOwnCopies) {
  // The name table compares a stored name's bytes in words of four or eight (the last word
  // overlapping the one before) and short names byte by byte: pairs of names of every length
  // class that differ only in their first, a middle or their last byte, or only in length.
  struct Case {
    std::string a;
    std::string b;
  };
  const std::string sixteen = "abcdefghijklmnop";
  const std::vector<Case> cases = {
      {"a", "b"},
      {"ab", "ac"},
      {"abc", "axc"},
      {"abc", "abd"},
      {"abcd", "abce"},
      {"abcdefg", "abcdxfg"},
      {"abcdefg", "xbcdefg"},
      {"abcdefgh", "abcdefgx"},
      {"abcdefgh", "abcdefghh"},
      {"abcdefghi", "xbcdefghi"},
      {"abcdefghi", "abcdefghx"},
      {sixteen, "abcdefghijklmnoq"},
      {sixteen, "abcdefgxijklmnop"},
      {sixteen + "q", "abcdefghxjklmnopq"},
      {sixteen + sixteen + "qrs", sixteen + "x" + sixteen.substr(1) + "qrs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    // Each name occurs once as a target and once as a value, so the list reads a, b, b, a. If the
    // table took one name for the other, a text would come out wrong; if it failed to find a
    // stored name again, the addresses of its two uses would differ.
    auto parsed = parse_module(c.a + " = " + c.b + "\n" + c.b + " = " + c.a + "\n");
    ASSERT_TRUE(parsed.has_value());
    const NameUses uses = name_uses(*parsed);
    ASSERT_EQ(uses.names.size(), 4u);
    EXPECT_TRUE(uses.shared);
    EXPECT_EQ(uses.names[0], c.a);
    EXPECT_EQ(uses.names[1], c.b);
    EXPECT_EQ(uses.names[2], c.b);
    EXPECT_EQ(uses.names[3], c.a);
    EXPECT_EQ(uses.names[0].data(), uses.names[3].data());
    EXPECT_EQ(uses.names[1].data(), uses.names[2].data());
  }
}

TEST(ParserTest, EachParseStartsWithAnEmptyNameTable) {
  // The thread keeps the name table between parses; a later parse must neither find the names of
  // an earlier one (whose tree may still be alive) nor lose its own, however the earlier one ended.
  struct Case {
    const char* name;
    std::string before;
    bool before_parses;
  };
  // The rows leave the table in different states: partly filled by a parse that broke off, emptied
  // by backtracking and then broken off, grown, grown beyond what is kept, and never used. A
  // failed parse leaves no tree to compare with, so those rows check only that the new names are
  // right and shared.
  const std::vector<Case> cases = {
      {"after a parse that failed", assignments(40, "shared_") + "shared_1 = (\n", false},
      {"after a parse that failed inside a backtracking match", assignments(40, "shared_") + "match(x)[\n",
       false},
      {"after a parse of thousands of names", assignments(5000, "shared_"), true},
      {"after a parse of enough names to give the table back", assignments(40000, "shared_"), true},
      {"after a parse of no names", "1\n", true},
  };
  const std::string text = assignments(100, "shared_");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays alive through both rounds below. If its arena were freed first, a later parse could be
    // given the same memory, and an address found among the earlier ones would prove nothing.
    auto before = parse_module(c.before);
    ASSERT_EQ(before.has_value(), c.before_parses);
    std::vector<const char*> earlier;
    if (before) {
      for (const std::string_view name : name_uses(*before).names)
        earlier.push_back(name.data());
    }
    // Required by the binary search below, which keeps the address check cheap even after 40000
    // lines.
    std::sort(earlier.begin(), earlier.end());
    // The second round starts after a successful parse of the very same text, the case where
    // leftover entries would match most easily. Its names are not compared with those of the first
    // round, whose result is already gone.
    for (int round = 0; round < 2; ++round) {
      auto parsed = parse_module(text);
      ASSERT_TRUE(parsed.has_value());
      const NameUses uses = name_uses(*parsed);
      EXPECT_TRUE(uses.shared);
      ASSERT_EQ(uses.names.size(), 200u);
      for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(uses.names[2 * i], "shared_" + std::to_string(i));
        EXPECT_EQ(uses.names[2 * i + 1], "shared_" + std::to_string(i % 7));
      }
      // Finding an old address would mean that the new tree points into the arena of the earlier
      // parse and would dangle once that is destroyed.
      for (const std::string_view name : uses.names)
        EXPECT_FALSE(std::binary_search(earlier.begin(), earlier.end(), name.data())) << name;
    }
  }
}

TEST(ParserTest, ParsesOnSeveralThreadsKeepTheirNamesApart) {
  // Each thread parses texts of its own, one after another, while the others do the same.
  constexpr int kThreads = 4;
  // One counter per thread, sized before the threads start, so each thread writes only its own
  // element and no lock is needed. The counters are read after the joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; `wrong` is
    // captured by reference and outlives them.
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 20; ++round) {
        // The thread number keeps the names of different threads distinct, so a name from another
        // thread would show as wrong text. The prefix comes back every third round while the size
        // cycles through 50, 150, 250 and 350 lines, so a thread meets its old names again in
        // tables of other sizes.
        const std::string prefix = "t" + std::to_string(t) + "_" + std::to_string(round % 3) + "_";
        auto parsed = parse_module(assignments(50 + 100 * (round % 4), prefix));
        if (!parsed) {
          ++wrong[t];
          continue;
        }
        const NameUses uses = name_uses(*parsed);
        if (!uses.shared) ++wrong[t];
        // Steps over the values and looks at the targets alone: the one at index i belongs to line
        // i / 2.
        for (size_t i = 0; i < uses.names.size(); i += 2) {
          if (uses.names[i] != prefix + std::to_string(i / 2)) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST(ParserTest, WindowParseEqualsTheFullParse) {
  std::string text =
      "class A:\n"
      "    def f(self):\n"
      "        x = 1\n"
      "        return x\n"
      "\n"
      "    y = 2\n";
  auto full = parse_module(text);
  ASSERT_TRUE(full.has_value());
  const auto& cls = first_statement(*full).as<StmtClassDef>();
  // A method, a statement inside its body, and one directly in the class: windows that start at
  // different indentations, with and without a block of their own.
  for (const Stmt* statement : {cls.body[0], cls.body[0]->as<StmtFunctionDef>().body[1], cls.body[1]}) {
    SCOPED_TRACE(std::string(statement->range.slice(text)));
    // The window opens at the statement itself, after its indentation, so the parser must not take
    // that column for an unexpected indent or stop at the dedent that ends a method.
    auto window = parse_window(text, statement->range.start, statement->range.end);
    ASSERT_TRUE(window.has_value()) << window.error().message;
    ASSERT_EQ(window->module->body.size(), 1u);
    Stmt* ours = window->module->body[0];
    // The list in a module holds pointers to non-const statements, so the const from the loop has
    // to be dropped to build one.
    Stmt* theirs = const_cast<Stmt*>(statement);
    std::string a;
    std::string b;
    // Each statement is wrapped in a module of its own so both go through the same dump. The dump
    // includes offsets, so equality also shows that a window reports positions in the full text
    // and not relative to its start.
    dump_module_oracle_form(Module{ours->range, List<Stmt*>{&ours, 1}}, a);
    dump_module_oracle_form(Module{theirs->range, List<Stmt*>{&theirs, 1}}, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(window->module->range, TextRange(statement->range.start, statement->range.end));
  }
}

TEST(ParserTest, ArenaGrowsWithTheTreeOnly) {
  // Dense code without comments or blank lines costs about 14 arena bytes per source byte (a
  // node per 3 to 4 bytes); the standard library averages under 5 (see syntax_parser_bench).
  std::string text;
  // One copy is 55 bytes, so the text is 11,000 bytes and the first bound below allows 176,000
  // bytes of arena.
  for (int i = 0; i < 200; ++i) text += "def f(a, b=1):\n    return a.b(c, d=[1, 2, 3]) + 'text'\n";
  auto parsed = parse_module(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_LE(parsed->arena.bytes_used(), 16 * text.size());
  // Bounds the memory held but not used: at most as much again as the tree takes, plus 64 KiB so
  // that a small tree is not judged by the size of its first block.
  EXPECT_LE(parsed->arena.bytes_reserved(), 2 * parsed->arena.bytes_used() + 64 * 1024);
}

TEST(ParserTest, LargeParseLeavesNoLargeStorageOnItsThread) {
  // Forty thousand distinct names grow the name table past what a thread keeps between parses.
  std::string text;
  for (int i = 0; i < 40000; ++i)
    text += "name" + std::to_string(i) + " = 0\n";
  size_t small = 0;
  size_t large = 0;
  // The storage is kept per thread, so a new thread starts with none left over from other tests.
  // Both measurements have to be taken on that thread too; asked from the main thread, the
  // function would report that thread's storage instead.
  std::thread worker([&] {
    ASSERT_TRUE(parse_module("x = 1\n").has_value());
    // Taken before the large parse, as a baseline showing that a tiny parse keeps little.
    small = retained_parser_storage_bytes();
    ASSERT_TRUE(parse_module(text).has_value());
    large = retained_parser_storage_bytes();
  });
  worker.join();
  // The bounds are 65,536 bytes after the tiny parse and 2,097,152 after the large one. The second
  // is looser because a thread may keep a moderately grown table for reuse, but not one sized for
  // forty thousand names.
  EXPECT_LT(small, size_t{64} << 10);
  EXPECT_LT(large, size_t{2} << 20);
}

}  // namespace
}  // namespace velin::syntax

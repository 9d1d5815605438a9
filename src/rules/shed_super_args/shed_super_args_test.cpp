/*
 * Exercises the rule's two helper predicates directly on small parsed Python sources, without
 * running the rewrite. Each test walks a table of inputs and expected answers, parses the row's
 * text and hands the helper a range or a class node from the result. The scoped trace names the
 * row when an expectation fails.
 */
#include "rules/shed_super_args/shed_super_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/source_context.h"

namespace velin::rules::shed_super_args {
namespace {

source::SourceContext parsed(std::string text) {
  return std::move(source::parse_source(std::move(text), "case.py", source::SourceKind::kPython, {})).value();
}

TEST(ShedSuperArgs, StringRowsReachingTheColumn) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t column;
    bool expected;
  } cases[] = {
      {"no string", "x = f(1,\n      2)\n", 3, false},
      {"continuation row at the column", "x = f('''a\n   b''')\n", 3, true},
      {"continuation row short of it", "x = f('''a\n  b''')\n", 3, false},
      {"tabs and form feeds count one", "x = f('''a\n\t\f b''')\n", 3, true},
      {"a row that starts outside the string", "x = f('''a''',\n      b)\n", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext model = parsed(c.text);
    // The range leaves out the final newline, so it ends where the logical line ends, as the
    // helper requires. In the first row the continuation has six blanks against a column of 3, yet
    // the answer is false because no string crosses the line break.
    const syntax::TextRange range(0, static_cast<uint32_t>(c.text.size() - 1));
    EXPECT_EQ(string_line_reaches_column(model, range, c.column), c.expected);
  }
}

TEST(ShedSuperArgs, SlottedDataclassDecorators) {
  struct Case {
    const char* decorators;
    bool expected;
  } cases[] = {
      {"@dataclass(slots=True)\n", true},
      {"@dataclasses.dataclass(frozen=True, slots=True)\n", true},
      {"@other\n@dataclass(slots=True)\n", true},
      {"@dataclass\n", false},
      {"@dataclass(slots=False)\n", false},
      {"@dataclass(slots=flag)\n", false},
      {"@attrs(slots=True)\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decorators);
    source::SourceContext model = parsed(std::string(c.decorators) + "class A:\n    pass\n");
    // Decorators belong to the class statement, so the class is the first statement of the module
    // even with two decorators above it.
    const syntax::Stmt& stmt = *model.module().body[0];
    EXPECT_EQ(has_slotted_dataclass_decorator(stmt.as<syntax::StmtClassDef>()), c.expected);
  }
}

}  // namespace
}  // namespace velin::rules::shed_super_args

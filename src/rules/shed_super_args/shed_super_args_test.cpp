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

TEST(ShedSuperArgs, ColumnCountsCharactersWithoutTheByteOrderMark) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view before;  // the column is asked just after the first occurrence of this
    uint64_t expected;
  } cases[] = {
      {"ascii", "x = f(1)\n", "f(", 6},
      {"second line", "x = [1,\n  f(1)]\n", "f(", 4},
      {"wide characters count one each", "\xc3\xa9\xc3\xa9 = f(1)\n", "f(", 7},
      {"byte-order mark", "\xef\xbb\xbfx = f(1)\n", "f(", 6},
      {"tab counts one", "if x:\n\ty = f(1)\n", "f(", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext model = parsed(c.text);
    const uint32_t offset = static_cast<uint32_t>(c.text.find(c.before) + c.before.size());
    EXPECT_EQ(column_of(model, offset), c.expected);
  }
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
    const syntax::Stmt& stmt = *model.module().body[0];
    EXPECT_EQ(has_slotted_dataclass_decorator(stmt.as<syntax::StmtClassDef>()), c.expected);
  }
}

}  // namespace
}  // namespace velin::rules::shed_super_args

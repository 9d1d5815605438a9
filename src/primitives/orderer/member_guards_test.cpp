/*
 * Parses short Python classes and checks the guards that decide which members may be moved. The
 * first two tests cover dataclass-like classes: where positional fields stop, and which key a
 * single field statement gets. The other two cover enumerations: is_enum_class gathers the names
 * known to a module, and its result is handed to is_new_enum_subclass or keeps_member_order. Those
 * names are views, so each parsed module stays alive while they are used.
 */
#include "primitives/orderer/member_guards.h"

#include <string>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::orderer {
namespace {

using Parsed = source::testing::ParsedFixture;

TEST(MemberGuards, PositionalFieldLimit) {
  // Names the expected limit instead of its offset; the loop turns it into one from the parsed
  // class. kAfterMarker looks for the exact text "_: KW_ONLY", so a sentinel case has to spell it
  // that way.
  enum class Limit { kClassStart, kAfterMarker, kClassEnd };
  struct Case {
    const char* name;
    std::string source;
    Limit expected;
  };
  // A decorator with kw_only=True does not settle the matter: the search goes on, and the bare
  // @define after it makes the class dataclass-like. A matching base does settle it, so Struct
  // with kw_only=True is refused by the base check at once.
  const Case cases[] = {
      {"plain class", "class A:\n    a: int\n", Limit::kClassStart},
      {"bare decorator", "@dataclass\nclass A:\n    a: int\n", Limit::kClassEnd},
      {"dotted decorators by last segment", "@attr.s\nclass A:\n    a: int\n", Limit::kClassEnd},
      {"attrs define", "@attrs.define\nclass A:\n    a: int\n", Limit::kClassEnd},
      {"kw_only=True turns it off", "@dataclass(kw_only=True)\nclass A:\n    a: int\n", Limit::kClassStart},
      {"kw_only=False keeps it", "@dataclass(kw_only=False)\nclass A:\n    a: int\n", Limit::kClassEnd},
      {"other keyword only", "@dataclass(frozen=True)\nclass A:\n    a: int\n", Limit::kClassEnd},
      {"a later decorator decides", "@dataclass(kw_only=True)\n@define\nclass A:\n    a: int\n", Limit::kClassEnd},
      {"NamedTuple base", "class A(NamedTuple):\n    a: int\n", Limit::kClassEnd},
      {"dotted Struct base", "class A(msgspec.Struct):\n    a: int\n", Limit::kClassEnd},
      {"Struct with kw_only=True", "class A(Struct, kw_only=True):\n    a: int\n", Limit::kClassStart},
      {"subscripted base", "class A(typing.NamedTuple[int]):\n    a: int\n", Limit::kClassEnd},
      {"other base", "class A(Base):\n    a: int\n", Limit::kClassStart},
      {"KW_ONLY sentinel", "@dataclass\nclass A:\n    a: int\n    _: KW_ONLY\n    b: int\n", Limit::kAfterMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.source);
    const auto& class_def = p.body()[0]->as<syntax::StmtClassDef>();
    uint32_t expected = c.expected == Limit::kClassStart ? class_def.range.start
                        : c.expected == Limit::kClassEnd ? class_def.range.end
                                                         : p.after("_: KW_ONLY");
    EXPECT_EQ(positional_field_limit(class_def), expected);
  }
}

TEST(MemberGuards, DataclassField) {
  struct Case {
    const char* name;
    const char* source;
    std::optional<FieldKey> expected;
  };
  // A value counts as a default whatever it is, so `field()` gives true though it passes none.
  // Inside an annotation only a call with a `default` or `default_factory` keyword counts, and
  // `**kw` has no keyword name to match.
  const Case cases[] = {
      {"plain annotation", "a: int\n", FieldKey(false, "a")},
      {"value", "a: int = 0\n", FieldKey(true, "a")},
      {"factory call without arguments", "a: list = field()\n", FieldKey(true, "a")},
      {"Annotated default_factory", "a: Annotated[list, field(default_factory=list)]\n", FieldKey(true, "a")},
      {"Annotated default", "a: Annotated[int, Field(default=1)]\n", FieldKey(true, "a")},
      {"unpacked keywords never match", "a: Annotated[int, Field(**kw)]\n", FieldKey(false, "a")},
      {"subscripted ClassVar", "a: ClassVar[int] = 0\n", std::nullopt},
      {"dotted ClassVar", "a: typing.ClassVar\n", std::nullopt},
      {"KW_ONLY sentinel", "_: KW_ONLY\n", std::nullopt},
      {"attribute target", "self.a: int = 0\n", std::nullopt},
      {"plain assignment", "a = 0\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.source);
    EXPECT_EQ(dataclass_field(*p.body()[0]), c.expected);
  }
}

TEST(MemberGuards, EnumClasses) {
  // The chain is written backwards to need several passes. The first finds Base, Meta and Generic,
  // the second Middle through Base, the third Late through Middle, and a fourth finds nothing and
  // ends the loop. Names found in a pass are added only after it.
  Parsed p(
      "from enum import Enum, auto as a\n"
      "class Late(Middle):\n    pass\n"
      "class Middle(Base):\n    pass\n"
      "class Base(Enum):\n    pass\n"
      "class Meta(metaclass=EnumMeta):\n    pass\n"
      "class Generic(enum.Flag[int]):\n    pass\n"
      "class Other(Imported):\n    pass\n"
      "def f():\n    class Inner(Enum):\n        pass\n");
  EnumNames names = is_enum_class(p.body());
  EXPECT_EQ(names.auto_names, (std::unordered_set<std::string_view>{"auto", "a"}));
  for (std::string_view name : {"Late", "Middle", "Base", "Meta", "Generic", "Enum", "StrEnum"}) {
    EXPECT_TRUE(names.enum_classes.contains(name)) << name;
  }
  // Inner is nested in a function, and Imported appears only as a base, so neither is recorded.
  for (std::string_view name : {"Other", "Inner", "Imported", "f"}) EXPECT_FALSE(names.enum_classes.contains(name)) << name;
  const auto& base = p.body()[3]->as<syntax::StmtClassDef>();
  EXPECT_FALSE(is_new_enum_subclass(names.enum_classes, base));  // already known
}

TEST(MemberGuards, KeepsMemberOrder) {
  // Every enumeration keeps its members where they are, distinct plain values included: the order
  // written is the iteration order. Other classes do not.
  struct Case {
    const char* bases;
    bool expected;
  };
  // Each text is pasted between the parentheses of `class E(...)`, so it may hold keywords as well
  // as bases. Unknown names match by their ending alone: `OrderedEnum` passes, `Enumerator` does
  // not.
  const Case cases[] = {
      {"Enum", true},
      {"str, enum.Enum", true},
      {"IntEnum", true},
      {"Local", true},  // derived from an enumeration of the module
      {"metaclass=EnumMeta", true},
      {"models.TextChoices", true},
      {"IntegerChoices", true},
      {"base.OrderedEnum", true},  // imported, read by its name
      {"metaclass=ChoicesMeta", true},
      {"Imported", false},
      {"Enumerator", false},
      {"object", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bases);
    Parsed p(std::string("class Local(Enum):\n    X = 1\nclass E(") + c.bases + "):\n    B = 1\n    A = 2\n");
    EnumNames names = is_enum_class(p.body());
    EXPECT_EQ(keeps_member_order(p.body()[1]->as<syntax::StmtClassDef>(), names), c.expected);
  }
  // Without parentheses the class has no argument list, so there is no base to look at.
  Parsed plain("class P:\n    B = 1\n    A = 2\n");
  EXPECT_FALSE(keeps_member_order(plain.body()[0]->as<syntax::StmtClassDef>(), is_enum_class(plain.body())));
}

}  // namespace
}  // namespace velin::primitives::orderer

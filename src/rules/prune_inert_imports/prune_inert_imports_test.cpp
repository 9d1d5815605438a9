/*
 * Tests import pruning from its helpers up to the finished rule. Most tests are tables: a row
 * holds Python source and the expected answer, `context_of` parses it, and a helper, the planner
 * or the rule runs on the result. The early tests pin down the questions about a module that
 * pruning asks, such as what `__all__` lists or whether annotations need deferral. The later ones
 * check the plan itself, when its costly parts are built, and the fixes attached to findings.
 * `SCOPED_TRACE` names the failing row, since rows share the same assertions.
 */
#include "rules/prune_inert_imports/prune_inert_imports.h"

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/binding/binding_table.h"
#include "primitives/imports/uses/reexports.h"
#include "primitives/imports/uses/type_names.h"
#include "rule_primitives/import_pruning/forecast_seams.h"
#include "rules/prune_inert_imports/future.h"
#include "rules/prune_inert_imports/plan.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/source_context.h"

namespace velin::rules::prune_inert_imports {
namespace {

using primitives::imports::DunderAll;
using primitives::imports::DunderAllState;
using primitives::imports::NameSet;
using primitives::imports::binds_no_name_of_its_own;
using primitives::imports::collect_dotted_import_uses;
using primitives::imports::collect_type_expression_names;
using primitives::imports::dunder_all_of;
using primitives::imports::file_marked;
using primitives::imports::is_package_init;
using primitives::imports::marks_file;


// Parses a fixture as Python. The name stands in for the file path, which matters to tests that
// expect different advice for a package `__init__.py`.
source::SourceContext context_of(std::string text, std::string_view name = "case.py") {
  auto ctx = source::parse_source(std::move(text), name, source::SourceKind::kPython, {});
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    // `ADD_FAILURE` only records the failure and carries on, and there is no context to return, so
    // the run has to stop here.
    std::abort();
  }
  return std::move(ctx).value();
}

// `kListed` needs every element to be a readable string: a list extended by a tuple yields a, b
// and c, and the adjacent literals 'a' 'b' join into the one name ab. A computed value, a method
// call, an item store, or an assignment inside an `if` or a function makes the state `kOpaque`,
// and then no names are given, even if an earlier list was readable. A bare annotation assigns
// nothing and counts as absent.
TEST(DunderAll, States) {
  struct Case {
    std::string text;
    DunderAllState state;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {"__all__ = ['a', 'b']\n__all__ += ('c',)\n", DunderAllState::kListed, {"a", "b", "c"}},
      {"__all__ = ['a' 'b']\n", DunderAllState::kListed, {"ab"}},
      {"__all__ = ['a', name]\n", DunderAllState::kOpaque, {}},
      {"__all__ = sorted(x)\n", DunderAllState::kOpaque, {}},
      {"__all__ = ['a']\n__all__.extend(more)\n", DunderAllState::kOpaque, {}},
      {"__all__ = ['a']\n__all__[0] = 'a'\n", DunderAllState::kOpaque, {}},
      {"__all__: list[str]\n", DunderAllState::kAbsent, {}},
      {"__all__ = []\n", DunderAllState::kListed, {}},
      {"import sys\nif sys.version_info >= (3, 8):\n    __all__ = ['a']\n", DunderAllState::kOpaque, {}},
      {"def f():\n    __all__ = ['a']\n", DunderAllState::kOpaque, {}},
      {"__all__ = x = ['a']\n", DunderAllState::kAbsent, {}},
      {"from m import __all__\n", DunderAllState::kOpaque, {}},
      {"__all__: list[str] = ['q']\n", DunderAllState::kListed, {"q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    source::SourceContext ctx = context_of(c.text);
    DunderAll all = dunder_all_of(source::top_level_statements(ctx));
    EXPECT_EQ(all.state, c.state);
    // Both sides are compared as ordered sets, so the order in which the names were collected does
    // not matter.
    EXPECT_EQ(std::set<std::string>(all.names.begin(), all.names.end()), c.names);
  }
}

// A pyright comment marks the file only when it turns `reportUnusedImport` off, with None or
// false; setting it to true does not. A noqa comment must list F401, alone or among other codes,
// so a bare `ruff: noqa` is not enough. The tool name ruff is matched in lower case only, while
// flake8 is accepted in any case and with loose spacing.
TEST(FileMarker, Comments) {
  struct Case {
    std::string comment;
    bool marks;
  };
  const Case cases[] = {
      {"#pyright: reportUnusedImport = None", true},
      {"# pyright: strict, reportUnusedImport=false", true},
      {"# pyright: reportUnusedImport=true", false},
      {"# pyright: reportUnusedVariable=false", false},
      {"# ruff: noqa: F401", true},
      {"# Ruff: noqa: F401", false},
      {"# FLAKE8 : NOQA : f401", true},
      {"# flake8: noqa: E501,F401", true},
      {"# ruff: noqa", false},
      {"## \u3000ruff: noqa: F401", true},
      {"# noqa: F401", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(marks_file(c.comment), c.marks);
  }
  // Only a comment at column 0 marks the file.
  source::SourceContext indented = context_of("if x:\n    #pyright: reportUnusedImport = None\n    pass\n");
  EXPECT_FALSE(file_marked(indented.text(), indented.comment_ranges()));
  source::SourceContext trailing = context_of("x = 1  # ruff: noqa: F401\n");
  EXPECT_FALSE(file_marked(trailing.text(), trailing.comment_ranges()));
  source::SourceContext top = context_of("#pyright: reportUnusedImport = None\nimport os\n");
  // The comment text is the same as in the indented fixture above, so the different result comes
  // from its column alone.
  EXPECT_TRUE(file_marked(top.text(), top.comment_ranges()));
}

// The match is on the last path component, exact and case-sensitive. A stub `__init__.pyi` counts,
// a further suffix such as `.bak` does not, and a path ending in a slash has no last component to
// match.
TEST(PackageInit, LastComponent) {
  EXPECT_TRUE(is_package_init("src/pkg/__init__.py"));
  EXPECT_TRUE(is_package_init("__init__.pyi"));
  EXPECT_FALSE(is_package_init("src/pkg/__INIT__.py"));
  EXPECT_FALSE(is_package_init("src/pkg/__init__.py.bak"));
  EXPECT_FALSE(is_package_init("pkg/"));
}

// A plain top-level assignment or a `def` is a name of the module's own. The rows that expect true
// show what is not: assignments inside an `if` or an import fallback, a dunder such as
// `__version__`, a bare annotation, and a store into an item of an imported object.
TEST(BindsNoNameOfItsOwn, ModuleShapes) {
  struct Case {
    std::string text;
    bool none;
  };
  const Case cases[] = {
      {"import os\nif x:\n    y = 1\ntry:\n    import a\nexcept ImportError:\n    a = None\n__version__ = '1.0'\n",
       true},
      {"import os\nx = 1\n", false},
      {"import os\nif __name__ == '__main__':\n    main = 1\n", true},
      {"import os\ndef f(): pass\n", false},
      {"import os\nos.environ['A'] = '1'\n", true},
      {"import os\nx: int\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    source::SourceContext ctx = context_of(c.text);
    EXPECT_EQ(binds_no_name_of_its_own(source::top_level_statements(ctx), primitives::binding::carried_bindings(ctx)),
              c.none);
  }
}

// Names are expected from inside strings wherever a string stands for a type, even one nested in
// another string. The first argument of `TypeVar` or `NewType` is the new type's own name, so it
// is left out while later arguments and `bound` are read. `cast` is recognised through an import
// alias and as an attribute. Strings inside `Literal` are values, and a string that does not
// parse, such as 'f(', adds nothing.
TEST(TypeExpressionNames, StringsAndTypingCalls) {
  struct Case {
    std::string text;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"def f(x: 'Foo') -> 'list[Bar]': ...\n", {"Foo", "list", "Bar"}, {}},
      {"x: \"Optional['Baz']\" = None\n", {"Optional", "Baz"}, {}},
      {"T = TypeVar('T', 'A', bound='B')\n", {"A", "B"}, {"T"}},
      {"v = cast('C', value)\n", {"C"}, {}},
      {"from typing import cast as c\nv = c('D', v)\n", {"D"}, {}},
      {"v = t.cast('D', v)\n", {"D"}, {}},
      {"U = NewType('UserId', 'int')\n", {"int"}, {"UserId"}},
      {"x: dict[str, 'E'] = {}\ny: Annotated['F', 'some text']\n", {"E", "F"}, {}},
      {"x: Literal['G']\n", {"Literal"}, {"G"}},
      {"type Alias = 'H'\nA: TypeAlias = 'I'\n", {"H", "I"}, {}},
      {"class C[T: 'J']: ...\n", {"J"}, {"T"}},
      {"x: 'f(' = 1\n", {}, {"f"}},
      {"v = Optional['K']\n", {"K"}, {"Optional"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    source::SourceContext ctx = context_of(c.text);
    const NameSet names = collect_type_expression_names(ctx.module());
    // The rows are partial: only the listed names are checked, so a set holding further names
    // still passes.
    for (const std::string& n : c.in) EXPECT_TRUE(names.contains(n)) << n;
    for (const std::string& n : c.out) EXPECT_FALSE(names.contains(n)) << n;
  }
}

// A use is recorded under the imported path, not the local name: `z.f` counts for a.b because `z`
// is its alias. Reads inside a function count too. A `from` import has no dotted path to record,
// so the second fixture yields an empty set.
TEST(DottedImportUses, Paths) {
  source::SourceContext ctx = context_of("import os.path\nimport a.b as z\ndef f(p):\n    return os.path.join(p), z.f\n");
  const NameSet uses = collect_dotted_import_uses(ctx.module());
  EXPECT_TRUE(uses.contains("os.path"));
  EXPECT_TRUE(uses.contains("a.b"));
  source::SourceContext none = context_of("from os import path\nx = path.join\n");
  EXPECT_TRUE(collect_dotted_import_uses(none.module()).empty());
}

// The import is inert when the annotations can be evaluated where they stand. A name bound later,
// conditionally, through `global`, or deleted afterwards breaks that, and so does a class read
// inside its own body, because its name is bound only once the body ends. A quoted annotation is
// just a string and needs no lookup. Syntax depends on the target: `int | None` needs 3.10 and
// `list[int]` needs 3.9, so without a target the union is not taken to work.
TEST(FutureAnnotations, Inertness) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<config::PythonVersion> target;
    bool sorts_definitions;
    bool inert;
  };
  using V = config::PythonVersion;
  const Case cases[] = {
      {"3.14 target, builtins", "from __future__ import annotations\ndef f(x: int) -> str: ...\n", V{3, 14}, false,
       true},
      {"module annotated assignment", "from __future__ import annotations\nx: int = 0\n", V{3, 12}, false, false},
      {"annotated assignment in an if", "from __future__ import annotations\nif c:\n    x: int = 0\n", V{3, 12}, false,
       false},
      {"annotated assignment in a function", "from __future__ import annotations\ndef f():\n    x: int = 0\n",
       V{3, 12}, false, true},
      {"later class", "from __future__ import annotations\ndef f() -> Later: ...\nclass Later: ...\n", V{3, 12}, false,
       false},
      {"earlier class", "from __future__ import annotations\nclass A: ...\ndef f(a: A): ...\n", V{3, 12}, false, true},
      {"earlier class, definitions sorted", "from __future__ import annotations\nclass A: ...\ndef f(a: A): ...\n",
       V{3, 12}, true, false},
      {"conditional binding", "from __future__ import annotations\nif c:\n    A = int\ndef f(a: A): ...\n", V{3, 12},
       false, false},
      {"global write", "from __future__ import annotations\ndef g():\n    global A\n    A = 1\ndef f(a: A): ...\n",
       V{3, 12}, false, false},
      {"string forward reference", "from __future__ import annotations\ndef f() -> 'Later': ...\nclass Later: ...\n",
       V{3, 12}, false, true},
      {"class reads itself", "from __future__ import annotations\nclass Node:\n    def f(self) -> Node: ...\n",
       V{3, 12}, false, false},
      {"union before 3.10", "from __future__ import annotations\ndef f(x: int | None): ...\n", V{3, 9}, false, false},
      {"union at 3.10", "from __future__ import annotations\ndef f(x: int | None): ...\n", V{3, 10}, false, true},
      {"builtin generic before 3.9", "from __future__ import annotations\ndef f(x: list[int]): ...\n", V{3, 8}, false,
       false},
      {"builtin generic at 3.9", "from __future__ import annotations\ndef f(x: list[int]): ...\n", V{3, 9}, false,
       true},
      {"no target, union", "from __future__ import annotations\ndef f(x: int | None): ...\n", std::nullopt, false,
       false},
      {"deleted name", "from __future__ import annotations\nclass A: ...\ndef f(a: A): ...\ndel A\n", V{3, 12}, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = context_of(c.text);
    // The folds stay empty, so each row is judged in the written statement order. With
    // `sorts_definitions` on, a class that now stands above its reader can no longer be counted on
    // to stay there, which is why that row flips to false.
    PruneInertImportsSettings settings{.duplicates = true,
                                       .folds = {},
                                       .sorts_definitions = c.sorts_definitions,
                                       .target_version = c.target,
                                       .unreferenced = true};
    EXPECT_EQ(future_annotations_inert(settings, ctx, primitives::binding::carried_bindings(ctx)), c.inert);
  }
}

// A band order that puts the last statement first, as band-constants does with a constant that
// definitions above it read.
std::optional<primitives::imports::BandForecast> last_statement_first(const BandConstantsSettings&,
                                                                      const source::SourceContext&,
                                                                      source::Statements body, bool) {
  // The body must hold at least one statement, since `size() - 1` is unsigned. For the three
  // statements of the test below the order becomes 2, 0, 1.
  primitives::imports::BandForecast forecast;
  forecast.order.push_back(body.size() - 1);
  // Comparing `i + 1` with the size leaves out the last index, which is already at the front.
  for (size_t i = 0; i + 1 < body.size(); ++i) forecast.order.push_back(i);
  return forecast;
}

TEST(FutureAnnotations, JudgedInTheBandOrder) {
  // `Size` is bound below the annotation that reads it: the annotation needs deferral while the
  // statements keep their order, and none once the band plan moves the binding above it.
  source::SourceContext ctx =
      context_of("from __future__ import annotations\ndef f(x: Size) -> None: ...\nSize = int\n");
  PruneInertImportsSettings settings{.duplicates = true,
                                     .folds = {},
                                     .sorts_definitions = false,
                                     .target_version = config::PythonVersion{3, 12},
                                     .unreferenced = true};
  // The table is taken once and reused for all three checks, so the answers can differ only
  // through the planner and the band setting.
  const primitives::binding::BindingTable& table = primitives::binding::carried_bindings(ctx);
  source::Forecasters planner;
  ctx.set_forecasters(planner.with<primitives::imports::BandPlanSlot>(&last_statement_first));
  EXPECT_FALSE(future_annotations_inert(settings, ctx, table)) << "no band-constants: the order stays";
  // Now both conditions hold, a planner on the context and band settings in the folds. The
  // forecast order 2, 0, 1 puts `Size = int` above `f`, so its annotation can be evaluated in
  // place.
  settings.folds.bands = BandConstantsSettings{};
  EXPECT_TRUE(future_annotations_inert(settings, ctx, table));
  // The band settings stay on while the planner is taken away, which shows that neither is enough
  // alone.
  ctx.set_forecasters(source::Forecasters{});
  EXPECT_FALSE(future_annotations_inert(settings, ctx, table)) << "no planner: the order stays";
}

// The name sets are needed only once an import looks unreferenced. `os` is read through `os.sep`,
// so the first plan builds no type names. The unread `import os.path` makes the second plan build
// both sets, once each, and ends as a report because it repeats nothing.
TEST(PruningPlan, LazyNameSets) {
  PruneInertImportsSettings settings{.duplicates = true, .folds = {}, .sorts_definitions = false,
                                     .target_version = std::nullopt, .unreferenced = true};
  source::SourceContext used = context_of("import os\nx = os.sep\n");
  ImportPruningPlan plan = plan_import_pruning(settings, used);
  EXPECT_TRUE(plan.drops.empty());
  EXPECT_EQ(plan.type_names_built, 0);
  source::SourceContext unused = context_of("import os.path\nx = 1\n");
  plan = plan_import_pruning(settings, unused);
  EXPECT_EQ(plan.type_names_built, 1);
  EXPECT_EQ(plan.dotted_uses_built, 1);
  EXPECT_TRUE(plan.drops.empty());
  ASSERT_EQ(plan.reports.size(), 1u);
}

// Only a repeat that binds what is already bound is dropped; every other unreferenced import is
// reported, with the advice its module calls for.
TEST(PruningPlan, DropsOnlyRepeats) {
  // A repeat can split into both outcomes: with `import os` twice and no use, the second is
  // dropped and the first reported. Code in between matters by form. A plain `import os` after `x
  // = 1` is still dropped, but a `from` or star repeat is kept, since the code may have changed
  // what it would fetch, as `m.x = 2` does.
  struct Case {
    const char* name;
    std::string text;
    std::string path;
    std::vector<std::string> dropped;  // bound names, in source order
    std::vector<std::pair<std::string, ReportKind>> reported;
  };
  using enum ReportKind;
  const Case cases[] = {
      {"unreferenced", "import os\nimport sys\nx = sys.argv\n", "m.py", {}, {{"os", kModuleAttribute}}},
      {"side effect", "import readline\nx = input()\n", "m.py", {}, {{"readline", kModuleAttribute}}},
      {"re-export under a comment",
       "x = 1\n# expose these\nfrom socket import gaierror, herror\n",
       "m.py",
       {},
       {{"gaierror", kModuleAttribute}, {"herror", kModuleAttribute}}},
      {"package init", "import os\n", "pkg/__init__.py", {}, {{"os", kPackageInit}}},
      {"gathering module", "import os\n", "m.py", {}, {{"os", kGatheringModule}}},
      {"repeat, name used", "import os\nimport os\nos.getcwd()\n", "m.py", {"os"}, {}},
      {"repeat, neither used", "import os\nimport os\nx = 1\n", "m.py", {"os"}, {{"os", kModuleAttribute}}},
      {"plain repeat after code", "import os\nx = 1\nimport os\nprint(os)\n", "m.py", {"os"}, {}},
      {"from repeat after code",
       "import m\nfrom m import x\nm.x = 2\nfrom m import x\nprint(x)\n",
       "a.py",
       {},
       {}},
      {"from repeat after imports",
       "from m import x\nimport os\nfrom m import x\nprint(x, os)\n",
       "a.py",
       {"x"},
       {}},
      {"star repeat after code", "from m import *\nsetup()\nfrom m import *\n", "a.py", {}, {}},
      {"star repeat", "from m import *\nfrom m import *\n", "a.py", {"*"}, {}},
      {"repeat after rebinding", "from a import x\nx = wrap(x)\nfrom a import x\n", "m.py", {}, {}},
      {"inert future import",
       "from __future__ import annotations\ndef f(x: int) -> str: ...\n",
       "m.py",
       {},
       {{"annotations", kFutureAnnotations}}},
      {"one name from two modules", "from a import x\nfrom b import x\nprint(x)\n", "m.py", {}, {}},
      {"one module under two names", "import os as a\nimport os as b\nprint(a, b)\n", "m.py", {}, {}},
      {"dotted repeat", "import os.path\nimport os.path\nprint(os)\n", "m.py", {"os"}, {}},
  };
  PruneInertImportsSettings settings{.duplicates = true, .folds = {}, .sorts_definitions = false,
                                     .target_version = config::PythonVersion{3, 14}, .unreferenced = true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = context_of(c.text, c.path);
    const ImportPruningPlan plan = plan_import_pruning(settings, ctx);
    std::vector<std::string> dropped;
    for (const primitives::imports::ImportDrop& drop : plan.drops) {
      // `dropped` holds positions in the statement's alias list, not the aliases themselves.
      for (size_t i : drop.dropped) {
        const syntax::Alias& alias = drop.aliases[i];
        const std::string_view name = alias.asname.present() ? alias.asname.view() : alias.name.view();
        // Without an `as`, a dotted import binds its first part: for os.path the dot is at 2, so
        // the name is os. When there is no dot, `find` returns `npos` and `substr` keeps the whole
        // name, including a star.
        dropped.emplace_back(name.substr(0, name.find('.')));
      }
    }
    EXPECT_EQ(dropped, c.dropped);
    std::vector<std::pair<std::string, ReportKind>> reported;
    for (const InertImportReport& report : plan.reports) reported.emplace_back(report.name, report.kind);
    EXPECT_EQ(reported, c.reported);
    // The drops alone, as `rewrite` asks for them, are the same drops.
    const ImportPruningPlan drops_only = plan_import_pruning(settings, ctx, PlanParts::kDrops);
    // This is an `ASSERT` because the loop below uses one index for both lists.
    ASSERT_EQ(drops_only.drops.size(), plan.drops.size());
    for (size_t i = 0; i < plan.drops.size(); ++i) {
      EXPECT_EQ(drops_only.drops[i].statement_index, plan.drops[i].statement_index);
      EXPECT_EQ(drops_only.drops[i].dropped, plan.drops[i].dropped);
    }
  }
}

// Sets the trace variable before the first test of the suite, so the tests can see on stderr
// whether the binding table was built. It is not unset afterwards and stays in the environment of
// the process.
class TracedPlan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("VELIN_CARRY_TRACE", "", 1); }
};

// Asked for its drops only, the plan builds the binding table only when two aliases import the
// same thing under the same name: a file without a repeat leaves it to the rules that read it.
TEST_F(TracedPlan, DropsAloneBuildTheTableOnlyForARepeatedKey) {
  // Both halves of the key must match: one name from two modules, or one module under two names,
  // is no repeat and must leave the table unbuilt. Other imports between the two do not hide a
  // repeat.
  struct Case {
    const char* name;
    std::string text;
    bool builds;
  };
  const Case cases[] = {
      {"no repeat", "import os\nimport sys\nprint(os, sys)\n", false},
      {"one name from two modules", "from a import x\nfrom b import x\nprint(x)\n", false},
      {"one module under two names", "import os as a\nimport os as b\nprint(a, b)\n", false},
      {"repeat", "import os\nimport os\nprint(os)\n", true},
      {"repeat among others", "from a import x\nimport os\nfrom a import x\nprint(x, os)\n", true},
  };
  PruneInertImportsSettings settings{.duplicates = true,
                                     .folds = {},
                                     .sorts_definitions = false,
                                     .target_version = std::nullopt,
                                     .unreferenced = true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = context_of(c.text);
    ::testing::internal::CaptureStderr();
    (void)plan_import_pruning(settings, ctx, PlanParts::kDrops);
    // Capture starts after the fixture is parsed and ends here, so the trace holds only what the
    // plan call wrote.
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace.find("build\tbindings") != std::string::npos, c.builds) << trace;
  }
  // With `duplicates` off there is nothing to drop, so even a true repeat must not cause the table
  // to be built.
  settings.duplicates = false;
  source::SourceContext repeated = context_of("import os\nimport os\nprint(os)\n");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(plan_import_pruning(settings, repeated, PlanParts::kDrops).drops.empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("build\tbindings"), std::string::npos);
}

// A reported import carries its deletion as a fix `format` never applies.
TEST(PruneInertImports, ReportsCarryAnUnsafeDeletion) {
  struct Case {
    const char* name;
    std::string text;
    std::string fixed;  // the text with the first finding's fix applied
  };
  const Case cases[] = {
      {"whole statement", "import os\nimport sys\nx = sys.argv\n", "import sys\nx = sys.argv\n"},
      {"one member", "x = 1\nfrom socket import gaierror, herror\n", "x = 1\nfrom socket import herror\n"},
      {"the comment above stays", "x = 1\n# expose these\nfrom socket import gaierror\ny = 2\n",
       "x = 1\n# expose these\ny = 2\n"},
  };
  const PruneInertImports rule(PruneInertImportsSettings{.duplicates = true, .folds = {}, .sorts_definitions = false,
                                                         .target_version = std::nullopt, .unreferenced = true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = context_of(c.text);
    // No fixture contains a repeat, so `rewrite` must leave all of them alone; the deletion may
    // appear only as a fix on the finding.
    EXPECT_TRUE(rule.rewrite(ctx).empty());
    const std::vector<diagnostics::Diagnostic> findings = rule.lint(ctx);
    ASSERT_FALSE(findings.empty());
    ASSERT_TRUE(findings[0].fix.has_value());
    EXPECT_EQ(findings[0].fix->applicability, diagnostics::Applicability::kUnsafe);
    // The range covers the whole text, so the result is the complete file after the edits. In the
    // socket row the first finding concerns `gaierror`, and `herror` must survive although it is
    // unreferenced as well.
    std::optional<std::string> fixed = primitives::edit::weave_edits(
        ctx.text(), syntax::TextRange(0, static_cast<uint32_t>(ctx.text().size())), findings[0].fix->edits);
    // If the edits cannot be woven together the optional is empty, and the placeholder makes the
    // comparison fail with a readable message.
    EXPECT_EQ(fixed.value_or("<overlap>"), c.fixed);
  }
}

}  // namespace
}  // namespace velin::rules::prune_inert_imports

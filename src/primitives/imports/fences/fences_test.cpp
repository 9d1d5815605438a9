/*
 * Tests the rules that decide which imports a sort may move, mostly by parsing small Python
 * snippets and comparing the flags or regions that come back. Apart from the local-import test,
 * each test loops over a table of cases, and SCOPED_TRACE puts the current case into a failure
 * message. Two tests carry one model through successive edits, so a step there depends on the
 * steps before it.
 */
#include "primitives/imports/fences/fences.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/context_queries.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::imports {
namespace {

// Parses `text` as Python and returns the model by value. The result is unwrapped without a check,
// so each snippet has to be valid syntax. `name` matters for local imports, since its directories
// count as the file's own packages; the default has none.
source::SourceContext parsed_context(std::string text, std::string name = "<source>") {
  return std::move(source::parse_source(std::move(text), std::move(name), source::SourceKind::kPython, {})).value();
}

TEST(ImportFences, IsortDirectives) {
  struct Case {
    const char* comment;
    IsortDirective expected;
  };
  // `skip` is a prefix of both `skip_file` and `skipped`, so the whole word has to match: the
  // first gives kSkipFile, the second kNone. The marker may follow other text in the comment, but
  // `isort` must start a word, which rules out `myisort`.
  const Case cases[] = {
      {"# isort: skip", IsortDirective::kSkip},
      {"# isort:skip", IsortDirective::kSkip},
      {"# NOQA isort:skip", IsortDirective::kSkip},
      {"# noqa: E402 # isort: skip", IsortDirective::kSkip},
      {"# isort: skip_file", IsortDirective::kSkipFile},
      {"# isort: off", IsortDirective::kOff},
      {"# isort: on", IsortDirective::kOn},
      {"# isort: split", IsortDirective::kSplit},
      {"# isort: skipped", IsortDirective::kNone},
      {"# isort is a tool", IsortDirective::kNone},
      {"# myisort: skip", IsortDirective::kNone},
      {"# sort: skip", IsortDirective::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(isort_directive(c.comment), c.expected);
  }
}

TEST(ImportFences, HeldImports) {
  struct Case {
    const char* name;
    std::string text;
    // One flag per top-level statement, not per import: an assignment between imports takes up an
    // index too and stays false.
    std::vector<bool> held;
  };
  // A blanket noqa or one naming E402 holds its import, while F401 leaves it free. Holding does
  // not spread to later imports: in the `# registers` case only index 1 is true. An `# isort: on`
  // line directly above `import d` ends the region and does not pin the import as an ordinary
  // comment there would.
  const Case cases[] = {
      {"a docstring is no code", "\"\"\"Doc.\"\"\"\nimport b\nimport a\n", {false, false, false}},
      {"imports after code keep their place",
       "import b\nx = 1\nimport a\nimport c\n",
       {false, false, true, true}},
      {"skip, split and noqa markers",
       "import d  # isort: skip\nimport c  # noqa\nimport b  # noqa: E402\n"
       "import a  # noqa: F401\nimport e  # isort: split\n",
       {true, true, true, false, true}},
      {"a comment above travels with the import",
       "import b\n# registers\nimport a\nimport c\n",
       {false, true, false}},
      {"an off region",
       "import c\n# isort: off\nimport b\nimport a\n# isort: on\nimport d\n",
       {false, true, true, false}},
      {"skip_file holds every import", "# isort: skip_file\n\nimport b\nimport a\n", {true, true}},
      {"a module reading its own namespace holds every import",
       "import b\nimport a\nx = list(globals())\n",
       {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parsed_context(c.text);
    const source::Statements statements = source::top_level_statements(ctx);
    const std::vector<orderer::Block> blocks = orderer::split_blocks(source::view_of(ctx), statements, 0);
    EXPECT_EQ(import_fences(ctx, statements, blocks, {}).held, c.held);
  }
}

TEST(ImportFences, LocalImports) {
  // Index 1 is local as a relative import, index 2 because `pkg` is a directory in the file name,
  // index 3 through `first_party`. Index 5 shows that one local name is enough: `import os, pkg`
  // is local although `import os` at index 0 is not.
  source::SourceContext ctx = parsed_context(
      "import os\nfrom . import a\nfrom pkg.sub import b\nimport first.x\nfrom other import c\nimport os, pkg\n",
      "src/pkg/mod.py");
  const source::Statements statements = source::top_level_statements(ctx);
  const std::vector<orderer::Block> blocks = orderer::split_blocks(source::view_of(ctx), statements, 0);
  const std::vector<std::string> first_party = {"first"};
  EXPECT_EQ(import_fences(ctx, statements, blocks, first_party).local,
            (std::vector<bool>{false, true, true, true, false, true}));
  // The last component is the file itself and is dropped. A `.` component is skipped, and a
  // backslash separates directories just as a slash does.
  EXPECT_EQ(path_packages("src/pkg/mod.py"), (std::vector<std::string_view>{"src", "pkg"}));
  EXPECT_EQ(path_packages("./a\\b/c.py"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(path_packages("<source>").empty());
}

// The names of an import keep their order where it is pinned or local, wherever it stands:
// after code, inside a function, in an off region that never ends.
TEST(ImportFences, ImportNamesKept) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<bool> expected;  // one per import of the module, nested ones included
  };
  const Case cases[] = {
      {"outside imports sort", "import b, a\nfrom m import d, c\n", {false, false}},
      {"isort skip, split and noqa",
       "import b, a  # isort: skip\nfrom m import d, c  # isort: split\nfrom n import f, e  # noqa\n",
       {true, true, true}},
      {"a noqa naming another code", "from m import d, c  # noqa: F401\n", {false}},
      {"an off region", "# isort: off\nimport b, a\n# isort: on\nimport d, c\n", {true, false}},
      {"an off region never closed", "x = 1\n# isort: off\ndef f():\n    import b, a\n", {true}},
      {"skip_file", "import b, a\n# isort: skip_file\n", {true}},
      {"a module reading its own namespace", "import b, a\nx = list(globals())\n", {true}},
      {"local imports",
       "from . import b, a\nfrom pkg.sub import d, c\nimport first.z, first.y\n",
       {true, true, true}},
  };
  const std::vector<std::string> first_party = {"first"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parsed_context(c.text, "src/pkg/mod.py");
    const IsortRegions regions = isort_regions(ctx);
    std::vector<bool> kept;
    // A worklist in place of recursion: function bodies are appended behind the statements still
    // waiting, so `kept` lists top-level imports before nested ones. Bodies of classes, `if` and
    // other compound statements are not entered, so an import nested there would add no entry.
    std::vector<const syntax::Stmt*> pending(ctx.module().body.begin(), ctx.module().body.end());
    // Indexing and rereading `size()` matter because `push_back` can reallocate the vector, which
    // would invalidate iterators. `s` survives that, as it refers to the statement and not to the
    // slot that holds its pointer.
    for (size_t k = 0; k < pending.size(); ++k) {
      const syntax::Stmt& s = *pending[k];
      if (s.is<syntax::StmtFunctionDef>()) {
        for (const syntax::Stmt* inner : s.as<syntax::StmtFunctionDef>().body) pending.push_back(inner);
      }
      if (s.is<syntax::StmtImport>() || s.is<syntax::StmtImportFrom>()) {
        kept.push_back(import_names_kept(ctx, regions, s, first_party));
      }
    }
    EXPECT_EQ(kept, c.expected);
  }
}

// What makes the order a module binds its names in observable, and the uses that only look one
// name up or store one.
TEST(ImportFences, ReadsOwnNamespace) {
  struct Case {
    const char* text;
    bool expected;
  };
  // One use that exposes the order is enough: `f(globals()[k], globals())` is true because of its
  // second argument, although the first only looks up a name. For `vars()` and `locals()` the
  // scope decides: in a function, lambda or class body they do not count, while `globals()` counts
  // inside a function too.
  const Case cases[] = {
      {"pairs = list(globals().copy().items())\n", true},
      {"_attrs = globals()\n", true},
      {"def f():\n    return dict(globals())\n", true},
      {"for k, v in globals().items():\n    pass\n", true},
      {"names = [k for k in vars()]\n", true},
      {"if x:\n    names = list(locals())\n", true},
      {"names = list(sys.modules[__name__].__dict__)\n", true},
      {"module = sys.modules[__name__]\n", true},
      {"names = vars(sys.modules[__name__])\n", true},
      {"x = f(globals()[k], globals())\n", true},
      {"x = globals()[k]\nglobals()[k] = 1\n", false},
      {"x = globals().get(k)\nglobals().update(d)\nglobals().setdefault(k, 1)\nglobals().pop(k)\n", false},
      {"x = k in globals() or k not in globals()\n", false},
      {"setattr(sys.modules[__name__], k, 1)\nx = getattr(sys.modules[__name__], k)\n", false},
      {"x = sys.modules[__name__].attribute\n", false},
      {"names = dir()\n", false},
      {"def f():\n    return vars(), locals()\n", false},
      {"class C:\n    x = '%(a)s' % locals()\n", false},
      {"f = lambda: locals()\n", false},
      {"x = vars(other)\nname = __name__\n", false},
      // Wherever the read stands in the statements around it.
      {"@register(globals())\ndef f():\n    pass\n", true},
      {"class C:\n    class D:\n        x = 1\n        y = list(globals())\n", true},
      {"x = f\"{list(globals())}\"\n", true},
      {"x = f\"{sys.modules[__name__]}\"\n", true},
      {"@register(sys.modules[__name__])\ndef f():\n    pass\n", true},
      {"class C:\n    submodules = []\n    m = sys.modules[\n        __name__]\n", true},
      {"m = sys \\\n    .modules[__name__]\n", true},
      // A name not plain ASCII reads as its normalized spelling.
      {"names = list(\xef\xbd\x87lobals())\n", true},
      {"module = sys.\xef\xbd\x8dodules[__name__]\n", true},
      {"# globals()\nx = 'sys.modules[__name__]'\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    source::SourceContext ctx = parsed_context(c.text);
    EXPECT_EQ(reads_own_namespace(ctx), c.expected);
    // The flag in the regions has to agree with the direct answer, because it is what pins the
    // imports of such a module.
    EXPECT_EQ(isort_regions(ctx).namespace_read, c.expected);
  }
}

// The answer asked of each model a file's batches go through is the answer a fresh parse of
// the same text gives, whatever part of the text the batch edited.
TEST(ImportFences, ReadsOwnNamespaceAfterEachBatch) {
  struct Step {
    std::vector<edit::Edit> edits;
    bool expected;
  };
  struct Case {
    const char* text;
    bool expected;
    std::vector<Step> steps;
  };
  using edit::Edit;
  // Offsets refer to the text the previous step left. In the first case 9 + 9 + 6 bytes put the
  // insertion at 24, the end; `list(globals())` then spans 32 to 47, and a plain lookup in its
  // place turns the answer back to false. In the third, deleting 13 bytes removes `def f():`, its
  // newline and the indent, so `vars()` becomes module-level.
  const std::vector<Case> cases = {
      {"import b\nimport a\nx = 1\n",
       false,
       {{{Edit::insertion(24, "names = list(globals())\n")}, true},
        {{Edit::replacement({32, 47}, "globals()[k]")}, false}}},
      // The edits leave the spelling as it was; what stands around it decides.
      {"x = getattr(sys.modules[__name__], k)\n", false, {{{Edit::replacement({4, 11}, "print")}, true}}},
      {"def f():\n    x = vars()\n",
       false,
       {{{Edit::deletion({0, 13})}, true}, {{Edit::insertion(0, "class C:\n    ")}, false}}},
      {"names = list(locals())\ny = 1\n", true, {{{Edit::replacement({23, 28}, "y = 2")}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    source::SourceContext model = parsed_context(c.text);
    EXPECT_EQ(reads_own_namespace(model), c.expected);
    for (const Step& step : c.steps) {
      // The old model is moved into the reparse and must not be read until the result is assigned
      // back; if the reparse fails, ASSERT_TRUE leaves the test before that could happen.
      auto next = source::reparse::testing::reparse_with_edits(std::move(model), step.edits);
      ASSERT_TRUE(next.ok());
      model = std::move(next).value();
      SCOPED_TRACE(std::string(model.text()));
      EXPECT_EQ(reads_own_namespace(model), step.expected);
      EXPECT_EQ(reads_own_namespace(parsed_context(std::string(model.text()))), step.expected);
    }
  }
}

// The isort comments are found per model, on first use: a model first asked only whether it
// reads its own namespace still gives the regions of its own comments, never those of the model
// it was edited from.
TEST(ImportFences, IsortRegionsAfterEachBatch) {
  struct Step {
    std::vector<edit::Edit> edits;
    bool skip_file;
    size_t off_regions;
  };
  struct Case {
    const char* text;
    std::vector<Step> steps;
  };
  using edit::Edit;
  // In the first case bytes 9 to 18 are `skip_file`; turning them into `off` opens a region that
  // no `on` closes, which still counts as one. In the second, deleting the 13 bytes of the `off`
  // line leaves an `on` with nothing to close, so there is no region until the line is inserted
  // again.
  const std::vector<Case> cases = {
      {"import b\nimport a\n",
       {{{Edit::insertion(0, "# isort: skip_file\n")}, true, 0},
        {{Edit::replacement({9, 18}, "off")}, false, 1},
        {{Edit::replacement({0, 12}, "# plain")}, false, 0}}},
      {"# isort: off\nimport b\n# isort: on\nimport a\n",
       {{{Edit::deletion({0, 13})}, false, 0}, {{Edit::insertion(0, "# isort: off\n")}, false, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    source::SourceContext model = parsed_context(c.text);
    for (const Step& step : c.steps) {
      // The namespace question comes first, so that the comments are looked for after it.
      EXPECT_FALSE(reads_own_namespace(model));
      auto next = source::reparse::testing::reparse_with_edits(std::move(model), step.edits);
      ASSERT_TRUE(next.ok());
      model = std::move(next).value();
      SCOPED_TRACE(std::string(model.text()));
      EXPECT_FALSE(reads_own_namespace(model));
      const IsortRegions regions = isort_regions(model);
      EXPECT_EQ(regions.skip_file, step.skip_file);
      EXPECT_EQ(regions.off.size(), step.off_regions);
      const IsortRegions fresh = isort_regions(parsed_context(std::string(model.text())));
      EXPECT_EQ(fresh.skip_file, step.skip_file);
      EXPECT_EQ(fresh.off.size(), step.off_regions);
    }
  }
}

TEST(ImportFences, SortKeepingLocals) {
  struct Case {
    const char* name;
    std::vector<uint8_t> groups;
    std::vector<bool> local;
    std::vector<int> keys;  // sort keys; ties keep their order
    std::vector<size_t> expected;
  };
  // The second case sorts by key to 3, 1, 2, 0; imports 2 and 0 are local, so the last two places
  // are refilled in source order, giving 3, 1, 0, 2. In the third, a local of group 3 stands
  // before one of group 1, so the identity comes back although the keys alone would give 2, 1, 0.
  const Case cases[] = {
      {"no locals: a plain sort", {1, 1, 1}, {false, false, false}, {3, 1, 2}, {1, 2, 0}},
      {"locals keep their order in the places locals get", {3, 1, 3, 1}, {true, false, true, false}, {9, 2, 8, 1},
       {3, 1, 0, 2}},
      {"a local of a lower group after a higher one keeps the stretch as it is", {3, 1, 1}, {true, true, false},
       {9, 5, 1}, {0, 1, 2}},
      {"locals already in order stay sorted", {3, 3}, {true, true}, {1, 2}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto order =
        sort_keeping_locals(c.groups, c.local, [&](size_t a, size_t b) { return c.keys[a] < c.keys[b]; });
    EXPECT_EQ(order, c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::imports

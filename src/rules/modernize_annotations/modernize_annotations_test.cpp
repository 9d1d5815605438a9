/*
 * Tests the rule from its smallest step upwards: reading a typing name through the imports,
 * collecting those imports, judging union operands, rewriting one expression, and finally the
 * findings of `lint`. Most tests loop over a table of Python snippets, parse each one and look at
 * the value of its last statement. Those that call `modernize_annotation` directly first collect
 * the imports and then call `resolve_typing_names`, because the rewrite depends on the bindings it
 * fills in. The lint test goes through the rule object instead and applies the fix it gets back.
 */
#include "rules/modernize_annotations/modernize_annotations.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "primitives/binding/binding_table.h"
#include "rules/modernize_annotations/modernize.h"
#include "rules/modernize_annotations/typing_imports.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "source/testing/parsed_context.h"

namespace velin::rules::modernize_annotations {
namespace {

source::SourceContext context_of(std::string text) { return source::testing::parsed_context(std::move(text)); }

/// The value of the last statement, an assignment or an expression statement.
const syntax::Expr& last_value(const source::SourceContext& ctx) {
  // The text must have at least one statement and end in an assignment or an expression statement.
  // The returned reference points into the tree of `ctx`, so the context has to outlive it.
  const syntax::Stmt& last = *source::top_level_statements(ctx).back();
  if (last.is<syntax::StmtAssign>()) return *last.as<syntax::StmtAssign>().value;
  return *last.as<syntax::StmtExpr>().value;
}

// The expected pair is the local name as the snippet writes it, then the member's own name in
// `typing`: `L` bound by `List as L` gives `L` and `List`.
TEST(TypingMember, DottedNamesThroughTheImports) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, std::string>> member;
  };
  // The rejected rows fail for different reasons: `typing.List.x` has one attribute too many, a
  // bare `typing` names a module and no member, `.typing` is a relative import, `typingx` only
  // shares a prefix, the import under `if c:` is not a top-level statement, and `f().List` does
  // not start from a name.
  const Case cases[] = {
      {"from typing import List\nList\n", {{"List", "List"}}},
      {"from typing import List as L\nL\n", {{"L", "List"}}},
      {"from typing_extensions import Optional\nOptional\n", {{"Optional", "Optional"}}},
      {"import typing\ntyping.List\n", {{"typing", "List"}}},
      {"import typing as t\nt.Union\n", {{"t", "Union"}}},
      {"import typing\ntyping.List.x\n", std::nullopt},
      {"import typing\ntyping\n", std::nullopt},
      {"import typing.io\ntyping.List\n", std::nullopt},  // `typing` stands for typing.io here
      {"from .typing import List\nList\n", std::nullopt},
      {"from typingx import List\nList\n", std::nullopt},
      {"import os\nos.path\n", std::nullopt},
      {"if c:\n    from typing import List\nList\n", std::nullopt},
      {"from typing import List\nf().List\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const source::SourceContext ctx = context_of(c.text);
    const TypingImports imports = collect_typing_imports(source::top_level_statements(ctx));
    auto member = typing_member(imports, last_value(ctx));
    if (!c.member) {
      EXPECT_FALSE(member);
      continue;
    }
    ASSERT_TRUE(member);
    EXPECT_EQ(member->first, c.member->first);
    EXPECT_EQ(member->second, c.member->second);
  }
}

// The four names are `typing`, `te`, `L` and `Dict`, in source order. The star import adds a site
// but neither a name nor a statement, which is why two statements are expected from three typing
// imports.
TEST(TypingImports, StatementsAndKinds) {
  const source::SourceContext ctx = context_of(
      "import os\nimport typing, typing_extensions as te\nfrom typing import List as L, Dict\nfrom typing import *\n");
  const TypingImports imports = collect_typing_imports(source::top_level_statements(ctx));
  ASSERT_EQ(imports.statements.size(), 2u);
  // `index` counts all top-level statements from zero, so `import os` takes 0 and the first typing
  // import is 1.
  EXPECT_EQ(imports.statements[0].index, 1u);
  EXPECT_FALSE(imports.statements[0].from_import);
  EXPECT_EQ(imports.statements[1].index, 2u);
  EXPECT_TRUE(imports.statements[1].from_import);
  ASSERT_EQ(imports.names.size(), 4u);
  EXPECT_EQ(imports.names[1].local, "te");
  EXPECT_EQ(imports.names[2].local, "L");
  EXPECT_EQ(imports.typing_star_sites.size(), 1u);
}

// Both sides of a `|` have to qualify, so `a | b.c` passes and `a | 'b'` does not. Strings are
// refused because `int | 'Foo'` raises a TypeError when Python evaluates it.
TEST(IsUnionMember, Kinds) {
  const std::pair<const char*, bool> cases[] = {
      {"x = a\n", true},          {"x = a.b\n", true},      {"x = a[b]\n", true},
      {"x = None\n", true},       {"x = a | b.c\n", true},  {"x = a | 'b'\n", false},
      {"x = 'a'\n", false},       {"x = a + b\n", false},   {"x = f()\n", false},
      {"x = ...\n", false},
  };
  for (const auto& [text, member] : cases) {
    SCOPED_TRACE(text);
    const source::SourceContext ctx = context_of(text);
    EXPECT_EQ(is_union_member(last_value(ctx)), member);
  }
}

// Offers three ways to reach a member: by its own name, through the module alias `t`, and through
// the renamed `S`.
constexpr const char* kImports =
    "from typing import List, Dict, Optional, Union, Callable\nimport typing as t\n"
    "from typing import Set as S\n";

// Checks the new text together with `union_form`, which concerns the outermost expression alone:
// `List[Optional[int]]` gains a `|` inside the brackets and still expects false.
TEST(ModernizeAnnotation, Texts) {
  struct Case {
    const char* expression;
    const char* text;  // null: unchanged
    bool union_form = false;
  };
  // Nested unions flatten, so `Optional[Union[int, str]]` becomes `int | str | None`, and
  // `Union[int]` shrinks to `int` with no union left. `Union[int, List['Foo']]` is rewritten
  // because its second operand is a subscript, whatever the brackets hold, while a bare `'Foo'`
  // operand blocks the rewrite. Parentheses appear where the parent binds tighter than `|`, and
  // `(Optional[int]) + 1` shows that those already in the source are not doubled. `int |
  // Optional[str]` was a `|` union before, so its flag stays false.
  const Case cases[] = {
      {"List", "list", false},
      {"t.Dict", "dict", false},
      {"S[int]", "set[int]", false},
      {"Dict[str, List[int]]", "dict[str, list[int]]", false},
      {"Optional[Union[int, str]]", "int | str | None", true},
      {"Union[int, None]", "int | None", true},
      {"Union[int]", "int", false},
      {"Union[Optional[int]]", "int | None", true},
      {"Optional[List[int]]", "list[int] | None", true},
      {"Optional['Foo']", nullptr},
      {"Union[int, 'Foo']", nullptr},
      {"Union[int, List['Foo']]", "int | list['Foo']", true},
      {"Optional[None]", nullptr},
      {"Union[None]", nullptr},
      {"Union[None, None]", nullptr},
      {"Optional[int, str]", nullptr},
      {"Union[()]", nullptr},
      {"Callable[[List[int]], None]", "Callable[[list[int]], None]", false},
      {"Callable[..., int]", nullptr},
      {"t.Any", nullptr},
      {"Optional[int] + 1", "(int | None) + 1", false},
      {"(Optional[int]) + 1", "(int | None) + 1", false},
      {"int | Optional[str]", "int | str | None", false},
      {"Optional[int][0]", "(int | None)[0]", false},
      {"List[Optional[int]]", "list[int | None]", false},
      {"(List, Dict)", "(list, dict)", false},
      {"[*List]", "[*list]", false},
      {"f(List)", nullptr},  // a call is left to the walk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const source::SourceContext ctx = context_of(std::string(kImports) + "x = " + c.expression + "\n");
    const TypingImports imports = collect_typing_imports(source::top_level_statements(ctx));
    AnnotationContext context{.imports = imports, .source = ctx, .table = primitives::binding::carried_bindings(ctx),
                              .generics = true, .unions = true};
    // Without this call `bindings` would stay empty and no name would be known to resolve to its
    // import.
    resolve_typing_names(context);
    const ModernText modern = modernize_annotation(context, last_value(ctx));
    // An unchanged result must still carry text, namely the expression's own source, because an
    // enclosing rewrite may build on it.
    if (c.text == nullptr) {
      EXPECT_FALSE(modern.changed) << modern.text.text();
      EXPECT_EQ(modern.text.text(), last_value(ctx).range.slice(ctx.text()));
      continue;
    }
    EXPECT_TRUE(modern.changed);
    EXPECT_EQ(modern.text.text(), c.text);
    EXPECT_EQ(modern.union_form, c.union_form);
  }
}

// Uses one nested expression that needs both switches, so each half shows that the other form is
// left as written: `Optional` survives around `list[int]`, and `List[int]` survives in front of `|
// None`.
TEST(ModernizeAnnotation, SwitchesGateEachForm) {
  const source::SourceContext ctx = context_of(std::string(kImports) + "x = Optional[List[int]]\n");
  const TypingImports imports = collect_typing_imports(source::top_level_statements(ctx));
  const primitives::binding::BindingTable& table = primitives::binding::carried_bindings(ctx);
  AnnotationContext generics{.imports = imports, .source = ctx, .table = table, .generics = true, .unions = false};
  resolve_typing_names(generics);
  EXPECT_EQ(modernize_annotation(generics, last_value(ctx)).text.text(), "Optional[list[int]]");
  // A second context is built because `used` and `bindings` are state that the first run has
  // already written to.
  AnnotationContext unions{.imports = imports, .source = ctx, .table = table, .generics = false, .unions = true};
  resolve_typing_names(unions);
  EXPECT_EQ(modernize_annotation(unions, last_value(ctx)).text.text(), "List[int] | None");
}

// The expression read is the same `List` in each row; only what else happens to that name in the
// module differs.
TEST(ModernizeAnnotation, OnlyReadsThatResolveToTheImport) {
  // A star import from `helpers` could rebind `List`, so it blocks the rewrite, while one from
  // `typing` does not. Importing `List` twice also blocks it, since the import is then no longer
  // the name's only definition.
  const std::pair<const char*, bool> cases[] = {
      {"from typing import List\nx = List\n", true},
      {"from typing import List\nList = MyList\nx = List\n", false},       // rebound at module level
      {"from typing import List\ndef g():\n    global List\n    List = 1\nx = List\n", false},
      {"from typing import List\ndel List\nx = List\n", false},
      {"from typing import List\nfrom helpers import *\nx = List\n", false},
      {"from typing import List\nfrom typing import *\nx = List\n", true},
      {"from typing import List\nfrom typing import List\nx = List\n", false},
  };
  for (const auto& [text, rewritten] : cases) {
    SCOPED_TRACE(text);
    const source::SourceContext ctx = context_of(text);
    const TypingImports imports = collect_typing_imports(source::top_level_statements(ctx));
    AnnotationContext context{.imports = imports, .source = ctx, .table = primitives::binding::carried_bindings(ctx),
                              .generics = true, .unions = true};
    resolve_typing_names(context);
    EXPECT_EQ(modernize_annotation(context, last_value(ctx)).changed, rewritten);
  }
}

// Covers both kinds of finding: rewrites of evaluated annotations, and imports that the kept
// rewrites leave unread.
TEST(ModernizeAnnotationsLint, EvaluatedRewritesAndUnusedImportsAreOfferedUnsafe) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> messages;  // each finding's message up to its first full stop
    const char* fixed;                  // the text with the last finding's fix applied; null: no check
  };
  // Put in front of the postponed cases, it keeps their annotations from being evaluated, so their
  // edits are kept ones and count towards unused imports.
  constexpr const char* kFuture = "from __future__ import annotations\n";
  const std::string evaluated = "Legacy `typing` form in an annotation Python evaluates";
  // In the second case `isinstance(x, List)` still reads `List`, so only `Optional` is dropped.
  // The fix then carries just the edit of `y`, and `x: List[int]` stays as it was. In the last
  // case there are two findings, and the expected text shows only the second one's fix, so `x` is
  // unchanged there too.
  const Case cases[] = {
      {"postponed: the import the rewrites empty is offered with them",
       "from typing import List, Optional\nx: List[int]\ny: Optional[str] = None\n",
       {"`List` and `Optional` are read only by annotations this rule rewrites, and left unused once they "
        "are"},
       "x: list[int]\ny: str | None = None\n"},
      {"postponed: a use the rule does not rewrite keeps the import",
       "from typing import List, Optional\nx: List[int]\ny: Optional[str] = None\nok = isinstance(x, List)\n",
       {"`Optional` is read only by annotations this rule rewrites, and left unused once they are"},
       "from typing import List\nx: List[int]\ny: str | None = None\nok = isinstance(x, List)\n"},
      {"postponed: a name listed in __all__ stays",
       "from typing import List\n__all__ = ['List']\nx: List[int]\n",
       {},
       nullptr},
      {"evaluated: each rewrite is offered, and the import stays with its uses",
       "from typing import List, Optional\nx: List[int]\ndef f(a: Optional[int]) -> None: ...\n",
       {evaluated, evaluated},
       "from typing import List, Optional\nx: List[int]\ndef f(a: int | None) -> None: ...\n"},
  };
  const ModernizeAnnotations rule(
      ModernizeAnnotationsSettings{.folds = {}, .generics = true, .unions = true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is more than a label: its first word decides whether the future import is
    // added, so a new case has to start with "postponed" to get it.
    const bool postponed = std::string_view(c.name).starts_with("postponed");
    const std::string prefix = postponed ? kFuture : "";
    const source::SourceContext ctx = context_of(prefix + c.text);
    const std::vector<diagnostics::Diagnostic> findings = rule.lint(ctx);
    // Asserted rather than expected, because the loop below indexes `c.messages` by finding.
    ASSERT_EQ(findings.size(), c.messages.size());
    for (size_t i = 0; i < findings.size(); ++i) {
      // Cuts at a full stop followed by a space, so a dot inside a name such as `typing.List` does
      // not end the sentence.
      EXPECT_EQ(findings[i].message.substr(0, findings[i].message.find(". ")), c.messages[i]);
      ASSERT_TRUE(findings[i].fix.has_value());
      EXPECT_EQ(findings[i].fix->applicability, diagnostics::Applicability::kUnsafe);
    }
    // The check for no findings also guards the `back()` call below, which needs at least one
    // element.
    if (c.fixed == nullptr || findings.empty()) continue;
    const std::string_view text = ctx.text();
    // Applies one finding's edits, and no others, to the whole text. This shows that an import's
    // removal travels with the rewrites it depends on.
    const primitives::edit::SpanText fixed = primitives::edit::apply_edits_to_span(
        text, 0, static_cast<uint32_t>(text.size()), findings.back().fix->edits);
    EXPECT_EQ(fixed.text(), prefix + c.fixed);
  }
}

}  // namespace
}  // namespace velin::rules::modernize_annotations

/*
 * Runs the whole lint on short Python sources and checks what it reports for a parameter without
 * an annotation. One test applies the suggested edit to the source text and compares the result;
 * the other varies where the calls stand and compares the message, which shows whether the call
 * was found.
 */
#include "rules/signature_annotations/signature_annotations.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/edit/edit.h"
#include "source/source_context.h"

namespace velin::rules::signature_annotations {
namespace {

TEST(SignatureAnnotations, FixInsertsTheSuggestionAfterTheName) {
  auto parsed = source::parse_source("def f(x=1): ...\n", "case.py", source::SourceKind::kPython, {});
  ASSERT_TRUE(parsed.ok());
  auto findings = SignatureAnnotations(SignatureAnnotationsSettings{}).lint(*parsed);
  // One finding is expected because the body `...` returns no value, so no return finding joins
  // the parameter's.
  ASSERT_EQ(findings.size(), 1u);
  ASSERT_TRUE(findings[0].fix.has_value());
  EXPECT_EQ(findings[0].fix->applicability, diagnostics::Applicability::kDisplayOnly);
  ASSERT_EQ(findings[0].fix->edits.size(), 1u);
  const diagnostics::Edit& edit = findings[0].fix->edits[0];
  EXPECT_TRUE(edit.is_insertion());
  // The edit is applied by hand to a copy of the text, which checks both its offset and its
  // content.
  std::string text(parsed->text());
  text.insert(edit.range.start, edit.content_text());
  EXPECT_EQ(text, "def f(x: int=1): ...\n");
}

TEST(SignatureAnnotations, CallSitesWhereverTheyStand) {
  struct Case {
    const char* name;
    std::string source;
    std::string message;  // of the first finding, on `f`'s parameter
  };
  // A call that is found with an int argument leads to this message. The bare one is expected when
  // no call exists or when calls disagree, as with `f(1)` and `f('s')`.
  const std::string kInt = "Parameter `x` has no type annotation. Consider `x: int`";
  const std::string kBare = "Parameter `x` has no type annotation";
  const std::vector<Case> cases = {
      {"no call", "def f(x): ...\n", kBare},
      {"a module-level call", "def f(x): ...\nf(1)\n", kInt},
      {"a function decorator", "def f(x): ...\n@g(f(1))\ndef h(): ...\n", kInt},
      {"a class decorator", "def f(x): ...\n@g(f(1))\nclass C: ...\n", kInt},
      {"a nested default", "def f(x): ...\nclass C:\n    def h(self, y=f(1)): ...\n", kInt},
      {"deep in suites", "def f(x): ...\nfor a in b:\n    if a:\n        while c:\n            g(f(1))\n",
       kInt},
      {"a call of another type", "def f(x): ...\nif a:\n    f(1)\nelse:\n    f('s')\n", kBare},
      {"a call before the definition", "f(x=2)\ndef f(x): ...\n", kInt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = source::parse_source(std::string(c.source), "case.py", source::SourceKind::kPython, {});
    ASSERT_TRUE(parsed.ok());
    auto findings = SignatureAnnotations(SignatureAnnotationsSettings{}).lint(*parsed);
    ASSERT_FALSE(findings.empty());
    // Only the first finding is compared, since other functions in a source may add their own: in
    // the nested default case, `y` of `h` is reported after `x`.
    EXPECT_EQ(findings[0].message, c.message);
  }
}

}  // namespace
}  // namespace velin::rules::signature_annotations

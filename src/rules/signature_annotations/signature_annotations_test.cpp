#include "rules/signature_annotations/signature_annotations.h"

#include <gtest/gtest.h>

#include "source/edit/edit.h"
#include "source/source_context.h"

namespace velin::rules::signature_annotations {
namespace {

TEST(SignatureAnnotations, FixInsertsTheSuggestionAfterTheName) {
  auto parsed = source::parse_source("def f(x=1): ...\n", "case.py", source::SourceKind::kPython, {});
  ASSERT_TRUE(parsed.ok());
  auto findings = SignatureAnnotations(SignatureAnnotationsSettings{}).lint(*parsed);
  ASSERT_EQ(findings.size(), 1u);
  ASSERT_TRUE(findings[0].fix.has_value());
  EXPECT_EQ(findings[0].fix->applicability, diagnostics::Applicability::kDisplayOnly);
  ASSERT_EQ(findings[0].fix->edits.size(), 1u);
  const diagnostics::Edit& edit = findings[0].fix->edits[0];
  EXPECT_TRUE(edit.is_insertion());
  std::string text(parsed->text());
  text.insert(edit.range.start, edit.content_text());
  EXPECT_EQ(text, "def f(x: int=1): ...\n");
}

}  // namespace
}  // namespace velin::rules::signature_annotations

/*
 * Checks that a constant assigned once in each of two notebook cells is reported at both
 * assignments.
 */
#include "rules/reassigned_constants/reassigned_constants.h"

#include <gtest/gtest.h>

#include "source/source_context.h"

namespace velin::rules::reassigned_constants {
namespace {

TEST(ReassignedConstants, NotebooksAreExaminedLikeFiles) {
  std::string text = "MAX = 1\nMAX = 2\n";
  // Offsets 0, 8 and 16 bound two 8-byte cells; the size is read before `text` is moved away.
  source::CellBoundaries cells = {0, 8, static_cast<uint32_t>(text.size())};
  auto parsed =
      source::parse_source(std::move(text), "case.ipynb", source::SourceKind::kNotebook, std::move(cells));
  ASSERT_TRUE(parsed.ok());
  auto findings = ReassignedConstants(ReassignedConstantsSettings{}).lint(*parsed);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[1].range, (syntax::TextRange{8, 15}));
}

}  // namespace
}  // namespace velin::rules::reassigned_constants

#include "primitives/reseat/reseat.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/reparse/reparse_testing.h"

namespace velin::primitives::reseat {
namespace {

using edit::Edit;
using syntax::TextRange;

using source::reparse::testing::parse_or_die;

// One reseat edit: the `nth` occurrence (0-based) of `needle` replaced by `content`.
struct Cut {
  std::string needle;
  std::string content;
  size_t nth = 0;
};

Edit cut_edit(std::string_view text, const Cut& cut) {
  size_t at = text.find(cut.needle);
  for (size_t i = 0; i < cut.nth; ++i) at = text.find(cut.needle, at + 1);
  EXPECT_NE(at, std::string_view::npos) << cut.needle;
  TextRange range(static_cast<uint32_t>(at), static_cast<uint32_t>(at + cut.needle.size()));
  return cut.content.empty() ? Edit::deletion(range) : Edit::replacement(range, cut.content);
}

TEST(ReseatSpans, Table) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<Cut> cuts;
    std::string expected;  // the source with the cuts and the deletions applied
  };
  const std::vector<Case> cases = {
      {"aligned under the first token after a removed opener",
       "result = f((a +\n            b))\n", {{"(", "", 1}, {")", ""}},
       "result = f(a +\n           b)\n"},
      {"row indented by a tab", "result = f((a +\n\t\t\t    b))\n", {{"(", "", 1}, {")", ""}},
       "result = f(a +\n\t\t\t    b)\n"},
      {"string continuation row", "x = f((a +\n       \"\"\"s\n       t\"\"\" + b))\n", {{"(", "", 1}, {")", ""}},
       "x = f(a +\n      \"\"\"s\n       t\"\"\" + b)\n"},
      {"blank row", "x = f((a +\n\n       b))\n", {{"(", "", 1}, {")", ""}}, "x = f(a +\n\n      b)\n"},
      {"row outside every bracket", "x = (a) + \\\n    b\n", {{"(", ""}, {")", ""}}, "x = a + \\\n    b\n"},
      {"hanging row under a shifted opener row",
       "value = call((first +\n              second(\n                  inner)))\n", {{"((", "("}, {")))", "))"}},
       "value = call(first +\n             second(\n                 inner))\n"},
      {"hanging row under an opener row that stays", "x = f((a), g(\n    b))\n", {{"(a)", "a"}},
       "x = f(a, g(\n    b))\n"},
      {"four deeper than the opener's line takes its shift",
       "y = g((a,\n       h(b,\n           c)))\n", {{"((", "("}, {")))", "))"}},
       "y = g(a,\n      h(b,\n          c))\n"},
      {"another depth takes no shift", "y = g((a,\n       h(b,\n             c)))\n", {{"((", "("}, {")))", "))"}},
       "y = g(a,\n      h(b,\n             c))\n"},
      {"aligned with a comma at eight deeper", "z = f((a, b,\n        c))\n", {{"((", "("}, {"))", ")"}},
       "z = f(a, b,\n        c)\n"},
      {"aligned with a comma at another depth", "z = f((a, b,\n           c))\n", {{"((", "("}, {"))", ")"}},
       "z = f(a, b,\n          c)\n"},
      {"a shift wider than the indentation", "f(\xe4\xbd\xa0\xe4\xbd\xa0\xe4\xbd\xa0\xe4\xbd\xa0\xe4\xbd\xa0, c,\n         d)\n",
       {{"\xe4\xbd\xa0\xe4\xbd\xa0\xe4\xbd\xa0\xe4\xbd\xa0\xe4\xbd\xa0", ""}}, "f(, c,\nd)\n"},
      {"rows after the first of a multi-line logical line only",
       "if ((a and\n     b)):\n    pass\n", {{"((", "("}, {"))", ")"}}, "if (a and\n    b):\n    pass\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source::SourceContext ctx = parse_or_die(c.source);
    std::vector<Edit> reseat;
    for (const Cut& cut : c.cuts) reseat.push_back(cut_edit(c.source, cut));
    std::vector<Edit> edits;
    reseat_spans(ctx, reseat, edits);
    for (const Edit& e : edits) EXPECT_TRUE(e.is_deletion());
    for (Edit& e : reseat) edits.push_back(std::move(e));
    std::vector<Edit> all = edit::sort_edits_drop_overlaps(std::move(edits));
    auto out = edit::weave_edits(c.source, TextRange(0, static_cast<uint32_t>(c.source.size())), all);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.expected);
  }
}

TEST(ReseatSpans, DeletionsGoBeforeEditsWithTheSameStart) {
  const std::string text = "result = f((a +\n            b))\n";
  source::SourceContext ctx = parse_or_die(text);
  const auto row = static_cast<uint32_t>(text.find('\n') + 1);
  const std::vector<Edit> reseat = {cut_edit(text, {"(", "", 1}), cut_edit(text, {")", ""})};
  std::vector<Edit> edits = {Edit::insertion(2, "x"), Edit::insertion(row, "# "), Edit::insertion(row + 13, "y")};
  reseat_spans(ctx, reseat, edits);
  ASSERT_EQ(edits.size(), 4u);
  EXPECT_EQ(edits[1], Edit::deletion(TextRange(row, row + 1)));
  EXPECT_EQ(edits[2], Edit::insertion(row, "# "));
}

}  // namespace
}  // namespace velin::primitives::reseat

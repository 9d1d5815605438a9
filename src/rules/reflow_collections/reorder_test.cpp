// The layout measured in the order alphabetize-siblings will give the members: the member it
// puts last carries no comma, every other member one, while the text keeps the source order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "rule_base/settings_from_config.h"
#include "rules/reflow_collections/reflow_collections.h"
#include "source/edit/edit.h"
#include "source/reparse/reparse_testing.h"

namespace velin::rules::reflow_collections {
namespace {

using source::reparse::testing::parse_or_die;

/// The text after one rewrite by the rule alone under `budget`, with or without the key sort
/// forecast, and with the colon alignment forecast when `colons`.
std::string rewritten(const std::string& text, Count budget, bool sorts, bool colons = false) {
  config::Config config;
  config.code_line_length = budget;
  ReflowCollectionsSettings settings = settings_from_config<RuleId::kReflowCollections>(config);
  if (!colons) {
    settings.colons.reset();
    settings.reservations.colons.reset();
  }
  settings.reorders = Reorders{.enabled = sorts, .sort_dict_keys = sorts, .sort_dunder_lists = sorts};
  const ReflowCollections rule(settings);
  const source::SourceContext ctx = parse_or_die(text);
  std::vector<primitives::edit::Edit> edits;
  for (diagnostics::Fix& fix : rule.rewrite(ctx)) {
    for (primitives::edit::Edit& e : fix.edits) edits.push_back(std::move(e));
  }
  return std::string(
      primitives::edit::apply_edits_to_span(ctx.text(), 0, static_cast<uint32_t>(ctx.text().size()), edits).text());
}

TEST(ReflowCollectionsReorder, Table) {
  struct Case {
    const char* name;
    std::string source;
    Count budget;
    std::string unsorted;  // without the forecast
    std::string sorted;    // with it
  };
  // The dicts are looked up in place: only there may alphabetize-siblings sort them.
  const std::string exploded_value = "d = {\n    \"b\": [1],\n    \"a\": [aaaa, bbbb]\n}[k]\n";
  const std::string commented_value = "d = {\n    # note\n    \"b\": [1],\n    \"a\": [aaaa, bbbb]\n}[k]\n";
  const std::string assigned_value = "d = {\n    \"b\": [1],\n    \"a\": [aaaa, bbbb]\n}\n";
  const std::string dunder = "__all__ = [\"zzzzzzzz\", \"b\", \"c\", \"yyyyyyyy\"]\n";
  const std::vector<Case> cases = {
      // "a" sorts first (both values are displays): its row gets a comma and the list no longer fits after it.
      {"dict entry sorted away from the end", exploded_value, 21, exploded_value,
       "d = {\n    \"b\": [1],\n    \"a\": [\n        aaaa, bbbb\n    ]\n}[k]\n"},
      {"dict entry kept last", "d = {\n    \"a\": [1],\n    \"b\": [aaaa, bbbb]\n}[k]\n", 21,
       "d = {\n    \"a\": [1],\n    \"b\": [aaaa, bbbb]\n}[k]\n", "d = {\n    \"a\": [1],\n    \"b\": [aaaa, bbbb]\n}[k]\n"},
      // A dict with a comment inside, or one whose order can be seen, is never sorted: no forecast.
      {"value of a commented dict", commented_value, 21, commented_value, commented_value},
      {"value of an assigned dict", assigned_value, 21, assigned_value, assigned_value},
      // Sorted, the two long names share the second row and do not fit: three rows.
      {"dunder list packed in sorted order", dunder, 24,
       "__all__ = [\n    \"zzzzzzzz\", \"b\",\n    \"c\", \"yyyyyyyy\"\n]\n",
       "__all__ = [\n    \"zzzzzzzz\", \"b\",\n    \"c\",\n    \"yyyyyyyy\"\n]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewritten(c.source, c.budget, false), c.unsorted);
    EXPECT_EQ(rewritten(c.source, c.budget, true), c.sorted);
  }
}

TEST(ReflowCollectionsReorder, ColonAlignmentForecast) {
  struct Case {
    const char* name;
    std::string source;
    std::string unsorted;
    std::string sorted;
  };
  const std::string blank_line = "e = {\n    \"a\": f(xxxx, yyyy),\n\n    \"bbbbbbbb\": 1,\n    \"c\": 2\n}[k]\n";
  const std::string two_marked = "d = {\"a\": f(xxxx, yyyy), \"b\": g(xxxx, yyyy), \"bbbbbbbb\": 1}[k]\n";
  const std::vector<Case> cases = {
      // Sorting may move rows across the blank line: with a sort coming, it does not end a run.
      {"a blank line ends a run only in the source order", blank_line, blank_line,
       "e = {\n    \"a\": f(\n        xxxx,\n        yyyy\n    ),\n\n    \"bbbbbbbb\": 1,\n    \"c\": 2\n}[k]\n"},
      // Two rows the alignment would break: after a sort nobody can tell where they fall.
      {"two marked rows under a sort", two_marked,
       "d = {\n    \"a\": f(\n        xxxx,\n        yyyy\n    ),\n    \"b\": g(\n        xxxx,\n        yyyy\n    ),\n"
       "    \"bbbbbbbb\": 1\n}[k]\n",
       "d = {\n    \"a\": f(xxxx, yyyy),\n    \"b\": g(xxxx, yyyy),\n    \"bbbbbbbb\": 1\n}[k]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewritten(c.source, 30, false, true), c.unsorted);
    EXPECT_EQ(rewritten(c.source, 30, true, true), c.sorted);
  }
}

}  // namespace
}  // namespace velin::rules::reflow_collections

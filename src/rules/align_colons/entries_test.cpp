// The docstring pass of align-colons over members measured by hand, and the whole-text range.
#include "rules/align_colons/entries.h"

#include <string>

#include <gtest/gtest.h>

#include "rule_primitives/aligner/members.h"
#include "source/reparse/reparse_testing.h"
#include "source/text_limit.h"

namespace velin::rules::align_colons {
namespace {

namespace aligner = primitives::aligner;
using primitives::colon_targets::EntryMembers;
using source::reparse::testing::apply_edits;
using source::reparse::testing::parse_or_die;

// No `max_shift` means `no_shift`, not an unlimited shift. The colon and type settings differ only
// in `strip_singleton`, which is off for types.
AlignColonsSettings docstring_settings(std::optional<size_t> max_shift) {
  rules::AlignSettings base{.buffer = 1,
                            .cap = std::nullopt,
                            .max_shift = max_shift ? config::MaxShift::capped(*max_shift) : config::MaxShift::no_shift(),
                            .release_heads = false,
                            .strip_singleton = true};
  AlignColonsSettings s;
  s.docstring_settings = base;
  s.type_settings = base;
  s.type_settings.strip_singleton = false;
  return s;
}

// The section's members: per line of `entries`, the colon and, when the line holds " (", the
// opening parenthesis of its type.
EntryMembers members_of(const source::SourceContext& ctx, std::string_view first_entry, int lines) {
  // Each line must hold a colon and end in a newline, and `first_entry` must occur in the text,
  // because the search results are used without a check for npos.
  EntryMembers section;
  std::string_view text = ctx.text();
  // The first pass starts at the entry's name and later ones at the line start, indentation
  // included. Both work, because members are measured at absolute offsets.
  size_t at = text.find(first_entry);
  for (int i = 0; i < lines; ++i) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end - at);
    size_t colon = line.find(':');
    section.colons.push_back(aligner::measure_member(ctx, static_cast<uint32_t>(at + colon), {}));
    size_t paren = line.find(" (");
    // A parenthesis after the colon belongs to the description, not to a type. The search includes
    // the blank before it, so one more is added to land on the parenthesis itself.
    if (paren != std::string_view::npos && paren < colon) {
      section.types.push_back(aligner::measure_member(ctx, static_cast<uint32_t>(at + paren + 1), {}));
    } else {
      // The empty slot keeps `types` parallel to `colons`; write_entry_members pairs the two by
      // index.
      section.types.push_back(std::nullopt);
    }
    at = end + 1;
  }
  return section;
}

// The walker keeps a pointer to `ctx`, so the context is a local that lives until the edits have
// been applied.
std::string written(const std::string& text, std::string_view first_entry, int lines,
                    const AlignColonsSettings& settings) {
  source::SourceContext ctx = parse_or_die(text);
  aligner::AlignWalker walker{.settings = settings.settings, .rule = RuleId::kAlignColons, .context = &ctx};
  write_entry_members(walker, settings, members_of(ctx, first_entry, lines));
  std::vector<primitives::edit::Edit> edits;
  for (const auto& fix : walker.fixes) edits.insert(edits.end(), fix.begin(), fix.end());
  // A fix lists its type edits before its colon edits, so with two typed rows the second row's
  // type comes before the first row's colon. Sorting restores text order.
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.range.start < b.range.start; });
  return apply_edits(text, edits).text;
}

TEST(WriteEntryMembers, Table) {
  struct Case {
    const char* name;
    std::string entries;  // the section's entry lines, each indented by eight spaces
    int lines;
    std::optional<size_t> max_shift;
    std::string expected;
  };
  // In the second case `a (int)` is 7 wide and `flag` 4; with a buffer of 1 both colons stand 8
  // after the indentation, so `flag` gets four blanks. In the third, `name(int)` is 9 wide and
  // puts the colons at 10.
  const Case cases[] = {
      {"types and colons in one column each",
       "        a (int): first\n        long_name (str): second\n", 2, 16,
       "        a         (int) : first\n        long_name (str) : second\n"},
      {"an untyped entry aligns its colon with the moved one",
       "        a (int): first\n        flag: second\n", 2, 16,
       "        a (int) : first\n        flag    : second\n"},
      {"no blank before the parenthesis: no type member",
       "        name(int): first\n        b (str): second\n", 2, 16,
       "        name(int) : first\n        b (str)   : second\n"},
      {"without alignment the entries are normalized",
       "        a  (int)  : x\n        bb (str) : y\n", 2, std::nullopt,
       "        a (int): x\n        bb (str): y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "def f():\n    \"\"\"Doc.\n\n    Args:\n" + c.entries + "    \"\"\"\n";
    std::string expected = "def f():\n    \"\"\"Doc.\n\n    Args:\n" + c.expected + "    \"\"\"\n";
    // Skips the eight spaces of indentation and takes four characters, enough to find the first
    // entry and not some earlier text of the docstring.
    std::string_view first = std::string_view(c.entries).substr(8, 4);
    EXPECT_EQ(written(text, first, c.lines, docstring_settings(c.max_shift)), expected);
  }
}

TEST(WholeTextRange, CoversTheLargestTextTheModelAccepts) {
  EXPECT_TRUE(source::check_text_size(source::kMaxTextSize).ok());
  EXPECT_FALSE(source::check_text_size(source::kMaxTextSize + 1).ok());
  // Pins the limit to the largest 32-bit offset: the end of the biggest accepted text still fits
  // the range without narrowing.
  EXPECT_EQ(whole_text_range(source::kMaxTextSize), syntax::TextRange(0, UINT32_MAX));
}

}  // namespace
}  // namespace velin::rules::align_colons

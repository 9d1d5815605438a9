/*
 * Checks the unstable-output sections and what they are built from: line filling, text wrapping,
 * the issue link and the reproducing command. written_by() collects sink writes in a string,
 * record() and unstable() build inputs with small default passes, and sections() runs the whole
 * report on them. Expected texts are literal, so link_of() and kFiling repeat wording, version and
 * defaults found elsewhere and must change together with them.
 */
#include "report/unstable_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report/issue_link.h"
#include "report/wrap.h"

namespace velin::report {
namespace {

using rules::RuleId;

// The macro must expand to a string literal, as it is joined to the next literal at compile time.
constexpr std::string_view kLinkStart = VELIN_ISSUE_TRACKER_FOR_TESTS "/issues/new?template=unstable-output.yml";

TEST(FillText, Cases) {
  struct Case {
    const char* name;
    std::string_view text;
    size_t width;
    std::string_view expected;
  };
  // At width 10 first fit would give "a bbb c", "ddddd", "eeeee"; the expected text moves "c" down
  // instead. The last case breaks "abc def" (7 columns at width 5), keeps "short", which fits
  // exactly, and keeps the final line feed.
  const Case cases[] = {
      // First fit would take "the" onto line 1 (87 columns) and leave line 2 at 79.
      {"optimal fit evens the lines out",
       "A run whose output a second run would change reports the rules that reproduce it, the command that shows "
       "it again, and a link that opens a filled issue form for the maintainers to read.",
       88,
       "A run whose output a second run would change reports the rules that reproduce it,\n"
       "the command that shows it again, and a link that opens a filled issue form for the\n"
       "maintainers to read."},
      {"optimal fit at width 10", "a bbb c ddddd eeeee", 10, "a bbb\nc ddddd\neeeee"},
      {"split after a hyphen between letters", "see well-known", 12, "see well-\nknown"},
      {"no split in a leading double hyphen", "xx --yy", 6, "xx\n--yy"},
      {"a word wider than the line is cut", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"a short text only loses trailing spaces", "short  line   ", 88, "short  line"},
      {"each line filled on its own", "abc def\nshort\n", 5, "abc\ndef\nshort\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fill_text(c.text, c.width), c.expected);
  }
}

// Gives `write` a sink that appends to a string and always succeeds, so the result is all the
// writes in order, with no trace of where one ended.
std::string written_by(const std::function<void(const ReportSink&)>& write) {
  std::string out;
  write([&](std::string_view bytes) -> Result<void> {
    out += bytes;
    return {};
  });
  return out;
}

TEST(WrapReportText, FillsTheTextAndNeverTheTail) {
  std::string filing =
      "Filing is one click, the form already carrying the version, the reproducing slugs, and the resolved "
      "configuration, with anything too long for a link left to paste:";
  // Guards the expected text below: the 163 characters break into lines of 86 and 76, the space
  // between them becoming a line feed.
  ASSERT_EQ(filing.size(), 163u);
  // At 153 characters the tail is far longer than the filled lines, yet it must come out unbroken
  // so that a command or link can be copied whole.
  std::string tail = "velin format --select align-comments,reflow-calls " + std::string(100, 'x') + ".py";
  EXPECT_EQ(written_by([&](const ReportSink& sink) { wrap_report_text(sink, filing, tail); }),
            "Filing is one click, the form already carrying the version, the reproducing slugs, and\n"
            "the resolved configuration, with anything too long for a link left to paste:\n\n    " +
                tail + "\n\n");
}

pipeline::ReplayRecord record(std::vector<RuleId> ids, std::string first = "a\n", std::string second = "b\n") {
  return pipeline::ReplayRecord{.config = "", .first = std::move(first), .rules = std::move(ids), .second = std::move(second)};
}

TEST(IssueLink, Title) {
  // Two rules are both named in the title; three become the first "and 2 more rules". The title
  // separates them with a comma and a space (%2C%20), the rules field with a bare comma (%2C).
  // Empty config and source still appear as empty fields.
  EXPECT_EQ(unstable_output_issue_link(record({RuleId::kAlignComments, RuleId::kReflowCalls}), ""),
            std::string(kLinkStart) +
                "&title=Unstable%20output%20from%20align-comments%2C%20reflow-calls&version=velin%200.10.1"
                "&rules=align-comments%2Creflow-calls&config=&source=&first-pass=a%0A&second-pass=b%0A");
  std::string three =
      unstable_output_issue_link(record({RuleId::kAlignComments, RuleId::kReflowCalls, RuleId::kStepNarration}), "");
  EXPECT_NE(three.find("&title=Unstable%20output%20from%20align-comments%20and%202%20more%20rules&"), std::string::npos)
      << three;
}

TEST(IssueLink, EncodesEveryByteButTheUnreserved) {
  // The é in the first pass is two bytes in UTF-8, C3 A9, each escaped by itself; the second pass
  // holds only characters that stay as they are.
  pipeline::ReplayRecord r = record({RuleId::kAlignComments}, "x = \"\xC3\xA9\"\n", "-._~AZaz09");
  std::string link = unstable_output_issue_link(r, "");
  EXPECT_NE(link.find("&first-pass=x%20%3D%20%22%C3%A9%22%0A&second-pass=-._~AZaz09"), std::string::npos) << link;
}

TEST(IssueLink, FieldsThatDoNotFitAreSkippedAndLaterOnesTried) {
  // The 4000-byte source cannot fit, while the 300 and 600 bytes after it can, so a skipped field
  // must not end the search.
  std::string source(4000, 'x');
  pipeline::ReplayRecord r = record({RuleId::kAlignComments}, std::string(300, 'f'), std::string(600, 's'));
  std::string link = unstable_output_issue_link(r, source);
  EXPECT_EQ(link.find("&source="), std::string::npos);
  EXPECT_NE(link.find("&first-pass=" + std::string(300, 'f')), std::string::npos);
  EXPECT_NE(link.find("&second-pass=" + std::string(600, 's')), std::string::npos);
  EXPECT_LE(link.size(), kIssueLinkLimit);
  // A first pass that fills the link exactly is kept (the empty second pass is then left out);
  // one byte more and it is skipped.
  std::string base = unstable_output_issue_link(record({RuleId::kAlignComments}, "", ""), source);
  ASSERT_TRUE(base.ends_with("&first-pass=&second-pass="));
  // Leaving out "&second-pass=" frees 13 characters, and each 'f' costs one because it needs no
  // escape, so a first pass of `room` bytes makes the link exactly kIssueLinkLimit long.
  size_t room = kIssueLinkLimit - base.size() + std::string_view("&second-pass=").size();
  EXPECT_NE(unstable_output_issue_link(record({RuleId::kAlignComments}, std::string(room, 'f'), ""), source)
                .find("&first-pass=f"),
            std::string::npos);
  // One byte over drops the whole field, its name included, rather than cutting the text short.
  EXPECT_EQ(unstable_output_issue_link(record({RuleId::kAlignComments}, std::string(room + 1, 'f'), ""), source)
                .find("&first-pass="),
            std::string::npos);
}

outcome::FileOutcome unstable(std::string name, std::vector<RuleId> ids, std::string first = "a\n",
                              std::string second = "b\n") {
  auto file = std::make_shared<source::SourceFile>();
  file->name = std::move(name);
  file->text = "s\n";
  // Built from the text, so the text has to be set first.
  file->line_index = source::LineIndex::build(file->text);
  return outcome::Processed{.source = std::move(file), .replay = record(std::move(ids), std::move(first), std::move(second))};
}

// Quiet by default, so that the heading has neither anchor nor escapes and the expected texts stay
// plain.
std::string sections(std::span<const outcome::FileOutcome> outcomes, bool quiet = true, bool colour = false) {
  return written_by([&](const ReportSink& sink) { write_unstable_sections(sink, quiet, colour, outcomes); });
}

// Fits a single rule id only: with two, the title would need a space after the comma that the
// rules field lacks.
std::string link_of(std::string_view ids) {
  return std::string(kLinkStart) + "&title=Unstable%20output%20from%20" + std::string(ids) +
         "&version=velin%200.10.1&rules=" + std::string(ids) + "&config=&source=s%0A&first-pass=a%0A&second-pass=b%0A";
}

constexpr std::string_view kFiling =
    "Filing is one click, the form already carrying the version, the reproducing slugs, and\n"
    "the resolved configuration, with anything too long for a link left to paste:\n\n    ";

TEST(UnstableSections, OneFileShowsItsPasses) {
  std::vector<outcome::FileOutcome> outcomes;
  // The name shows as <stdin> in the heading and the diff, but as - in the command.
  outcomes.push_back(unstable("<stdin>", {RuleId::kAlignComments}));
  EXPECT_EQ(sections(outcomes),
            "velin rewrote <stdin> to output a second run would change.\n\n"
            "The defect lies in velin rather than in the file, so reproduce it now and confirm it\n"
            "gone after an upgrade with:\n\n"
            "    velin format --select align-comments -\n\n" +
                std::string(kFiling) + link_of("align-comments") + "\n\n" +
                "--- <stdin> (first pass)\n+++ <stdin> (second pass)\n@@ -1 +1 @@\n-a\n+b\n\n");
}

TEST(UnstableSections, GroupsByRulesInByteOrder) {
  std::vector<outcome::FileOutcome> outcomes;
  // Input order is z, failure, b, a. The id align-comments sorts before reflow-calls, so b.py
  // comes first; in the second group a.py goes before z.py and names the command. The failure has
  // no replay record and leaves no trace.
  outcomes.push_back(unstable("z.py", {RuleId::kReflowCalls}));
  outcomes.push_back(outcome::Failed{});
  outcomes.push_back(unstable("b.py", {RuleId::kAlignComments}));
  outcomes.push_back(unstable("a.py", {RuleId::kReflowCalls}));
  EXPECT_EQ(sections(outcomes),
            "velin rewrote b.py to output a second run would change.\n\n"
            "The defect lies in velin rather than in the file, so reproduce it now and confirm it\n"
            "gone after an upgrade with:\n\n"
            "    velin format --select align-comments b.py\n\n" +
                std::string(kFiling) + link_of("align-comments") + "\n\n" +
                "--- b.py (first pass)\n+++ b.py (second pass)\n@@ -1 +1 @@\n-a\n+b\n\n"
                // Two files: the smaller name in the command, no passes.
                "velin rewrote 2 files to output a second run would change.\n\n"
                "The defect lies in velin rather than in the files, so reproduce it now and confirm it\n"
                "gone after an upgrade with:\n\n"
                "    velin format --select reflow-calls a.py\n\n" +
                std::string(kFiling) + link_of("reflow-calls") + "\n\n");
}

TEST(UnstableSections, HeadingAnchorAndColourUnlessQuiet) {
  std::vector<outcome::FileOutcome> outcomes;
  outcomes.push_back(unstable("u.py", {RuleId::kAlignComments}));
  // Colour is asked for here too, to show that quiet overrides it.
  std::string quiet = sections(outcomes, true, true);
  std::string plain = sections(outcomes, false, false);
  std::string coloured = sections(outcomes, false, true);
  EXPECT_TRUE(plain.starts_with("\U0001F41E velin rewrote u.py to output a second run would change.\n\n"));
  // From the first line feed on the three forms must agree, as only the heading depends on quiet
  // and colour.
  EXPECT_EQ(plain.substr(plain.find('\n')), quiet.substr(quiet.find('\n')));
  EXPECT_EQ(coloured.substr(coloured.find('\n')), quiet.substr(quiet.find('\n')));
  EXPECT_NE(coloured.substr(0, coloured.find('\n')).find('\x1b'), std::string::npos);
  EXPECT_EQ(quiet.substr(0, quiet.find('\n')).find('\x1b'), std::string::npos);
}

TEST(ReproduceCommand, QuotesNamesTheShellWouldSplit) {
  // The first name has a slash, an underscore, a hyphen and a dot and still needs no quotes; a
  // space or a single quote forces them.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"src/a_b-c.py", "velin format --select align-comments,reflow-calls src/a_b-c.py"},
      {"<stdin>", "velin format --select align-comments,reflow-calls -"},
      {"a b.py", "velin format --select align-comments,reflow-calls 'a b.py'"},
      {"it's.py", "velin format --select align-comments,reflow-calls 'it'\\''s.py'"},
  };
  for (auto [name, command] : cases) {
    EXPECT_EQ(reproduce_command(std::vector{RuleId::kAlignComments, RuleId::kReflowCalls}, name), command);
  }
}

}  // namespace
}  // namespace velin::report

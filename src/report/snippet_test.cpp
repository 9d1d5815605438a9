#include "report/snippet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace velin::report {
namespace {

using diagnostics::Diagnostic;
using diagnostics::DiagnosticFix;
using primitives::edit::Edit;

// A place in a case's source: the offset of `find` (its first occurrence) plus `skip`.
struct Mark {
  std::string_view find;
  uint32_t skip = 0;
};

struct EditCase {
  Mark start;
  Mark end;
  std::optional<std::string> content;  // none: a deletion
};

struct SnippetCase {
  std::string_view name;
  std::string text;
  Mark start;
  Mark end;
  std::vector<EditCase> edits;
  std::optional<outcome::NotebookIndex> index;
  std::string plain;
  size_t width = 140;  // the terminal's
};

uint32_t offset_of(const std::string& text, Mark mark) {
  size_t at = mark.find.empty() ? text.size() : text.find(mark.find);
  EXPECT_NE(at, std::string::npos) << mark.find;
  return static_cast<uint32_t>(at) + mark.skip;
}

std::string render(const SnippetCase& test, bool styled) {
  source::SourceFile file{.name = "a.py", .text = test.text, .line_index = source::LineIndex::build(test.text)};
  Diagnostic diagnostic{.message = "a finding",
                        .rule = rules::RuleId::kStepNarration,
                        .range = {offset_of(test.text, test.start), offset_of(test.text, test.end)}};
  if (!test.edits.empty()) {
    diagnostic.fix = DiagnosticFix{};
    for (const EditCase& edit : test.edits) {
      diagnostic.fix->edits.push_back(
          Edit{edit.content, {offset_of(test.text, edit.start), offset_of(test.text, edit.end)}});
    }
  }
  std::vector<Diagnostic> found{diagnostic};
  return render_text_diagnostics(SnippetRenderer{.styled = styled, .width = test.width}, found, file,
                                 test.index ? &*test.index : nullptr);
}

const std::vector<SnippetCase>& cases() {
  static const std::vector<SnippetCase> table = {
      {"FirstLine", "x = 1\ny = 2\nz = 3\nw = 4\n", {"x"}, {"x", 1}, {}, {}, R"--(warning: a finding
 --> a.py:1:1
  |
1 | x = 1
  | ^ step-narration
2 | y = 2
3 | z = 3
  |

)--"},
      {"LastLine", "a\nb\nc\nd = 1\n", {"d"}, {"d", 1}, {}, {}, R"--(warning: a finding
 --> a.py:4:1
  |
2 | b
3 | c
4 | d = 1
  | ^ step-narration
  |

)--"},
      {"FixDeletesALineTwoBelow", "a = 1\nb = 2\nc = 3\nd = 4\ne = 5\nf = 6\ng = 7\nh = 8\ni = 9\n", {"b"}, {"b", 1},
       {{{"d"}, {"e"}, std::nullopt}}, {}, R"--(warning: a finding
 --> a.py:2:1
  |
1 | a = 1
2 | b = 2
  | ^ step-narration
3 | c = 3
4 | d = 4
5 | e = 5
6 | f = 6
7 | g = 7
  |
help: replace with
  |
4 - d = 4
  |

)--"},
      {"InsertionAndReplacement", "call(a,b)\n", {"call"}, {"b)", 2},
       {{{"call"}, {"call", 4}, "f"}, {{",b"}, {",b", 1}, " "}}, {}, R"--(warning: a finding
 --> a.py:1:1
  |
1 | call(a,b)
  | ^^^^^^^^^ step-narration
  |
help: replace with
  |
1 - call(a,b)
1 + f(a,b)
1 - call(a,b)
1 + call(a b)
  |

)--"},
      {"CaretAfterTab", "\tx = 1  # STEP\n", {"#"}, {"P"}, {}, {}, R"--(warning: a finding
 --> a.py:1:9
  |
1 |     x = 1  # STEP
  |            ^^^^^ step-narration
  |

)--"},
      {"CaretAfterWideCharacters", "s = '\u65e5\u672c'  # STEP\n", {"#"}, {"P"}, {}, {}, R"--(warning: a finding
 --> a.py:1:11
  |
1 | s = '日本'  # STEP
  |             ^^^^^ step-narration
  |

)--"},
      {"CaretAfterCombiningMark", "s = 'e\u0301'  # STEP\n", {"#"}, {"P"}, {}, {}, R"--(warning: a finding
 --> a.py:1:11
  |
1 | s = 'é'  # STEP
  |          ^^^^^ step-narration
  |

)--"},
      {"ControlCharacterShown", "s = '\x01'  # STEP\n", {"#"}, {"P"}, {}, {}, R"--(warning: a finding
 --> a.py:1:10
  |
1 | s = '␁'  # STEP
  |          ^^^^^ step-narration
  |

)--"},
      {"LongLineCut", "x = '" + std::string(250, 'a') + "'  # STEP " + std::string(40, 'b') + "\n", {"#"}, {"P"}, {}, {}, R"--(warning: a finding
 --> a.py:1:259
  |
1 | …aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'  # STEP bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
  |                                                                                          ^^^^^ step-narration
  |

)--"},
      {"MultiLineSpan", "f(\n    a,\n    b,\n)\nz = 1\n", {"f"}, {")", 1}, {}, {}, R"--(warning: a finding
 --> a.py:1:1
  |
1 | f(
  | ^^
2 |     a,
3 |     b,
4 | )
  | ^ step-narration
5 | z = 1
  |

)--"},
      {"Fold", "f(\n    a,\n    b,\n    c,\n    d,\n    e,\n    g,\n)\n", {"f"}, {")", 1}, {}, {}, R"--(warning: a finding
 --> a.py:1:1
  |
1 | f(
  | ^^
2 |     a,
3 |     b,
...
6 |     e,
7 |     g,
8 | )
  | ^ step-narration
  |

)--"},
      {"Crlf", "x = 1\r\ny = 2\r\nz = 3\r\n", {"2"}, {"2", 1}, {{{"2"}, {"2", 1}, "3"}}, {}, R"--(warning: a finding
 --> a.py:2:5
  |
1 | x = 1
2 | y = 2
  |     ^ step-narration
3 | z = 3
  |
help: replace with
  |
2 - y = 2
2 + y = 3
  |

)--"},
      {"LoneCarriageReturns", "x = 1\ry = 2\rz = 3\n", {"2"}, {"2", 1}, {{{"2"}, {"2", 1}, "9"}}, {}, R"--(warning: a finding
 --> a.py:2:5
  |
1 | x = 1
2 | y = 2
  |     ^ step-narration
3 | z = 3
  |
help: replace with
  |
2 - y = 2␍
2 + y = 9␍
  |

)--"},
      // An edit starting between the "\r" and "\n" of a line's break: the new line loses no byte of
      // the old one.
      {"EditInsideACrlfBreakBelowALine", "x = 1\r\ny = 2\r\nz = 3\r\n", {"2"}, {"2", 1}, {{{"2\r", 2}, {"2\r", 2}, "#"}},
       {}, R"--(warning: a finding
 --> a.py:2:5
  |
1 | x = 1
2 | y = 2
  |     ^ step-narration
3 | z = 3
  |
help: replace with
  |
2 - y = 2
2 + y = 2␍#
  |

)--"},
      {"EditInsideACrlfBreak", "y = 2\r\nz = 3\r\n", {"2"}, {"2", 1}, {{{"2\r", 2}, {"2\r", 2}, "#"}}, {},
       R"--(warning: a finding
 --> a.py:1:5
  |
1 | y = 2
  |     ^ step-narration
2 | z = 3
  |
help: replace with
  |
1 - y = 2
1 + y = 2␍#
  |

)--"},
      // A line with room beside the gutter but not beside a patch line's sign is cut there only;
      // the line after it fits both.
      {"LineCutInThePatchOnly", "abcdefghi\nxyz\n", {"b"}, {"b", 1}, {{{"b"}, {"b", 1}, "B"}, {{"y"}, {"y", 1}, "Y"}},
       {}, R"--(warning: a finding
 --> a.py:1:2
  |
1 | abcdefghi
  |  ^ step-narration
2 | xyz
  |
help: replace with
  |
1 - abcdefg…
1 + aBcdefg…
2 - xyz
2 + xYz
  |

)--", 14},
      {"EmptyRangeAtTheEnd", "x = 1\ny = 2", {""}, {""}, {{{""}, {""}, "\n"}}, {}, R"--(warning: a finding
 --> a.py:2:6
  |
1 | x = 1
2 | y = 2
  |      ^ step-narration
  |
help: replace with
  |
2 - y = 2
2 + y = 2
  |

)--"},
      // A one-line edit on a last line with no break, and on the line whose number widens the
      // gutter of its patch.
      {"EditOnALastLineWithoutABreak", "a = 1\nb = 2", {"2"}, {"2", 1}, {{{"2"}, {"2", 1}, "3"}}, {},
       R"--(warning: a finding
 --> a.py:2:5
  |
1 | a = 1
2 | b = 2
  |     ^ step-narration
  |
help: replace with
  |
2 - b = 2
2 + b = 3
  |

)--"},
      {"EditWideningThePatchGutter", "a\nb\nc\nd\ne\nf\ng\nh\ni = 1\n", {"1"}, {"1", 1}, {{{"1"}, {"1", 1}, "2"}}, {},
       R"--(warning: a finding
  --> a.py:9:5
   |
 7 | g
 8 | h
 9 | i = 1
   |     ^ step-narration
   |
help: replace with
   |
 9 - i = 1
 9 + i = 2
   |

)--"},
      // Edits that leave nothing after them on the new line, or bring a byte that is not
      // printable ASCII.
      {"DeletionToTheEndOfALine", "x = 1  \ny = 2\n", {"1", 1}, {"1", 3}, {{{"1", 1}, {"1", 3}, std::nullopt}}, {},
       R"--(warning: a finding
 --> a.py:1:6
  |
1 | x = 1  
  |      ^^ step-narration
2 | y = 2
  |
help: replace with
  |
1 - x = 1  
1 + x = 1
  |

)--"},
      {"ContentEndingWithACarriageReturn", "x = 1\ny = 2\n", {"1"}, {"1", 1}, {{{"1"}, {"1", 1}, "2\r"}}, {},
       R"--(warning: a finding
 --> a.py:1:5
  |
1 | x = 1
  |     ^ step-narration
2 | y = 2
  |
help: replace with
  |
1 - x = 1
1 + x = 2
  |

)--"},
      {"ContentNotAscii", "x = 1\ny = 2\n", {"1"}, {"1", 1}, {{{"1"}, {"1", 1}, "'\u00e9'"}}, {},
       R"--(warning: a finding
 --> a.py:1:5
  |
1 | x = 1
  |     ^ step-narration
2 | y = 2
  |
help: replace with
  |
1 - x = 1
1 + x = 'é'
  |

)--"},
      // A lone "\r" ending the text ends its last line: the old line shows it.
      {"LoneCarriageReturnEndingTheText", "x = 1\r", {"1"}, {"1", 1}, {{{"1"}, {"1", 1}, "2"}}, {},
       R"--(warning: a finding
 --> a.py:1:5
  |
1 | x = 1
  |     ^ step-narration
  |
help: replace with
  |
1 - x = 1␍
1 + x = 2␍
  |

)--"},
      // One-line edits whose content breaks the line: one new line more for each break.
      {"ContentBreakingTheLine", "x = f(a, b)\ny = 2\n", {"f"}, {"f", 1}, {{{", "}, {", ", 2}, ",\n    "}}, {},
       R"--(warning: a finding
 --> a.py:1:5
  |
1 | x = f(a, b)
  |     ^ step-narration
2 | y = 2
  |
help: replace with
  |
1 - x = f(a, b)
1 + x = f(a,
2 +     b)
  |

)--"},
      {"ContentOpeningEmptyLines", "a = 1\nb = 2\n", {"a"}, {"a", 1}, {{{"a"}, {"a"}, "\n\n"}}, {},
       R"--(warning: a finding
 --> a.py:1:1
  |
1 | a = 1
  | ^ step-narration
2 | b = 2
  |
help: replace with
  |
1 - a = 1
1 +
2 +
3 + a = 1
  |

)--"},
      {"ContentBreakingALineAtItsEnd", "a\nb\nc\nd\ne\nf\ng\nh\ni = 1\n", {"1"}, {"1", 1},
       {{{"1", 1}, {"1", 1}, "\n"}}, {}, R"--(warning: a finding
  --> a.py:9:5
   |
 7 | g
 8 | h
 9 | i = 1
   |     ^ step-narration
   |
help: replace with
   |
 9 - i = 1
 9 + i = 1
10 +
   |

)--"},
      {"ContentBreakingALastLineWithoutABreak", "a = 1", {"1"}, {"1", 1}, {{{"1", 1}, {"1", 1}, "\n"}}, {},
       R"--(warning: a finding
 --> a.py:1:5
  |
1 | a = 1
  |     ^ step-narration
  |
help: replace with
  |
1 - a = 1
1 + a = 1
  |

)--"},
      {"ContentWithACrlfBreak", "a = 1\n", {"1"}, {"1", 1}, {{{"1"}, {"1", 1}, "1\r\n2"}}, {},
       R"--(warning: a finding
 --> a.py:1:5
  |
1 | a = 1
  |     ^ step-narration
  |
help: replace with
  |
1 - a = 1
1 + a = 1
2 + 2
  |

)--"},
      {"NotebookCellThree", "a = 1\nb = 2\nc = 3\nd = 4\ne = 5\nf = 6\n", {"f"}, {"f", 1}, {},
       outcome::NotebookIndex{{1, 1}, {3, 2}, {5, 3}}, R"--(cell 3
warning: a finding
 --> a.py:2:1
  |
1 | e = 5
2 | f = 6
  | ^ step-narration
  |

)--"},
      {"NotebookCellsTwoToThree", "a = 1\nb = 2\nc = 3\nd = 4\ne = 5\nf = 6\ng = 7\n", {"d"}, {"e", 1}, {},
       outcome::NotebookIndex{{1, 1}, {3, 2}, {5, 3}, {7, 5}}, R"--(cells 2 to 3
warning: a finding
 --> a.py:2:1
  |
1 | c = 3
2 | d = 4
  | ^^^^^
3 | e = 5
  | ^ step-narration
4 | f = 6
  |

)--"},
      {"NotebookRangeEndingAtTheNextCell", "a = 1\nb = 2\nc = 3\nd = 4\ne = 5\nf = 6\n", {"c"}, {"e"}, {},
       outcome::NotebookIndex{{1, 1}, {3, 2}, {5, 3}}, R"--(cell 2
warning: a finding
 --> a.py:1:1
  |
1 | c = 3
  | ^^^^^
2 | d = 4
  | ^^^^^ step-narration
  |

)--"},
      {"NotebookRowBeforeEveryCell", "a = 1\nb = 2\nc = 3\nd = 4\n", {"a"}, {"a", 1}, {},
       outcome::NotebookIndex{{3, 1}}, R"--(warning: a finding
 --> a.py:1:1
  |
1 | a = 1
  | ^ step-narration
2 | b = 2
3 | c = 3
  |

)--"},
  };
  return table;
}

TEST(Snippet, GoldenTexts) {
  for (const SnippetCase& test : cases()) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(render(test, false), test.plain);
  }
}

// The styled form: the same layout with the levels, message, gutter, carets and patch lines coloured.
TEST(Snippet, StyledText) {
  const SnippetCase& test = *std::find_if(cases().begin(), cases().end(),
                                          [](const SnippetCase& c) { return c.name == "Crlf"; });
  const std::string lines = "\x1b[1;96m";  // line numbers and gutter
  const std::string reset = "\x1b[0m";
  std::string expected = "\x1b[1;93mwarning" + reset + "\x1b[1;97m: a finding" + reset + "\n" +  //
                         " " + lines + "-->" + reset + " a.py:2:5\n" +                          //
                         "  " + lines + "|" + reset + "\n" +                                     //
                         lines + "1 |" + reset + " x = 1\n" +                                    //
                         lines + "2 |" + reset + " y = 2\n" +                                    //
                         "  " + lines + "|" + reset + "     \x1b[1;93m^ step-narration" + reset + "\n" +
                         lines + "3 |" + reset + " z = 3\n" +                                    //
                         "  " + lines + "|" + reset + "\n" +                                     //
                         "\x1b[1;96mhelp" + reset + "\x1b[1;97m: replace with" + reset + "\n" +  //
                         "  " + lines + "|" + reset + "\n" +                                     //
                         lines + "2" + reset + " \x1b[91m- y = 2" + reset + "\n" +                //
                         lines + "2" + reset + " \x1b[92m+ y = 3" + reset + "\n" +                //
                         "  " + lines + "|" + reset + "\n\n";
  EXPECT_EQ(render(test, true), expected);
}

// Short and long lines with one byte that is not printable ASCII at each place, drawn in the
// window and in a patch: each such byte is shown as it is drawn, whatever the line's length and
// the byte's place in it, and a line without one is copied as it is.
TEST(Snippet, EveryPlaceOfAByteThatIsNotPlain) {
  struct Odd {
    std::string_view bytes;
    std::string_view shown;  // at an even column
  };
  const Odd odds[] = {{"b", "b"},           {"\x01", "\u2401"}, {"\x1f", "\u241f"}, {"\x7f", "\u2421"},
                      {"\t", "    "},       {"\u00e9", "\u00e9"}, {"~", "~"},           {" ", " "}};
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t place = 0; place < length; ++place) {
      for (const Odd& odd : odds) {
        std::string line = std::string(place, 'a') + std::string(odd.bytes) + std::string(length - place - 1, 'a');
        std::string shown = std::string(place, 'a') + std::string(odd.shown) + std::string(length - place - 1, 'a');
        if (odd.bytes == "\t" && place % 4 != 0) shown.replace(place, 4, std::string(4 - place % 4, ' '));
        SCOPED_TRACE(testing::Message() << length << " " << place << " " << odd.shown);
        std::string text = "x = 0\n" + line + "\n";
        source::SourceFile file{.name = "a.py", .text = text, .line_index = source::LineIndex::build(text)};
        auto end = static_cast<uint32_t>(text.size() - 1);
        Diagnostic diagnostic{.message = "m", .rule = rules::RuleId::kStepNarration, .range = {6, end}};
        diagnostic.fix = DiagnosticFix{};
        diagnostic.fix->edits.push_back(Edit{std::string("z"), {end, end}});
        std::string drawn = render_text_diagnostics(SnippetRenderer{}, std::span(&diagnostic, 1), file, nullptr);
        EXPECT_NE(drawn.find("\n2 | " + shown + "\n"), std::string::npos) << drawn;
        EXPECT_NE(drawn.find("\n2 - " + shown + "\n2 + " + shown + "z\n"), std::string::npos) << drawn;
      }
    }
  }
}

// `text` with its styles' escapes taken out: what a styled drawing shows.
std::string unstyled(std::string text) {
  for (size_t at = text.find("\x1b["); at != std::string::npos; at = text.find("\x1b[", at)) {
    text.erase(at, text.find('m', at) + 1 - at);
  }
  return text;
}

// The new lines of an edit over several lines, whatever their bytes, breaks and lengths, are
// drawn unstyled as the styled drawing shows them once its escapes are taken out: an odd byte at
// each place of a line, around sixteen-byte steps, in lines as wide as the room and wider.
TEST(Snippet, NewLinesOfAnEditOverSeveralLinesDrawnAsStyled) {
  const std::string text = "x = 0\ny = 1\nz = 2\n";
  source::SourceFile file{.name = "a.py", .text = text, .line_index = source::LineIndex::build(text)};
  const std::string_view odds[] = {"b", "\x01", "\t", "\u00e9", "\r", "\r\r"};
  const std::string_view endings[] = {"", "\n", "\r", "\r\n", "\n\n"};
  for (size_t width : {size_t{140}, size_t{24}}) {
    for (size_t length = 0; length <= 40; ++length) {
      for (size_t place = 0; place <= length; place += 3) {
        for (std::string_view odd : odds) {
          for (std::string_view ending : endings) {
            std::string odd_line = std::string(place, 'a') + std::string(odd) + std::string(length - place, 'c');
            std::string content = std::string(length, 'p') + "\n" + odd_line + "\r\n\n" + std::string(length, 'q') +
                                  std::string(ending);
            SCOPED_TRACE(testing::Message() << width << " " << length << " " << place << " " << odd.size() << " "
                                            << ending.size());
            Diagnostic diagnostic{.message = "m", .rule = rules::RuleId::kStepNarration, .range = {0, 5}};
            diagnostic.fix = DiagnosticFix{};
            diagnostic.fix->edits.push_back(Edit{content, {0, static_cast<uint32_t>(text.size())}});
            auto draw = [&](bool styled) {
              return render_text_diagnostics(SnippetRenderer{.styled = styled, .width = width},
                                             std::span(&diagnostic, 1), file, nullptr);
            };
            std::string plain = draw(false);
            ASSERT_EQ(plain, unstyled(draw(true)));
            if (odd == "b" && length > 0 && length + 7 <= width) {
              EXPECT_NE(plain.find("\n2 + " + odd_line + "\n3 +\n4 + " + std::string(length, 'q')), std::string::npos)
                  << plain;
            }
          }
        }
      }
    }
  }
}

// A finding on one line with one edit of that line is drawn unstyled as the styled drawing shows
// it once its escapes are taken out, whichever way it is drawn: an edit at the line's start,
// inside it or at its end, ending there or running over the line's break, with content that is
// empty, brings breaks (a last one or more) or a "\r"; on lines ending with "\n", "\r\n" or
// the text's end, first, inside and last in the text; in room wide enough and too narrow.
TEST(Snippet, OneLineFixesDrawnAsStyled) {
  const std::string_view lines[] = {"a = 1", "bb = [1, 2,]", "", "c = 3", "d = 4", "e = 5", "ff = [3,]"};
  const std::string_view contents[] = {"", "x", "\n", "x\n", "\n\n", "x\ny\n", "\r\n", "x\r\n", "\nx", "y"};
  for (std::string_view ending : {"\n", "\r\n"}) {
    for (bool final_break : {true, false}) {
      std::string text;
      std::vector<uint32_t> starts;
      for (size_t i = 0; i < std::size(lines); ++i) {
        starts.push_back(static_cast<uint32_t>(text.size()));
        text += lines[i];
        if (i + 1 < std::size(lines) || final_break) text += ending;
      }
      starts.push_back(static_cast<uint32_t>(text.size()));
      source::SourceFile file{.name = "a.py", .text = text, .line_index = source::LineIndex::build(text)};
      for (size_t line = 0; line < std::size(lines); ++line) {
        const auto start = starts[line];
        const auto text_end = static_cast<uint32_t>(start + lines[line].size());
        const uint32_t end = starts[line + 1];
        for (uint32_t head : {start, start + 1, text_end}) {
          for (uint32_t edit_end : {head, text_end, end}) {
            if (head > edit_end || head > text_end) continue;
            for (std::string_view content : contents) {
              for (size_t width : {size_t{140}, size_t{14}, size_t{11}}) {
                SCOPED_TRACE(testing::Message()
                             << ending.size() << final_break << " line " << line << " edit " << head - start
                             << "-" << edit_end - start << " '" << content << "' width " << width);
                Diagnostic diagnostic{
                    .message = "m", .rule = rules::RuleId::kStepNarration, .range = {head, head}};
                diagnostic.fix = DiagnosticFix{};
                diagnostic.fix->edits.push_back(Edit{std::string(content), {head, edit_end}});
                auto draw = [&](bool styled) {
                  return render_text_diagnostics(SnippetRenderer{.styled = styled, .width = width},
                                                 std::span(&diagnostic, 1), file, nullptr);
                };
                ASSERT_EQ(draw(false), unstyled(draw(true)));
              }
            }
          }
        }
      }
    }
  }
}

// A styled finding counts a column as a byte on a line of printable ASCII shown whole, and as
// the unstyled drawing counts it otherwise: its location and carets, with escapes taken out,
// are the unstyled drawing's, whatever odd byte lies before, inside or after the range, on a
// line that fits or is cut, on one line or two, after a byte-order mark or not.
TEST(Snippet, StyledColumnsOnLinesOfEveryKind) {
  const std::string_view odds[] = {"a", "\t", "\u00e9", "\x01", "\xff"};
  for (std::string_view mark : {"", "\xEF\xBB\xBF"}) {
    for (std::string_view odd : odds) {
      for (size_t length : {size_t{8}, size_t{40}}) {
        for (size_t place = 0; place < length; place += 3) {
          const std::string line =
              std::string(place, 'a') + std::string(odd) + std::string(length - place, 'b');
          for (bool first_line : {true, false}) {
            const std::string text = first_line ? std::string(mark) + line + "\nx = 0\n"
                                                : std::string(mark) + "x = 0\n" + line + "\ny = 1\n";
            source::SourceFile file{
                .name = "a.py", .text = text, .line_index = source::LineIndex::build(text)};
            const auto start = static_cast<uint32_t>(first_line ? mark.size() : mark.size() + 6);
            const auto end = static_cast<uint32_t>(start + line.size());
            for (auto [from, to] :
                 {std::pair{start + 1, start + 4}, {start + 5, end}, {start, end + 3}, {end - 2, end - 2}}) {
              for (size_t width : {size_t{140}, size_t{24}}) {
                SCOPED_TRACE(testing::Message()
                             << mark.size() << " '" << odd << "' " << length << " " << place << " "
                             << first_line << " " << from << "-" << to << " " << width);
                Diagnostic diagnostic{
                    .message = "m", .rule = rules::RuleId::kStepNarration, .range = {from, to}};
                auto draw = [&](bool styled) {
                  return render_text_diagnostics(SnippetRenderer{.styled = styled, .width = width},
                                                 std::span(&diagnostic, 1), file, nullptr);
                };
                ASSERT_EQ(draw(false), unstyled(draw(true)));
              }
            }
          }
        }
      }
    }
  }
}

// The two shapes of a one-line fix that the commonest findings have: a trailing comma removed
// (nothing is left after the edit), and blank lines set after a statement (the edit replaces
// the line's break with breaks of its own, and the window takes in the line after).
TEST(Snippet, OneLineFixesOfCommonShapes) {
  SnippetCase comma{"Comma", "x = {\n    1,\n}\ny = 2\nz = 3\n", {","}, {",", 1}, {{{","}, {",", 1}, ""}}, {},
                    ""};
  EXPECT_EQ(render(comma, false), R"--(warning: a finding
 --> a.py:2:6
  |
1 | x = {
2 |     1,
  |      ^ step-narration
3 | }
4 | y = 2
  |
help: replace with
  |
2 -     1,
2 +     1
  |

)--");
  SnippetCase blank{
      "Blank", "import a\nimport b\nx = 1\ny = 2\nz = 3\n", {"\nx"}, {"\nx"}, {{{"\nx"}, {"x"}, "\n\n"}}, {},
      ""};
  EXPECT_EQ(render(blank, false), R"--(warning: a finding
 --> a.py:2:9
  |
1 | import a
2 | import b
  |         ^ step-narration
3 | x = 1
4 | y = 2
5 | z = 3
  |
help: replace with
  |
2 - import b
2 + import b
3 +
  |

)--");
}

// A finding whose range runs over several lines, or whose fix has several edits, is drawn
// unstyled as the styled drawing shows it once its escapes are taken out: ranges of one to nine
// lines (runs of lines folded and not), without a fix, with one edit over the range's lines
// (content with breaks, a "\r" or nothing), one edit within the text of its last line (the
// whole of it, or all but its first byte), one a few lines before or after the range, or an edit
// on each of its lines (content plain or not); on lines ending with
// "\n", "\r\n" or the text's end, some with a tab or a letter that is not ASCII; in room wide
// enough and too narrow.
TEST(Snippet, SeveralLineFindingsDrawnAsStyled) {
  const std::string_view lines[] = {"a = 1",  "bb = [1, 2,]", "",      "c = (3,", "     4)",
                                    "d\t= 4", "e = '\u00e9'", "f = 5", "g = 6",   "hh = 7",
                                    "i = 8",  "j = 9",        "k = 10"};
  const std::string_view contents[] = {"x", "x\ny\n", "", "x\r\n", "\r"};
  for (std::string_view ending : {"\n", "\r\n"}) {
    for (bool final_break : {true, false}) {
      std::string text;
      std::vector<uint32_t> starts;
      for (size_t i = 0; i < std::size(lines); ++i) {
        starts.push_back(static_cast<uint32_t>(text.size()));
        text += lines[i];
        if (i + 1 < std::size(lines) || final_break) text += ending;
      }
      starts.push_back(static_cast<uint32_t>(text.size()));
      source::SourceFile file{.name = "a.py", .text = text, .line_index = source::LineIndex::build(text)};
      auto text_end = [&](size_t line) { return static_cast<uint32_t>(starts[line] + lines[line].size()); };
      for (size_t first = 0; first < std::size(lines); ++first) {
        for (size_t last = first; last < std::size(lines) && last <= first + 8; ++last) {
          const uint32_t start = starts[first] + (lines[first].empty() ? 0 : 1);
          std::vector<std::vector<Edit>> fixes = {{}};
          for (std::string_view content : contents) {
            fixes.push_back({Edit{std::string(content), {starts[first], text_end(last)}}});
          }
          fixes.push_back({Edit{std::string("y"), {starts[last], starts[last]}}});
          fixes.push_back({Edit{std::string(), {starts[last], text_end(last)}}});
          if (!lines[last].empty())
            fixes.push_back({Edit{std::string(), {starts[last] + 1, text_end(last)}}});
          // An edit a few lines before the range or after it widens the window to just short of
          // a folded run, or to one.
          for (size_t away : {3, 4}) {
            if (first >= away)
              fixes.push_back({Edit{std::string("y"), {starts[first - away], starts[first - away]}}});
            if (last + away < std::size(lines))
              fixes.push_back({Edit{std::string("y"), {starts[last + away], starts[last + away]}}});
          }
          for (std::string_view content : {" ", "\u00e9"}) {
            std::vector<Edit> each;
            for (size_t line = first; line <= last; ++line) {
              if (!lines[line].empty())
                each.push_back(Edit{std::string(content), {starts[line] + 1, starts[line] + 1}});
            }
            fixes.push_back(each);
          }
          for (uint32_t end : {text_end(last), starts[last + 1]}) {
            for (const std::vector<Edit>& edits : fixes) {
              for (size_t width : {size_t{140}, size_t{14}, size_t{11}}) {
                SCOPED_TRACE(testing::Message()
                             << ending.size() << final_break << " lines " << first << "-" << last << " end "
                             << end << " edits " << edits.size() << " width " << width);
                Diagnostic diagnostic{
                    .message = "m", .rule = rules::RuleId::kStepNarration, .range = {start, end}};
                if (!edits.empty()) diagnostic.fix = DiagnosticFix{.edits = edits};
                auto draw = [&](bool styled) {
                  return render_text_diagnostics(SnippetRenderer{.styled = styled, .width = width},
                                                 std::span(&diagnostic, 1), file, nullptr);
                };
                ASSERT_EQ(draw(false), unstyled(draw(true)));
              }
            }
          }
        }
      }
    }
  }
}

// The shapes of a fix over several lines that the commonest findings have: a call laid out anew
// (one edit over its lines), and `=` operators aligned across rows (an edit on each).
TEST(Snippet, SeveralLineFixesOfCommonShapes) {
  SnippetCase call{"Call",    "x = 0\ny = f(\n    a, b)\nz = 1\n", {"f("},
                   {"b)", 2}, {{{"f("}, {"b)", 2}, "f(a, b)"}},    {},
                   ""};
  EXPECT_EQ(render(call, false), R"--(warning: a finding
 --> a.py:2:5
  |
1 | x = 0
2 | y = f(
  |     ^^
3 |     a, b)
  | ^^^^^^^^^ step-narration
4 | z = 1
  |
help: replace with
  |
2 - y = f(
3 -     a, b)
2 + y = f(a, b)
  |

)--");
  SnippetCase rows{"Rows",
                   "x = 0\nab = 1\nc = 2\ndef = 3\nz = 4\n",
                   {"ab", 3},
                   {"def", 5},
                   {{{"ab", 2}, {"ab", 2}, " "}, {{"c ", 1}, {"c ", 1}, "  "}},
                   {},
                   ""};
  EXPECT_EQ(render(rows, false), R"--(warning: a finding
 --> a.py:2:4
  |
1 | x = 0
2 | ab = 1
  |    ^^^
3 | c = 2
4 | def = 3
  | ^^^^^ step-narration
5 | z = 4
  |
help: replace with
  |
2 - ab = 1
2 + ab  = 1
3 - c = 2
3 + c   = 2
  |

)--");
  SnippetCase bare{"Bare", "a\nb\nc = (\n  1)\nd\ne\n", {"("}, {"1)", 2}, {}, {}, ""};
  EXPECT_EQ(render(bare, false), R"--(warning: a finding
 --> a.py:3:5
  |
1 | a
2 | b
3 | c = (
  |     ^
4 |   1)
  | ^^^^ step-narration
5 | d
6 | e
  |

)--");
}

// Line numbers of different widths share one gutter, as wide as the largest number shown.
TEST(Snippet, GutterFitsTheLargestLineNumber) {
  SnippetCase test{"Gutter", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj = 1\nk\n", {"j"}, {"j", 1}, {}, {}, ""};
  EXPECT_EQ(render(test, false), R"--(warning: a finding
  --> a.py:10:1
   |
 8 | h
 9 | i
10 | j = 1
   | ^ step-narration
11 | k
   |

)--");
}

// Line numbers are written right-aligned whatever their count of digits, at each change of it.
TEST(Snippet, LineNumbersOfEveryWidth) {
  std::string text;
  for (int i = 1; i <= 10005; ++i) text += "v" + std::to_string(i) + "\n";
  source::SourceFile file{.name = "a.py", .text = text, .line_index = source::LineIndex::build(text)};
  for (uint32_t line : {1u, 8u, 9u, 10u, 11u, 98u, 99u, 100u, 101u, 997u, 999u, 1000u, 9998u, 10000u, 10001u}) {
    SCOPED_TRACE(line);
    uint32_t start = file.line_index.line_start_offset(line);
    Diagnostic diagnostic{.message = "m", .rule = rules::RuleId::kStepNarration, .range = {start, start + 1}};
    diagnostic.fix = DiagnosticFix{};
    diagnostic.fix->edits.push_back(Edit{std::string("w"), {start, start + 1}});
    std::string drawn = render_text_diagnostics(SnippetRenderer{}, std::span(&diagnostic, 1), file, nullptr);
    // The window runs two lines either side, so the gutter is as wide as the number two below.
    size_t gutter = std::to_string(line + 2).size();
    auto row = [&](uint32_t number, std::string_view rest) {
      std::string digits = std::to_string(number);
      return std::string(gutter - digits.size(), ' ') + digits + std::string(rest) + "\n";
    };
    EXPECT_NE(drawn.find(row(line, " | v" + std::to_string(line))), std::string::npos) << drawn;
    EXPECT_NE(drawn.find(row(line + 2, " | v" + std::to_string(line + 2))), std::string::npos) << drawn;
    EXPECT_NE(drawn.find(row(line, " - v" + std::to_string(line))), std::string::npos) << drawn;
    EXPECT_NE(drawn.find(row(line, " + w" + std::to_string(line))), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("\n" + std::string(gutter + 1, ' ') + "|\n"), std::string::npos) << drawn;
  }
}

// The "-" and "+" lines of a fix over many lines, numbered one after another across a change
// in the count of digits, most of them folded out of the snippet above.
TEST(Snippet, PatchLinesAreNumberedAcrossDigitCounts) {
  std::string text;
  for (int i = 1; i <= 1100; ++i) text += "v" + std::to_string(i) + "\n";
  source::SourceFile file{.name = "a.py", .text = text, .line_index = source::LineIndex::build(text)};
  for (uint32_t first : {5u, 95u, 995u}) {
    SCOPED_TRACE(first);
    uint32_t last = first + 8;
    uint32_t start = file.line_index.line_start_offset(first);
    uint32_t end = file.line_index.line_start_offset(last + 1) - 1;
    std::string replacement;
    for (uint32_t line = first; line <= last; ++line) {
      replacement += (line == first ? "w" : "\nw") + std::to_string(line);
    }
    Diagnostic diagnostic{.message = "m", .rule = rules::RuleId::kStepNarration, .range = {start, start + 1}};
    diagnostic.fix = DiagnosticFix{};
    diagnostic.fix->edits.push_back(Edit{replacement, {start, end}});
    std::string drawn = render_text_diagnostics(SnippetRenderer{}, std::span(&diagnostic, 1), file, nullptr);
    size_t gutter = std::to_string(last + 2).size();
    std::string expected = std::string(gutter + 1, ' ') + "|\n";
    for (char sign : {'-', '+'}) {
      for (uint32_t line = first; line <= last; ++line) {
        std::string digits = std::to_string(line);
        expected += std::string(gutter - digits.size(), ' ') + digits + " " + sign + " " + (sign == '-' ? "v" : "w") +
                    digits + "\n";
      }
    }
    expected += std::string(gutter + 1, ' ') + "|\n\n";
    ASSERT_TRUE(drawn.ends_with(expected)) << drawn;
  }
}

// One writer draws a file's findings, in any order and with fixes of different sizes, as each
// would be drawn alone: what it keeps between findings (the line found last, the patch buffers,
// the lines drawn already) changes no text, whatever the width, the styling, and the gutter and
// numbering a line is shown with. The file is long enough for line lookups to search far in
// both directions.
TEST(Snippet, OneWriterDrawsEachFindingAsAloneWould) {
  std::string text;
  std::vector<uint32_t> starts;
  for (int i = 1; i <= 400; ++i) {
    starts.push_back(static_cast<uint32_t>(text.size()));
    text += i % 37 == 0 ? "\tvalue_" + std::to_string(i) + " = 'é' * " + std::string(150, 'x') + "\n"
                        : "value_" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
  }
  source::SourceFile file{.name = "a.py", .text = text, .line_index = source::LineIndex::build(text)};
  auto at = [&](int line, uint32_t column) { return starts[static_cast<size_t>(line - 1)] + column; };
  auto finding = [&](int line, int to_line, std::vector<std::pair<int, std::optional<std::string>>> edits) {
    Diagnostic diagnostic{.message = "a finding", .rule = rules::RuleId::kStepNarration, .range = {at(line, 1), at(to_line, 3)}};
    if (!edits.empty()) {
      diagnostic.fix = DiagnosticFix{};
      for (auto& [edit_line, content] : edits) {
        diagnostic.fix->edits.push_back(Edit{content, {at(edit_line, 0), at(edit_line, 5)}});
      }
    }
    return diagnostic;
  };
  std::vector<Diagnostic> findings = {
      finding(200, 200, {{199, "a"}, {200, std::nullopt}, {202, "b\nc"}}),
      finding(3, 3, {}),
      finding(370, 372, {{370, "d"}}),
      finding(369, 369, {}),
      finding(1, 1, {{1, std::nullopt}}),
      finding(400, 400, {}),
      finding(111, 111, {{111, "e"}, {112, "f"}}),
      finding(74, 75, {}),
      // Lines 96 to 100 shown again with a gutter of two columns, then three, then two.
      finding(96, 96, {{96, "g"}}),
      finding(98, 98, {{98, "h"}}),
      finding(97, 97, {{97, "i\nj"}}),
      // The line with a tab and a wide character, shown by several findings and patched.
      finding(36, 37, {{37, "k"}}),
      finding(37, 37, {{37, std::nullopt}}),
      finding(38, 38, {{37, "l"}, {38, "m"}}),
      finding(7, 8, {{8, "n"}}),
      finding(9, 9, {{9, "o"}, {10, "p"}}),
      finding(3, 3, {}),
  };
  for (auto [styled, width] : {std::pair{false, 140}, {true, 140}, {false, 24}, {true, 24}, {false, 9}}) {
    SCOPED_TRACE(testing::Message() << styled << " " << width);
    SnippetRenderer renderer{.styled = styled, .width = static_cast<size_t>(width)};
    std::string alone;
    for (const Diagnostic& diagnostic : findings) {
      alone += render_text_diagnostics(renderer, std::span(&diagnostic, 1), file, nullptr);
    }
    // Through one writer, into a buffer that changes every other finding.
    TextDiagnosticWriter writer(renderer, file, nullptr);
    std::string buffers[2];
    std::string together;
    for (size_t i = 0; i < findings.size(); ++i) {
      std::string& buffer = buffers[i % 2];
      buffer.clear();
      writer.append(buffer, findings[i]);
      together += buffer;
    }
    EXPECT_EQ(together, alone);
    EXPECT_EQ(render_text_diagnostics(renderer, findings, file, nullptr), alone);
    // In runs, into buffers of 4,000 bytes' capacity: a run goes on while 1,000 bytes are left
    // before a finding, so it takes one or more findings and never fewer than are drawn. Into
    // strings, and into chunks, whose room is written only as the text is (a finding larger than
    // the room left grows either).
    auto in_runs = [&]<typename Buffer>(std::type_identity<Buffer>) {
      std::string drawn;
      for (std::span rest(findings); !rest.empty();) {
        Buffer buffer;
        buffer.reserve(4000);
        size_t count = writer.append_while_room(buffer, rest, 1000);
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, rest.size());
        if (count < rest.size()) {
          EXPECT_LT(buffer.capacity() - buffer.size(), 1000u);
        }
        drawn += std::string_view(buffer.data(), buffer.size());
        rest = rest.subspan(std::max<size_t>(count, 1));
      }
      return drawn;
    };
    EXPECT_EQ(in_runs(std::type_identity<std::string>()), alone);
    EXPECT_EQ(in_runs(std::type_identity<TextChunk>()), alone);
  }
}

// In a notebook, a line is numbered within the window's first cell: one writer draws findings
// whose windows number the same lines differently as each would be drawn alone.
TEST(Snippet, OneWriterNumbersNotebookLinesAsAloneWould) {
  std::string text;
  std::vector<uint32_t> starts;
  for (int i = 1; i <= 30; ++i) {
    starts.push_back(static_cast<uint32_t>(text.size()));
    text += "cell_line_" + std::to_string(i) + " = 1\n";
  }
  source::SourceFile file{.name = "a.ipynb", .text = text, .line_index = source::LineIndex::build(text)};
  outcome::NotebookIndex index{{1, 1}, {9, 2}, {12, 3}, {25, 4}};
  auto finding = [&](int line, int to_line) {
    uint32_t start = starts[static_cast<size_t>(line - 1)];
    uint32_t end = starts[static_cast<size_t>(to_line - 1)] + 4;
    Diagnostic diagnostic{.message = "m", .rule = rules::RuleId::kStepNarration, .range = {start, end}};
    diagnostic.fix = DiagnosticFix{};
    diagnostic.fix->edits.push_back(Edit{std::string("x"), {start, start + 4}});
    return diagnostic;
  };
  // Line 12 opens cell 3: first in a window of cells 2 to 3, then of cell 3 alone.
  std::vector<Diagnostic> findings = {finding(10, 13), finding(13, 13), finding(3, 3), finding(12, 12),
                                      finding(9, 10), finding(26, 26), finding(11, 25)};
  for (bool styled : {false, true}) {
    SCOPED_TRACE(styled);
    SnippetRenderer renderer{.styled = styled};
    std::string alone;
    for (const Diagnostic& diagnostic : findings) {
      alone += render_text_diagnostics(renderer, std::span(&diagnostic, 1), file, &index);
    }
    EXPECT_EQ(render_text_diagnostics(renderer, findings, file, &index), alone);
  }
}

}  // namespace
}  // namespace velin::report

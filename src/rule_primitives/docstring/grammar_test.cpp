// The docstring grammar: line classes, section headers, entry heads, sections and members.
#include "rule_primitives/docstring/grammar.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/docstring/entries.h"
#include "source/bracket_queries.h"
#include "source/reparse/reparse_testing.h"

namespace velin::primitives::docstring {
namespace {

using source::SourceContext;
using source::reparse::testing::parse_or_die;

// Covers both sides of each header rule: a capital on every word, exactly one space between words,
// and a colon directly after the last word that is not doubled. "Returns:x" shows that no space is
// needed after the colon, unlike in an entry head.
TEST(SectionHeader, Table) {
  struct Case {
    const char* text;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"Args:", "Args"},
      {"Keyword Args:", "Keyword Args"},
      {"Note: call it once.", "Note"},
      {"Other parameters:", std::nullopt},
      {"Example::", std::nullopt},
      {"Args", std::nullopt},
      {"Keyword  Args:", std::nullopt},
      {"args:", std::nullopt},
      {"Args :", std::nullopt},
      {"Returns:x", "Returns"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(section_header(c.text), c.expected);
  }
}

// Checks accepted heads down to their byte offsets, and refused ones only for being refused. All
// rows run with `allow_empty` off, so "x:" and "x: " are refusals here; the next test covers the
// other setting.
TEST(EntryHead, Table) {
  struct Case {
    const char* text;
    bool parses;
    std::string_view name = {};
    // Left empty both for heads without parentheses and for "x (): y" and "x (  ): y", which parse
    // but carry no type.
    std::string_view type = {};  // the text of [paren, head_len) when the head has a type
    // A byte offset, as is the next field. In "**kwargs (dict): extra" the stars count although
    // the name leaves them out: the name starts at 2, "(" is at 9, the colon at 15 and the
    // description at 17.
    size_t colon = 0;
    size_t description_start = 0;
  };
  const Case cases[] = {
      {"x: see page 4", true, "x", "", 1, 3},
      {"*args: more", true, "args", "", 5, 7},
      {"**kwargs (dict): extra", true, "kwargs", "(dict)", 15, 17},
      {"***x: y", false},
      {"x (Dict[str, int]): mapping", true, "x", "(Dict[str, int])", 18, 20},
      {"x (int) : y", true, "x", "(int)", 8, 10},
      {"x(int): y", true, "x", "(int)", 6, 8},
      {"x:y", false},
      {"n := 3: z", false},
      {"x (n:3): z", true, "x", "(n:3)", 7, 9},
      {"x (): y", true, "x", "", 4, 6},
      {"x (  ): y", true, "x", "", 6, 8},
      {"x:", false},
      {"x: ", false},
      {".x: y", false},
      {"a.b_1: y", true, "a.b_1", "", 5, 7},
      {"x y: z", false},
      {"x (int) extra: z", false},
      {"x:\u00a0nbsp", true, "x", "", 1, 4},
      {"x (a) (b): y", true, "x", "(a) (b)", 9, 11},
      {"(x): y", false},
      {"x\tfoo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view text = c.text;
    std::optional<EntryHead> head = parse_entry_head(text, false);
    ASSERT_EQ(head.has_value(), c.parses);
    // Refused rows end here, so the fields they leave at their defaults are not compared.
    if (!head) continue;
    EXPECT_EQ(head->name, c.name);
    EXPECT_EQ(head->has_type, !c.type.empty());
    if (head->has_type) {
      // The slice ends at `head_len`, not at the colon. For "x (int) : y" it runs from 2 to 7 and
      // gives "(int)", while the colon sits at 8 after a space.
      EXPECT_EQ(text.substr(head->paren, head->head_len - head->paren), c.type);
    }
    EXPECT_EQ(head->colon, c.colon);
    EXPECT_EQ(head->description_start, c.description_start);
  }
}

// The same texts must fail with `allow_empty` off and parse with it on. In "x:   " the description
// start is the text's length, 5, and not the position just after the colon, so a caller can detect
// an empty description by comparing with the size.
TEST(EntryHead, EmptyDescriptionOnlyWhenAllowed) {
  for (std::string_view text : {"x:", "x (int):", "x:   "}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_entry_head(text, false).has_value());
    std::optional<EntryHead> head = parse_entry_head(text, true);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->description_start, text.size());
  }
}

// Gives each shape next to a near miss, such as "# comment" and "#comment", or ".. note::" and "..
// _target: somewhere". The texts are already trimmed, as the function expects. `prev_blank`
// matters only for lines starting with a colon, so ":param x: the x" appears with both values and
// changes its shape.
TEST(VerbatimLine, Table) {
  struct Case {
    const char* text;
    bool prev_blank;
    LineShape expected;
  };
  const Case cases[] = {
      {"- item", false, LineShape::kListItem},
      {"-", false, LineShape::kListItem},
      {"-item", false, LineShape::kPlain},
      {"12. Then", false, LineShape::kListItem},
      {"3.", false, LineShape::kListItem},
      {"3.5 units", false, LineShape::kPlain},
      {"| line", false, LineShape::kVerbatimLine},
      {"+---+===+", false, LineShape::kVerbatimLine},
      {"+ ---", false, LineShape::kListItem},
      {"+++", false, LineShape::kPlain},
      {"~~~~", false, LineShape::kVerbatimLine},
      {"-----", false, LineShape::kVerbatimLine},
      {"[1, 2]", false, LineShape::kBlockStart},
      {"{'a': 1}", false, LineShape::kBlockStart},
      {"#", false, LineShape::kBlockStart},
      {"# comment", false, LineShape::kBlockStart},
      {"#comment", false, LineShape::kPlain},
      {".. note::", false, LineShape::kBlockStart},
      {".. code-block:: python", false, LineShape::kBlockStart},
      {".. _target: somewhere", false, LineShape::kPlain},
      {">>> f(1)", false, LineShape::kBlockStart},
      {">>>", false, LineShape::kPlain},
      {":param x: the x", true, LineShape::kBlockStart},
      {":param x: the x", false, LineShape::kPlain},
      {":returns:", true, LineShape::kBlockStart},
      {":a:b", true, LineShape::kPlain},
      {"=== ====", false, LineShape::kBlockStart},
      {"--- -- -", false, LineShape::kBlockStart},
      {"== =x", false, LineShape::kPlain},
      {"Plain text.", true, LineShape::kPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_verbatim_line(c.text, c.prev_blank), c.expected);
  }
}

// One letter per line class, in the enumeration's order.
std::string classes_of(std::string_view body, size_t base_indent) {
  // One classifier serves the whole body, since the letters depend on state carried between lines.
  // Its default start treats the position before the first line as blank, so a field list on the
  // very first line could open a block.
  LineClassifier classifier;
  classifier.base_indent = base_indent;
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t brk = body.find('\n', pos);
    std::string_view line = body.substr(pos, brk == std::string_view::npos ? std::string_view::npos : brk - pos);
    // Indexes the letters by the enumerator's value, so renumbering or inserting a line class
    // means changing this string too: 0 gives "B" and 7 gives "V".
    out += "BPFfclIV"[static_cast<int>(classify_docstring_line(classifier, line).line_class)];
    // The piece after the last break has been classified by now, so a body with n breaks gives n +
    // 1 letters and an empty body gives "B".
    if (brk == std::string_view::npos) return out;
    pos = brk + 1;
  }
}

TEST(ClassifyDocstringLine, Table) {
  struct Case {
    const char* name;
    const char* body;
    size_t base_indent;
    const char* expected;
  };
  const Case cases[] = {
      {"paragraphs and blanks", "Sum.\n\n    Text.\n  \t", 4, "PBPB"},
      {"a line less indented than the docstring is a paragraph", "x\n  - item\n    - item", 4, "PPl"},
      {"a list item and its continuation", "    - one\n      more\n    text", 4, "lcP"},
      {"a fence with a language name keeps blank lines inside", "    ```python\n    x = 1\n\n    ```\n    after", 4,
       "FffFP"},
      {"a field list after a blank line opens a block", "\n    :param x: the x\n    more\n\n    after", 4, "BVIBP"},
      {"a field list after a paragraph line is text", "    Text.\n    :param x: the x", 4, "PP"},
      {"a directive opens a block, a target does not", "    .. note::\n    body\n\n    .. _t: here", 4, "VIBP"},
      {"a fence inside a block leaves the block open", "    >>> f()\n    ```\n    x\n    ```\n    out\n\n    y", 4,
       "VFfFIBP"},
      {"an underline alone is verbatim", "    Title\n    -----\n    text", 4, "PVP"},
      {"a blank line clears the list", "    - a\n\n      b", 4, "lBP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classes_of(c.body, c.base_indent), c.expected);
  }
}

TEST(ClassifyDocstringLine, ReturnsTrimmedPieces) {
  LineClassifier classifier;
  // The tab counts as one character, so the tab and three spaces make a width of 4, equal to the
  // base and therefore not shallower than it.
  classifier.base_indent = 4;
  ClassifiedLine line = classify_docstring_line(classifier, "\t   x (int): y  \f");
  EXPECT_EQ(line.indentation, "\t   ");
  EXPECT_EQ(line.text, "x (int): y");
  EXPECT_EQ(line.indent_width, 4u);
  EXPECT_EQ(line.line_class, LineClass::kParagraph);
  // Starts out true, so this shows that a line with text clears it.
  EXPECT_FALSE(classifier.prev_blank);
}

// The docstring of the first statement: a function's or class's, else the module's.
const syntax::ExprStringLiteral& first_docstring(const SourceContext& model) {
  // The source must begin with a docstring or with a definition whose first statement is one,
  // because the lookup result is dereferenced without a check.
  const syntax::Stmt* first = model.module().body[0];
  if (first->is<syntax::StmtFunctionDef>()) first = first->as<syntax::StmtFunctionDef>().body[0];
  // Runs after the function step, so a class that is the first statement of a function is opened
  // as well; a function that comes first in a class is not.
  if (first->is<syntax::StmtClassDef>()) first = first->as<syntax::StmtClassDef>().body[0];
  return *source::docstring_expression(*first);
}

// "Header{name(type) name}" per section, loose sections headed "~".
std::string render(const std::vector<DocstringSection>& sections, std::string_view text) {
  std::string out;
  for (const DocstringSection& section : sections) {
    if (!out.empty()) out += ' ';
    out += section.header.has_value() ? std::string(*section.header) : "~";
    out += '{';
    for (size_t i = 0; i < section.entries.size(); ++i) {
      const DocstringEntry& entry = section.entries[i];
      if (i > 0) out += ' ';
      out += entry.name;
      // The type is appended straight after the name whatever the source spacing, so both "x
      // (int)" and "x(int)" render as "x(int)".
      if (entry.type_range) out += entry.type_range->slice(text);
      // The rendered text does not show the colon, so its offset into the whole source is checked
      // here for each entry, in every test that renders sections.
      EXPECT_EQ(text[entry.colon], ':');
    }
    out += '}';
  }
  return out;
}

// Runs the section parser on whole sources, so indentation and quoting take part. In the
// loose-entries row "z: untyped" has no type and ends the run, which is why `w` lands in a second
// "~" section. Three rows give nothing because of the literal itself: it has no line break, it
// shares its line with the `def`, or it is single-quoted.
TEST(DocstringSections, Table) {
  struct Case {
    const char* name;
    std::string source;
    const char* expected;
  };
  const Case cases[] = {
      {"entries under a header", "def f(x, y):\n    \"\"\"Sum.\n\n    Args:\n        x (int): the x.\n        y: the y.\n    \"\"\"\n",
       "Args{x(int) y}"},
      {"a blank line after the header does not close it",
       "def f(x):\n    \"\"\"Sum.\n\n    Args:\n\n        x (int): the x.\n    \"\"\"\n", "Args{x(int)}"},
      {"a header without entries leaves no section", "def f():\n    \"\"\"Sum.\n\n    Args:\n    \"\"\"\n", ""},
      {"a return type is an entry without a type",
       "def f():\n    \"\"\"Sum.\n\n    Returns:\n        int: the count\n    \"\"\"\n", "Returns{int}"},
      {"stars are not part of the name",
       "def f():\n    \"\"\"Sum.\n\n    Args:\n        *args: more\n        **kwargs (dict): extra\n        ***x: y\n"
       "    \"\"\"\n",
       "Args{args kwargs(dict)}"},
      {"a paragraph back at the docstring's indentation ends the section",
       "def f():\n    \"\"\"Sum.\n\n    Args:\n        x: the x.\n    Done.\n        y: not an entry.\n    \"\"\"\n",
       "Args{x}"},
      {"Note opens a section", "def f():\n    \"\"\"Sum.\n\n    Note: call it once.\n        x: y z\n    \"\"\"\n",
       "Note{x}"},
      {"loose typed entries after a blank line",
       "def f():\n    \"\"\"Sum.\n\n    x (int): the x.\n    y (str): the y.\n    z: untyped\n    w (int): w.\n    \"\"\"\n",
       "~{x(int) y(str)} ~{w(int)}"},
      {"loose entries directly under a summary are blocked",
       "def f():\n    \"\"\"Sum.\n    x (int): the x.\n    y (str): the y.\n    \"\"\"\n", ""},
      {"a one-line docstring has no sections", "def f():\n    \"\"\"Args: x (int): y.\"\"\"\n", ""},
      {"a docstring on the def's line has no sections", "def f(): \"\"\"Sum.\n\n    Args:\n        x (int): y.\n    \"\"\"\n",
       ""},
      {"a single-quoted docstring has no sections", "def f():\n    'Sum.\\n\\nArgs:\\n    x (int): y.'\n", ""},
      {"a module docstring at column zero",
       "\"\"\"Mod.\n\nAttributes:\n    count (int): how many.\n\"\"\"\n", "Attributes{count(int)}"},
      {"two sections", "class C:\n    \"\"\"C.\n\n    Attributes:\n        a (int): a.\n\n    Raises:\n        E: when.\n    \"\"\"\n",
       "Attributes{a(int)} Raises{E}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds the source text that the entry names are views of, so it has to outlive the rendering.
    SourceContext model = parse_or_die(c.source);
    EXPECT_EQ(render(docstring_sections(model, first_docstring(model)), model.text()), c.expected);
  }
}

// Pins what an entry's range takes in. The bullet and the fence stand at the entry's own
// indentation yet belong to `x`, and so does the "Args:" inside the fence, which opens no second
// section.
TEST(DocstringSections, EntryRangesCoverTheirLines) {
  const std::string source =
      "def f():\n"
      "    \"\"\"Sum.\n"
      "\n"
      "    Args:\n"
      "        x (int): the x.\n"
      "            More about x.\n"
      "        - a bullet\n"
      "        ```python\n"
      "\n"
      "        Args:\n"
      "        ```\n"
      "        y: the y.  \n"
      "\n"
      "        z: the z.\n"
      "    \"\"\"\n";
  SourceContext model = parse_or_die(source);
  std::vector<DocstringSection> sections = docstring_sections(model, first_docstring(model));
  // The blank line before "z" does not end the section; all three entries share it.
  ASSERT_EQ(sections.size(), 1u);
  ASSERT_EQ(sections[0].entries.size(), 3u);
  const std::string_view text = model.text();
  // Starts at the line's indentation, not at the name, and runs through the closing fence,
  // including the blank line inside it.
  EXPECT_EQ(sections[0].entries[0].range.slice(text),
            "        x (int): the x.\n            More about x.\n        - a bullet\n        ```python\n\n"
            "        Args:\n        ```");
  // Trailing spaces on the entry's last line stay in the range, but the blank line after it does
  // not.
  EXPECT_EQ(sections[0].entries[1].range.slice(text), "        y: the y.  ");
  EXPECT_EQ(sections[0].entries[2].range.slice(text), "        z: the z.");
  EXPECT_EQ(sections[0].entries[0].type_range->slice(text), "(int)");
}

// Breaks inside the docstring may be CRLF or a lone CR; both must separate lines and stay out of
// the entry's range. The `def` line and the final line keep a plain line feed, so each source
// mixes line endings.
TEST(DocstringSections, CrlfAndLoneCr) {
  for (std::string_view ending : {"\r\n", "\r"}) {
    std::string source = "def f():\n    \"\"\"Sum.";
    for (std::string_view line : {"", "    Args:", "        x (int): the x."}) {
      source += ending;
      source += line;
    }
    source += std::string(ending) + "    \"\"\"\n";
    SourceContext model = parse_or_die(source);
    std::vector<DocstringSection> sections = docstring_sections(model, first_docstring(model));
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].entries[0].range.slice(model.text()), "        x (int): the x.");
  }
}

// Nothing and an empty body are different results: six quotes in a row give "", while
// single-quoted, concatenated or mid-line literals give nothing. The byte-order-mark row must
// still count as standing at the start of its line.
TEST(DocstringBody, Table) {
  struct Case {
    const char* source;
    std::optional<std::string_view> body;
    bool raw = false;
  };
  const Case cases[] = {
      {"\"\"\"Doc.\"\"\"\n", "Doc."},
      {"r'''a\\b'''\n", "a\\b", true},
      {"U\"\"\"x\"\"\"\n", "x"},
      {"\xEF\xBB\xBF\"\"\"BOM.\"\"\"\n", "BOM."},
      {"'Doc.'\n", std::nullopt},
      {"x = 1; \"\"\"Doc.\"\"\"\n", std::nullopt},
      {"\"\"\"a\"\"\" \"\"\"b\"\"\"\n", std::nullopt},
      {"\"\"\"\"\"\"\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    SourceContext model = parse_or_die(c.source);
    // Takes the last statement so that the row starting with "x = 1;" tests the string after the
    // assignment; the other rows have a single statement.
    const syntax::Stmt* stmt = model.module().body.back();
    std::optional<DocstringBody> body = docstring_body(model, *source::docstring_expression(*stmt));
    ASSERT_EQ(body.has_value(), c.body.has_value());
    if (!body) continue;
    EXPECT_EQ(body->text, *c.body);
    // Checks the offsets against the whole source, apart from the view. With the three-byte mark
    // in front, the body "BOM." starts at 6, not at 3.
    EXPECT_EQ(model.text().substr(body->start, body->end - body->start), *c.body);
    EXPECT_EQ(body->raw, c.raw);
  }
}

// Separates plain stores from other uses. "g.__doc__ = f.__doc__" is a read because of its second
// name, although the first is only stored to. Comments and line continuations between the name and
// "=" are skipped, so the backslash row is a store, while a name followed only by a comment is a
// read. Strings and comments that merely contain the name do not count, but an f-string's
// replacement field does.
TEST(ReadsDocstrings, Table) {
  struct Case {
    const char* source;
    bool reads;
  };
  const Case cases[] = {
      {"print(__doc__)\n", true},
      {"assert f.__doc__ == 'x'\n", true},
      {"g.__doc__ = f.__doc__\n", true},
      {"__doc__ += 'more'\n", true},
      {"x = (\n    f.__doc__\n)\n", true},
      {"text = f\"{f.__doc__}\"\n", true},
      {"print(inspect.getdoc(f))\n", true},
      {"from inspect import getdoc\n", true},
      {"__doc__ = 'Doc.'\n", false},
      {"f.__doc__ = 'Doc.'\n", false},
      {"f.__doc__ \\\n    = 'Doc.'\n", false},
      {"f.__doc__  # a comment\n", true},
      {"f.__doc__ = (  # a comment\n    'Doc.'\n)\n", false},
      {"x = '__doc__'\n", false},
      {"# print(__doc__)\n", false},
      {"my__doc__ = 1\nx = __doc__x\n", false},
      {"getdocs = 1\n", false},
      {"\"\"\"Doc.\"\"\"\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    SourceContext model = parse_or_die(c.source);
    EXPECT_EQ(reads_docstrings(model), c.reads);
  }
}

// Checks that "x (int)" gets a type member while "yy(int)" has the type but no whitespace to
// align, and so gets none.
TEST(AllDocstringEntries, TypeMembersNeedWhitespaceBeforeTheParenthesis) {
  const std::string source =
      "def f():\n"
      "    \"\"\"Sum.\n"
      "\n"
      "    Args:\n"
      "        x (int): the x.\n"
      "        yy(int): the y.\n"
      "        z: the z.\n"
      "    \"\"\"\n"
      "def g():\n"
      "    \"\"\"One line.\"\"\"\n";
  SourceContext model = parse_or_die(source);
  std::vector<const syntax::ExprStringLiteral*> literals;
  for (const syntax::Stmt* def : model.module().body) {
    literals.push_back(source::docstring_literal(*def->as<syntax::StmtFunctionDef>().body[0]));
  }
  std::vector<EntryMembers> all = all_docstring_entries(model, literals, {});
  // Two docstrings go in but one group comes out, since the one-line docstring of `g` has no
  // sections and adds nothing.
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(all[0].colons.size(), 3u);
  // The two lists run in parallel: an entry without a type member still takes a slot, so the same
  // index means the same entry in both.
  ASSERT_EQ(all[0].types.size(), 3u);
  EXPECT_TRUE(all[0].types[0].has_value());
  EXPECT_FALSE(all[0].types[1].has_value());
  EXPECT_FALSE(all[0].types[2].has_value());
  const std::string_view text = model.text();
  // A gap is the whitespace before the aligned character and ends at that character. It is empty
  // here because the colon directly follows the ")".
  EXPECT_EQ(all[0].colons[0].gap.slice(text), "");
  EXPECT_EQ(text[all[0].colons[1].gap.end], ':');
  EXPECT_EQ(all[0].types[0]->gap.slice(text), " ");
  EXPECT_EQ(text[all[0].types[0]->gap.end], '(');
}

}  // namespace
}  // namespace velin::primitives::docstring

#include "syntax/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/string_prefix.h"

namespace velin::syntax {
namespace {

namespace tf = token_flags;

// Renders tokens as "Kind'text'" (zero-width tokens as bare "Kind"), with "/0x.." after a token
// that has flags, separated by blanks.
std::string render(std::string_view text, const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out.push_back(' ');
    out.append(token_kind_name(t.kind));
    if (!t.range.is_empty()) {
      out.push_back('\'');
      for (char c : t.range.slice(text)) {
        if (c == '\n') {
          out.append("\\n");
        } else if (c == '\r') {
          out.append("\\r");
        } else if (c == '\t') {
          out.append("\\t");
        } else if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out.append(buf);
        } else {
          out.push_back(c);
        }
      }
      out.push_back('\'');
    }
    if (t.flags != 0) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "/0x%x", t.flags);
      out.append(buf);
    }
  }
  return out;
}

std::string render_errors(const std::vector<LexError>& errors) {
  std::string out;
  for (const LexError& e : errors) {
    if (!out.empty()) out.push_back(' ');
    out.append(lex_error_name(e.kind));
    out.append("@" + std::to_string(e.range.start) + ".." + std::to_string(e.range.end));
  }
  return out;
}

struct Case {
  const char* name;
  std::string input;
  std::string expected;
  std::string errors = "";
};

void run_cases(const std::vector<Case>& cases, LexMode mode) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Lexed lexed = lex_module(c.input, mode);
    EXPECT_EQ(render(c.input, lexed.tokens), c.expected);
    EXPECT_EQ(render_errors(lexed.errors), c.errors);
  }
}

TEST(Lexer, LinesAndIndentation) {
  run_cases(
      {
          {"empty text", "", ""},
          {"only a break", "\n", "NonLogicalNewline'\\n'"},
          {"no final break", "x", "Name'x' Newline"},
          {"final break", "x\n", "Name'x' Newline'\\n'"},
          {"crlf is one token", "x\r\ny\r\n", "Name'x' Newline'\\r\\n' Name'y' Newline'\\r\\n'"},
          {"lone cr is a break", "x\ry\r", "Name'x' Newline'\\r' Name'y' Newline'\\r'"},
          {"lone cr in a block",
           "if x:\r"
           "    y\r"
           "z\r",
           "If'if' Name'x' Colon':' Newline'\\r' Indent'    ' Name'y' Newline'\\r' Dedent Name'z' Newline'\\r'"},
          {"bom is skipped", "\xEF\xBB\xBFx = 1\n", "Name'x' Equal'=' Int'1' Newline'\\n'"},
          {"blank and comment lines are non-logical",
           "x\n"
           "\n"
           "  # c\n"
           "y  # d\n",
           "Name'x' Newline'\\n' NonLogicalNewline'\\n' Comment'# c' NonLogicalNewline'\\n' Name'y' Comment'# d' "
           "Newline'\\n'"},
          {"dedent sits at the next significant token",
           "if x:\n"
           "    y\n"
           "\n"
           "# c\n"
           "z\n",
           "If'if' Name'x' Colon':' Newline'\\n' Indent'    ' Name'y' Newline'\\n' NonLogicalNewline'\\n' "
           "Comment'# c' NonLogicalNewline'\\n' Dedent Name'z' Newline'\\n'"},
          {"pending dedents at the end",
           "if x:\n"
           "  if y:\n"
           "    z",
           "If'if' Name'x' Colon':' Newline'\\n' Indent'  ' If'if' Name'y' Colon':' Newline'\\n' Indent'    ' "
           "Name'z' Newline Dedent Dedent"},
          {"breaks inside brackets are non-logical",
           "f(a,\n"
           "  b)\n",
           "Name'f' Lpar'(' Name'a' Comma',' NonLogicalNewline'\\n' Name'b' Rpar')' Newline'\\n'"},
          {"backslash continuation is no token",
           "x = 1 + \\\n"
           "    2\n",
           "Name'x' Equal'=' Int'1' Plus'+' Int'2' Newline'\\n'"},
          {"continuation-only line: the next line's indentation counts",
           "if a:\n"
           "    x\n"
           "\\\n"
           "y\n",
           "If'if' Name'a' Colon':' Newline'\\n' Indent'    ' Name'x' Newline'\\n' Dedent Name'y' Newline'\\n'"},
          {"indent after a continuation-only line",
           "x\n"
           "  \\\n"
           "  y\n",
           "Name'x' Newline'\\n' Indent'  ' Name'y' Newline'\\n' Dedent"},
          {"tab indentation counts to eight",
           "if x:\n"
           "\ty\n"
           "        z\n",
           "If'if' Name'x' Colon':' Newline'\\n' Indent'\\t' Name'y' Newline'\\n' Name'z' Newline'\\n' Dedent",
           "TabsSpaces@9..17"},
          {"form feed resets the column",
           "\fx\n",
           "Name'x' Newline'\\n'"},
      },
      LexMode::kModule);
}

TEST(Lexer, NamesNumbersOperators) {
  run_cases(
      {
          {"keywords and soft keywords", "match case type _ async await None if",
           "Name'match' Name'case' Name'type' Name'_' Async'async' Await'await' None'None' If'if' Newline"},
          {"non-ascii name is flagged", "café = ñ", "Name'café'/0x200 Equal'=' Name'ñ'/0x200 Newline"},
          {"invalid character", "€ = 1", "Unknown'€' Equal'=' Int'1' Newline", "InvalidCharacter@0..3"},
          {"numbers", "0x1f 0o17 0b1 1_000 1e5 1.5j .5 1. 1E-3 0 00 0_0 1J",
           "Int'0x1f' Int'0o17' Int'0b1' Int'1_000' Float'1e5' Complex'1.5j' Float'.5' Float'1.' Float'1E-3' "
           "Int'0' Int'00' Int'0_0' Complex'1J' Newline"},
          {"number before a keyword", "1if x else 2", "Int'1' If'if' Name'x' Else'else' Int'2' Newline"},
          {"hex runs greedily", "0x1for", "Int'0x1f' Or'or' Newline"},
          {"leading zeros", "0777", "Int'0777' Newline", "InvalidNumber@0..4"},
          {"trailing underscore", "1_", "Int'1' Name'_' Newline", "InvalidNumber@0..1"},
          {"digit outside the base", "0b12", "Int'0b12' Newline", "InvalidNumber@0..4"},
          {"operators",
           "+ - * ** / // % @ | & ^ ~ << >> == != < <= > >= = -> := : , ; . ... += -= *= @= /= %= &= |= ^= <<= >>= "
           "**= //= ! ?",
           "Plus'+' Minus'-' Star'*' DoubleStar'**' Slash'/' DoubleSlash'//' Percent'%' At'@' Vbar'|' Amper'&' "
           "CircumFlex'^' Tilde'~' LeftShift'<<' RightShift'>>' EqEqual'==' NotEqual'!=' Less'<' LessEqual'<=' "
           "Greater'>' GreaterEqual'>=' Equal'=' Rarrow'->' ColonEqual':=' Colon':' Comma',' Semi';' Dot'.' "
           "Ellipsis'...' PlusEqual'+=' MinusEqual'-=' StarEqual'*=' AtEqual'@=' SlashEqual'/=' "
           "PercentEqual'%=' AmperEqual'&=' VbarEqual'|=' CircumflexEqual'^=' LeftShiftEqual'<<=' "
           "RightShiftEqual'>>=' DoubleStarEqual'**=' DoubleSlashEqual'//=' Exclamation'!' Question'?' Newline"},
          {"attribute of a float", "1..real", "Float'1.' Dot'.' Name'real' Newline"},
      },
      LexMode::kModule);
}

TEST(Lexer, Strings) {
  run_cases(
      {
          {"quotes and prefixes", "'a' \"b\" '''c''' \"\"\"d\"\"\" u'e' b'f' rb'g' Rb'h' BR'i' r\"j\"",
           "String''a'' String'\"b\"'/0x1 String''''c''''/0x2 String'\"\"\"d\"\"\"'/0x3 String'u'e''/0x4 "
           "String'b'f''/0x8 String'rb'g''/0x48 String'Rb'h''/0x88 String'BR'i''/0x88 String'r\"j\"'/0x41 Newline"},
          {"escaped quote", "'a\\'b'", "String''a\\'b'' Newline"},
          {"raw string keeps escaped quote", "r'a\\'b'", "String'r'a\\'b''/0x40 Newline"},
          {"backslash newline inside a string",
           "'a\\\n"
           "b'\n",
           "String''a\\\\nb'' Newline'\\n'"},
          {"triple quoted spans lines",
           "x = '''a\n"
           "b'''\n",
           "Name'x' Equal'=' String''''a\\nb''''/0x2 Newline'\\n'"},
          {"not a prefix", "ur'x'", "Name'ur' String''x'' Newline"},
          {"unterminated string", "'abc\nx\n", "String''abc'/0x100 Newline'\\n' Name'x' Newline'\\n'",
           "UnterminatedString@0..4"},
          {"unterminated triple", "'''abc\n", "String''''abc\\n'/0x102 Newline", "UnterminatedTripleString@0..7"},
      },
      LexMode::kModule);
}

TEST(Lexer, InterpolatedStrings) {
  run_cases(
      {
          {"f-string with field", "f\"a{x}b\"",
           "FStringStart'f\"'/0x11 FStringMiddle'a'/0x11 Lbrace'{' Name'x' Rbrace'}' FStringMiddle'b'/0x11 "
           "FStringEnd'\"'/0x11 Newline"},
          {"doubled braces stay in the middle", "f'{{a}}'",
           "FStringStart'f''/0x10 FStringMiddle'{{a}}'/0x10 FStringEnd'''/0x10 Newline"},
          {"conversion, spec and nested field", "f'{x!r:>{w}.2f}'",
           "FStringStart'f''/0x10 Lbrace'{' Name'x' Exclamation'!' Name'r' Colon':' FStringMiddle'>'/0x10 "
           "Lbrace'{' Name'w' Rbrace'}' FStringMiddle'.2f'/0x10 Rbrace'}' FStringEnd'''/0x10 Newline"},
          {"self-documenting field", "f'{x = }'",
           "FStringStart'f''/0x10 Lbrace'{' Name'x' Equal'=' Rbrace'}' FStringEnd'''/0x10 Newline"},
          {"not-equal inside a field", "f'{a!=b}'",
           "FStringStart'f''/0x10 Lbrace'{' Name'a' NotEqual'!=' Name'b' Rbrace'}' FStringEnd'''/0x10 Newline"},
          {"colon inside brackets is no spec", "f'{x[1:2]}'",
           "FStringStart'f''/0x10 Lbrace'{' Name'x' Lsqb'[' Int'1' Colon':' Int'2' Rsqb']' Rbrace'}' "
           "FStringEnd'''/0x10 Newline"},
          {"same quotes nested", "f\"{f\"{x}\"}\"",
           "FStringStart'f\"'/0x11 Lbrace'{' FStringStart'f\"'/0x11 Lbrace'{' Name'x' Rbrace'}' FStringEnd'\"'/0x11 "
           "Rbrace'}' FStringEnd'\"'/0x11 Newline"},
          {"dict inside a field", "f'{ {1: 2}[1] }'",
           "FStringStart'f''/0x10 Lbrace'{' Lbrace'{' Int'1' Colon':' Int'2' Rbrace'}' Lsqb'[' Int'1' Rsqb']' "
           "Rbrace'}' FStringEnd'''/0x10 Newline"},
          {"named escape is literal", "f'\\N{DASH}{x}'",
           "FStringStart'f''/0x10 FStringMiddle'\\N{DASH}'/0x10 Lbrace'{' Name'x' Rbrace'}' FStringEnd'''/0x10 "
           "Newline"},
          {"raw f-string: backslash before a field", "rf'\\{x}'",
           "FStringStart'rf''/0x50 FStringMiddle'\\'/0x50 Lbrace'{' Name'x' Rbrace'}' FStringEnd'''/0x50 Newline"},
          {"triple quoted over lines",
           "f'''a\n"
           "{x\n"
           "}b'''",
           "FStringStart'f''''/0x12 FStringMiddle'a\\n'/0x12 Lbrace'{' Name'x' NonLogicalNewline'\\n' Rbrace'}' "
           "FStringMiddle'b'/0x12 FStringEnd'''''/0x12 Newline"},
          {"t-string", "t'a{x:>3}' Rt\"b\"",
           "TStringStart't''/0x20 TStringMiddle'a'/0x20 Lbrace'{' Name'x' Colon':' TStringMiddle'>3'/0x20 "
           "Rbrace'}' TStringEnd'''/0x20 TStringStart'Rt\"'/0xa1 TStringMiddle'b'/0xa1 TStringEnd'\"'/0xa1 Newline"},
          {"t-string nested in f-string", "f'{t\"{x}\"}'",
           "FStringStart'f''/0x10 Lbrace'{' TStringStart't\"'/0x21 Lbrace'{' Name'x' Rbrace'}' TStringEnd'\"'/0x21 "
           "Rbrace'}' FStringEnd'''/0x10 Newline"},
          {"unterminated f-string ends at the break", "f'a{x}\ny\n",
           "FStringStart'f''/0x10 FStringMiddle'a'/0x10 Lbrace'{' Name'x' Rbrace'}' FStringEnd/0x110 "
           "Newline'\\n' Name'y' Newline'\\n'",
           "UnterminatedFString@0..6"},
          {"single close brace", "f'a}b'",
           "FStringStart'f''/0x10 FStringMiddle'a'/0x10 Rbrace'}' FStringMiddle'b'/0x10 FStringEnd'''/0x10 Newline",
           "SingleCloseBrace@3..4"},
      },
      LexMode::kModule);
}

TEST(Lexer, IPythonEscapes) {
  run_cases(
      {
          {"line magic", "%matplotlib inline\nx\n",
           "IpyEscapeCommand'%matplotlib inline' Newline'\\n' Name'x' Newline'\\n'"},
          {"cell magic", "%%time\nx\n", "IpyEscapeCommand'%%time' Newline'\\n' Name'x' Newline'\\n'"},
          {"shell", "!ls -la\n!!ls\n",
           "IpyEscapeCommand'!ls -la' Newline'\\n' IpyEscapeCommand'!!ls' Newline'\\n'"},
          {"help prefix", "?x\n??x\n",
           "IpyEscapeCommand'?x' Newline'\\n' IpyEscapeCommand'?"
           "?x' Newline'\\n'"},
          {"help suffix", "os.path?\nx??\n",
           "IpyEscapeCommand'os.path?' Newline'\\n' IpyEscapeCommand'x?"
           "?' Newline'\\n'"},
          {"autocall and quoting", "/f x\n,f a b\n;f a\n",
           "IpyEscapeCommand'/f x' Newline'\\n' IpyEscapeCommand',f a b' Newline'\\n' IpyEscapeCommand';f a' "
           "Newline'\\n'"},
          {"assignment from a shell command", "x = !ls\ny = %who\n",
           "Name'x' Equal'=' IpyEscapeCommand'!ls' Newline'\\n' Name'y' Equal'=' IpyEscapeCommand'%who' "
           "Newline'\\n'"},
          {"continued command", "%cd \\\n  dir\nx\n",
           "IpyEscapeCommand'%cd \\\\n  dir' Newline'\\n' Name'x' Newline'\\n'"},
          {"indented command", "if x:\n    !ls\n",
           "If'if' Name'x' Colon':' Newline'\\n' Indent'    ' IpyEscapeCommand'!ls' Newline'\\n' Dedent"},
          {"modulo is still an operator", "x = a % b\n",
           "Name'x' Equal'=' Name'a' Percent'%' Name'b' Newline'\\n'"},
          {"question mark in a comment", "x  # why?\n", "Name'x' Comment'# why?' Newline'\\n'"},
      },
      LexMode::kIPython);
  run_cases({{"module mode: no escapes", "x?\n", "Name'x' Question'?' Newline'\\n'"}}, LexMode::kModule);
}

TEST(Lexer, Errors) {
  run_cases(
      {
          {"unindent mismatch",
           "if x:\n"
           "    y\n"
           "  z\n",
           "If'if' Name'x' Colon':' Newline'\\n' Indent'    ' Name'y' Newline'\\n' Dedent Name'z' Newline'\\n'",
           "Dedent@12..14"},
          {"unmatched closer", "x)\n", "Name'x' Rpar')' Newline'\\n'", "UnmatchedBracket@1..2"},
          {"mismatched closer", "(x]\n", "Lpar'(' Name'x' Rsqb']' Newline'\\n'", "MismatchedBracket@2..3"},
          {"unclosed bracket", "f(x\n", "Name'f' Lpar'(' Name'x' NonLogicalNewline'\\n' Newline",
           "UnclosedBracket@1..2"},
          {"null byte", std::string("x\0y\n", 4), "Name'x' Unknown'\\x00' Name'y' Newline'\\n'", "NullByte@1..2"},
          {"invalid utf-8", "x\xff\n", "Name'x' Unknown'\xff' Newline'\\n'", "InvalidUtf8@1..2"},
          {"character after continuation", "x \\ y\n", "Name'x' Unknown'\\' Name'y' Newline'\\n'",
           "LineContinuation@2..3"},
          {"end of file after continuation", "x \\", "Name'x' Unknown'\\' Newline", "EofAfterContinuation@2..3"},
          {"dollar", "$x\n", "Unknown'$' Name'x' Newline'\\n'", "InvalidCharacter@0..1"},
      },
      LexMode::kModule);
}

// Blanks between tokens take a short way for spaces and a slower one for tabs, form feeds and
// backslashes; and after most tokens lexing goes on without looking at the line start or the
// innermost f-string frame. Both must leave the tokens as they are.
TEST(Lexer, BlanksAndFrameChangesBetweenTokens) {
  run_cases(
      {
          {"tab and form feed after a space", "x \t= \f1\n", "Name'x' Equal'=' Int'1' Newline'\\n'"},
          {"continuation after spaces and a tab", "x  \t \\\n\t y\n", "Name'x' Name'y' Newline'\\n'"},
          {"crlf continuation", "x = 1 + \\\r\n  2\r\n",
           "Name'x' Equal'=' Int'1' Plus'+' Int'2' Newline'\\r\\n'"},
          {"stray backslash between blanks", "x \\ \ty\n", "Name'x' Unknown'\\' Name'y' Newline'\\n'",
           "LineContinuation@2..3"},
          {"continuation before a dot", "a\\\n  .b\n", "Name'a' Dot'.' Name'b' Newline'\\n'"},
          {"fields ending after brackets", "f'{g(x)}{a[0]:>3}'\n",
           "FStringStart'f''/0x10 Lbrace'{' Name'g' Lpar'(' Name'x' Rpar')' Rbrace'}' Lbrace'{' Name'a' "
           "Lsqb'[' "
           "Int'0' Rsqb']' Colon':' FStringMiddle'>3'/0x10 Rbrace'}' FStringEnd'''/0x10 Newline'\\n'"},
          {"nested field in a spec, then a string", "f'{x:{w}}' 'a'\n",
           "FStringStart'f''/0x10 Lbrace'{' Name'x' Colon':' Lbrace'{' Name'w' Rbrace'}' Rbrace'}' "
           "FStringEnd'''/0x10 String''a'' Newline'\\n'"},
          {"mismatched closer inside a field", "f'{(x]}'\n",
           "FStringStart'f''/0x10 Lbrace'{' Lpar'(' Name'x' Rsqb']' Rbrace'}' FStringEnd'''/0x10 "
           "Newline'\\n'",
           "MismatchedBracket@5..6"},
          {"line ends after a closer and a comment", "(a,\n b) # c\ny\n",
           "Lpar'(' Name'a' Comma',' NonLogicalNewline'\\n' Name'b' Rpar')' Comment'# c' Newline'\\n' "
           "Name'y' "
           "Newline'\\n'"},
      },
      LexMode::kModule);
}

// The bulk scans stop at block boundaries and at the end of the text, and the common cases
// (plain integers, names, comments, string bodies) have short ways of their own: their edges.
TEST(Lexer, BulkScansAndShortWaysKeepTheirEdges) {
  run_cases(
      {
          {"non-ascii letter after a long ascii run", "abcdefghijklmnopqrstuvwxyzé = 1\n",
           "Name'abcdefghijklmnopqrstuvwxyzé'/0x200 Equal'=' Int'1' Newline'\\n'"},
          {"non-ascii letter after one ascii letter", "xé\n", "Name'xé'/0x200 Newline'\\n'"},
          {"name at the end of the text", "abcdefghijklmnopq", "Name'abcdefghijklmnopq' Newline"},
          {"name of every class of byte across a block edge", "a_0Z9_bcdefghijklmnopqrstuvwxyz_AZ09 = 1\n",
           "Name'a_0Z9_bcdefghijklmnopqrstuvwxyz_AZ09' Equal'=' Int'1' Newline'\\n'"},
          {"bytes next to the ranges of a name", "a@b`c[d{e/f:g\n",
           "Name'a' At'@' Name'b' Unknown'`' Name'c' Lsqb'[' Name'd' Lbrace'{' Name'e' Slash'/' Name'f' "
           "Colon':' Name'g' NonLogicalNewline'\\n' Newline",
           "InvalidCharacter@3..4 UnclosedBracket@7..8 UnclosedBracket@5..6"},
          {"name longer than a prefix before a quote", "abc'x' rb'y' Rb\"z\"\n",
           "Name'abc' String''x'' String'rb'y''/0x48 String'Rb\"z\"'/0x89 Newline'\\n'"},
          {"keywords at the end of the text", "x = None", "Name'x' Equal'=' None'None' Newline"},
          {"names that share a keyword's first letter or length", "iff If Nonex Tru nonlocalx yieldy\n",
           "Name'iff' Name'If' Name'Nonex' Name'Tru' Name'nonlocalx' Name'yieldy' Newline'\\n'"},
          {"keywords of every length", "as def from raise return finally continue nonlocal\n",
           "As'as' Def'def' From'from' Raise'raise' Return'return' Finally'finally' Continue'continue' "
           "Nonlocal'nonlocal' Newline'\\n'"},
          {"comment at the end without a break", "x  # a comment longer than sixteen bytes",
           "Name'x' Comment'# a comment longer than sixteen bytes' Newline"},
          {"comment-only text without a break", "# c", "Comment'# c'"},
          {"comment before a lone cr", "x # c\ry\r",
           "Name'x' Comment'# c' Newline'\\r' Name'y' Newline'\\r'"},
          {"comment before crlf", "x # a comment longer than sixteen\r\n",
           "Name'x' Comment'# a comment longer than sixteen' Newline'\\r\\n'"},
          {"string ending at the end of the text", "x = 'abc'", "Name'x' Equal'=' String''abc'' Newline"},
          {"string open at the end of the text", "'abc", "String''abc'/0x100 Newline",
           "UnterminatedString@0..4"},
          {"string broken by a lone cr", "'abcdefghijklmnopqrstuvwxyz\rx\r",
           "String''abcdefghijklmnopqrstuvwxyz'/0x100 Newline'\\r' Name'x' Newline'\\r'",
           "UnterminatedString@0..27"},
          {"triple-quoted string with breaks, quotes and escapes", "'''a\nb'c''d\r\ne\\'''f'''\n",
           "String''''a\\nb'c''d\\r\\ne\\'''f''''/0x2 Newline'\\n'"},
          {"triple-quoted string over several blocks",
           "\"\"\"0123456789abcdef\n0123456789abcdef\r\n0123456789abcdef\"\" \"\"\"\n",
           "String'\"\"\"0123456789abcdef\\n0123456789abcdef\\r\\n0123456789abcdef\"\" \"\"\"'/0x3 "
           "Newline'\\n'"},
          {"triple-quoted string open at the end of the text", "'''abc\n\r\n0123456789abcdef'",
           "String''''abc\\n\\r\\n0123456789abcdef''/0x102 Newline", "UnterminatedTripleString@0..26"},
          {"plain integers", "0 00 7 10 0777 09\n",
           "Int'0' Int'00' Int'7' Int'10' Int'0777' Int'09' Newline'\\n'",
           "InvalidNumber@10..14 InvalidNumber@15..17"},
          {"integer at the end of the text", "x = 12", "Name'x' Equal'=' Int'12' Newline"},
          {"digits before more of a literal", "3_4 5e 6. 7j 8if 0x",
           "Int'3_4' Int'5' Name'e' Float'6.' Complex'7j' Int'8' If'if' Int'0x' Newline",
           "InvalidNumber@4..5 InvalidNumber@17..19"},
          {"digits before a non-ascii letter", "12é\n", "Int'12' Name'é'/0x200 Newline'\\n'",
           "InvalidNumber@0..2"},
          {"form feed inside indentation", "if x:\n  \f  y\n",
           "If'if' Name'x' Colon':' Newline'\\n' Indent'  \\x0c  ' Name'y' Newline'\\n' Dedent"},
          {"indented lines ending in lone crs", "if x:\r  y\r  z\rw\r",
           "If'if' Name'x' Colon':' Newline'\\r' Indent'  ' Name'y' Newline'\\r' Name'z' Newline'\\r' "
           "Dedent Name'w' Newline'\\r'"},
      },
      LexMode::kModule);
}

// The indent and bracket stacks are lent from one pass to the next: nothing a pass leaves open
// reaches the next one.
TEST(Lexer, PassesStartWithEmptyStacks) {
  const std::string open_brackets = "f(a, [b, {c\n";
  const std::string nested = "if a:\n  if b:\n    c";
  std::string deep;
  for (int i = 0; i < 5000; ++i)
    deep += "f'{";
  const std::string plain = "x = (1)\ny\n";
  const std::string expected = "Name'x' Equal'=' Lpar'(' Int'1' Rpar')' Newline'\\n' Name'y' Newline'\\n'";
  for (const std::string* before : std::vector<const std::string*>{&open_brackets, &nested, &deep}) {
    SCOPED_TRACE(before->substr(0, 16));
    EXPECT_FALSE(lex_module(*before).tokens.empty());
    const Lexed lexed = lex_module(plain);
    EXPECT_EQ(render(plain, lexed.tokens), expected);
    EXPECT_TRUE(lexed.ok());
    (void)lex_window(*before, 0, static_cast<uint32_t>(before->size()));
    const Lexed window = lex_window(plain, 0, static_cast<uint32_t>(plain.size()));
    EXPECT_EQ(render(plain, window.tokens), expected);
  }
}

TEST(Lexer, NestingDepthIsBoundedAndReported) {
  const std::string deep = std::string(300, '(') + std::string(300, ')');
  const Lexed lexed = lex_module(deep);
  ASSERT_EQ(lexed.errors.size(), 1u);
  EXPECT_EQ(lexed.errors[0].kind, LexErrorKind::kTooDeeplyNested);
  EXPECT_EQ(lexed.errors[0].range, TextRange(200, 201));
  EXPECT_EQ(lexed.tokens.size(), 601u);
}

TEST(Lexer, DeepFStringNestingDoesNotRecurse) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "f'{";
  const Lexed lexed = lex_module(text);
  EXPECT_FALSE(lexed.ok());
  EXPECT_EQ(lexed.tokens.back().kind, TokenKind::kNewline);
}

TEST(Lexer, RefusesTextsOf4GiB) {
  static const char byte = 'x';
  // Never read: the size check comes first.
  const std::string_view huge(&byte, size_t{1} << 32);
  const Lexed lexed = lex_module(huge);
  EXPECT_TRUE(lexed.tokens.empty());
  ASSERT_EQ(lexed.errors.size(), 1u);
  EXPECT_EQ(lexed.errors[0].kind, LexErrorKind::kTextTooLarge);
  EXPECT_EQ(lex_window(huge, 0, 1).errors[0].kind, LexErrorKind::kTextTooLarge);
}

TEST(Lexer, TokensAreOrderedAndInsideTheText) {
  const std::string text =
      "@dec\n"
      "class A(B, metaclass=M):\n"
      "    '''doc'''\n"
      "    def f(self, *a, **k) -> int:\n"
      "        return f'{self!r:{w}}' + t'{x}' # c\n"
      "\n";
  const Lexed lexed = lex_module(text);
  ASSERT_TRUE(lexed.ok());
  uint32_t last = 0;
  for (const Token& t : lexed.tokens) {
    EXPECT_LE(last, t.range.start);
    EXPECT_LE(t.range.end, text.size());
    last = t.range.end;
  }
}

struct WindowCase {
  const char* name;
  std::string text;
  std::string window;  // a unique substring of text: the window
  std::string expected;
};

TEST(Lexer, WindowSeedsIndentationFromItsLine) {
  const std::vector<WindowCase> cases = {
      {"statement in a body",
       "def f():\n"
       "    x = 1\n"
       "    y = 2\n",
       "x = 1", "Name'x' Equal'=' Int'1' Newline Dedent"},
      {"compound statement in a body",
       "class A:\n"
       "    def f(self):\n"
       "        if x:\n"
       "            pass\n"
       "    z = 1\n",
       "def f(self):\n"
       "        if x:\n"
       "            pass",
       "Def'def' Name'f' Lpar'(' Name'self' Rpar')' Colon':' Newline'\\n' Indent'        ' If'if' Name'x' "
       "Colon':' Newline'\\n' Indent'            ' Pass'pass' Newline Dedent Dedent Dedent"},
      {"window from a line start",
       "if a:\n"
       "    b\n"
       "c\n",
       "    b\n", "Name'b' Newline'\\n' Dedent"},
      {"statement after a long line's first statement",
       "if a:\n"
       "    abcdefghijklmnopqrstuvwxyz0123456789 = 1; y = 2\n",
       "y = 2", "Name'y' Equal'=' Int'2' Newline Dedent"},
      {"statement after a long line's first statement, lines ending in lone crs",
       "if a:\r"
       "    abcdefghijklmnopqrstuvwxyz0123456789 = 1; y = 2\r",
       "y = 2", "Name'y' Equal'=' Int'2' Newline Dedent"},
      {"statement on the text's long first line", "abcdefghijklmnopqrstuvwxyz0123456789 = 1; y = 2\n",
       "y = 2", "Name'y' Equal'=' Int'2' Newline"},
      {"top-level window with trailing comments",
       "x = 1\n"
       "# c\n"
       "y = 2\n",
       "x = 1\n# c\n", "Name'x' Equal'=' Int'1' Newline'\\n' Comment'# c' NonLogicalNewline'\\n'"},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = static_cast<uint32_t>(c.text.find(c.window));
    ASSERT_NE(start, std::string::npos);
    const auto end = static_cast<uint32_t>(start + c.window.size());
    const Lexed window = lex_window(c.text, start, end);
    EXPECT_TRUE(window.ok());
    EXPECT_EQ(render(c.text, window.tokens), c.expected);
    // The full lex agrees on every token that starts inside the window.
    std::vector<Token> full;
    for (const Token& t : lex_module(c.text).tokens) {
      if (t.range.start >= start && t.range.start < end && !((t.kind == TokenKind::kDedent || t.kind == TokenKind::kIndent) && t.range.start == start)) {
        full.push_back(t);
      }
    }
    std::vector<Token> inside;
    for (const Token& t : window.tokens) {
      if (t.range.start < end) inside.push_back(t);
    }
    EXPECT_EQ(inside, full);
  }
}

TEST(Lexer, FragmentIsLenient) {
  const std::string row = ") + foo(x), 'unclosed";
  const Lexed lexed = lex_fragment(row);
  EXPECT_EQ(render(row, lexed.tokens),
            "Rpar')' Plus'+' Name'foo' Lpar'(' Name'x' Rpar')' Comma',' String''unclosed'/0x100");
  EXPECT_EQ(render_errors(lexed.errors), "UnterminatedString@12..21");
  const std::string indented = "    x\n  y";
  EXPECT_EQ(render(indented, lex_fragment(indented).tokens), "Name'x' Newline'\\n' Name'y'");
}

TEST(StringPrefix, FlagsAndLengths) {
  EXPECT_EQ(string_prefix_flags(""), 0);
  EXPECT_EQ(string_prefix_flags("Rb"), tf::kRawUpper | tf::kBytesPrefix);
  EXPECT_EQ(string_prefix_flags("fr"), tf::kRawLower | tf::kFString);
  EXPECT_EQ(string_prefix_flags("T"), tf::kTString);
  EXPECT_EQ(string_prefix_flags("ur"), kNotAStringPrefix);
  EXPECT_EQ(string_prefix_flags("bf"), kNotAStringPrefix);
  EXPECT_EQ(string_prefix_flags("rr"), kNotAStringPrefix);
  EXPECT_EQ(string_prefix_flags("rbx"), kNotAStringPrefix);
  EXPECT_EQ(string_prefix_length(tf::kBytesPrefix | tf::kRawLower), 2u);
  EXPECT_EQ(string_prefix_length(tf::kUnicodePrefix), 1u);
  EXPECT_EQ(string_prefix_length(tf::kRawUpper), 1u);
  EXPECT_EQ(string_prefix_length(tf::kDoubleQuotes), 0u);
  EXPECT_EQ(string_quote_text(tf::kDoubleQuotes | tf::kTripleQuoted), "\"\"\"");
}

TEST(TokenKind, TextsAndNames) {
  EXPECT_EQ(token_kind_text(TokenKind::kDoubleSlashEqual), "//=");
  EXPECT_EQ(token_kind_text(TokenKind::kNonlocal), "nonlocal");
  EXPECT_EQ(token_kind_name(TokenKind::kFStringMiddle), "FStringMiddle");
  EXPECT_EQ(token_kind_name(TokenKind::kYield), "Yield");
  EXPECT_EQ(lex_error_message(LexErrorKind::kNullByte), "source code cannot contain null bytes");
}

}  // namespace
}  // namespace velin::syntax

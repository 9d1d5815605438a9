// velin-syntax-window-check: checks that lexing a window of a text gives the same tokens as
// lexing the whole text, for windows read from standard input:
//
//   file<TAB><path>                 the text the following windows belong to
//   window<TAB><start><TAB><end>    a window [start, end) beginning at a logical line
//
// For each window, the window's tokens that start before `end` must equal the full lex's tokens
// that start in [start, end), leaving out the full lex's Dedents at exactly `start` (they end
// the line before). Each file is also lexed with its "\n" breaks turned into lone "\r" breaks,
// which must give the same tokens. Prints one line per difference and, last,
// "windows: N checked, M differ";
// exit status 1 when a window differs, 2 on unreadable input.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/lexer.h"

namespace {

using velin::syntax::Token;
using velin::syntax::TokenKind;

std::vector<Token> region(const std::vector<Token>& tokens, uint32_t start, uint32_t end, bool drop_leading_dedents) {
  std::vector<Token> out;
  for (const Token& t : tokens) {
    if (t.range.start < start || t.range.start >= end) continue;
    if (drop_leading_dedents && t.kind == TokenKind::kDedent && t.range.start == start) continue;
    out.push_back(t);
  }
  return out;
}

std::string describe(const Token* t) {
  if (t == nullptr) return "nothing";
  return std::string(velin::syntax::token_kind_name(t->kind)) + "@" + std::to_string(t->range.start) + ".." +
         std::to_string(t->range.end);
}

}  // namespace

int main() {
  std::string line;
  std::string path;
  std::string text;
  std::vector<Token> full;
  size_t checked = 0;
  size_t cr_checked = 0;
  size_t differ = 0;
  while (std::getline(std::cin, line)) {
    if (line.rfind("file\t", 0) == 0) {
      path = line.substr(5);
      std::ifstream in(path, std::ios::binary);
      std::ostringstream buffer;
      buffer << in.rdbuf();
      if (!in) {
        std::fprintf(stderr, "velin-syntax-window-check: cannot read %s\n", path.c_str());
        return 2;
      }
      text = std::move(buffer).str();
      full = velin::syntax::lex_module(text).tokens;
      // Lone CR breaks: the same text with every "\n" made "\r" has the same tokens, since the
      // replacement keeps every offset.
      if (text.find('\r') == std::string::npos) {
        std::string cr = text;
        for (char& c : cr) {
          if (c == '\n') c = '\r';
        }
        ++cr_checked;
        if (velin::syntax::lex_module(cr).tokens != full) {
          ++differ;
          std::printf("%s: lone CR line breaks change the tokens\n", path.c_str());
        }
      }
      continue;
    }
    unsigned long start = 0;
    unsigned long end = 0;
    if (std::sscanf(line.c_str(), "window\t%lu\t%lu", &start, &end) != 2 || end > text.size() || start > end) {
      std::fprintf(stderr, "velin-syntax-window-check: bad line: %s\n", line.c_str());
      return 2;
    }
    const auto s = static_cast<uint32_t>(start);
    const auto e = static_cast<uint32_t>(end);
    const auto expected = region(full, s, e, true);
    const auto got = region(velin::syntax::lex_window(text, s, e).tokens, s, e, false);
    ++checked;
    if (expected == got) continue;
    ++differ;
    size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
    std::printf("%s: window %u..%u: token %zu: window %s, full %s\n", path.c_str(), s, e, i,
                describe(i < got.size() ? &got[i] : nullptr).c_str(),
                describe(i < expected.size() ? &expected[i] : nullptr).c_str());
  }
  std::printf("lone CR files: %zu checked\n", cr_checked);
  std::printf("windows: %zu checked, %zu differ\n", checked, differ);
  return differ == 0 ? 0 : 1;
}

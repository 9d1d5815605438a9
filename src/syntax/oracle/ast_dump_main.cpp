// Developer and test tool: prints the syntax tree of Python files in the normalized form of
// ast_dump.h, one block per file:
//   velin-syntax-ast-dump [--ipython | --expression | --comparable] FILE...
// Each block starts with "=== FILE" and holds the dump, or one line "ERROR <start> <end> <message>".
// `--comparable` prints instead one line "COMPARABLE <hex digest>" of the module's comparable form
// (comparable.h): equal digests for trees that differ only in layout, so a tree-preserving rewrite
// can be checked by comparing the digests of its input and output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "syntax/ast_dump.h"
#include "syntax/comparable.h"
#include "syntax/parser.h"

using namespace velin::syntax;

int main(int argc, char** argv) {
  ParseMode mode = ParseMode::kModule;
  bool comparable = false;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ipython") {
      mode = ParseMode::kIpython;
      continue;
    }
    if (arg == "--comparable") {
      comparable = true;
      continue;
    }
    if (arg == "--expression") {
      mode = ParseMode::kExpression;
      continue;
    }
    std::ifstream in(arg, std::ios::binary);
    if (!in) {
      std::cerr << "error: cannot read " << arg << "\n";
      return 2;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out += "=== ";
    out += arg;
    out += '\n';
    auto report = [&](const ParseError& error) {
      out += "ERROR " + std::to_string(error.range.start) + " " + std::to_string(error.range.end) + " " +
             error.message + "\n";
    };
    if (mode == ParseMode::kExpression) {
      auto parsed = parse_expression(text);
      if (parsed) {
        dump_expression_oracle_form(*parsed->expression, out);
      } else {
        report(parsed.error());
      }
    } else {
      auto parsed = parse_module(text, mode);
      if (parsed && comparable) {
        char digest[32];
        std::snprintf(digest, sizeof digest, "%016zx", ComparableForm(parsed->module->body).hash());
        out += "COMPARABLE ";
        out += digest;
        out += '\n';
      } else if (parsed) {
        dump_module_oracle_form(*parsed->module, out);
      } else {
        report(parsed.error());
      }
    }
    if (out.size() > (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

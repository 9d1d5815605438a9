// velin-syntax-dump: prints what the syntax library makes of Python files, for developers and
// for the tokenizer's oracle comparison.
//
//   velin-syntax-dump [--ipython] [--fragment] [--window START END] FILE...
//
// For each FILE: when more than one FILE is given, a line "file\t<path>"; then one line per
// token "<Kind>\t<start>\t<end>\t<flags>" (byte offsets, flags in hex), then one line per
// lexical error "error\t<start>\t<end>\t<ErrorKind>\t<message>". Exit status 0 when every
// file could be read, 2 otherwise (lexical errors do not change it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/lexer.h"

namespace {

using velin::syntax::Lexed;
using velin::syntax::LexMode;

struct Options {
  LexMode mode = LexMode::kModule;
  bool fragment = false;
  bool window = false;
  uint32_t window_start = 0;
  uint32_t window_end = 0;
  std::vector<std::string> files;
};

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return !in.bad();
}

void print_lexed(const Lexed& lexed, std::string& out) {
  char line[128];
  for (const auto& t : lexed.tokens) {
    const auto name = velin::syntax::token_kind_name(t.kind);
    const int n = std::snprintf(line, sizeof line, "\t%u\t%u\t0x%04x\n", t.range.start, t.range.end, t.flags);
    out.append(name);
    out.append(line, static_cast<size_t>(n));
  }
  for (const auto& e : lexed.errors) {
    const int n = std::snprintf(line, sizeof line, "error\t%u\t%u\t", e.range.start, e.range.end);
    out.append(line, static_cast<size_t>(n));
    out.append(velin::syntax::lex_error_name(e.kind));
    out.push_back('\t');
    out.append(velin::syntax::lex_error_message(e.kind));
    out.push_back('\n');
  }
}

int usage() {
  std::fputs("usage: velin-syntax-dump [--ipython] [--fragment] [--window START END] FILE...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ipython") {
      options.mode = LexMode::kIPython;
    } else if (arg == "--fragment") {
      options.fragment = true;
    } else if (arg == "--window" && i + 2 < argc) {
      options.window = true;
      options.window_start = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      options.window_end = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      options.files.emplace_back(arg);
    }
  }
  if (options.files.empty()) return usage();
  int status = 0;
  std::string text;
  std::string out;
  for (const auto& path : options.files) {
    out.clear();
    if (options.files.size() > 1) out.append("file\t").append(path).push_back('\n');
    if (!read_file(path, text)) {
      std::fprintf(stderr, "velin-syntax-dump: cannot read %s\n", path.c_str());
      status = 2;
      continue;
    }
    Lexed lexed;
    if (options.fragment) {
      lexed = velin::syntax::lex_fragment(text);
    } else if (options.window) {
      lexed = velin::syntax::lex_window(text, options.window_start, options.window_end, options.mode);
    } else {
      lexed = velin::syntax::lex_module(text, options.mode);
    }
    print_lexed(lexed, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return status;
}

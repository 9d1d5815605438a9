// The mutable range visit: shifting a statement's ranges by k equals re-parsing the text with k
// bytes in front of it, for every statement of a sample of the standard library of the Python on
// PATH (every file when VELIN_FULL_CORPUS is set).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/ranges_visit.h"
#include "syntax/semantic.h"

namespace velin::syntax {
namespace {

class Shifter : public MutableRangeWalker<Shifter> {
 public:
  explicit Shifter(int64_t delta) : delta_(delta) {}
  void visit_range(TextRange& range) { range = range.shifted(delta_); }

 private:
  int64_t delta_;
};

class Collector : public MutableRangeWalker<Collector> {
 public:
  std::vector<TextRange> ranges;
  void visit_range(TextRange& range) { ranges.push_back(range); }
};

/// Returns the number of statements checked; reports every mismatch.
size_t check_shift(const std::string& text, uint32_t k, const std::string& label) {
  auto original = parse_module(text);
  if (!original) return 0;
  std::string prefixed = "#" + std::string(k - 2, 'x') + "\n" + text;  // k bytes
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) return 0;  // a BOM must stay first
  auto shifted = parse_module(prefixed);
  EXPECT_TRUE(shifted) << label << ": the prefixed text does not parse";
  if (!shifted) return 0;
  const auto& old_body = original->module->body;
  const auto& new_body = shifted->module->body;
  EXPECT_EQ(old_body.size(), new_body.size()) << label;
  if (old_body.size() != new_body.size()) return 0;
  for (uint32_t i = 0; i < old_body.size(); ++i) {
    Shifter shifter(k);
    shifter.walk_stmt(*old_body[i]);
    Collector moved;
    moved.walk_stmt(*old_body[i]);
    Collector fresh;
    fresh.walk_stmt(*new_body[i]);
    EXPECT_EQ(moved.ranges, fresh.ranges) << label << ": statement " << i << " at " << new_body[i]->range.start;
    if (moved.ranges != fresh.ranges) return i;
  }
  return old_body.size();
}

TEST(RangesVisit, ShiftMatchesReparseOnSmallCases) {
  const char* cases[] = {
      "@d(1)\nasync def f[T: int = str, *Ts, **P](a, /, b: int = 2, *c, d=3, **e) -> R:\n    return a\n",
      "class C(B, metaclass=M):\n    x: int = 1\n",
      "from .m import a as b, c\nimport x.y as z\nglobal g, h\n",
      "if a:\n    pass\nelif b:\n    pass\nelse:\n    pass\n",
      "try:\n    a\nexcept* E as e:\n    b\nelse:\n    c\nfinally:\n    d\n",
      "match s:\n    case {1: a, **r} | C(x, k=[y, *z]) if g:\n        pass\n    case (p as q):\n        pass\n",
      "x = f'a{b!r:>{w}.{p}}c' 'd' f\"{e=}\"\n",
      "y = [a for a in b if c] + {k: v async for k, v in d}\n",
      "with (a as b, c):\n    lambda x, *, y=1: x\n",
      "type X[T] = list[T]\n",
      "print(*a, **k, sep='')\nz = a[1:2, ::3]\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_GT(check_shift(text, 7, "case"), 0u);
  }
}

/// Shifts ranges, but puts `replacement` in place of the statement whose range is `key` and
/// leaves it alone, as the incremental reparse does with a re-parsed nested statement.
class ReplacingShifter : public MutableRangeWalker<ReplacingShifter> {
 public:
  ReplacingShifter(int64_t delta, TextRange key, Stmt* replacement) : delta_(delta), key_(key), replacement_(replacement) {}
  void visit_range(TextRange& range) { range = range.shifted(delta_); }
  bool enter_stmt(Stmt*& slot) {
    if (slot->range != key_) return true;
    slot = replacement_;
    return false;
  }

 private:
  int64_t delta_;
  TextRange key_;
  Stmt* replacement_;
};

TEST(RangesVisit, EnterStmtReplacesWithoutDescending) {
  const std::string text = "if a:\n    x = 1\n    y = 2\n";
  auto parsed = parse_module(text);
  auto other = parse_module("zz = 3\n");
  ASSERT_TRUE(parsed && other);
  Stmt* replacement = other->module->body[0];
  const TextRange replacement_range = replacement->range;
  StmtIf& stmt = parsed->module->body[0]->as<StmtIf>();
  const TextRange x_range = stmt.body[0]->range;
  const TextRange y_range = stmt.body[1]->range;
  ReplacingShifter shifter(5, x_range, replacement);
  shifter.visit_suite(parsed->module->body);
  EXPECT_EQ(stmt.range, TextRange(5, static_cast<uint32_t>(text.size()) - 1 + 5));
  EXPECT_EQ(stmt.body[0], replacement);
  EXPECT_EQ(replacement->range, replacement_range);
  EXPECT_EQ(stmt.body[1]->range, y_range.shifted(5));
}

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

/// The standard library of the Python on PATH: its directory, the interpreter's minor version and
/// an even sample of its files, each marked with whether the interpreter compiles it. One
/// interpreter run serves every test (a version-manager shim can take seconds to start).
struct Corpus {
  std::string root;
  int minor = 0;
  std::vector<std::pair<std::string, bool>> files;  // path, compiles
};

const Corpus& corpus() {
  static const Corpus loaded = [] {
    const bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
    const std::string out = run_capture("python3 oracle/stdlib_sample.py " + std::string(full ? "1" : "60") + " 2>/dev/null");
    Corpus c;
    std::stringstream lines(out);
    std::string line;
    if (std::getline(lines, c.root) && std::getline(lines, line)) c.minor = std::atoi(line.c_str());
    while (std::getline(lines, line)) {
      if (line.size() > 1) c.files.emplace_back(line.substr(1), line[0] == '+');
    }
    return c;
  }();
  return loaded;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(RangesVisit, ShiftMatchesReparseOverStandardLibrary) {
  const Corpus& c = corpus();
  ASSERT_FALSE(c.root.empty()) << "python3 is needed on PATH to find the standard library corpus";
  ASSERT_GT(c.files.size(), 20u) << "no standard library found under " << c.root;
  size_t statements = 0;
  size_t parsed_files = 0;
  for (size_t i = 0; i < c.files.size(); ++i) {
    const size_t checked = check_shift(read_file(c.files[i].first), 2 + static_cast<uint32_t>(i % 13), c.files[i].first);
    if (checked > 0) ++parsed_files;
    statements += checked;
  }
  EXPECT_GT(parsed_files * 10, c.files.size() * 8) << "too few files of the corpus parsed";
  EXPECT_GT(statements, 300u);
}

// Every sampled file that the interpreter compiles passes the semantic checks for its version.
TEST(SemanticChecks, NoFalsePositiveOverStandardLibrary) {
  const Corpus& c = corpus();
  ASSERT_FALSE(c.root.empty()) << "python3 is needed on PATH to find the standard library corpus";
  size_t checked = 0;
  for (const auto& [path, compiles] : c.files) {
    if (!compiles) continue;
    const std::string text = read_file(path);
    auto parsed = parse_module(text);
    if (!parsed) continue;  // a file in another encoding
    const auto error = check_semantic_syntax(SemanticInput{parsed->module->body, text, parsed->tokens},
                                             SemanticOptions{.major = 3, .minor = static_cast<uint8_t>(c.minor)});
    EXPECT_FALSE(error) << path << ": " << error->message << " at " << error->range.start;
    ++checked;
  }
  EXPECT_GT(checked, 20u);
}

}  // namespace
}  // namespace velin::syntax

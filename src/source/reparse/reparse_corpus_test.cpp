// Differential test of the incremental reparse over the standard library of the python3 on
// PATH: chains of scripted edit batches (inside nested bodies, between top-level statements,
// blocks added and removed, edits at the end of the text, the final line break added or removed,
// several edits per batch), on plain, CRLF and notebook forms of each file. After every batch the
// reparsed model must equal a fresh parse of the new text, and a refused batch must be one whose
// text does not parse. CI runs a deterministic sample; VELIN_FULL_CORPUS=1 runs every file.
// To chase a mismatch: VELIN_CORPUS_ONLY=<path part> keeps the matching files, and
// VELIN_CORPUS_DUMP=<file> writes the text a failing batch was applied to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "source/reparse/carry.h"
#include "source/reparse/reparse.h"
#include "source/reparse/reparse_testing.h"
#include "source/reparse/splice.h"
#include "source/statement_queries.h"

namespace velin::source::reparse {
namespace {

namespace fs = std::filesystem;
using syntax::Stmt;
using syntax::TokenKind;

std::string stdlib_dir() {
  FILE* pipe = popen("python3 -c 'import sysconfig;print(sysconfig.get_paths()[\"stdlib\"])' 2>/dev/null", "r");
  if (pipe == nullptr) return {};
  char buffer[4096];
  std::string out;
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<fs::path> corpus_files(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.string().find("site-packages") != std::string::npos) continue;
    if (it->is_regular_file(ec) && p.extension() == ".py") files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Site {
  const Stmt* stmt;
  uint32_t depth;
};

void collect_sites(Statements statements, uint32_t depth, std::vector<Site>& out) {
  for (const Stmt* s : statements) {
    out.push_back({s, depth});
    if (s->is<syntax::StmtFunctionDef>()) {
      collect_sites(statements_of(s->as<syntax::StmtFunctionDef>().body), depth + 1, out);
    } else if (s->is<syntax::StmtClassDef>()) {
      collect_sites(statements_of(s->as<syntax::StmtClassDef>().body), depth + 1, out);
    } else {
      for (const Suite& suite : statement_suites(*s)) collect_sites(suite.statements, depth + 1, out);
    }
  }
}

bool is_simple(const Stmt& s) {
  switch (s.kind) {
    case syntax::StmtKind::kFunctionDef: case syntax::StmtKind::kClassDef: case syntax::StmtKind::kFor:
    case syntax::StmtKind::kWhile: case syntax::StmtKind::kIf: case syntax::StmtKind::kWith:
    case syntax::StmtKind::kMatch: case syntax::StmtKind::kTry:
      return false;
    default:
      return true;
  }
}

/// The indentation before `offset` when only blanks precede it on its line; none otherwise.
std::optional<std::string> indentation_before(std::string_view text, uint32_t offset) {
  uint32_t start = offset;
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
  std::string_view indent = text.substr(start, offset - start);
  if (indent.find_first_not_of(" \t\f") != std::string_view::npos) return std::nullopt;
  return std::string(indent);
}

/// True when only blanks and a line break (or the end) follow `offset` on its line.
bool line_ends_after(std::string_view text, uint32_t offset) {
  size_t i = offset;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i == text.size() || text[i] == '\n' || text[i] == '\r';
}

class EditScript {
 public:
  /// `semantic`: half the edits put in statements the semantic checks judge by their context.
  EditScript(const SourceContext& model, std::mt19937& rng, std::string_view newline, bool semantic = false)
      : model_(model), text_(model.text()), rng_(rng), newline_(newline), semantic_(semantic) {
    collect_sites(statements_of(model.module().body), 0, sites_);
  }

  /// One batch: one to four scripted edits, sorted with overlaps dropped.
  std::vector<Edit> batch() {
    std::vector<Edit> edits;
    size_t count = 1 + pick(4) / 3;  // mostly one edit, sometimes two
    if (pick(8) == 0) count = 3 + pick(2);
    for (size_t i = 0; i < count * 3 && edits.size() < count; ++i) {
      if (auto edit = one()) edits.push_back(std::move(*edit));
    }
    return primitives::edit::sort_edits_drop_overlaps(std::move(edits));
  }

 private:
  size_t pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  const Site* random_site(bool nested_only) {
    if (sites_.empty()) return nullptr;
    for (int tries = 0; tries < 8; ++tries) {
      const Site& site = sites_[pick(sites_.size())];
      if (!nested_only || site.depth > 0) return &site;
    }
    return nullptr;
  }

  const Token* random_token(TokenKind kind) {
    auto tokens = model_.tokens();
    if (tokens.empty()) return nullptr;
    for (int tries = 0; tries < 16; ++tries) {
      const Token& t = tokens[pick(tokens.size())];
      if (t.kind == kind) return &t;
    }
    return nullptr;
  }

  /// A statement whose verdict depends on where it stands or on what else its scope holds.
  std::string context_statement() {
    const Token* t = random_token(TokenKind::kName);
    const std::string name = t != nullptr ? std::string(t->range.slice(text_)) : "x";
    switch (pick(11)) {
      case 0: return "global " + name;
      case 1: return "nonlocal " + name;
      case 2: return "yield";
      case 3: return "return " + name;
      case 4: return "await " + name;
      case 5: return "break";
      case 6: return name + " = 1";
      case 7: return "print(" + name + ")";
      case 8: return "from __future__ import annotations";
      case 9: return "del " + name;
      default: return "yield from " + name;
    }
  }

  std::optional<Edit> semantic_one() {
    switch (pick(3)) {
      case 0: {  // after a nested simple statement
        const Site* site = random_site(true);
        if (site == nullptr || !is_simple(*site->stmt)) return std::nullopt;
        auto indent = indentation_before(text_, site->stmt->range.start);
        if (!indent || !line_ends_after(text_, site->stmt->range.end)) return std::nullopt;
        return Edit::insertion(site->stmt->range.end, std::string(newline_) + *indent + context_statement());
      }
      case 1: {  // before a top-level statement
        Statements top = statements_of(model_.module().body);
        if (top.empty()) return std::nullopt;
        const Stmt* s = top[pick(top.size())];
        if (!indentation_before(text_, s->range.start)) return std::nullopt;
        return Edit::insertion(s->range.start, context_statement() + std::string(newline_));
      }
      default: {  // a function made async or plain again
        const Site* site = random_site(false);
        if (site == nullptr || !site->stmt->is<syntax::StmtFunctionDef>()) return std::nullopt;
        const auto& def = site->stmt->as<syntax::StmtFunctionDef>();
        if (!def.decorators.empty()) return std::nullopt;
        const uint32_t at = site->stmt->range.start;
        if (text_.substr(at, 6) == "async ") return Edit::deletion({at, at + 6});
        return Edit::insertion(at, "async ");
      }
    }
  }

  std::optional<Edit> one() {
    if (semantic_ && pick(2) == 0) return semantic_one();
    const auto length = static_cast<uint32_t>(text_.size());
    switch (pick(14)) {
      case 0: case 1: {  // rename a name
        const Token* t = random_token(TokenKind::kName);
        if (t == nullptr) return std::nullopt;
        return Edit::insertion(t->range.end, "_x");
      }
      case 2: {  // change a number
        const Token* t = random_token(TokenKind::kInt);
        if (t == nullptr) return std::nullopt;
        return Edit::replacement(t->range, "12345");
      }
      case 3: {  // change a string
        const Token* t = random_token(TokenKind::kString);
        if (t == nullptr) return std::nullopt;
        return Edit::replacement(t->range, pick(2) == 0 ? "'abc'" : "rb\"\"\"x\ny\"\"\"");
      }
      case 4: {  // a statement after a nested simple statement
        const Site* site = random_site(true);
        if (site == nullptr || !is_simple(*site->stmt)) return std::nullopt;
        auto indent = indentation_before(text_, site->stmt->range.start);
        if (!indent || !line_ends_after(text_, site->stmt->range.end)) return std::nullopt;
        return Edit::insertion(site->stmt->range.end, std::string(newline_) + *indent + "pass");
      }
      case 5: {  // a block around a simple statement
        const Site* site = random_site(false);
        if (site == nullptr || !is_simple(*site->stmt)) return std::nullopt;
        auto indent = indentation_before(text_, site->stmt->range.start);
        if (!indent || !line_ends_after(text_, site->stmt->range.end)) return std::nullopt;
        std::string_view body = site->stmt->range.slice(text_);
        if (body.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
        return Edit::replacement(site->stmt->range,
                                 "if True:" + std::string(newline_) + *indent + "    " + std::string(body));
      }
      case 6: {  // a compound statement removed
        const Site* site = random_site(false);
        if (site == nullptr || is_simple(*site->stmt)) return std::nullopt;
        if (!indentation_before(text_, site->stmt->range.start)) return std::nullopt;
        return Edit::replacement(site->stmt->range, "pass");
      }
      case 7: {  // a nested statement deleted with its line
        const Site* site = random_site(true);
        if (site == nullptr) return std::nullopt;
        auto indent = indentation_before(text_, site->stmt->range.start);
        if (!indent || !line_ends_after(text_, site->stmt->range.end)) return std::nullopt;
        uint32_t start = site->stmt->range.start - static_cast<uint32_t>(indent->size());
        uint32_t end = site->stmt->range.end;
        while (end < length && text_[end] != '\n') ++end;
        if (end < length) ++end;
        return Edit::deletion({start, end});
      }
      case 8: {  // comments and blank lines between top-level statements
        Statements top = statements_of(model_.module().body);
        if (top.empty()) return Edit::insertion(0, "# head" + std::string(newline_));
        const Stmt* s = top[pick(top.size())];
        if (!indentation_before(text_, s->range.start)) return std::nullopt;
        return Edit::insertion(s->range.start, "# gap" + std::string(newline_) + std::string(newline_));
      }
      case 9: {  // at the end of the text
        if (pick(2) == 0) return Edit::insertion(length, std::string(newline_) + "tail = 1" + std::string(newline_));
        return Edit::insertion(length, "# tail");
      }
      case 10: {  // the final line break added or removed
        if (length > 0 && text_.back() == '\n') {
          uint32_t from = length >= 2 && text_[length - 2] == '\r' ? length - 2 : length - 1;
          return Edit::deletion({from, length});
        }
        return Edit::insertion(length, std::string(newline_));
      }
      case 11: {  // an unbalanced bracket: the batch must be refused exactly when a parse fails
        const Token* t = pick(3) == 0 ? random_token(TokenKind::kName) : nullptr;
        if (t == nullptr) return std::nullopt;
        return Edit::insertion(t->range.start, "(");
      }
      case 13: {  // a string's quotes swapped for the other kind
        const Token* t = random_token(TokenKind::kString);
        if (t == nullptr) return std::nullopt;
        std::string text(t->range.slice(text_));
        const size_t prefix = text.find_first_of("'\"");
        if (prefix == std::string::npos) return std::nullopt;
        const char from = text[prefix];
        const char to = from == '\'' ? '"' : '\'';
        const size_t quote =
            text.compare(prefix, 3, std::string(3, from)) == 0 && text.size() >= prefix + 6 ? 3 : 1;
        const bool closed = text.size() >= prefix + 2 * quote &&
                            text.compare(text.size() - quote, quote, std::string(quote, from)) == 0;
        for (size_t k = 0; k < quote; ++k) {
          text[prefix + k] = to;
          if (closed) text[text.size() - 1 - k] = to;
        }
        return Edit::replacement(t->range, text);
      }
      default: {  // a trailing comment on a nested statement
        const Site* site = random_site(true);
        if (site == nullptr || !is_simple(*site->stmt) || !line_ends_after(text_, site->stmt->range.end)) {
          return std::nullopt;
        }
        return Edit::insertion(site->stmt->range.end, "  # note");
      }
    }
  }

  const SourceContext& model_;
  std::string_view text_;
  std::mt19937& rng_;
  std::string_view newline_;
  bool semantic_ = false;
  std::vector<Site> sites_;
};

struct Tally {
  size_t batches = 0;
  size_t windowed = 0;
  size_t refused = 0;
  size_t not_compiling = 0;  // refused by the semantic checks
  size_t mismatches = 0;
};

/// Notebook form of a text: its top-level statements split into cells, each ending in "\n".
std::optional<std::pair<std::string, CellBoundaries>> notebook_form(const SourceContext& model) {
  Statements top = statements_of(model.module().body);
  if (top.size() < 3 || model.text().find('\r') != std::string_view::npos) return std::nullopt;
  std::string text;
  CellBoundaries cells{0};
  uint32_t from = 0;
  for (size_t i = 1; i <= top.size(); ++i) {
    uint32_t cut = i == top.size() ? static_cast<uint32_t>(model.text().size()) : top[i]->range.start;
    if (i != top.size() && i % 3 != 0) continue;
    std::string_view cell = model.text().substr(from, cut - from);
    if (cell.empty() || cell.back() != '\n' || !indentation_before(model.text(), cut)) return std::nullopt;
    text += cell;
    text += '\n';
    cells.push_back(static_cast<uint32_t>(text.size()));
    from = cut;
  }
  return std::make_pair(std::move(text), std::move(cells));
}

/// A chain of batches on one model; `check_word` asks for the semantic checks only of a model that
/// passes them (as the pipeline does), and then half the edits aim at them.
void run_chain(SourceContext model, std::mt19937& rng, size_t batches, const std::string& label, Tally& tally,
               uint32_t check_word = 0) {
  const bool crlf = model.text().find("\r\n") != std::string_view::npos;
  const bool semantic = CheckWord{check_word}.semantic();
  if (semantic && testing::semantic_error_of(model, check_word)) return;
  for (size_t b = 0; b < batches; ++b) {
    put_facet<testing::CarriedMarker>(model, 0, {});
    // The model's f-string table, built on two batches in three, is carried by a windowed reparse.
    if (b % 3 != 2) (void)model.interpolated_ranges();
    EditScript script(model, rng, crlf ? "\r\n" : "\n", semantic);
    std::vector<Edit> edits = script.batch();
    testing::AppliedBatch batch = testing::apply_edits(model.text(), edits);
    const SourceKind kind = model.source_kind();
    std::string before(model.text());
    const CellBoundaries cells =
        model.cell_boundaries().empty()
            ? CellBoundaries{}
            : map_cell_boundaries(model.cell_boundaries(), batch.deltas, static_cast<uint32_t>(batch.text.size()));
    auto got = reparse_after_edits(std::move(model), batch.text, "test-rule", batch.deltas, check_word);
    ++tally.batches;
    if (!got && std::holds_alternative<DidNotCompile>(got.error().reason)) ++tally.not_compiling;
    testing::Comparison comparison = testing::compare_with_fresh_parse(got, batch.text, kind, check_word, cells);
    if (!got) ++tally.refused;
    if (got && peek_facet<testing::CarriedMarker>(*got)) ++tally.windowed;
    if (!comparison.agrees()) {
      ++tally.mismatches;
      std::string edit_list;
      for (const Edit& e : edits) {
        std::string content;
        for (char c : e.content_text()) content += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
        edit_list += fmt::format(" [{},{})->'{}'", e.range.start, e.range.end, content);
      }
      ADD_FAILURE() << label << " batch " << b << ":" << edit_list << ": " << comparison.detail;
      if (const char* dump = std::getenv("VELIN_CORPUS_DUMP")) std::ofstream(dump, std::ios::binary) << before;
      return;
    }
    if (!got) return;
    model = std::move(*got);
  }
}

/// The corpus sample: every 12th file up to ~2 MB of source, files over 60 kB left out (every
/// file with VELIN_FULL_CORPUS=1).
struct CorpusSample {
  bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
  size_t chain = full ? 12 : 6;  // batches of a chain
  size_t used = 0;
  size_t bytes = 0;

  /// Calls `run(label, text, parsed, rng)` for each file of the sample that parses, until
  /// `stop()` holds.
  template <class Run, class Stop>
  void for_each_file(Run&& run, Stop&& stop) {
    const std::string root = stdlib_dir();
    ASSERT_FALSE(root.empty()) << "python3 was not found on PATH (it supplies the test corpus)";
    std::vector<fs::path> files = corpus_files(root);
    ASSERT_GT(files.size(), 100u) << "no standard library under " << root;
    const size_t stride = full ? 1 : 12;
    const size_t byte_budget = full ? SIZE_MAX : 2'000'000;
    for (size_t i = 0; i < files.size() && bytes < byte_budget; i += stride) {
      if (const char* only = std::getenv("VELIN_CORPUS_ONLY"); only != nullptr && files[i].string().find(only) == std::string::npos) {
        continue;
      }
      std::string text = read_file(files[i]);
      if (!full && text.size() > 60'000) continue;
      auto parsed = parse_source(text, "<test>", SourceKind::kPython, {});
      if (!parsed) continue;
      bytes += text.size();
      ++used;
      std::mt19937 rng(static_cast<uint32_t>(i * 7919 + 17));
      run(files[i].string(), text, *parsed, rng);
      if (stop()) break;
    }
  }
};

TEST(ReparseCorpus, EveryBatchEqualsAFreshParse) {
  CorpusSample sample;
  const size_t chain = sample.chain;
  Tally tally;
  sample.for_each_file(
      [&](const std::string& label, const std::string& text, const SourceContext& parsed, std::mt19937& rng) {
        if (text.find('\r') == std::string::npos) {
          std::string crlf;
          for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
          }
          if (auto notebook = notebook_form(parsed)) {
            auto nb = parse_source(notebook->first, "<test>", SourceKind::kNotebook, notebook->second);
            if (nb) run_chain(std::move(*nb), rng, chain / 2, label + " (notebook)", tally);
          }
          auto crlf_parsed = parse_source(std::move(crlf), "<test>", SourceKind::kPython, {});
          if (crlf_parsed) run_chain(std::move(*crlf_parsed), rng, chain / 2, label + " (CRLF)", tally);
        }
        for (int round = 0; round < 3; ++round) {
          auto again = parse_source(text, "<test>", SourceKind::kPython, {});
          run_chain(std::move(*again), rng, chain, label, tally);
        }
      },
      [&] { return tally.mismatches > 20; });
  std::fprintf(stderr, "reparse corpus: %zu files, %zu bytes, %zu batches, %zu windowed, %zu refused, %zu mismatches\n",
               sample.used, sample.bytes, tally.batches, tally.windowed, tally.refused, tally.mismatches);
  EXPECT_EQ(tally.mismatches, 0u);
  EXPECT_GT(tally.windowed, tally.batches / 3) << "the windowed path should serve most batches";
}

// The semantic checks of a spliced model look only where its windows can fail: every batch's
// verdict (and a refusal's error) must be the whole check's on a fresh parse, with edits that
// put in statements judged by their context (declarations, `yield`, `return`, `await`, jumps,
// `from __future__` imports, functions made async).
TEST(ReparseCorpus, CheckedBatchesGetTheWholeCheckVerdict) {
  CorpusSample sample;
  const size_t chain = sample.chain;
  Tally tally;
  sample.for_each_file(
      [&](const std::string& label, const std::string& text, const SourceContext& parsed, std::mt19937& rng) {
        if (auto notebook = notebook_form(parsed)) {
          auto nb = parse_source(notebook->first, "<test>", SourceKind::kNotebook, notebook->second);
          if (nb) run_chain(std::move(*nb), rng, chain / 2, label + " (notebook)", tally, CheckWord::make(true, 3, 13));
        }
        for (uint8_t minor : {13, 13, 8}) {
          auto again = parse_source(text, "<test>", SourceKind::kPython, {});
          run_chain(std::move(*again), rng, chain, label, tally, CheckWord::make(true, 3, minor));
        }
      },
      [&] { return tally.mismatches > 20; });
  std::fprintf(stderr,
               "checked reparse corpus: %zu files, %zu batches, %zu windowed, %zu refused, %zu not compiling, "
               "%zu mismatches\n",
               sample.used, tally.batches, tally.windowed, tally.refused, tally.not_compiling, tally.mismatches);
  EXPECT_EQ(tally.mismatches, 0u);
  EXPECT_GT(tally.not_compiling, tally.batches / 20) << "the edits should often fail the semantic checks";
  EXPECT_GT(tally.windowed, tally.batches / 4) << "the windowed path should serve many batches";
}

}  // namespace
}  // namespace velin::source::reparse

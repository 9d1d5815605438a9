#include "driver/process_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cache/result_cache.h"
#include "driver/file_io.h"
#include "rules/all/factory.h"

namespace velin::driver {
namespace {

namespace fs = std::filesystem;
using outcome::CacheStatus;
using outcome::FileOutcome;
using outcome::Processed;

// A run context over a fresh directory holding `cache/` and the files of a test.
class ProcessFileCache : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velin-process-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    context_.resolver = std::make_unique<ConfigResolver>(RuleSelection{}, false, rules::all::factory(), log_);
    context_.run_config = context_.resolver->default_config();
    location_ = cache::CacheLocation{.version_dir = (dir_ / "cache" / "v").string(), .root = (dir_ / "cache").string()};
    fs::create_directories(location_.version_dir);
    context_.cache = std::make_unique<cache::CacheSettings>(location_, 100, 1 << 20);
    context_.file_system = &posix_file_system();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(std::string_view name, std::string_view bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // Stores `entry` under the key the run computes for the file at `path`.
  void store(const fs::path& path, std::string_view bytes, const cache::CacheEntry& entry) {
    SharedCompiled compiled = context_.resolver->resolve_path_config(path, bytes);
    cache::CacheKey key =
        cache::cache_key(compiled->key_hasher, utf8_lossy(path.native()), source::SourceKind::kPython, bytes);
    ASSERT_TRUE(cache::store_entry(posix_file_system(), location_, key, entry));
  }

  FileOutcome process(const fs::path& path, RunMode mode) {
    return process_file(path, source::SourceKind::kPython, context_, mode, log_);
  }

  fs::path dir_;
  MessageLog log_;
  RunContext context_;
  cache::CacheLocation location_;
};

cache::CacheEntry entry_with(outcome::RewriteState state) {
  cache::CacheEntry entry;
  entry.diagnostics.push_back(diagnostics::Diagnostic{
      .message = "stored", .rule = rules::RuleId::kStepNarration, .range = syntax::TextRange(0, 1)});
  entry.rewrite = std::move(state);
  entry.replay = pipeline::ReplayRecord{.config = "", .first = "x\n", .rules = {rules::RuleId::kReflowCalls}, .second = "y\n"};
  return entry;
}

// Which entries a mode takes, and what it makes of them.
TEST_F(ProcessFileCache, EntriesAreAcceptedOrSetAsideByMode) {
  const RunMode check{RunMode::Kind::kCheck};
  const RunMode write_text{RunMode::Kind::kWriteText};
  const RunMode write_report{RunMode::Kind::kWriteReport};
  const RunMode validate{RunMode::Kind::kCheck, true};
  struct Case {
    std::string_view name;
    outcome::RewriteState stored;
    RunMode mode;
    bool hit;
    std::string_view message;  // of the restored finding
  };
  const Case cases[] = {
      {"check takes a format entry, as Checked and without its replay", outcome::Unchanged{}, check, true, "stored"},
      {"format with a report takes a format entry whole", outcome::Unchanged{}, write_report, true, "stored"},
      // Format writing text shows no finding: it takes what its totals count.
      {"format writing text takes a format entry but its messages", outcome::Unchanged{}, write_text, true, ""},
      {"format sets a Checked entry aside", outcome::Checked{}, write_text, false, ""},
      {"check --validate never reads", outcome::Checked{}, validate, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = write("a.py", "x = 1\n");
    store(path, "x = 1\n", entry_with(c.stored));
    FileOutcome result = process(path, c.mode);
    ASSERT_TRUE(std::holds_alternative<Processed>(result));
    const Processed& processed = std::get<Processed>(result);
    EXPECT_EQ(processed.cache_status == CacheStatus::kHit, c.hit);
    EXPECT_EQ(processed.source->text, "x = 1\n");
    EXPECT_EQ(processed.source->name, path.native());
    if (!c.hit) continue;
    ASSERT_EQ(processed.diagnostics.size(), 1u);
    EXPECT_EQ(processed.diagnostics[0].message, c.message);
    EXPECT_EQ(processed.diagnostics[0].rule, rules::RuleId::kStepNarration);
    EXPECT_EQ(processed.diagnostics[0].range, syntax::TextRange(0, 1));
    EXPECT_EQ(processed.diagnostics[0].severity, diagnostics::Severity::kLint);
    bool as_check = c.mode.kind == RunMode::Kind::kCheck;
    EXPECT_EQ(std::holds_alternative<outcome::Checked>(processed.rewrite), as_check);
    EXPECT_EQ(processed.replay.has_value(), !as_check);
  }
}

// No run stores an entry for bytes that are not UTF-8; an entry file that holds one anyway is set
// aside wherever the restored outcome would show the bytes as text (findings, a diff, a replay),
// and the file's error is reported as on a miss.
TEST_F(ProcessFileCache, BytesThatAreNotUtf8NeverComeFromAnEntry) {
  struct Case {
    std::string_view name;
    RunMode mode;
    outcome::RewriteState stored;
    bool findings;
    bool replay;
  };
  const Case cases[] = {
      {"check showing findings", RunMode{RunMode::Kind::kCheck}, outcome::Unchanged{}, true, false},
      {"format showing a diff", RunMode{RunMode::Kind::kWriteReport},
       outcome::Rewritten{outcome::RewrittenSource{"x = 2\n"}}, false, false},
      {"format showing findings", RunMode{RunMode::Kind::kWriteReport}, outcome::Unchanged{}, true, false},
      {"format writing text with a replay", RunMode{RunMode::Kind::kWriteText}, outcome::Unchanged{}, false, true},
  };
  const std::string bytes = "x = '\xff'\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t logged = log_.lines().size();
    fs::path path = write("bad.py", bytes);
    cache::CacheEntry entry = entry_with(c.stored);
    if (!c.findings) entry.diagnostics.clear();
    if (!c.replay) entry.replay.reset();
    store(path, bytes, entry);
    FileOutcome result = process(path, c.mode);
    ASSERT_TRUE(std::holds_alternative<outcome::Failed>(result));
    ASSERT_EQ(log_.lines().size(), logged + 1);
    EXPECT_TRUE(log_.lines().back().find("is not valid UTF-8") != std::string::npos) << log_.lines().back();
  }
}

// A rewrite restored for a write-back is parsed before it is taken: an entry whose text does not
// parse (its seal holds, as if another program had stored it) is a miss, and the file's text is
// computed again. Other modes, which write nothing, take it as it is.
TEST_F(ProcessFileCache, ARestoredRewriteThatDoesNotParseIsNeverWrittenBack) {
  const RunMode diff{RunMode::Kind::kDiff};
  fs::path path = write("t.py", "x=[1,2]\n");
  FileOutcome fresh = process(path, diff);
  ASSERT_TRUE(std::holds_alternative<Processed>(fresh));
  const auto* rewritten = std::get_if<outcome::Rewritten>(&std::get<Processed>(fresh).rewrite);
  ASSERT_NE(rewritten, nullptr);
  const std::string good = std::get<outcome::RewrittenSource>(rewritten->text).text;

  struct Case {
    std::string_view name;
    outcome::RewrittenText stored;
  };
  const Case cases[] = {
      {"an unclosed bracket", outcome::RewrittenSource{"y = [1,2(\n"}},
      {"a stray indent", outcome::RewrittenSource{"x = 1\n    y = 2\n"}},
      {"cells of unequal counts", outcome::RewrittenNotebook{.new_cells = {"x = 1\n"}, .old_cells = {}, .document = "{}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache::CacheEntry entry;
    entry.rewrite = outcome::Rewritten{c.stored};
    store(path, "x=[1,2]\n", entry);
    for (RunMode::Kind kind : {RunMode::Kind::kWriteText, RunMode::Kind::kWriteReport}) {
      FileOutcome result = process(path, RunMode{kind});
      ASSERT_TRUE(std::holds_alternative<Processed>(result));
      const Processed& processed = std::get<Processed>(result);
      EXPECT_EQ(processed.cache_status, CacheStatus::kMiss);
      const auto* computed = std::get_if<outcome::Rewritten>(&processed.rewrite);
      ASSERT_NE(computed, nullptr);
      EXPECT_EQ(std::get<outcome::RewrittenSource>(computed->text).text, good);
    }
  }
  // A diff writes nothing: a stored text that parses or not is shown as it is; only a rewrite
  // that does not hold together is set aside in every mode.
  cache::CacheEntry entry;
  entry.rewrite = outcome::Rewritten{outcome::RewrittenSource{"y = [1,2(\n"}};
  store(path, "x=[1,2]\n", entry);
  EXPECT_EQ(std::get<Processed>(process(path, diff)).cache_status, CacheStatus::kHit);
  entry.rewrite = outcome::Rewritten{outcome::RewrittenNotebook{.new_cells = {"x\n"}, .old_cells = {}, .document = "{}"}};
  store(path, "x=[1,2]\n", entry);
  EXPECT_EQ(std::get<Processed>(process(path, diff)).cache_status, CacheStatus::kMiss);
}

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  EXPECT_EQ(utf8_lossy("pkg/a.py"), "pkg/a.py");
  EXPECT_EQ(utf8_lossy("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");  // a cut-short sequence is one replacement
}

}  // namespace
}  // namespace velin::driver

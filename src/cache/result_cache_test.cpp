/*
 * Checks the result cache against an in-memory file system, whose files, modification times and
 * failures each test sets directly. The version directory name and the key framing are pinned to
 * exact values, because a silent change there would orphan or confuse stored entries. The entry
 * tests put good, damaged or aged files under a key and then look up, refresh or store, checking
 * both the result and what is left in the directory. Several of them seal bad bytes correctly, to
 * separate decoding failures from seal failures. The own-output tests cover its size limit and
 * partial keys.
 */
#include "cache/result_cache.h"

#include <gtest/gtest.h>

#include <map>

#include "cache/codec.h"
#include "support/memory_file_system.h"

namespace velin::cache {
namespace {

using namespace std::chrono_literals;

// The map is moved into the lambda, so the lookup stays valid after the caller's temporary map is
// gone.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

// Must match the name computed for the current version and cache format, since
// CreatesTheVersionDirectory compares it with what cache_root returns.
const CacheLocation kLocation{.version_dir = "/c/48c7416509def1a1", .root = "/c"};

// Only the text varies, so different texts are what make keys differ in these tests.
CacheKey key_of(std::string_view text) {
  return cache_key(Blake3::derive_key("test"), "a.py", source::SourceKind::kPython, text);
}

// The bytes of an entry file holding `body` under `key`, sealed as a store seals them.
std::string sealed(const CacheKey& key, std::string_view body) {
  CacheKey seal = entry_seal(key, body);
  return std::string(reinterpret_cast<const char*>(seal.data()), seal.size()) + std::string(body);
}

// The digits are written out on purpose: a change to the version or cache format moves the
// directory, and the expected name here and in kLocation has to change with it.
TEST(VersionDir, NameOfThisVersion) {
  EXPECT_EQ(version_dir_name(), "48c7416509def1a1");
  EXPECT_EQ(version_dir_name("0.10.1", "10"), "18dded0f4eb6ac15");  // the cache format before entries were sealed
  EXPECT_NE(version_dir_name("0.10.2", "11"), "48c7416509def1a1");
}

TEST(CacheRoot, FromTheEnvironment) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string expected;  // "!" + error text on failure
  };
  // The row with empty values also uses a HOME ending in a slash, which must not lead to a double
  // slash in the result.
  const Case cases[] = {
      {"VELIN_CACHE_DIR wins", {{"VELIN_CACHE_DIR", "/v"}, {"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}}, "/v"},
      {"relative VELIN_CACHE_DIR stays relative", {{"VELIN_CACHE_DIR", "rel/dir"}}, "rel/dir"},
      {"XDG_CACHE_HOME next", {{"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}}, "/x/velin"},
      {"relative XDG_CACHE_HOME is ignored", {{"XDG_CACHE_HOME", "x"}, {"HOME", "/h"}}, "/h/.cache/velin"},
      {"empty values count as unset", {{"VELIN_CACHE_DIR", ""}, {"XDG_CACHE_HOME", ""}, {"HOME", "/h/"}}, "/h/.cache/velin"},
      {"nothing", {}, "!no platform cache directory is available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> root = cache_root_path(env_of(c.env));
    // The leading mark selects the failure branch and is cut off before the error text is
    // compared.
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(root.ok());
      EXPECT_EQ(root.error().to_string(), c.expected.substr(1));
    } else {
      ASSERT_TRUE(root.ok());
      EXPECT_EQ(*root, c.expected);
    }
  }
}

TEST(CacheRoot, CreatesTheVersionDirectory) {
  MemoryFileSystem fs;
  auto location = cache_root(fs, env_of({{"VELIN_CACHE_DIR", "/c"}}));
  ASSERT_TRUE(location.ok());
  EXPECT_EQ(*location, kLocation);
  ASSERT_NE(fs.node("/c/48c7416509def1a1"), nullptr);
  EXPECT_EQ(fs.node("/c/48c7416509def1a1")->type, FileType::kDirectory);

  MemoryFileSystem denied;
  // The failure is tied to the full version directory path, which is also the path the error
  // message must name.
  denied.fail(MemoryFileSystem::Op::kCreateDirs, "/c/48c7416509def1a1");
  auto failed = cache_root(denied, env_of({{"VELIN_CACHE_DIR", "/c"}}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "failed to create directory `/c/48c7416509def1a1`: Permission denied");
}

TEST(CacheKeys, CoverPathKindAndBytes) {
  Blake3 prefix = Blake3::derive_key("velin cache entry, diagnostics as written");
  CacheKey base = cache_key(prefix, "a.py", source::SourceKind::kPython, "x = 1\n");
  Blake3 manual = prefix;
  // Spells out the framing by hand: each part follows its length as a 64-bit little-endian number,
  // 4 for "a.py", 6 for "python" and 6 for the five characters and newline of the text.
  manual.update_u64_le(4).update("a.py").update_u64_le(6).update("python").update_u64_le(6).update("x = 1\n");
  EXPECT_EQ(base, manual.finalize());
  EXPECT_EQ(cache_key(prefix, "a.py", source::SourceKind::kPython, "x = 1\n"), base);  // prefix untouched
  // Paths are hashed as given, without normalizing, so two spellings of the same file have
  // separate entries.
  EXPECT_NE(cache_key(prefix, "./a.py", source::SourceKind::kPython, "x = 1\n"), base);
  EXPECT_NE(cache_key(prefix, "b.py", source::SourceKind::kPython, "x = 1\n"), base);
  EXPECT_NE(cache_key(prefix, "a.py", source::SourceKind::kStub, "x = 1\n"), base);
  EXPECT_NE(cache_key(prefix, "a.py", source::SourceKind::kPython, "x = 1\r\n"), base);
  EXPECT_EQ(kind_tag(source::SourceKind::kNotebook), "ipynb");
  // For this location that is 19 + 1 + 64 = 84 characters: directory, slash and hex digits.
  EXPECT_EQ(entry_path(kLocation, base).size(), kLocation.version_dir.size() + 1 + 64);
}

CacheEntry sample_entry() {
  CacheEntry entry;
  entry.diagnostics.push_back(diagnostics::Diagnostic{.message = "m", .rule = rules::RuleId::kStepNarration, .range = {0, 1}});
  entry.rewrite = Unchanged{};
  return entry;
}

TEST(Entries, StoreThenLookUp) {
  MemoryFileSystem fs;
  fs.put_directory(kLocation.version_dir);
  CacheKey key = key_of("x");
  // The directory exists but the file does not, so a failed read counts as a plain miss.
  EXPECT_FALSE(look_up_entry(fs, kLocation, key).has_value());
  ASSERT_TRUE(store_entry(fs, kLocation, key, sample_entry()));
  // Being the only child also shows that the temporary file was renamed rather than copied.
  EXPECT_EQ(fs.children(kLocation.version_dir), std::vector<std::string>{to_hex(key)});
  auto found = look_up_entry(fs, kLocation, key);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, sample_entry());
}

TEST(Entries, UndecodableEntriesAreMissesAndGetRewritten) {
  CacheEntry entry = sample_entry();
  std::string good = encode_entry(entry);
  std::string unknown_rule = good;
  // The replacement has the same 14 characters in length, so the bytes around it keep their places
  // and only the rule's name is wrong.
  unknown_rule.replace(unknown_rule.find("step-narration"), 14, "step-narratiom");
  // The reversed range passes its length explicitly because its second byte is zero, where a plain
  // C string would end.
  const std::pair<std::string, std::string> damaged[] = {
      {"cut short", good.substr(0, good.size() - 2)},
      {"unknown rule id", unknown_rule},
      {"reversed range", std::string("\x01\x00\x01\x01m\x05\x01", 7)},
      {"empty file", ""},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    MemoryFileSystem fs;
    CacheKey key = key_of("x");
    // The bad bytes get a valid seal, so the look-up gets past the seal check and it is the
    // decoder that must refuse them.
    fs.put_file(entry_path(kLocation, key), sealed(key, bytes));
    EXPECT_FALSE(look_up_entry(fs, kLocation, key).has_value());
    ASSERT_TRUE(store_entry(fs, kLocation, key, entry));
    EXPECT_EQ(look_up_entry(fs, kLocation, key), entry);
    // The store replaced the bad file under the same name and left nothing beside it.
    EXPECT_EQ(fs.children(kLocation.version_dir).size(), 1u);
  }
}

// An entry file is read only when its seal holds: one damaged on disk, however slightly, or
// holding another key's entry, is a miss, never a result, and the next store replaces it.
TEST(Entries, DamagedEntryFilesAreMisses) {
  CacheEntry entry = sample_entry();
  // A rewrite with known text gives the test a place inside the entry that it can find and damage.
  entry.rewrite = Rewritten{RewrittenSource{"x = [1, 2]\n"}};
  const CacheKey key = key_of("x");
  MemoryFileSystem stored;
  stored.put_directory(kLocation.version_dir);
  ASSERT_TRUE(store_entry(stored, kLocation, key, entry));
  const std::string good = stored.node(entry_path(kLocation, key))->bytes;
  ASSERT_EQ(look_up_entry(stored, kLocation, key), entry);
  // The text is stored as plain bytes, so its offset can be searched for instead of worked out
  // from the encoding.
  const size_t text_at = good.find("x = [1, 2]");
  ASSERT_NE(text_at, std::string::npos);

  // Each pair is a byte offset and a bit number from 0 to 7. For example, bit 6 at text_at + 4
  // turns '[' (0x5B) into 0x1B.
  auto flipped = [&](std::vector<std::pair<size_t, int>> bits) {
    std::string bytes = good;
    for (auto [at, bit] : bits) bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    return bytes;
  };
  std::string case_changed = good;
  case_changed[text_at] = 'X';
  std::string rewritten_text = good;
  // Ten bytes replace ten, so the entry keeps its length and layout, and the seal is what gives
  // the change away.
  rewritten_text.replace(text_at, 10, "y = [1,2( ");
  MemoryFileSystem other;
  other.put_directory(kLocation.version_dir);
  const CacheKey other_key = key_of("y");
  // The same entry under another key has the same body but a different seal, because the seal is
  // keyed with the entry's key.
  ASSERT_TRUE(store_entry(other, kLocation, other_key, entry));
  // The cuts fall on both sides of the size check: 31 bytes are too short for a seal, while 32
  // pass that check and fail because the seal was made for a body that is no longer there.
  const std::pair<std::string, std::string> damaged[] = {
      {"a bit of the seal", flipped({{0, 0}})},
      {"a bit of the first field", flipped({{kEntrySealBytes, 3}})},
      {"a bit of the stored text", flipped({{text_at + 4, 6}})},
      {"a bit of the last byte", flipped({{good.size() - 1, 7}})},
      {"three bits", flipped({{kEntrySealBytes + 2, 1}, {text_at, 5}, {good.size() - 2, 0}})},
      {"one letter's case", case_changed},
      {"the stored text replaced", rewritten_text},
      {"cut to nothing", ""},
      {"cut inside the seal", good.substr(0, kEntrySealBytes - 1)},
      {"the seal alone", good.substr(0, kEntrySealBytes)},
      {"cut by one byte", good.substr(0, good.size() - 1)},
      {"a byte more", good + "x"},
      {"another key's entry", other.node(entry_path(kLocation, other_key))->bytes},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    MemoryFileSystem fs;
    fs.put_file(entry_path(kLocation, key), bytes);
    EXPECT_FALSE(look_up_entry(fs, kLocation, key).has_value());
    EXPECT_FALSE(look_up_and_refresh(fs, kLocation, key, EntryDetail::kWhole).has_value());
    // The seal is checked before the detail level matters, so asking for totals only must not let
    // a damaged file through.
    EXPECT_FALSE(look_up_and_refresh(fs, kLocation, key, EntryDetail::kTotals).has_value());
    ASSERT_TRUE(store_entry(fs, kLocation, key, entry));
    // Equality with the first file, byte for byte, holds because the encoding and seal depend only
    // on the entry and key, not on time or the temporary name.
    EXPECT_EQ(fs.node(entry_path(kLocation, key))->bytes, good);
    EXPECT_EQ(look_up_entry(fs, kLocation, key), entry);
  }
}

TEST(Entries, AFailedStoreLeavesNoTemporaryFile) {
  for (MemoryFileSystem::Op op : {MemoryFileSystem::Op::kRename}) {
    MemoryFileSystem fs;
    fs.put_directory(kLocation.version_dir);
    CacheKey key = key_of("x");
    // The rename comes after the temporary file has been fully written, so this failure leaves a
    // file that the store itself has to remove. The path given is the rename's target.
    fs.fail(op, entry_path(kLocation, key));
    EXPECT_FALSE(store_entry(fs, kLocation, key, sample_entry()));
    EXPECT_TRUE(fs.children(kLocation.version_dir).empty());
  }
  // Here creating the temporary file fails with an error other than a taken name, so the store
  // gives up at once.
  MemoryFileSystem missing_dir;  // the version directory vanished
  EXPECT_FALSE(store_entry(missing_dir, kLocation, key_of("x"), sample_entry()));
}

TEST(Entries, RefreshOnlyWhenAnHourOldOrInTheFuture) {
  struct Case {
    std::string name;
    std::chrono::seconds age;  // negative: in the future
    bool refreshed;
  };
  // 3599 and 3600 seconds sit on either side of the limit, which is inclusive.
  const Case cases[] = {
      {"30 minutes", 1800s, false},
      {"59:59", 3599s, false},
      {"one hour", 3600s, true},
      {"a year", 365 * 86400s, true},
      {"in the future", -10s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    CacheKey key = key_of("x");
    // Subtracting a negative age gives a time ahead of now. The exact comparisons below rely on
    // this file system's clock standing still during the test.
    FileTime then = fs.now() - c.age;
    // The content is not a valid entry, which does not matter here: refresh_entry looks only at
    // the file's modification time.
    fs.put_file(entry_path(kLocation, key), "e", then);
    refresh_entry(fs, kLocation, key);
    EXPECT_EQ(fs.node(entry_path(kLocation, key))->modified, c.refreshed ? fs.now() : then);
    // A look-up refreshes the entry it finds alike, from the time its read saw.
    fs.put_file(entry_path(kLocation, key), sealed(key, encode_entry(sample_entry())), then);
    EXPECT_EQ(look_up_and_refresh(fs, kLocation, key, EntryDetail::kWhole), sample_entry());
    EXPECT_EQ(fs.node(entry_path(kLocation, key))->modified, c.refreshed ? fs.now() : then);
  }
}

TEST(Entries, AnUndecodableEntryIsNotRefreshed) {
  MemoryFileSystem fs;
  CacheKey key = key_of("x");
  // At a year old the file is well overdue, so an unchanged time can only mean that the failed
  // look-up skipped the refresh.
  FileTime then = fs.now() - 365 * 86400s;
  fs.put_file(entry_path(kLocation, key), "e", then);
  EXPECT_FALSE(look_up_and_refresh(fs, kLocation, key, EntryDetail::kWhole).has_value());
  EXPECT_EQ(fs.node(entry_path(kLocation, key))->modified, then);
  // No file was put under this key, so the miss comes from the read itself.
  EXPECT_FALSE(look_up_and_refresh(fs, kLocation, {}, EntryDetail::kWhole).has_value());
}

TEST(OwnOutput, AppendsAndRestartsPastOneMebibyte) {
  struct Case {
    std::string name;
    size_t existing;  // bytes already in the file; SIZE_MAX for none
    size_t expected;
  };
  // The limit itself does not trigger a restart: 1,048,576 + 32 = 1,048,608 bytes. That size is
  // past the limit, so the next append leaves only the new key's 32 bytes.
  const Case cases[] = {
      {"missing file", SIZE_MAX, 32},
      {"exactly 1 MiB is appended to", 1'048'576, 1'048'608},
      {"1 MiB + 32 restarts", 1'048'608, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    fs.put_directory(kLocation.version_dir);
    std::string path = kLocation.version_dir + "/own-output";
    if (c.existing != SIZE_MAX) fs.put_file(path, std::string(c.existing, 'k'));
    CacheKey key = key_of("new");
    append_own_output(fs, kLocation, key);
    const auto* node = fs.node(path);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->bytes.size(), c.expected);
    // The new key is last whether the file was extended or restarted.
    EXPECT_EQ(node->bytes.substr(node->bytes.size() - 32), std::string(key.begin(), key.end()));
  }
}

TEST(OwnOutput, LoadsWholeKeysOnly) {
  MemoryFileSystem fs;
  EXPECT_TRUE(load_own_output_set(fs, kLocation).empty());
  CacheKey a = key_of("a");
  CacheKey b = key_of("b");
  append_own_output(fs, kLocation, a);
  append_own_output(fs, kLocation, b);
  std::string path = kLocation.version_dir + "/own-output";
  // Two keys and seven stray bytes make 71; the loader takes two steps of 32 and ignores the
  // remaining seven.
  fs.put_file(path, fs.node(path)->bytes + "partial");
  OwnOutputSet set = load_own_output_set(fs, kLocation);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(a));
  EXPECT_TRUE(set.contains(b));
  // The file still holds both keys, but a failed read yields an empty set rather than an error.
  fs.fail(MemoryFileSystem::Op::kRead, path);
  EXPECT_TRUE(load_own_output_set(fs, kLocation).empty());
}

}  // namespace
}  // namespace velin::cache

#include <gtest/gtest.h>

#include "config/overrides.h"
#include "config/read.h"

namespace velin::config {
namespace {

struct Captured {
  std::vector<std::string> lines;
  NoticeSink sink{[this](std::string_view line) { lines.emplace_back(line); }};
};

TomlTable parse(const std::string& text) {
  auto t = parse_toml(text);
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().display());
  return t.ok() ? *t : TomlTable{};
}

ConfigSource source(const std::string& text, Captured& c, std::string dir = "/proj") {
  auto s = source_from_table(std::move(dir), parse(text), c.sink);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display());
  return s.ok() ? *s : ConfigSource{};
}

struct MatchCase {
  const char* pattern;
  const char* path;
  bool applies;
};

TEST(Overrides, GlobsRelativeToTheSourceDirectory) {
  const MatchCase cases[] = {
      {"*.py", "/proj/a.py", true},
      {"*.py", "/proj/deep/er/a.py", true},
      {"*.py", "/other/a.py", false},
      {"*.py", "/projx/a.py", false},
      {"tests/*", "/proj/tests/sub/t.py", true},
      {"Tests/*", "/proj/tests/t.py", false},
      {"tests\\\\*.py", "/proj/tests/t.py", true},
      {"main.py", "/proj/main.py", true},
      {"main.py", "/proj/sub/main.py", false},
      {"*.py", "/proj/sub/../a.py", true},
      {"sub/*.py", "/proj/./sub/a.py", true},
      {"{src,lib}/**/x.py", "/proj/lib/x.py", true},
  };
  for (const MatchCase& m : cases) {
    SCOPED_TRACE(std::string(m.pattern) + " vs " + m.path);
    Captured c;
    ConfigSource s =
        source(std::string("[[overrides]]\npaths = [\"") + m.pattern + "\"]\ncode-line-length = 1\n", c);
    ASSERT_EQ(s.overrides.size(), 1u);
    EXPECT_EQ(s.overrides[0].matches(m.path, s.dir), m.applies);
    EXPECT_EQ(apply_overrides(s, m.path).code_line_length, m.applies ? 1u : 88u);
  }
}

TEST(Overrides, EmptyPathsNeverApply) {
  Captured c;
  ConfigSource s = source("[[overrides]]\npaths = []\ncode-line-length = 1\n", c);
  EXPECT_FALSE(s.overrides[0].matches("/proj/a.py", "/proj"));
  EXPECT_FALSE(merged_table_for(s, "/proj/a.py").has_value());
}

TEST(Overrides, LaterOverridesWin) {
  Captured c;
  ConfigSource s = source(
      "code-line-length = 100\n"
      "[[overrides]]\npaths = [\"*.py\"]\ncode-line-length = 1\ndocstring-line-length = 9\n"
      "[[overrides]]\npaths = [\"a.py\"]\ncode-line-length = 2\n",
      c);
  Config a = apply_overrides(s, "/proj/a.py");
  EXPECT_EQ(a.code_line_length, 2u);
  EXPECT_EQ(a.docstring_line_length, 9u);
  EXPECT_EQ(apply_overrides(s, "/proj/b.py").code_line_length, 1u);
  EXPECT_EQ(apply_overrides(s, "/proj/b.pyi").code_line_length, 100u);
  // The resolver's route (merged table read again, then rendered) gives the same text.
  auto merged = merged_table_for(s, "/proj/a.py");
  ASSERT_TRUE(merged.has_value());
  auto reread = Config::deserialize(*merged, ignore_unknown_keys());
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread->to_toml_string(), a.to_toml_string());
  EXPECT_EQ(config_text_for(s, "/proj/a.py"), a.to_toml_string());
  EXPECT_EQ(config_text_for(s, "/proj/b.pyi"), s.text);
  EXPECT_EQ(config_text_for(s, "/proj/b.pyi"), apply_overrides(s, "/proj/b.pyi").to_toml_string());
}

TEST(Overrides, TablesMergeOtherValuesReplace) {
  Captured c;
  ConfigSource s = source(
      "[rules.reflow-calls]\nmax-args = 5\n[rules]\nalign-equals = false\n"
      "[imports]\nfirst-party = [\"a\", \"b\"]\n"
      "[[overrides]]\npaths = [\"*\"]\nrules.reflow-calls = false\n"
      "rules.align-equals = { max-shift = 0 }\nimports.first-party = [\"c\"]\n",
      c);
  Config merged = apply_overrides(s, "/proj/x.py");
  EXPECT_FALSE(merged.rules.reflow_calls.enabled);
  EXPECT_EQ(merged.rules.reflow_calls.max_args, InlineBudget::of(3));  // sub-table replaced
  EXPECT_TRUE(merged.rules.align_equals.enabled);                       // false replaced
  EXPECT_EQ(merged.rules.align_equals.max_shift, MaxShift::no_shift());
  EXPECT_EQ(merged.imports.first_party, NameList{"c"});
}

TEST(Overrides, BodyKeysWarnedOnceAtLoad) {
  Captured c;
  ConfigSource s = source("[[overrides]]\npaths = [\"*\"]\nmystery = 1\noverrides = []\n", c);
  EXPECT_EQ(c.lines, (std::vector<std::string>{
                         "warning: unknown key `mystery` in [tool.velin]\n",
                         "warning: unknown key `overrides` in [tool.velin]\n"}));
  (void)apply_overrides(s, "/proj/a.py");
  EXPECT_EQ(c.lines.size(), 2u);
}

struct FailCase {
  const char* name;
  std::string toml;
  std::string display;
  std::vector<std::string> warnings = {};
};

TEST(Overrides, Refusals) {
  const FailCase cases[] = {
      {"missing paths", "[[overrides]]\ncode-line-length = 1\n",
       "missing field `paths`\nin `overrides.0`\n"},
      {"paths a single string", "[[overrides]]\npaths = \"*.py\"\n",
       "invalid type: string \"*.py\", expected a sequence\nin `overrides.0.paths`\n"},
      {"paths element not a string", "[[overrides]]\npaths = [1]\n",
       "invalid type: integer `1`, expected a string\nin `overrides.0.paths`\n"},
      {"overrides not an array", "overrides = 1\n",
       "invalid type: integer `1`, expected a sequence\nin `overrides`\n"},
      {"element not a table", "overrides = [1]\n",
       "invalid type: integer `1`, expected struct ConfigOverride\nin `overrides.0`\n"},
      {"bad body value", "[[overrides]]\npaths = []\nrules.reflow-calls = 3\n",
       "invalid type: integer `3`, expected a boolean toggle or a rule sub-table\n"
       "in `overrides.0.rules.reflow-calls`\n"},
      {"unclosed class names the pattern", "[[overrides]]\npaths = [\"ok\", \"[ab\"]\n",
       "error parsing glob '[ab': unclosed character class; missing ']'"},
      {"first failing element wins; later not read",
       "[[overrides]]\npaths = []\nwarn-a = 1\n[[overrides]]\nwarn-b = 1\n[[overrides]]\n"
       "paths = []\nwarn-c = 1\n",
       "missing field `paths`\nin `overrides.1`\n",
       {"warning: unknown key `warn-a` in [tool.velin]\n"}},
      {"body warnings before glob errors", "[[overrides]]\npaths = [\"{\"]\nwarn = 1\n",
       "error parsing glob '{': unclosed alternate group; missing '}' (maybe escape '{' with "
       "'[{]'?)",
       {"warning: unknown key `warn` in [tool.velin]\n"}},
  };
  for (const FailCase& f : cases) {
    SCOPED_TRACE(f.name);
    Captured c;
    auto s = source_from_table("/proj", parse(f.toml), c.sink);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().display(), f.display);
    EXPECT_EQ(c.lines, f.warnings);
  }
}

TEST(MergeTables, DeepMergeReplacesArrays) {
  TomlTable base = parse("a = [1, 2]\n[t]\nx = 1\ny = 2\n[u]\nk = 1\n");
  merge_tables(base, parse("a = [3]\nn = 1\n[t]\ny = 3\nz = 4\nu = 5\n"));
  merge_tables(base, parse("u = \"scalar\"\n"));
  EXPECT_EQ(base, parse("a = [3]\nn = 1\nu = \"scalar\"\n[t]\nx = 1\ny = 3\nz = 4\nu = 5\n"));
}

TEST(DropDefaultEntries, KeepsOnlyDifferences) {
  auto defaults = Config{}.to_toml_table();
  ASSERT_TRUE(defaults.ok());
  TomlTable same = *defaults;
  drop_default_entries(same, *defaults);
  EXPECT_TRUE(same.empty());

  Config changed;
  changed.rules.align_equals.enabled = false;
  changed.target_version = PythonVersion{3, 12};
  auto table = changed.to_toml_table();
  ASSERT_TRUE(table.ok());
  drop_default_entries(*table, *defaults);
  EXPECT_EQ(write_toml_document(*table),
            "target-version = \"3.12\"\n\n[rules.align-equals]\nenabled = false\n");

  TomlTable typed = parse("code-line-length = 88.0\nextra = 1\n");
  drop_default_entries(typed, *defaults);
  EXPECT_EQ(typed, parse("code-line-length = 88.0\nextra = 1\n"));
}

}  // namespace
}  // namespace velin::config

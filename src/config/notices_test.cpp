#include <gtest/gtest.h>

#include <thread>

#include "config/notices.h"

namespace velin::config {
namespace {

TEST(TomlErrorDisplay, SyntaxErrorWithSnippet) {
  auto parsed = parse_toml("a = 1\nb = = 2\n");
  ASSERT_FALSE(parsed.ok());
  const TomlError& e = parsed.error();
  ASSERT_TRUE(e.span.has_value());
  EXPECT_EQ(e.span->start, 10u);
  std::string expected =
      "TOML parse error at line 2, column 5\n"
      "  |\n"
      "2 | b = = 2\n"
      "  |     ^\n" +
      e.message + "\n";
  EXPECT_EQ(e.display(), expected);
}

TEST(TomlErrorDisplay, ErrorAtEndOfInput) {
  auto parsed = parse_toml("a =");
  ASSERT_FALSE(parsed.ok());
  std::string display = parsed.error().display();
  EXPECT_TRUE(display.starts_with("TOML parse error at line 1, column 4\n  |\n1 | a =\n  |    ^\n"))
      << display;
}

TEST(TomlValues, DateTimesKeepTheirText) {
  const char* forms[] = {"1979-05-27T07:32:00Z", "1979-05-27 07:32:00", "07:32:00.999",
                         "1979-05-27T00:32:00.999999-07:00", "1979-05-27", "1979-05-27t07:32:00"};
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    std::string doc = std::string("a = ") + form + "  # note\nb = [" + form + ", " + form +
                      "]\nc = { d = " + form + " }\ne = [" + form + "]\nf = {g=" + form + "}\n";
    auto parsed = parse_toml(doc);
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    EXPECT_EQ(*parsed->find("a"), TomlValue::date_time(form));
    EXPECT_EQ(parsed->find("b")->as_array()[1].as_text(), form);
    EXPECT_EQ(parsed->find("c")->as_table().find("d")->as_text(), form);
    EXPECT_EQ(parsed->find("e")->as_array()[0].as_text(), form);
    EXPECT_EQ(parsed->find("f")->as_table().find("g")->as_text(), form);
  }
}

TEST(TomlValues, TablesIterateInByteOrder) {
  auto parsed = parse_toml("b = 1\n\"\u00e9\" = 2\nB = 3\na = 4\n\"a b\" = 5\n");
  ASSERT_TRUE(parsed.ok());
  std::vector<std::string> keys;
  for (const auto& [k, v] : *parsed) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "a b", "b", "\xc3\xa9"}));
}

TEST(TomlErrorDisplay, WideGutterAndUnicodeColumn) {
  TomlError e;
  e.message = "boom";
  std::string text;
  for (int i = 0; i < 11; ++i) text += "x = 1\n";
  text += "\"é\" = ?\n";
  e.input = std::make_shared<const std::string>(text);
  e.span = TomlSpan{text.size() - 2, text.size() - 1};
  EXPECT_EQ(e.display(),
            "TOML parse error at line 12, column 7\n"
            "   |\n"
            "12 | \"é\" = ?\n"
            "   |       ^\n"
            "boom\n");
}

TEST(TomlErrorDisplay, ReadErrorWithKeys) {
  TomlError e = TomlError::custom("invalid type: integer `3`, expected a boolean toggle or a rule sub-table");
  e = std::move(e).with_key("reflow-calls");
  e = std::move(e).with_key("rules");
  EXPECT_EQ(e.display(),
            "invalid type: integer `3`, expected a boolean toggle or a rule sub-table\n"
            "in `rules.reflow-calls`\n");
  EXPECT_EQ(TomlError::custom("m").display(), "m\n");
  EXPECT_EQ(e.debug(),
            "Error { message: \"invalid type: integer `3`, expected a boolean toggle or a rule "
            "sub-table\", input: None, keys: [\"rules\", \"reflow-calls\"], span: None }");
}

TEST(ConfigErrorDisplay, Variants) {
  ConfigError io(IoFailure{"failed to open file `/x/velin.toml`",
                           std::make_error_code(std::errc::permission_denied),
                           "Permission denied"});
  EXPECT_EQ(io.display(), "failed to open file `/x/velin.toml`");
  EXPECT_EQ(io.cause(), "Permission denied");
  Error chain = loading_config_context(io);
  ASSERT_EQ(chain.chain().size(), 3u);
  EXPECT_EQ(chain.chain()[0], "loading [tool.velin] config");
  EXPECT_EQ(chain.chain()[1], "failed to open file `/x/velin.toml`");

  ConfigError glob(GlobError{"[a", "unclosed character class; missing ']'"});
  EXPECT_EQ(glob.display(), "error parsing glob '[a': unclosed character class; missing ']'");
  EXPECT_FALSE(glob.cause().has_value());
  GlobError bare{"", "nested alternate groups are not allowed", false};
  EXPECT_EQ(ConfigError(bare).display(), "nested alternate groups are not allowed");

  ConfigError toml(TomlError::custom("missing field `paths`"));
  EXPECT_EQ(toml.display(), "missing field `paths`\n");
  EXPECT_EQ(toml.to_error().chain().size(), 1u);
  EXPECT_EQ(toml.to_error().message(), "missing field `paths`");
  EXPECT_EQ(toml.debug(),
            "Toml(Error { message: \"missing field `paths`\", input: None, keys: [], span: None })");
}

TEST(NoticeSink, PrintsEachTextOnce) {
  std::vector<std::string> lines;
  NoticeSink sink([&](std::string_view line) { lines.emplace_back(line); });
  UnknownKeyFn report = report_unknown_key(sink);
  report("rules.reflow_calls");
  report("rules.reflow_calls");
  sink.emit(Notice::precedence(ConfigFileKind::kDotConfigToml, ConfigFileKind::kToolToml, "/p"));
  sink.emit(Notice::precedence(ConfigFileKind::kPyprojectToml, ConfigFileKind::kToolToml, "/p"));
  sink.emit(Notice::precedence(ConfigFileKind::kDotConfigToml, ConfigFileKind::kToolToml, "/p"));
  sink.emit(Notice::precedence(ConfigFileKind::kPyprojectToml, ConfigFileKind::kDotConfigToml,
                               "/q"));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "warning: unknown key `rules.reflow_calls` in [tool.velin]\n",
                       "note: velin.toml takes precedence over .config/velin.toml in /p\n",
                       "note: velin.toml takes precedence over the [tool.velin] table in /p\n",
                       "note: .config/velin.toml takes precedence over the [tool.velin] table in /q\n",
                   }));
}

TEST(NoticeSink, ConcurrentEmittersPrintOnce) {
  std::mutex lines_lock;
  std::vector<std::string> lines;
  NoticeSink sink([&](std::string_view line) {
    std::lock_guard guard(lines_lock);
    lines.emplace_back(line);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) sink.emit(Notice::unknown_key("k" + std::to_string(i % 5)));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(lines.size(), 5u);
}

TEST(ConfigFileNames, ProbeOrder) {
  auto names = config_file_names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "velin.toml");
  EXPECT_EQ(names[1], ".config/velin.toml");
  EXPECT_EQ(names[2], "pyproject.toml");
}

}  // namespace
}  // namespace velin::config

namespace velin::config {
namespace {

std::string dotted_key(size_t parts) {
  std::string key = "a";
  for (size_t i = 1; i < parts; ++i) key += ".a";
  return key;
}

// The TOML library recurses per key part; an absurd key is refused before it can exhaust the stack.
TEST(TomlLimits, OverlongDottedKeysAreRefusedNotFollowed) {
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {"long but sane key", dotted_key(100) + " = 1\n", false},
      {"key past the bound", "x = 1\n" + dotted_key(600) + " = 1\n", true},
      {"table header past the bound", "[" + dotted_key(50000) + "]\n", true},
      {"dots inside a quoted key do not count", "\"" + std::string(2000, '.') + "\" = 1\n", false},
      {"dots in values do not count", "x = \"" + std::string(2000, '.') + "\"\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_toml(c.text);
    EXPECT_EQ(!parsed.ok(), c.refused);
    if (c.refused && !parsed.ok()) {
      EXPECT_EQ(parsed.error().message, "dotted key has more than 512 parts");
    }
  }
  auto late = parse_toml("x = 1\n" + dotted_key(600) + " = 1\n");
  ASSERT_FALSE(late.ok());
  ASSERT_TRUE(late.error().span.has_value());
  EXPECT_EQ(late.error().span->start, 6u);  // the offending line
}

}  // namespace
}  // namespace velin::config

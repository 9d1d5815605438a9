#include <gtest/gtest.h>

#include "config/script.h"

namespace velin::config {
namespace {

struct Captured {
  std::vector<std::string> lines;
  NoticeSink sink{[this](std::string_view line) { lines.emplace_back(line); }};
};

struct BlockCase {
  const char* name;
  std::string text;
  std::optional<std::string> document;
};

TEST(ScriptBlock, Documents) {
  const BlockCase cases[] = {
      {"plain", "# /// script\n# [tool.velin]\n# code-line-length = 70\n# ///\nprint(1)\n",
       "[tool.velin]\ncode-line-length = 70\n"},
      {"crlf", "x = 1\r\n# /// script\r\n# [tool.velin]\r\n#\r\n# a = 1\r\n# ///\r\n",
       "[tool.velin]\n\na = 1\n"},
      {"two blanks after hash", "#  /// script\n# [tool.velin]\n# ///\n", std::nullopt},
      {"blank after script", "# /// script \n# [tool.velin]\n# ///\n", std::nullopt},
      {"text before on the line", "x # /// script\n# ///\n", std::nullopt},
      {"hash without blank ends the run", "# /// script\n# a = 1\n#x\n# ///\n", std::nullopt},
      {"empty line ends the run", "# /// script\n# a = 1\n\n# ///\n", std::nullopt},
      {"indented line ends the run", "# /// script\n# a = 1\n  # ///\n", std::nullopt},
      {"last closing line wins", "# /// script\n# a = 1\n# ///\n# b = 2\n# ///\n",
       "a = 1\n///\nb = 2\n"},
      {"lines after the closing line ignored", "# /// script\n# a = 1\n# ///\n# junk\n", "a = 1\n"},
      {"closing first", "# /// script\n# ///\n", "\n"},
      {"no content", "# /// script\nprint()\n", std::nullopt},
      {"at end of text", "# /// script", std::nullopt},
      {"lone CR before opening is not a line start", "x\r# /// script\n# a = 1\n# ///\n",
       std::nullopt},
      {"first non-opening occurrence passed over",
       "s = '# /// script'\n# /// script\n# a = 1\n# ///\n", "a = 1\n"},
      {"lone CR ends block lines", "# /// script\r\n# a = 1\r# ///\r", "a = 1\n"},
      {"not utf-8", "# /// script\n# a = \"\xff\"\n# ///\n", std::nullopt},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(script_block_document(c.text), c.document);
  }
}

TEST(ScriptBlock, LineShapes) {
  EXPECT_EQ(script_block_line("#"), "");
  EXPECT_EQ(script_block_line("# x"), "x");
  EXPECT_EQ(script_block_line("#  x"), " x");
  EXPECT_EQ(script_block_line("#x"), std::nullopt);
  EXPECT_EQ(script_block_line(""), std::nullopt);
  EXPECT_EQ(script_block_line(" # x"), std::nullopt);
}

TEST(EmbeddedConfig, SourceFromBlock) {
  Captured c;
  auto source = embedded_config_source(
      "/s/tool.py",
      "# /// script\n# dependencies = []\n# [tool.velin]\n# code-line-length = 70\n# odd = 1\n"
      "# [[tool.velin.overrides]]\n# paths = [\"tool.py\"]\n# docstring-line-length = 60\n"
      "# ///\n",
      c.sink);
  ASSERT_TRUE(source.ok()) << source.error().display();
  ASSERT_TRUE(source->has_value());
  EXPECT_EQ((*source)->dir, "/s");
  Config expected;
  expected.code_line_length = 70;
  EXPECT_EQ((*source)->text, expected.to_toml_string());
  EXPECT_EQ(c.lines, (std::vector<std::string>{"warning: unknown key `odd` in [tool.velin]\n"}));
  Config applied = apply_overrides(**source, "/s/tool.py");
  EXPECT_EQ(applied.docstring_line_length, 60u);
  EXPECT_EQ(applied.code_line_length, 70u);
}

TEST(EmbeddedConfig, AbsentWithoutToolVelin) {
  Captured c;
  auto source = embedded_config_source(
      "/s/a.py", "# /// script\n# dependencies = [\"x\"]\n# ///\n", c.sink);
  ASSERT_TRUE(source.ok());
  EXPECT_FALSE(source->has_value());
  source = embedded_config_source("a.py", "# /// script\n# [tool]\n# velin = {}\n# ///\n", c.sink);
  ASSERT_TRUE(source.ok());
  ASSERT_TRUE(source->has_value());
  EXPECT_EQ((*source)->dir, "a.py");  // a path without parent governs from itself
}

TEST(EmbeddedConfig, ErrorLineCountsWithinTheBlock) {
  Captured c;
  auto source = embedded_config_source(
      "/s/a.py", "import x\r\n# /// script\r\n# [tool.velin]\r\n# a = = 1\r\n# ///\r\n", c.sink);
  ASSERT_FALSE(source.ok());
  ASSERT_EQ(source.error().kind(), ConfigError::Kind::kToml);
  EXPECT_TRUE(source.error().display().starts_with(
      "TOML parse error at line 2, column 5\n  |\n2 | a = = 1\n  |     ^\n"))
      << source.error().display();
  EXPECT_EQ(*source.error().toml().input, "[tool.velin]\na = = 1\n");
}

TEST(EmbeddedConfig, ValueErrorsAndOverrides) {
  Captured c;
  auto source = embedded_config_source(
      "/s/a.py", "# /// script\n# [tool.velin]\n# code-line-length = 0\n# ///\n", c.sink);
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().display(),
            "invalid value: integer `0`, expected a nonzero usize\nin `code-line-length`\n");
  source = embedded_config_source(
      "/s/a.py", "# /// script\n# [tool]\n# velin = 1\n# ///\n", c.sink);
  ASSERT_FALSE(source.ok());
  source = embedded_config_source(
      "/s/a.py", "# /// script\n# [[tool.velin.overrides]]\n# x = 1\n# ///\n", c.sink);
  ASSERT_FALSE(source.ok());
  EXPECT_EQ(source.error().display(), "missing field `paths`\nin `overrides.0`\n");
}

}  // namespace
}  // namespace velin::config

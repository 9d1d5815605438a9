// The command-line definition: parse results, parse errors, help, argument rules, colour.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/color_writer.h"
#include "cli/entry.h"
#include "cli/help.h"

namespace velin::cli {
namespace {

using rules::RuleId;

// Puts a program path in front, because `parse_cli` takes the first element as the program and
// does not parse it as an argument. The cases can then list just what a user types after the
// program name.
Expected<Cli, ParseError> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/local/bin/velin");
  return parse_cli(args);
}

// For command lines expected to parse. A failure is recorded with the parser's message but does
// not stop the test: the caller gets a default `Cli`, whose command is the variant's first
// alternative, `CacheArgs`. A later `std::get<CheckArgs>` on that would throw.
Cli parsed(std::vector<std::string> args) {
  auto result = parse(std::move(args));
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text);
  return result.ok() ? std::move(result).value() : Cli{};
}

// Compares whole records, so a case also checks that each field it does not mention kept its
// default.
TEST(ParseCli, Records) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Cli expected;
  };
  // Some cases hold the parser to fine distinctions. In `--stdin-filename - -` the first dash is
  // the option's value and the second a path. After `--`, even `--stdin` and `-q` are paths. A
  // lone `-` is still a plain path here and leaves `stdin` false, because that conversion happens
  // after the parse.
  const Case cases[] = {
      {"check defaults", {"check"}, Cli{.command = CheckArgs{}}},
      {"check lone dash is an ordinary path", {"check", "-"}, Cli{.command = CheckArgs{.paths = {"-"}}}},
      {"check stdin alone", {"check", "--stdin"}, Cli{.command = CheckArgs{.run = {.stdin = true}}}},
      {"select repeated and split",
       {"check", "--select", "reflow-imports,align-equals", "--select=group-imports"},
       Cli{.command = CheckArgs{.run = {.rule_filter = {.select = {RuleId::kReflowImports, RuleId::kAlignEquals,
                                                                   RuleId::kGroupImports}}}}}},
      {"ignore keeps duplicates",
       {"format", "--ignore", "align-equals,align-equals"},
       Cli{.command = FormatArgs{.run = {.rule_filter = {.ignore = {RuleId::kAlignEquals, RuleId::kAlignEquals}}}}}},
      {"positionals between options",
       {"format", "a.py", "--diff", "b", "-q", "--no-cache", "c.pyi"},
       Cli{.command = FormatArgs{.run = {.no_cache = true, .quiet = true}, .diff = true, .paths = {"a.py", "b", "c.pyi"}}}},
      {"run options",
       {"check", "--output-format", "sarif", "--stdin-filename", "nb.ipynb", "--stdin", "--validate"},
       Cli{.command = CheckArgs{.run = {.output_format = OutputFormat::kSarif, .stdin = true,
                                        .stdin_filename = std::filesystem::path("nb.ipynb")},
                                .validate = true}}},
      {"dash value for stdin-filename", {"check", "--stdin-filename", "-", "-"},
       Cli{.command = CheckArgs{.run = {.stdin_filename = std::filesystem::path("-")}, .paths = {"-"}}}},
      {"double dash ends options", {"check", "--", "--stdin", "-q"},
       Cli{.command = CheckArgs{.paths = {"--stdin", "-q"}}}},
      {"color before the subcommand", {"--color", "never", "cache", "info"},
       Cli{.color = ColorMode::kNever, .command = CacheArgs{CacheAction::kInfo}}},
      {"color after the action", {"cache", "info", "--color=never"},
       Cli{.color = ColorMode::kNever, .command = CacheArgs{CacheAction::kInfo}}},
      {"verbose anywhere", {"rules", "--verbose"}, Cli{.command = RulesArgs{}, .verbose = true}},
      {"cache clean", {"cache", "clean"}, Cli{.command = CacheArgs{CacheAction::kClean}}},
      {"cache compact", {"cache", "compact"}, Cli{.command = CacheArgs{CacheAction::kCompact}}},
      {"completions", {"completions", "powershell"}, Cli{.command = CompletionsArgs{CompletionShell::kPowershell}}},
      {"rules default", {"rules"}, Cli{.command = RulesArgs{RulesFormat::kTable}}},
      {"rules json", {"rules", "--output-format", "json"}, Cli{.command = RulesArgs{RulesFormat::kJson}}},
      {"schema", {"schema"}, Cli{.command = SchemaArgs{}}},
      {"server default", {"server"}, Cli{.command = ServerArgs{Transport::kStdio}}},
      {"server stdio", {"server", "--transport", "stdio"}, Cli{.command = ServerArgs{Transport::kStdio}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A mismatch prints no fields, just the failed expression, so the case name from the trace is
    // what identifies it.
    EXPECT_TRUE(parsed(c.args) == c.expected);
  }
  // Pins the variant's order at two places: `CheckArgs` at 1 and `ServerArgs` at the end, 6.
  // Inserting or moving an alternative before them changes these numbers.
  EXPECT_EQ(parsed({"check"}).command.index(), 1u);
  EXPECT_EQ(parsed({"server"}).command.index(), 6u);
}

TEST(ParseCli, EveryRuleIdIsAccepted) {
  std::string all;
  std::vector<RuleId> expected;
  // Counts down from the last rule to 0. The test comes before the decrement, so the unsigned
  // index is never used after wrapping. Going backwards also means the comparison below fails if
  // the parser sorts the ids into registry order instead of keeping the typed order.
  for (size_t i = rules::kRuleCount; i-- > 0;) {
    if (!all.empty()) all += ",";
    all += rules::rule_id_text(rules::rule_at(i));
    expected.push_back(rules::rule_at(i));
  }
  Cli cli = parsed({"check", "--ignore", all});
  EXPECT_EQ(std::get<CheckArgs>(cli.command).run.rule_filter.ignore, expected);
}

TEST(ParseCli, ErrorKinds) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    ParseErrorKind kind;
  };
  // Neighbouring cases mark the borders between kinds. No arguments at all displays help, but
  // `--verbose` alone is a missing subcommand. `-q` before `check` is unknown because, unlike
  // `--color`, it is not global. A global option given once before and once after the subcommand
  // counts as given twice. `--stdin-filename` does not accept `--stdin` as its value, although it
  // accepts a lone `-`.
  const Case cases[] = {
      {"no arguments", {}, ParseErrorKind::kDisplayHelpOnMissingArgumentOrSubcommand},
      {"cache without action", {"cache"}, ParseErrorKind::kDisplayHelpOnMissingArgumentOrSubcommand},
      {"global option only", {"--verbose"}, ParseErrorKind::kMissingSubcommand},
      {"cache with option only", {"cache", "--verbose"}, ParseErrorKind::kMissingSubcommand},
      {"help", {"--help"}, ParseErrorKind::kDisplayHelp},
      {"short help", {"check", "-h"}, ParseErrorKind::kDisplayHelp},
      {"help subcommand", {"help", "cache", "info"}, ParseErrorKind::kDisplayHelp},
      {"version", {"-V"}, ParseErrorKind::kDisplayVersion},
      {"subcommand version", {"check", "--version"}, ParseErrorKind::kDisplayVersion},
      {"unknown subcommand", {"chek"}, ParseErrorKind::kInvalidSubcommand},
      {"unknown option", {"check", "--colr"}, ParseErrorKind::kUnknownArgument},
      {"quiet before the subcommand", {"-q", "check"}, ParseErrorKind::kUnknownArgument},
      {"extra positional", {"schema", "x"}, ParseErrorKind::kUnknownArgument},
      {"second shell", {"completions", "bash", "zsh"}, ParseErrorKind::kUnknownArgument},
      {"bad value", {"check", "--output-format", "txt"}, ParseErrorKind::kInvalidValue},
      {"missing value", {"--color"}, ParseErrorKind::kInvalidValue},
      {"option as value", {"check", "--stdin-filename", "--stdin"}, ParseErrorKind::kInvalidValue},
      {"empty rule item", {"check", "--select", "a,,b"}, ParseErrorKind::kInvalidValue},
      {"rule differs by case", {"check", "--select", "Align-Equals"}, ParseErrorKind::kInvalidValue},
      {"rule not utf-8", {"check", "--ignore", "align\xFF"}, ParseErrorKind::kInvalidUtf8},
      {"missing shell", {"completions"}, ParseErrorKind::kMissingRequiredArgument},
      {"unknown shell", {"completions", "tcsh"}, ParseErrorKind::kInvalidValue},
      {"stdin with paths", {"check", "--stdin", "a.py"}, ParseErrorKind::kArgumentConflict},
      {"paths with stdin", {"format", "a.py", "--stdin"}, ParseErrorKind::kArgumentConflict},
      {"option twice", {"check", "--output-format", "json", "--output-format", "json"}, ParseErrorKind::kArgumentConflict},
      {"flag twice", {"check", "-qq"}, ParseErrorKind::kArgumentConflict},
      {"global twice", {"--color", "never", "rules", "--color", "never"}, ParseErrorKind::kArgumentConflict},
      {"flag with value", {"rules", "--verbose=1"}, ParseErrorKind::kNoValueExpected},
      {"transport other", {"server", "--transport", "tcp"}, ParseErrorKind::kInvalidValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parse(c.args);
    // Ends the whole test at the first case that parses, because `error()` below needs a failed
    // result. The cases after it are then not run.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind) << result.error().text;
  }
}

TEST(ParseCli, DisplaysChooseTheirStreamAndCode) {
  struct Case {
    ParseErrorKind kind;
    bool display;
    bool to_stdout;
  };
  // The third row is why there are two questions: help shown because something was missing is a
  // display, yet it does not go to stdout. Requested help and version text do, and real errors are
  // neither.
  const Case cases[] = {
      {ParseErrorKind::kDisplayHelp, true, true},
      {ParseErrorKind::kDisplayVersion, true, true},
      {ParseErrorKind::kDisplayHelpOnMissingArgumentOrSubcommand, true, false},
      {ParseErrorKind::kMissingSubcommand, false, false},
      {ParseErrorKind::kInvalidValue, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Built directly with an empty text, so the answers can come from the kind alone.
    ParseError error{c.kind, ""};
    EXPECT_EQ(error.is_display(), c.display);
    EXPECT_EQ(error.to_stdout(), c.to_stdout);
  }
}

TEST(Help, ExitCodeBlockOnlyInTheRootsLongHelp) {
  const Command& root = cli_command_for_errors();
  std::string long_help = render_help(root, "velin", true);
  // The expected text ends with a line break that `exit_codes_block` does not add; it comes from
  // rendering the help. The descriptions are spelled out here rather than taken from
  // `exit_status_text`, so a change of wording there shows up as a failure.
  const std::string block =
      "Exit codes:\n"
      "  0    Clean: no diagnostics, no rewrites pending\n"
      "  1    Format would change: at least one Severity::Format diagnostic\n"
      "  2    Lint violation: at least one Severity::Lint diagnostic\n"
      "  3    Parse error: input could not be parsed as Python\n"
      "  4    Config error: pyproject.toml, --select / --ignore, or arg validation\n";
  // Has to hold before the subtraction below: with a shorter help text the unsigned difference
  // would wrap around and `substr` would throw.
  ASSERT_GE(long_help.size(), block.size());
  EXPECT_EQ(long_help.substr(long_help.size() - block.size()), block);
  EXPECT_EQ(render_help(root, "velin", false).find("Exit codes:"), std::string::npos);
  const Command* format = root.find_subcommand("format");
  // A fatal check, since the pointer is dereferenced right after it.
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(render_help(*format, "velin format", true).find("Exit codes:"), std::string::npos);
}

TEST(Help, CheckTellsWhatItReportsInItsLongHelpOnly) {
  const Command* check = cli_command_for_errors().find_subcommand("check");
  ASSERT_NE(check, nullptr);
  const std::string about = "Check files for formatting violations without rewriting\n\nUsage:";
  // `rfind` with position 0 can match just at the start, so this is a prefix test that does not
  // search the rest of the text. Because the prefix runs on into "Usage:", it also shows that
  // nothing of the long description stands between them.
  EXPECT_EQ(render_help(*check, "velin check", false).rfind(about, 0), 0u);
  std::string long_help = render_help(*check, "velin check", true);
  // The opening sentence occurs once before the added paragraph, which shows that `long_about`
  // takes the place of `about` in the long help.
  EXPECT_EQ(long_help.rfind("Check files for formatting violations without rewriting\n\nReports what `velin format` would "
                            "change (format findings, exit status 1) and what the lint rules find (lint findings, exit "
                            "status 2). No file is written.\n\nUsage:",
                            0),
            0u);
  EXPECT_NE(render_help(*check, "velin check", false).find("Print help (see more with '--help')"), std::string::npos);
}

TEST(Help, UsageLines) {
  const Command& root = cli_command_for_errors();
  struct Case {
    std::vector<std::string> path;
    std::string expected;
  };
  // An empty path stands for the root. `schema` defines no arguments of its own, yet shows
  // [OPTIONS]. The required shell is in angle brackets, while the optional paths are in square
  // brackets with dots because they can repeat.
  const Case cases[] = {
      {{}, "velin [OPTIONS] <COMMAND>"},
      {{"cache"}, "velin cache [OPTIONS] <COMMAND>"},
      {{"cache", "info"}, "velin cache info [OPTIONS]"},
      {{"check"}, "velin check [OPTIONS] [PATH]..."},
      {{"completions"}, "velin completions [OPTIONS] <SHELL>"},
      {{"help"}, "velin help [COMMAND]..."},
      {{"schema"}, "velin schema [OPTIONS]"},
  };
  for (const Case& c : cases) {
    // Walks down from the root one name at a time and builds the matching program text along the
    // way: {"cache", "info"} ends at the `info` command with "velin cache info".
    const Command* command = &root;
    std::string bin = "velin";
    for (const std::string& name : c.path) {
      command = command->find_subcommand(name);
      ASSERT_NE(command, nullptr);
      bin += " " + name;
    }
    SCOPED_TRACE(bin);
    EXPECT_EQ(render_usage(*command, bin), c.expected);
  }
}

TEST(Help, SubcommandsInDefinitionOrderThenHelp) {
  std::vector<std::string> names;
  for (const Command& sub : cli_command_for_errors().subcommands) names.push_back(sub.name);
  // `build_cli_command` pushes the first seven itself, in this order. The closing "help" is not
  // among its own additions and is present once the tree is finalized.
  EXPECT_EQ(names, (std::vector<std::string>{"cache", "check", "completions", "format", "rules", "schema",
                                             "server", "help"}));
}

TEST(ArgumentRules, AfterTheParse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  };
  // These command lines all parse; what is tested is the step after it. A dash is refused beside
  // any other path, a second dash included. `--stdin-filename` is satisfied by `--stdin` or by a
  // lone dash. The last case breaks both the dash rule and the diff rule and expects just the dash
  // message, which fixes the order of the checks.
  const Case cases[] = {
      {"dash among paths", {"check", "a.py", "-"}, "`-` cannot appear alongside other paths"},
      {"dash first", {"format", "-", "a.py"}, "`-` cannot appear alongside other paths"},
      {"dash twice", {"check", "-", "-"}, "`-` cannot appear alongside other paths"},
      {"lone dash", {"check", "-"}, ""},
      {"lone dash with stdin filename", {"check", "-", "--stdin-filename", "x.py"}, ""},
      {"stdin filename with paths", {"check", "--stdin-filename", "x.py", "a.py"},
       "`--stdin-filename` requires `--stdin` or the `-` positional"},
      {"stdin filename alone", {"format", "--stdin-filename", "x.py"},
       "`--stdin-filename` requires `--stdin` or the `-` positional"},
      {"diff with json", {"format", "--diff", "--output-format", "json"}, "`--diff` requires `--output-format text`"},
      {"diff with text", {"format", "--diff", "--output-format", "text"}, ""},
      {"check json from stdin", {"check", "--output-format", "json", "-"}, ""},
      {"dash rule before diff rule", {"format", "--diff", "--output-format", "sarif", "a", "-"},
       "`-` cannot appear alongside other paths"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy that is not const, because applying the rules can also change the record, as it does
    // for a lone dash.
    Cli cli = parsed(c.args);
    std::optional<ParseError> error = apply_argument_rules(cli);
    if (c.error.empty()) {
      // The message is evaluated only when the expectation fails, and then `error` holds a value,
      // so the dereference is valid.
      EXPECT_FALSE(error.has_value()) << error->text;
      continue;
    }
    ASSERT_TRUE(error.has_value());
    // The usage line is the root's, even though the cases run `check` or `format`.
    EXPECT_EQ(error->text, "error: " + c.error +
                               "\n\nUsage: velin [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");
  }
}

TEST(ArgumentRules, LoneDashSwitchesStdinOn) {
  Cli cli = parsed({"check", "-"});
  // Both effects below come from this call: the dash is taken out of the paths and `stdin` is set,
  // so `check -` ends up in the same form as `check --stdin`.
  ASSERT_FALSE(apply_argument_rules(cli).has_value());
  const CheckArgs& check = std::get<CheckArgs>(cli.command);
  EXPECT_TRUE(check.run.stdin);
  EXPECT_TRUE(check.paths.empty());
}

TEST(Color, Decision) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    ColorMode mode;
    bool console;
    Env env;
    bool expected;
  };
  // The explicit modes ignore the variables. In auto mode a non-empty `NO_COLOR` wins over
  // `CLICOLOR_FORCE`, and an empty value of either has no effect. `CI` is different: being set is
  // enough, even to an empty text, to keep color on a dumb terminal.
  const Case cases[] = {
      {"never", ColorMode::kNever, true, {{"CLICOLOR_FORCE", "1"}}, false},
      {"always ignores NO_COLOR", ColorMode::kAlways, false, {{"NO_COLOR", "1"}}, true},
      {"console", ColorMode::kAuto, true, {}, true},
      {"not a console", ColorMode::kAuto, false, {}, false},
      {"NO_COLOR", ColorMode::kAuto, true, {{"NO_COLOR", "1"}}, false},
      {"empty NO_COLOR", ColorMode::kAuto, true, {{"NO_COLOR", ""}}, true},
      {"NO_COLOR beats force", ColorMode::kAuto, true, {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false},
      {"force without console", ColorMode::kAuto, false, {{"CLICOLOR_FORCE", "1"}}, true},
      {"empty force", ColorMode::kAuto, false, {{"CLICOLOR_FORCE", ""}}, false},
      {"CLICOLOR 0", ColorMode::kAuto, true, {{"CLICOLOR", "0"}}, false},
      {"dumb terminal", ColorMode::kAuto, true, {{"TERM", "dumb"}}, false},
      {"dumb with CLICOLOR", ColorMode::kAuto, true, {{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true},
      {"dumb in CI", ColorMode::kAuto, true, {{"TERM", "dumb"}, {"CI", ""}}, true},
      {"xterm", ColorMode::kAuto, true, {{"TERM", "xterm-256color"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Looks variables up in the case's own map instead of the process environment, so the results
    // do not depend on where the tests run. An unset variable gives `nullopt` and an empty one an
    // empty string; the cases with empty values need that difference.
    EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(decide_color(c.mode, c.console, env), c.expected);
  }
}

TEST(Outcome, ExitCodes) {
  EXPECT_EQ(outcome_exit_code(ExitStatus::kLintViolation), 2);
  // A broken pipe, as when the reader of the output closes early, ends with 0 rather than an error
  // code. The next check wraps the same error in a message and a context, and the cause still has
  // to be recognised.
  EXPECT_EQ(outcome_exit_code(Error::io(std::make_error_code(std::errc::broken_pipe))), 0);
  EXPECT_EQ(outcome_exit_code(Error::io(std::make_error_code(std::errc::broken_pipe), "writing stdout")
                                  .context("flushing stdout")),
            0);
  // Capturing starts before the call because `outcome_exit_code` prints the error itself. The
  // chain is written from the outermost context inwards, one "error:" line for each level.
  testing::internal::CaptureStderr();
  uint8_t code = outcome_exit_code(Error::message("inner").context("outer"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: outer\nerror: inner\n");
  // An error that is not a broken pipe gives 4, the same code the exit-code block lists for a
  // config error.
  EXPECT_EQ(code, 4);
}

}  // namespace
}  // namespace velin::cli

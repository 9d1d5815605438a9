// Open documents, their diagnostics, formatting and their configuration, through the message
// loop with a fake client and the program's rules.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "driver/compiled_config.h"
#include "driver/message_sink.h"
#include "driver/process_source.h"
#include "rule_base/rule.h"
#include "rules/all/factory.h"
#include "server/document_config.h"
#include "server/session_testing.h"

namespace velin::server {
namespace {

namespace fs = std::filesystem;
using fake_client::initialize_params;
using fake_client::notification;
using fake_client::request;
using fake_client::Session;

// A text with one Format finding (strip-trailing-commas, at the comma of line 1).
constexpr std::string_view kTrailingComma = "x = f(a, b,)\n";

Json open_params(const std::string& uri, const std::string& text, int version = 1) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "python"}, {"version", version}, {"text", text}}}};
}

Json change_params(const std::string& uri, int version, std::vector<std::string> texts) {
  Json changes = Json::array();
  for (std::string& text : texts) changes.push_back({{"text", std::move(text)}});
  return {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", std::move(changes)}};
}

Json format_params(const std::string& uri) {
  return {{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}};
}

Json position(int line, int character) { return {{"line", line}, {"character", character}}; }

// The params of the next message, which must be a publication.
Json next_publication(Session& session) {
  Json message = session.receive();
  EXPECT_EQ(message.value("method", ""), "textDocument/publishDiagnostics") << message.dump();
  return message.value("params", Json());
}

// A directory of its own under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("velin-server-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::string uri(const std::string& name) const { return "file://" + (path_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(FileUri, ToPath) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///home/a%20b/x.py", "/home/a b/x.py"},
      {"file://host/srv/x.py", "/srv/x.py"},
      {"file:/x.py", "/x.py"},
      {"file:///x.py?query#fragment", "/x.py"},
      {"file:///C:/proj/pkg/mod.py", "/C:/proj/pkg/mod.py"},  // an ordinary absolute path here
      {"file:///c%3A/proj/pkg/mod.py", "/c:/proj/pkg/mod.py"},
      {"file:///a%2", "/a%2"},      // not an escape: kept
      {"file:///a%zz", "/a%zz"},
      {"file://", ""},
      {"file:///%C3%A9.py", "/\xC3\xA9.py"},
      {"file:///%FF.py", std::nullopt},  // not UTF-8
      {"untitled:Untitled-1", std::nullopt},
      {"FILE:///x.py", std::nullopt},
      {"https://example.com/x.py", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(file_uri_to_path(c.uri), c.path);
  }
  EXPECT_TRUE(is_uri("untitled:Untitled-1"));
  EXPECT_TRUE(is_uri("file:///x"));
  EXPECT_FALSE(is_uri("/home/x.py"));
  EXPECT_FALSE(is_uri("1a:x"));
  EXPECT_FALSE(is_uri(""));
}

TEST(Documents, PublishesFindingsWithTheStoredVersion) {
  Session session;
  session.initialize();
  const std::string uri = "untitled:Untitled-1";
  session.send(notification("textDocument/didOpen", open_params(uri, std::string(kTrailingComma), 3)));
  Json published = next_publication(session);
  EXPECT_EQ(published["uri"], uri);
  EXPECT_EQ(published["version"], 3);
  ASSERT_EQ(published["diagnostics"].size(), 1u);
  EXPECT_EQ(published["diagnostics"][0],
            Json({{"range", {{"start", position(0, 10)}, {"end", position(0, 11)}}},
                  {"severity", 3},
                  {"code", "strip-trailing-commas"},
                  {"source", "velin"},
                  {"message", "remove a trailing comma"}}));

  // Opened again: only the second text and version count. Another language id changes nothing.
  Json reopen = open_params(uri, "x = 1\n", 4);
  reopen["textDocument"]["languageId"] = "plaintext";
  session.send(notification("textDocument/didOpen", reopen));
  EXPECT_EQ(next_publication(session), Json({{"uri", uri}, {"diagnostics", Json::array()}, {"version", 4}}));

  // A text that does not parse: an empty list with the version, nothing logged.
  session.send(notification("textDocument/didChange", change_params(uri, 5, {"def (:\n"})));
  EXPECT_EQ(next_publication(session), Json({{"uri", uri}, {"diagnostics", Json::array()}, {"version", 5}}));

  session.send(notification("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}));
  EXPECT_EQ(next_publication(session), Json({{"uri", uri}, {"diagnostics", Json::array()}}));
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
  EXPECT_TRUE(session.lines().empty());
}

TEST(Documents, CountsCharactersInTheNegotiatedEncoding) {
  for (const auto& [encodings, character] : {std::pair{Json::array({"utf-8"}), 8}, std::pair{Json::array(), 7}}) {
    Session session;
    session.initialize({{"general", {{"positionEncodings", encodings}}}});
    session.send(notification("textDocument/didOpen", open_params("untitled:a", "\xC3\xA9 = f(a,)\n")));
    Json published = next_publication(session);
    ASSERT_EQ(published["diagnostics"].size(), 1u);
    EXPECT_EQ(published["diagnostics"][0]["range"]["start"], position(0, character)) << encodings.dump();
    session.send(notification("exit"));
    EXPECT_TRUE(session.finish().ok());
  }
}

TEST(Documents, ChangesFollowTheLastFullText) {
  Session session;
  session.initialize();
  const std::string uri = "untitled:b";
  session.send(notification("textDocument/didOpen", open_params(uri, "x = 1\n")));
  next_publication(session);

  // The third of three changes is the text; a range on a change is ignored.
  Json three = change_params(uri, 2, {"a = f(1,)\n", "b = 2\n", std::string(kTrailingComma)});
  three["contentChanges"][1]["range"] = {{"start", position(0, 0)}, {"end", position(0, 1)}};
  session.send(notification("textDocument/didChange", three));
  Json published = next_publication(session);
  EXPECT_EQ(published["version"], 2);
  ASSERT_EQ(published["diagnostics"].size(), 1u);
  EXPECT_EQ(published["diagnostics"][0]["range"]["start"], position(0, 10));

  // No change at all, or the same text again: only the version moves, the findings are
  // published again as they were.
  const Json findings = published["diagnostics"];
  session.send(notification("textDocument/didChange", change_params(uri, 3, {})));
  published = next_publication(session);
  EXPECT_EQ(published["version"], 3);
  EXPECT_EQ(published["diagnostics"], findings);
  session.send(notification("textDocument/didChange", change_params(uri, 4, {std::string(kTrailingComma)})));
  published = next_publication(session);
  EXPECT_EQ(published["version"], 4);
  EXPECT_EQ(published["diagnostics"], findings);

  // A change for a document never opened opens it, when it carries a text.
  session.send(notification("textDocument/didChange", change_params("untitled:c", 7, {"x = 1\n"})));
  EXPECT_EQ(next_publication(session), Json({{"uri", "untitled:c"}, {"diagnostics", Json::array()}, {"version", 7}}));
  session.send(notification("textDocument/didChange", change_params("untitled:d", 1, {})));
  EXPECT_EQ(next_publication(session), Json({{"uri", "untitled:d"}, {"diagnostics", Json::array()}}));

  // Params that do not decode change nothing and are logged; a save changes and sends nothing.
  session.send(notification("textDocument/didOpen", Json::object()));
  session.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", "no uri"}, {"languageId", "python"},
                                                                       {"version", 1}, {"text", ""}}}}));
  session.send(notification("textDocument/didSave", {{"textDocument", {{"uri", uri}}}}));
  session.send(request(9, "textDocument/formatting", format_params(uri)));
  Json answer = session.receive();
  EXPECT_EQ(answer["id"], 9);  // nothing was sent before it
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
  EXPECT_EQ(session.lines(), (std::vector<std::string>{
                                 "velin server: dropped notification: missing field `textDocument`",
                                 "velin server: dropped notification: invalid URI `no uri` at `textDocument.uri`",
                             }));
}

TEST(Formatting, AnswersOneWholeDocumentEditOrNull) {
  Session session;
  session.initialize();
  const std::string uri = "untitled:f";
  session.send(notification("textDocument/didOpen", open_params(uri, std::string(kTrailingComma))));
  next_publication(session);
  session.send(request(2, "textDocument/formatting", format_params(uri)));
  EXPECT_EQ(session.receive()["result"],
            Json::array({{{"range", {{"start", position(0, 0)}, {"end", position(1, 0)}}}, {"newText", "x = f(a, b)\n"}}}));
  // The store keeps the old text until the editor reports the new one.
  session.send(request(3, "textDocument/formatting", format_params(uri)));
  EXPECT_EQ(session.receive()["result"].size(), 1u);

  session.send(notification("textDocument/didChange", change_params(uri, 2, {"x = f(a, b)\n"})));
  next_publication(session);
  session.send(request(4, "textDocument/formatting", format_params(uri)));
  EXPECT_EQ(session.receive()["result"], Json());  // already formatted
  session.send(request(5, "textDocument/formatting", format_params("untitled:not-open")));
  EXPECT_EQ(session.receive()["result"], Json());
  session.send(notification("textDocument/didChange", change_params(uri, 3, {"def (:\n"})));
  next_publication(session);
  session.send(request(6, "textDocument/formatting", format_params(uri)));
  EXPECT_EQ(session.receive()["result"], Json());  // does not parse
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
  EXPECT_TRUE(session.lines().empty());
}

// The rules see the document as the file it is: an unused import of a package `__init__` is
// reported as what the package may re-export, one of a plain module as an attribute other
// modules may read; formatting keeps both.
TEST(Formatting, APackageInitKeepsWhatItReExports) {
  Session session;
  session.initialize();
  const std::string init = "file:///velin-no-such-dir/pkg/__init__.py";
  const std::string module = "file:///velin-no-such-dir/pkg/mod.py";
  std::vector<std::string> messages;
  for (const std::string& uri : {init, module}) {
    session.send(notification("textDocument/didOpen", open_params(uri, "import os\nx=1\n")));
    const Json published = next_publication(session);
    for (const Json& d : published["diagnostics"]) {
      if (d["code"] == "prune-inert-imports") messages.push_back(d["message"].get<std::string>());
    }
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("package's `__init__`"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("attribute of this one"), std::string::npos) << messages[1];
  session.send(request(1, "textDocument/formatting", format_params(init)));
  EXPECT_EQ(session.receive()["result"][0]["newText"], "import os\n\nx = 1\n");
  session.send(request(2, "textDocument/formatting", format_params(module)));
  EXPECT_EQ(session.receive()["result"][0]["newText"], "import os\n\nx = 1\n");
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
}

// What `velin format -` writes for `text` under the defaults, or nothing when it leaves it as is.
std::optional<std::string> command_line_format(const std::string& text, const std::string& name) {
  driver::CompiledConfig compiled = driver::compile_config(config::Config{}, {}, {}, true, rules::all::factory());
  class Dropped final : public driver::MessageSink {
   public:
    void write_line(std::string_view) override {}
  } messages;
  outcome::FileOutcome formatted = driver::process_source(text, name, source::SourceKind::kPython, compiled,
                                                          driver::RunMode{driver::RunMode::Kind::kWriteText}, messages);
  const auto* processed = std::get_if<outcome::Processed>(&formatted);
  const auto* rewritten = processed ? std::get_if<outcome::Rewritten>(&processed->rewrite) : nullptr;
  const auto* source = rewritten ? std::get_if<outcome::RewrittenSource>(&rewritten->text) : nullptr;
  if (!source) return std::nullopt;
  return source->text;
}

// Formatting goes on from the diagnosis the change published: every answer is what the command
// line writes for the text, after each change, asked once or twice, and under the configuration
// as it is on disk when the request comes.
TEST(Formatting, AfterAChangeAnswersWhatTheCommandLineWrites) {
  TempDir dir;
  Session session;
  session.initialize();
  const std::string uri = dir.uri("mod.py");
  const std::string name = (dir.path() / "mod.py").string();
  const std::vector<std::string> texts = {
      "import sys\nimport os\ndef f(a,b,):\n    return {'b':1,'a':2}\nx=f(1,2)\n",
      "import sys\nimport os\n# a comment\ndef f(a,b,):\n    return {'b':1,'a':2}\nx=f(1,2)\n",
      "class C:\n    def b(self): pass\n    def a(self): pass\nv = 'x %s' % (1,)\n",
      "x = 1\n",
      "def (:\n",
      "import os\n\nx = 1\n",
  };
  session.send(notification("textDocument/didOpen", open_params(uri, "")));
  next_publication(session);
  int id = 10;
  for (size_t i = 0; i < texts.size(); ++i) {
    session.send(notification("textDocument/didChange", change_params(uri, static_cast<int>(i) + 2, {texts[i]})));
    next_publication(session);
    const std::optional<std::string> expected = command_line_format(texts[i], name);
    for (int ask = 0; ask < 2; ++ask) {
      session.send(request(id++, "textDocument/formatting", format_params(uri)));
      const Json result = session.receive()["result"];
      if (expected) {
        ASSERT_EQ(result.size(), 1u) << texts[i];
        EXPECT_EQ(result[0]["newText"], *expected) << texts[i];
      } else {
        EXPECT_EQ(result, Json()) << texts[i];
      }
    }
  }

  // The client does not watch the configuration: a file written after the publication governs
  // the formatting that follows it.
  session.send(notification("textDocument/didChange", change_params(uri, 20, {std::string(kTrailingComma)})));
  EXPECT_EQ(next_publication(session)["diagnostics"].size(), 1u);
  dir.write("velin.toml", "[rules.strip-trailing-commas]\nenabled = false\n");
  session.send(request(id++, "textDocument/formatting", format_params(uri)));
  EXPECT_EQ(session.receive()["result"], Json());
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
}

// align-comments made to insert one more space before every `# unstable` on every run: an
// output that never settles. Asked about an output (three spaces or more), it takes its time, so
// that what the client sends after the answer comes while the second run is still being made.
class UnsettledRule final : public rules::Rule {
 public:
  void describe_settings(std::string& sink, bool) const override { sink += "UnsettledRule"; }
  rules::RuleId id() const override { return rules::RuleId::kAlignComments; }
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override {
    std::vector<diagnostics::Fix> fixes;
    const std::string_view text = source.text();
    if (text.find("   # unstable") != std::string_view::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (size_t at = text.find("# unstable"); at != std::string_view::npos;
         at = text.find("# unstable", at + 1)) {
      const auto offset = static_cast<uint32_t>(at);
      fixes.push_back(
          diagnostics::Fix{{diagnostics::Edit::replacement(syntax::TextRange(offset, offset), " ")}});
    }
    return fixes;
  }
};

std::unique_ptr<const rules::Rule> make_unsettled_rule(rules::RuleId id, const config::Config& working) {
  if (id == rules::RuleId::kAlignComments) return std::make_unique<UnsettledRule>();
  return rules::all::make_rule(id, working);
}

// The second run of a formatting answer is made after the answer is sent, yet its offer of a
// report comes before anything the server sends later, whatever comes next: a change, another
// request, an exit, or nothing at all.
TEST(Formatting, TheOfferOfAnUnstableOutputComesBeforeWhatFollows) {
  struct Case {
    std::string name;
    std::optional<Incoming> next;
    std::string follows;  // the method (or the id) of the message after the offer; empty: none
  };
  const std::string uri = "untitled:u";
  const std::vector<Case> cases = {
      {"a change", notification("textDocument/didChange", change_params(uri, 2, {"x = 2  # unstable\n"})),
       "textDocument/publishDiagnostics"},
      {"another formatting request", request(3, "textDocument/formatting", format_params(uri)), "3"},
      {"an unsupported request", request(4, "textDocument/hover", Json::object()), "4"},
      {"nothing", std::nullopt, ""},
      {"an exit", notification("exit"), ""},
  };
  rules::RuleFactory factory = rules::all::factory();
  factory.make = make_unsettled_rule;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(ServerOptions{.factory = factory});
    session.initialize();
    session.send(notification("textDocument/didOpen", open_params(uri, "x = 1  # unstable\n")));
    next_publication(session);
    session.send(request(2, "textDocument/formatting", format_params(uri)));
    EXPECT_EQ(session.receive()["result"].size(), 1u);
    if (c.next) session.send(*c.next);
    const Json offer = session.receive();
    EXPECT_EQ(offer.value("method", ""), "window/showMessage") << offer.dump();
    EXPECT_TRUE(offer["params"]["message"].get<std::string>().starts_with(
        "velin rewrote untitled:u to output a second run would change."))
        << offer.dump();
    if (!c.follows.empty()) {
      const Json after = session.receive();
      EXPECT_EQ(after.contains("id") ? after["id"].dump() : after.value("method", ""), c.follows)
          << after.dump();
      // Offered once per document: a later answer offers nothing more.
      session.send(request(5, "textDocument/formatting", format_params(uri)));
      EXPECT_EQ(session.receive()["id"], 5);
      session.send(notification("exit"));
    } else if (!c.next) {
      session.send(notification("exit"));
    }
    EXPECT_TRUE(session.finish().ok());
    EXPECT_TRUE(session.sent_nothing_more());
    EXPECT_TRUE(session.lines().empty());
  }
}

TEST(DocumentConfig, FollowsTheFileBlockAndWatch) {
  TempDir dir;
  dir.write("plain/mod.py", "");
  dir.write("configured/velin.toml", "[rules.strip-trailing-commas]\nenabled = false\n");
  const std::string block = "# /// script\n# [tool.velin.rules.strip-trailing-commas]\n# enabled = false\n# ///\n";
  const std::string text = block + std::string(kTrailingComma);
  DiscoveryCache cache;
  std::vector<std::string> lines;
  ServerLog log = [&lines](std::string_view line) { lines.emplace_back(line); };

  // No configuration file: the script block of the editor's text applies.
  EXPECT_FALSE(resolve_document_config(cache, dir.uri("plain/mod.py"), text, log).rules.strip_trailing_commas.enabled);
  EXPECT_TRUE(resolve_document_config(cache, dir.uri("plain/mod.py"), "", log).rules.strip_trailing_commas.enabled);
  // A governing file wins over the block; URIs that are not files get the defaults.
  const std::string other = "# /// script\n# [tool.velin]\n# code-line-length = 50\n# ///\n";
  EXPECT_EQ(resolve_document_config(cache, dir.uri("configured/mod.py"), other, log).code_line_length, 88u);
  EXPECT_FALSE(resolve_document_config(cache, dir.uri("configured/mod.py"), other, log).rules.strip_trailing_commas.enabled);
  EXPECT_TRUE(resolve_document_config(cache, "untitled:x", text, log).rules.strip_trailing_commas.enabled);
  EXPECT_TRUE(cache.entries.empty());  // never filled while disabled
  EXPECT_TRUE(lines.empty());

  // A broken file: one line per discovery, so once per directory while the cache is on.
  dir.write("broken/velin.toml", "code-line-length = \"x\"\n");
  const std::string broken = dir.uri("broken/mod.py");
  resolve_document_config(cache, broken, text, log);
  resolve_document_config(cache, broken, text, log);
  EXPECT_EQ(lines.size(), 2u);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("velin server: config at " + (dir.path() / "broken").string() +
                                   " failed to load, using defaults: "))
      << lines[0];
  cache.enabled = true;
  lines.clear();
  EXPECT_TRUE(resolve_document_config(cache, broken, text, log).rules.strip_trailing_commas.enabled);  // block not read
  resolve_document_config(cache, broken, text, log);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(cache.entries.size(), 1u);

  // A broken script block: the defaults and its own line.
  lines.clear();
  const std::string bad_block = "# /// script\n# [tool.velin]\n# code-line-length = \"x\"\n# ///\n";
  EXPECT_EQ(resolve_document_config(cache, dir.uri("plain/mod.py"), bad_block, log).code_line_length, 88u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("velin server: embedded config in " + (dir.path() / "plain/mod.py").string() +
                                   " failed to load, using defaults: "))
      << lines[0];
}

TEST(DocumentConfig, AWatchedChangeRepublishesWithFreshDiscovery) {
  TempDir dir;
  Session session;
  session.initialize({{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}});
  session.receive();  // the watch registration
  const std::string uri = dir.uri("mod.py");
  session.send(notification("textDocument/didOpen", open_params(uri, std::string(kTrailingComma))));
  const Json findings = next_publication(session)["diagnostics"];
  EXPECT_EQ(findings.size(), 1u);
  // A watched change that leaves the configuration as it was: the same findings again.
  session.send(notification("workspace/didChangeWatchedFiles", {{"changes", Json::array()}}));
  EXPECT_EQ(next_publication(session)["diagnostics"], findings);
  dir.write("velin.toml", "[rules.strip-trailing-commas]\nenabled = false\n");
  // Remembered until a watched file changes.
  session.send(notification("textDocument/didChange", change_params(uri, 2, {})));
  EXPECT_EQ(next_publication(session)["diagnostics"].size(), 1u);
  session.send(notification("workspace/didChangeWatchedFiles", {{"changes", Json::array()}}));
  Json published = next_publication(session);
  EXPECT_EQ(published["uri"], uri);
  EXPECT_EQ(published["diagnostics"], Json::array());
  session.send(notification("exit"));
  EXPECT_TRUE(session.finish().ok());
}

}  // namespace
}  // namespace velin::server

// The state of one language-server run, created after the handshake and owned by the main
// thread until the run ends. Handling is strictly sequential, so nothing here takes a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "config/config.h"
#include "config/source.h"
#include "driver/compiled_config.h"
#include "driver/process_source.h"
#include "outcome/outcome.h"
#include "pipeline/replay_record.h"
#include "rule_base/rule.h"
#include "source/line_index.h"

namespace velin::server {

/// The unit of the protocol's character offsets: the server negotiates "utf-8" or "utf-16".
using source::PositionEncoding;

/// "utf-8", "utf-16" or "utf-32".
std::string_view protocol_name(PositionEncoding encoding);

/// Where the server writes its lines (without line breaks); the server's is stderr.
using ServerLog = std::function<void(std::string_view line)>;

/// What the server keeps of its last run over an open document's current text: the resolved
/// configuration it ran under and its compiled form, the findings it published (the protocol
/// Diagnostics as JSON text, comma-separated), the diagnosed model of the text until a
/// formatting request goes on from it, and that request's outcome (its second run taken out to
/// be made once the answer is sent), which answers the next ones.
/// Everything here is for that one text: a change of the text drops it.
struct KeptRun {
  config::Config config;
  std::shared_ptr<const driver::CompiledConfig> compiled;
  std::optional<std::string> published;
  std::optional<driver::DiagnosedSource> diagnosed;
  std::optional<driver::DiagnosedFormat> formatted;
};

/// One document the editor holds open: its whole current text, the client's version of it and
/// the run kept for that text, if any.
struct OpenDocument {
  std::string text;
  int32_t version = 0;
  std::shared_ptr<KeptRun> kept = nullptr;
};

/// The open documents, keyed by the URI exactly as the client wrote it (no normalization: two
/// spellings of one file are two documents).
struct DocumentStore {
  std::unordered_map<std::string, OpenDocument> documents;
};

/// The outcome of configuration discovery for one directory: no configuration file in it or
/// above it, a governing file that failed to load (its message has been printed), or the
/// governing file's source.
struct NoConfigFound {};
struct ConfigFailed {};
using DiscoveredConfig =
    std::variant<NoConfigFound, ConfigFailed, std::shared_ptr<const config::ConfigSource>>;

/// Per-directory configuration discovery outcomes, kept only while the client watches the
/// configuration files for the server (`enabled`); otherwise discovery runs afresh each time and
/// `entries` is neither read nor filled.
struct DiscoveryCache {
  bool enabled = false;
  std::unordered_map<std::string, DiscoveredConfig> entries;
};

/// An outstanding offer to file a report about unstable output.
struct Offer {
  std::string document_uri;
  std::string form_link;  // the pre-filled issue form
};

/// Outstanding offers by the string id of the request that made them ("velin/notice-{uri}").
using PendingNotices = std::unordered_map<std::string, Offer>;
/// URIs of documents that were offered a report during this run.
using ReportedDocuments = std::unordered_set<std::string>;

struct ReportOffers {
  PendingNotices pending;
  ReportedDocuments reported;
  bool show_document = false;  // the client can open a link for the server
};

/// The second run of a formatting answer, made on a thread of its own (`maker`, joined when this
/// goes) once the answer is sent, so that the messages after it need not wait for it: `record`
/// is what the offer of a report reads, the offer made for `uri` with the text the answer was
/// made for.
struct SecondRunInFlight {
  std::string uri;
  std::string stored;
  std::future<std::optional<pipeline::ReplayRecord>> record;
  std::jthread maker;
};

struct ServerState {
  DocumentStore documents;
  DiscoveryCache discovery;
  PositionEncoding encoding = PositionEncoding::kUtf16;
  ReportOffers offers;
  /// At most one: the server finishes it (`finish_second_run`) before it sends anything else.
  std::optional<SecondRunInFlight> second_run;
  /// Builds the rules of every pipeline the server runs (the program's: `rules::all::factory()`).
  rules::RuleFactory factory;
  /// Configuration messages and handler failures.
  ServerLog log;
};

}  // namespace velin::server

// The state of one language-server run, created after the handshake and owned by the main
// thread until the run ends. Handling is strictly sequential, so nothing here takes a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace velin::server {

/// The unit of the protocol's character offsets.
enum class PositionEncoding : uint8_t {
  kUtf8,   // "utf-8": offsets count bytes
  kUtf16,  // "utf-16": offsets count UTF-16 code units
};

/// "utf-8" or "utf-16".
std::string_view protocol_name(PositionEncoding encoding);

/// The open documents by URI.
struct DocumentStore {
  std::unordered_map<std::string, std::string> texts;
};

/// Per-directory configuration discovery outcomes, kept only while the client watches the
/// configuration files for the server (`enabled`); otherwise discovery runs afresh each time.
struct DiscoveryCache {
  bool enabled = false;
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

struct ServerState {
  DocumentStore documents;
  DiscoveryCache discovery;
  PositionEncoding encoding = PositionEncoding::kUtf16;
  ReportOffers offers;
};

}  // namespace velin::server

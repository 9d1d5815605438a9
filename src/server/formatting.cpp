#include "server/formatting.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "config/config.h"
#include "pipeline/passes.h"
#include "pipeline/stability.h"
#include "report/issue_link.h"
#include "rules/registry/registry.h"
#include "server/document_config.h"
#include "server/documents.h"
#include "server/handshake.h"
#include "source/source_context.h"

namespace velin::server {
namespace {

constexpr int kMessageWarning = 2;
constexpr size_t kLinkLimit = size_t{1} << 31;

// Sends the notice once per document and run: an offer the client can answer with
// "File a report" when it can open links for the server, else a plain warning with the link.
Result<void> offer_unstable_report(Connection& connection, ServerState& state, const std::string& uri,
                                   const config::Config& config, const pipeline::Pipeline& pipeline,
                                   std::string_view stored, const pipeline::PassOutcome& formatted) {
  if (state.offers.reported.contains(uri) || !config.report_unstable_output) return ok();
  std::optional<pipeline::ReplayRecord> record =
      pipeline::settle_check(pipeline, config, stored, formatted.source, formatted.fired, formatted.fresh_from);
  if (!record) return ok();
  state.offers.reported.insert(uri);
  UnstableNotice notice = unstable_notice(uri, *record, stored);
  if (state.offers.show_document && is_uri(notice.link) && notice.link.size() < kLinkLimit) {
    std::string id = "velin/notice-" + uri;
    state.offers.pending.insert_or_assign(id, Offer{uri, notice.link});
    return send_to_client(connection,
                          Request{.id = std::move(id),
                                  .method = "window/showMessageRequest",
                                  .params = {{"type", kMessageWarning},
                                             {"message", notice.message},
                                             {"actions", Json::array({Json{{"title", "File a report"}}})}}});
  }
  return send_to_client(connection,
                        Notification{.method = "window/showMessage",
                                     .params = {{"type", kMessageWarning},
                                                {"message", fmt::format("{} File it at {}", notice.message, notice.link)}}});
}

}  // namespace

UnstableNotice unstable_notice(std::string_view uri, const pipeline::ReplayRecord& record, std::string_view text) {
  std::optional<std::string> path = file_uri_to_path(uri);
  const std::string name = path ? *path : std::string(uri);
  const std::string command_path = path ? *path : std::string("-");
  std::string rules;
  for (rules::RuleId id : record.rules) {
    if (!rules.empty()) rules += ',';
    rules += rules::rule_id_text(id);
  }
  const std::string first = fmt::format("velin rewrote {} to output a second run would change", name);
  const std::string second = fmt::format("The defect lies in velin rather than in {}", "the file");
  const std::string command = fmt::format("velin format --select {} {}", rules, command_path);
  return {fmt::format("{}. {}. Reproduce it with `{}`.", first, second, command),
          report::unstable_output_issue_link(record, text)};
}

Result<void> answer_formatting(Connection& connection, ServerState& state, const Request& request,
                               const std::string& uri) {
  auto open = state.documents.documents.find(uri);
  if (open == state.documents.documents.end()) return send_to_client(connection, success_response(request.id, Json()));
  // A copy: the handlers below never change the store, but the text must outlive the request.
  const std::string stored = open->second.text;
  config::Config config = resolve_document_config(state.discovery, uri, stored, state.log);
  auto parsed = source::parse_source(stored, document_source_name(uri), source::SourceKind::kPython, {});
  if (!parsed.ok()) return send_to_client(connection, success_response(request.id, Json()));
  Json end = lsp_position(parsed->line_index(), parsed->text(), static_cast<uint32_t>(stored.size()), state.encoding);
  pipeline::Pipeline pipeline = pipeline::build_pipeline(config, {}, {}, state.factory);
  auto formatted = pipeline::format_source(pipeline, std::move(*parsed));
  if (!formatted.ok() || formatted->source.text() == stored) {
    return send_to_client(connection, success_response(request.id, Json()));
  }
  Json edit{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", std::move(end)}}},
            {"newText", std::string(formatted->source.text())}};
  VELIN_TRY(send_to_client(connection, success_response(request.id, Json::array({std::move(edit)}))));
  return offer_unstable_report(connection, state, uri, config, pipeline, stored, *formatted);
}

}  // namespace velin::server

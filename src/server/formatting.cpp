#include "server/formatting.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "driver/run_mode.h"
#include "outcome/outcome.h"
#include "report/issue_link.h"
#include "rule_registry/registry.h"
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
                                   std::string_view stored,
                                   const std::optional<pipeline::ReplayRecord>& record) {
  if (state.offers.reported.contains(uri) || !record) return ok();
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
  return send_to_client(
      connection,
      Notification{.method = "window/showMessage",
                   .params = {{"type", kMessageWarning},
                              {"message", fmt::format("{} File it at {}", notice.message, notice.link)}}});
}

}  // namespace

UnstableNotice unstable_notice(std::string_view uri, const pipeline::ReplayRecord& record,
                               std::string_view text) {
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

void finish_second_run(Connection& connection, ServerState& state) {
  if (!state.second_run) return;
  SecondRunInFlight run = std::move(*state.second_run);
  state.second_run.reset();
  const std::optional<pipeline::ReplayRecord> record = run.record.get();
  if (Result<void> offered = offer_unstable_report(connection, state, run.uri, run.stored, record);
      !offered.ok()) {
    state.log("velin server: request failed: " + offered.error().to_string());
  }
}

bool second_run_made(const ServerState& state) {
  return state.second_run &&
         state.second_run->record.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

Result<void> send_in_order(Connection& connection, ServerState& state, Message message) {
  finish_second_run(connection, state);
  return send_to_client(connection, std::move(message));
}

Result<void> answer_formatting(Connection& connection, ServerState& state, const Request& request,
                               const std::string& uri) {
  auto open = state.documents.documents.find(uri);
  if (open == state.documents.documents.end())
    return send_in_order(connection, state, success_response(request.id, Json()));
  // A copy: the handlers below never change the store, but the text must outlive the request.
  const std::string stored = open->second.text;
  // What `velin format -` writes for the editor's buffer; its second run, when the configuration
  // asks for one, is the replay record the offer reads, made once the answer is sent.
  driver::DiagnosedFormat& formatted = formatted_document(state, uri, open->second);
  const auto* processed = std::get_if<outcome::Processed>(&formatted.outcome);
  const auto* rewritten =
      processed != nullptr ? std::get_if<outcome::Rewritten>(&processed->rewrite) : nullptr;
  const auto* text = rewritten != nullptr ? std::get_if<outcome::RewrittenSource>(&rewritten->text) : nullptr;
  if (text == nullptr || text->text == stored)
    return send_in_order(connection, state, success_response(request.id, Json()));
  Json end = lsp_position(processed->source->line_index, processed->source->text,
                          static_cast<uint32_t>(stored.size()), state.encoding);
  Json edit{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", std::move(end)}}},
            {"newText", text->text}};
  VELIN_TRY(send_in_order(connection, state, success_response(request.id, Json::array({std::move(edit)}))));
  if (!formatted.second_run) return offer_unstable_report(connection, state, uri, stored, processed->replay);
  // A document is offered one report a run: once it has been, nothing would read the second run.
  if (state.offers.reported.contains(uri)) {
    formatted.second_run.reset();
    return ok();
  }
  // The run reads only what it is given, the compiled configuration kept alive by its own
  // pointer: the document may change or close meanwhile.
  using Made = std::optional<pipeline::ReplayRecord>;
  auto make = std::make_shared<std::packaged_task<Made()>>(
      [run = std::move(*formatted.second_run), compiled = open->second.kept->compiled]() mutable {
        return driver::make_second_run(std::move(run), *compiled);
      });
  formatted.second_run.reset();
  SecondRunInFlight in_flight{.uri = uri, .stored = stored, .record = make->get_future()};
  try {
    in_flight.maker = std::jthread([make] { (*make)(); });
  } catch (const std::system_error&) {
    (*make)();  // no thread to be had: the run is made now, as the answer's own work
  }
  state.second_run = std::move(in_flight);
  return ok();
}

}  // namespace velin::server

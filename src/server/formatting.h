// textDocument/formatting: the whole document formatted exactly as `velin format` would format
// the editor's text under the document's configuration, answered as one whole-document edit;
// then, once per document and run, the offer of a pre-filled report when a second run would
// change the output again.
#pragma once

#include <string>
#include <string_view>

#include "pipeline/pipeline.h"
#include "pipeline/replay_record.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "support/result.h"

namespace velin::server {

/// Answers a formatting request whose params have been checked: null when the document is not
/// open, does not parse, fails to format or comes out unchanged; otherwise one edit from (0, 0)
/// to the end of the stored text holding the formatted text (the store keeps the old text).
/// After a changed answer, the offer of a report of an unstable output, once per document and
/// run: made now when the second run has been made, else left to the second run, which starts
/// on a thread of its own (`state.second_run`). Fails only when a message cannot be sent.
Result<void> answer_formatting(Connection& connection, ServerState& state, const Request& request,
                               const std::string& uri);

/// Waits for the second run in flight, if there is one, and makes its offer. A message that
/// cannot be sent is logged as the failure of the formatting request that started the run.
void finish_second_run(Connection& connection, ServerState& state);

/// True when a second run is in flight and has been made, so that finishing it does not wait.
bool second_run_made(const ServerState& state);

/// `send_to_client` after `finish_second_run`: everything the server sends goes out in the order
/// it would if every second run were made before the answer's next message is handled.
Result<void> send_in_order(Connection& connection, ServerState& state, Message message);

/// The notice of an unstable output of the document `uri` and the link to offer with it.
struct UnstableNotice {
  std::string message;  // "{first}. {second}. Reproduce it with `{command}`."
  std::string link;     // the pre-filled issue form
};

/// The notice texts for `record` (made from `text`, the document's stored text).
UnstableNotice unstable_notice(std::string_view uri, const pipeline::ReplayRecord& record,
                               std::string_view text);

}  // namespace velin::server

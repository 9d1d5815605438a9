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
/// After a changed answer, runs `offer_unstable_report`. Fails only when a message cannot be sent.
Result<void> answer_formatting(Connection& connection, ServerState& state, const Request& request,
                               const std::string& uri);

/// The notice of an unstable output of the document `uri` and the link to offer with it.
struct UnstableNotice {
  std::string message;  // "{first}. {second}. Reproduce it with `{command}`."
  std::string link;     // the pre-filled issue form
};

/// The notice texts for `record` (made from `text`, the document's stored text).
UnstableNotice unstable_notice(std::string_view uri, const pipeline::ReplayRecord& record,
                               std::string_view text);

}  // namespace velin::server

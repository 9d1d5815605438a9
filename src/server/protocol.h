// The protocol records and the connection the server speaks through, named in the server's
// namespace.
#pragma once

#include "server/lsp/lsp_message.h"
#include "server/lsp/lsp_transport.h"

namespace velin::server {

using lsp::ClientEnd;
using lsp::Connection;
using lsp::Incoming;
using lsp::Json;
using lsp::MalformedMessage;
using lsp::Message;
using lsp::Notification;
using lsp::Received;
using lsp::ReceiveStatus;
using lsp::Request;
using lsp::RequestId;
using lsp::Response;
using lsp::ResponseError;
namespace error_code = lsp::error_code;

using lsp::append_json_string;
using lsp::encode_message;
using lsp::error_response;
using lsp::memory_connection;
using lsp::render_message;
using lsp::success_response;

}  // namespace velin::server

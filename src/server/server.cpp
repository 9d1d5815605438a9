#include "server/server.h"

#include <span>
#include <utility>
#include <vector>

#include "driver/process_source.h"

namespace velin::server {

Result<void> run_stdio_server() { return Error::message("`velin server` is not built yet"); }

outcome::FileOutcome check_document(std::string text, std::string_view name, source::SourceKind kind,
                                    const driver::CompiledConfig& compiled, driver::MessageSink& messages) {
  return driver::process_source(std::move(text), name, kind, compiled, driver::RunMode{driver::RunMode::Kind::kCheck},
                                messages);
}

std::optional<report::ReportItem> published_item(const outcome::FileOutcome& checked) {
  std::vector<report::ReportItem> items = report::report_items(std::span(&checked, 1));
  if (items.empty()) return std::nullopt;
  return items.front();
}

}  // namespace velin::server

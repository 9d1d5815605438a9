#include "server/server.h"

#include <gtest/gtest.h>

#include "rules/all/factory.h"

namespace velin::server {
namespace {

TEST(Server, ChecksADocumentThroughTheDriver) {
  driver::CompiledConfig compiled =
      driver::compile_config(config::Config{}, {}, {}, false, rules::all::factory());
  driver::MessageLog messages;
  outcome::FileOutcome clean = check_document("x = 1\n", "doc.py", source::SourceKind::kPython, compiled, messages);
  std::optional<report::ReportItem> item = published_item(clean);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->source->name, "doc.py");
  EXPECT_TRUE(item->diagnostics.empty());

  outcome::FileOutcome broken = check_document("x = = 1\n", "doc.py", source::SourceKind::kPython, compiled, messages);
  EXPECT_FALSE(published_item(broken).has_value());
  EXPECT_EQ(messages.lines(), std::vector<std::string>{"error: parse error in `doc.py`: invalid syntax"});
}

}  // namespace
}  // namespace velin::server

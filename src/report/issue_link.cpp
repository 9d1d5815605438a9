/*
 * Builds the link field by field, encoding each value in a scratch string first, so that a field
 * goes in whole or not at all.
 */
#include "report/issue_link.h"

#include <fmt/format.h>

#include "report/emitter.h"
#include "report/percent_encoding.h"
#include "support/version.h"

#ifndef VELIN_ISSUE_TRACKER
#error "VELIN_ISSUE_TRACKER must name the project's issue tracker (a CMake cache variable)"
#endif

namespace velin::report {
namespace {

std::string issue_title(const std::vector<rules::RuleId>& ids) {
  // Three ids give the first and "2 more rules", so the plural fits whenever the short form is
  // used.
  if (ids.size() < 3) return "Unstable output from " + join_rule_ids(ids, ", ");
  return fmt::format("Unstable output from {} and {} more rules", rules::rule_id_text(ids.front()),
                     ids.size() - 1);
}

}  // namespace

std::string unstable_output_issue_link(const pipeline::ReplayRecord& record, std::string_view source_text) {
  std::string link = VELIN_ISSUE_TRACKER "/issues/new?template=unstable-output.yml";
  std::string title = issue_title(record.rules);
  std::string version = fmt::format("velin {}", kVersion);
  std::string rule_list = join_rule_ids(record.rules, ",");
  // The values are views, so the built strings need named locals that outlive the loop.
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"title", title},
      {"version", version},
      {"rules", rule_list},
      {"config", record.config},
      {"source", source_text},
      {"first-pass", record.first},
      {"second-pass", record.second},
  };
  std::string piece;
  for (const auto& [name, value] : fields) {
    // The 2 counts '&' and '='. This check spares encoding a long text that cannot fit.
    if (link.size() + name.size() + 2 + value.size() > kIssueLinkLimit) continue;  // encoding only grows
    piece.clear();
    piece += '&';
    piece += name;
    piece += '=';
    append_percent_encoded(piece, value, KeptBytes::kUnreserved);
    // An encoded byte takes three, so 400 line breaks pass the first check but need 1200 bytes
    // here.
    if (link.size() + piece.size() <= kIssueLinkLimit) link += piece;
  }
  return link;
}

}  // namespace velin::report

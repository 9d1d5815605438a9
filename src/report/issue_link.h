// The pre-filled issue-report link for unstable output, offered by the run's unstable-output
// report and by the language server. A plain function of the replay record and the source text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "outcome/outcome.h"

namespace velin::report {

/// The longest link, in bytes, that browsers and trackers take whole.
inline constexpr size_t kIssueLinkLimit = 1200;

/// The tracker address (a build setting), "/issues/new?template=unstable-output.yml", then
/// "&{field}={value}" for title, version, rules, config, source, first-pass and second-pass in
/// that order, each appended only while the link stays within `kIssueLinkLimit` bytes (a field
/// that does not fit is left for the user to paste; later ones are still tried). Values are
/// percent-encoded but for A-Z a-z 0-9 - . _ ~:
///   rules [align-comments, reflow-calls]  ->  &rules=align-comments%2Creflow-calls
std::string unstable_output_issue_link(const pipeline::ReplayRecord& record, std::string_view source_text);

}  // namespace velin::report

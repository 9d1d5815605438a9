#include "rules/reflow_parentheses/reflow_parentheses.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules/reflow_parentheses/flush.h"
#include "rules/reflow_parentheses/measure.h"
#include "source/source_context.h"

namespace velin::rules::reflow_parentheses {
namespace {

source::SourceContext parsed(std::string text) {
  auto ctx = source::parse_source(std::move(text), "<source>", source::SourceKind::kPython, {});
  if (!ctx) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(ctx).value();
}

}  // namespace
}  // namespace velin::rules::reflow_parentheses

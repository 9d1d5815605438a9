#include "config/value_types.h"

#include "rule_registry/registry.h"
#include "support/check.h"

namespace velin::config {

std::string_view policy_name(DocstringStructuredPolicy policy) {
  switch (policy) {
    case DocstringStructuredPolicy::kCodeLineLength: return "code-line-length";
    case DocstringStructuredPolicy::kDocstringLineLength: return "docstring-line-length";
  }
  VELIN_UNREACHABLE("invariant: a docstring policy has a name");
}

Expected<AllowPattern, GlobError> AllowPattern::parse(std::string_view text) {
  auto glob = Glob::compile(text, GlobDialect::kName);
  if (!glob.ok()) return Unexpected{std::move(glob).error()};
  return AllowPattern(std::string(text), std::make_shared<const Glob>(std::move(glob).value()));
}

AllowPattern AllowPattern::underscore_default() {
  auto pattern = parse("_*");
  VELIN_CHECK(pattern.ok(), "`_*` parses");
  return std::move(pattern).value();
}

AllowPattern AllowPattern::empty_default() {
  auto pattern = parse("");
  VELIN_CHECK(pattern.ok(), "empty pattern parses");
  return std::move(pattern).value();
}

std::string AllowPattern::debug(bool alternate) const {
  if (!alternate) return "AllowPattern(" + rules::debug_quote(text_) + ")";
  return "AllowPattern(\n    " + rules::debug_quote(text_) + ",\n)";
}

}  // namespace velin::config

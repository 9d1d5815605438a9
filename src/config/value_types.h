// Value types of the configuration model: count caps, shifts, the docstring policy and
// allow patterns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/glob.h"
#include "support/expected.h"

namespace velin::config {

/// An optional positive count: written as a positive integer, or `false` for none. What none
/// means is the key's own (no count trigger for the caps; the `code-line-length` fallback for
/// `import-line-length`).
struct InlineBudget {
  std::optional<uint64_t> limit;

  static InlineBudget none() { return {}; }
  static InlineBudget of(uint64_t n) { return {n}; }
  bool operator==(const InlineBudget&) const = default;
};

/// How far apart rows may sit and still align: `NoShift` (0), `Cap` N (N >= 1) or
/// `Unlimited` (`false`).
struct MaxShift {
  enum class Kind : uint8_t { kNoShift, kCap, kUnlimited };
  Kind kind = Kind::kCap;
  uint64_t cap = 16;  // meaningful for kCap only

  static MaxShift no_shift() { return {Kind::kNoShift, 0}; }
  static MaxShift capped(uint64_t n) { return {Kind::kCap, n}; }
  static MaxShift unlimited() { return {Kind::kUnlimited, 0}; }
  bool operator==(const MaxShift&) const = default;
};

/// Which budget structured docstring sections wrap to.
enum class DocstringStructuredPolicy : uint8_t { kCodeLineLength, kDocstringLineLength };

/// "code-line-length" or "docstring-line-length".
std::string_view policy_name(DocstringStructuredPolicy policy);

/// A glob matched against a whole name, with its text as written. Only `parse` builds one, so
/// every pattern in a configuration compiled. Copies share the immutable compiled matcher.
class AllowPattern {
 public:
  static Expected<AllowPattern, GlobError> parse(std::string_view text);
  /// "_*", the default of `inlinable-bindings` ("`_*` parses" if it ever failed).
  static AllowPattern underscore_default();
  /// The empty pattern, the default of `miscased-constants` (matches only the empty name).
  static AllowPattern empty_default();

  const std::string& text() const { return text_; }
  /// True when the glob matches the whole of `name`, case-sensitively.
  bool matches(std::string_view name) const { return glob_->matches(name); }
  /// `AllowPattern("_*")`; the alternate form puts the quoted text on its own indented line.
  std::string debug(bool alternate = false) const;

  /// Patterns compare by text: equal texts compile to equal matchers.
  bool operator==(const AllowPattern& other) const { return text_ == other.text_; }

 private:
  AllowPattern(std::string text, std::shared_ptr<const Glob> glob)
      : text_(std::move(text)), glob_(std::move(glob)) {}
  std::string text_;
  std::shared_ptr<const Glob> glob_;
};

}  // namespace velin::config

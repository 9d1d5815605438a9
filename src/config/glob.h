// The glob matcher behind `allow-pattern` settings and per-path override globs.
//
// Dialect shared by both uses: `*` matches any run of characters (the separator `/` included),
// `?` one character, `[...]` a class of characters and ranges (`[!...]` negated), `{a,b}`
// alternatives (no nesting; empty alternatives are dropped), and `**` only as a whole path
// component (`**/x`, `x/**`, `x/**/y`, `**`). Matching is case-sensitive, over Unicode scalar
// values, against the whole text.
//   - Name dialect (`allow-pattern`): a backslash escapes the next character.
//   - Path dialect (override `paths`): a backslash is a path separator, the same as `/`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/expected.h"

namespace velin::config {

enum class GlobDialect : uint8_t { kName, kPath };

/// A pattern that failed to compile: the pattern text and the reason
/// ("unclosed character class; missing ']'", ...).
struct GlobError {
  std::string pattern;
  std::string reason;
  bool has_pattern = true;

  /// "error parsing glob '{pattern}': {reason}", or the reason alone without a pattern.
  std::string display() const;
  bool operator==(const GlobError&) const = default;
};

/// One compiled glob. Immutable; matching keeps no state, so it may be shared across threads.
class Glob {
 public:
  static Expected<Glob, GlobError> compile(std::string_view pattern, GlobDialect dialect);

  /// True when the pattern matches the whole `text`.
  bool matches(std::string_view text) const;

  /// One step of a compiled pattern.
  struct Token {
    enum class Kind : uint8_t {
      kLiteral,          // `ch`
      kAny,              // `?`
      kStar,             // `*`
      kClass,            // `[...]`: `ranges`, `negated`
      kRecursivePrefix,  // leading `**/`: empty, or any text ending in `/`
      kRecursiveSuffix,  // trailing `/**`: `/` and anything after it
      kRecursiveMiddle,  // inner `/**/`: `/`, or `/` anything `/`
      kRecursiveAll,     // the whole pattern `**`
      kGroup,            // `{a,b}`: `alternatives`
    };
    Kind kind = Kind::kLiteral;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    std::vector<std::vector<Token>> alternatives;
  };

 private:
  std::vector<Token> tokens_;
};

/// Several globs tested together: matches when any member matches. An empty set matches nothing.
class GlobSet {
 public:
  GlobSet() = default;
  explicit GlobSet(std::vector<Glob> globs) : globs_(std::move(globs)) {}
  bool matches(std::string_view text) const;
  bool empty() const { return globs_.empty(); }
  size_t size() const { return globs_.size(); }

 private:
  std::vector<Glob> globs_;
};

}  // namespace velin::config

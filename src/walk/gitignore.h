// Ignore files in the gitignore format (`.gitignore`, `.ignore`, `info/exclude`, the global
// excludes file) and the glob dialect of their patterns.
//
// One line is one pattern:
//   - blank lines and lines starting with `#` match nothing; `\#` starts a literal `#`;
//   - trailing spaces are dropped unless escaped with a backslash; a trailing CR is dropped;
//   - a leading `!` negates (re-includes); `\!` starts a literal `!`;
//   - a trailing `/` matches directories only;
//   - a `/` at the start or in the middle anchors the pattern to the ignore file's directory
//     (matched against the whole relative path); otherwise it matches the last component at
//     any depth;
//   - `*` matches any run of characters except `/`, `?` one character except `/`, `[...]` one
//     character of a class (ranges, `[!...]` or `[^...]` negated, `[:alpha:]` and the other
//     POSIX names; never `/`); an unclosed `[` is a literal;
//   - `**/` at the start matches any leading directories, `/**/` zero or more directories,
//     a trailing `/**` everything inside; any other run of `*` is one `*`;
//   - a backslash makes the next character literal; a lone trailing backslash drops the line.
// The last pattern of a file that matches a path decides (ignore, or whitelist when negated).
// Matching is case-sensitive, over UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velin::walk {

/// What one ignore file, or a stack of them, says about a path.
enum class IgnoreMatch : uint8_t {
  kNone,       // no pattern matched
  kIgnore,     // the last matching pattern excludes the path
  kWhitelist,  // the last matching pattern is a negation that re-includes it
};

/// One compiled pattern line.
class GitignorePattern {
 public:
  /// The pattern of one line, or nothing for a blank line, a comment or an invalid line.
  static std::optional<GitignorePattern> parse(std::string_view line);

  /// True when the pattern matches `relative_path` (relative to the ignore file's base,
  /// `/`-separated, no leading or trailing `/`); `is_dir` tells whether the path names a
  /// directory. Negation is not applied here.
  bool matches(std::string_view relative_path, bool is_dir) const;

  bool negated() const { return negated_; }
  bool dir_only() const { return dir_only_; }
  bool anchored() const { return anchored_; }

  struct Token {
    enum class Kind : uint8_t {
      kLiteral,   // byte `byte`
      kAnyChar,   // `?`: one UTF-8 character other than `/`
      kStar,      // `*`: any run of characters other than `/`
      kClass,     // `[...]`: `ranges` (code points), `negated`
      kAnyDirs,   // `**/`: empty, or any text that ends in `/`
      kAnyRest,   // the `**` of a trailing `/**`: one or more characters of any kind
    };
    Kind kind = Kind::kLiteral;
    char byte = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };

 private:
  enum class Shape : uint8_t {
    kLiteral,  // all literal: compared as one string
    kSuffix,   // `*` followed by literals: a suffix test within one component
    kGeneral,
  };
  bool glob(std::string_view text) const;

  std::vector<Token> tokens_;
  std::string literal_;  // the literal text of kLiteral and kSuffix shapes
  Shape shape_ = Shape::kGeneral;
  bool negated_ = false;
  bool dir_only_ = false;
  bool anchored_ = false;
};

/// The patterns of one ignore file, in file order.
class Gitignore {
 public:
  Gitignore() = default;
  /// Compiles every line of `text`; lines that are not patterns are dropped.
  static Gitignore parse(std::string_view text);

  /// The verdict of the last pattern that matches `relative_path`, or `kNone`.
  IgnoreMatch matched(std::string_view relative_path, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }
  size_t size() const { return patterns_.size(); }

 private:
  std::vector<GitignorePattern> patterns_;
};

}  // namespace velin::walk

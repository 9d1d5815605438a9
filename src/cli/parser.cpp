#include "cli/parser.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/help.h"

namespace velin::cli {
namespace {

constexpr char kTryHelp[] = "For more information, try '--help'.\n";
// Candidates at least this similar (Jaro) to a mistyped word are offered as suggestions.
constexpr double kSuggestionThreshold = 0.7;

std::string single_quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string possible_values_line(const Arg& arg) {
  if (!arg.value_parser || arg.value_parser->possible_values.empty()) return {};
  std::string out = "  [possible values: ";
  bool first = true;
  for (const PossibleValue& v : arg.value_parser->possible_values) {
    if (!first) out += ", ";
    out += v.name;
    first = false;
  }
  return out + "]\n";
}

std::string tip(std::string_view what, const std::optional<std::string>& suggestion) {
  if (!suggestion) return {};
  return "\n  tip: a similar " + std::string(what) + " exists: " + single_quoted(*suggestion) + "\n";
}

class Parser {
 public:
  Parser(const Command& root, std::string_view bin_name, std::span<const std::string> args)
      : root_(root), command_(&root), bin_path_(bin_name), args_(args) {}

  Expected<Matches, ParseError> run();

 private:
  // "error: {headline}" + `detail` + the usage block + the hint.
  ParseError usage_error(ParseErrorKind kind, std::string headline, std::string detail = {}) const {
    return ParseError{kind, "error: " + headline + "\n" + detail + "\nUsage: " +
                                render_usage(*command_, bin_path_) + "\n\n" + kTryHelp};
  }
  // Errors about a value carry no usage block, only the accepted values and a suggestion.
  ParseError invalid_value(const Arg& arg, std::string_view value) const {
    std::vector<std::string> names;
    if (arg.value_parser) {
      for (const PossibleValue& v : arg.value_parser->possible_values) names.push_back(v.name);
    }
    return ParseError{ParseErrorKind::kInvalidValue,
                      "error: invalid value " + single_quoted(value) + " for " +
                          single_quoted(arg_display(arg)) + "\n" + possible_values_line(arg) +
                          tip("value", closest_match(value, names)) + "\n" + kTryHelp};
  }

  std::optional<ParseError> take_token(size_t& i);
  std::optional<ParseError> take_long(size_t& i);
  std::optional<ParseError> take_shorts(size_t& i);
  std::optional<ParseError> take_positional(const std::string& token, size_t& i);
  std::optional<ParseError> take_help_path(size_t i);
  // Records one occurrence of `arg`. `inline_value` is a value glued to the option
  // ("--color=never", "-oVALUE"); otherwise the next token is the value when one is needed.
  std::optional<ParseError> take_arg(const Arg& arg, std::optional<std::string> inline_value,
                                     bool long_help, size_t& i);
  std::optional<ParseError> add_values(const Arg& arg, std::string_view raw);
  std::optional<ParseError> finish();
  void note_seen(const Arg& arg) {
    if (std::find(seen_.begin(), seen_.end(), arg.id) == seen_.end()) seen_.push_back(arg.id);
  }

  const Command& root_;
  const Command* command_;
  std::vector<const Command*> path_{&root_};
  std::string bin_path_;
  std::span<const std::string> args_;
  Matches matches_;
  std::vector<std::string> seen_;  // argument ids in order of first appearance
  size_t tokens_at_level_ = 0;
  size_t positional_index_ = 0;
  bool trailing_ = false;
};

Expected<Matches, ParseError> Parser::run() {
  for (size_t i = 0; i < args_.size(); ++i) {
    if (std::optional<ParseError> error = take_token(i)) return Unexpected{std::move(*error)};
  }
  if (std::optional<ParseError> error = finish()) return Unexpected{std::move(*error)};
  return std::move(matches_);
}

std::optional<ParseError> Parser::take_token(size_t& i) {
  const std::string& token = args_[i];
  ++tokens_at_level_;
  if (!trailing_ && token == "--") {
    trailing_ = true;
    return std::nullopt;
  }
  if (!trailing_ && token.size() > 2 && token.starts_with("--")) return take_long(i);
  if (!trailing_ && token.size() > 1 && token[0] == '-') return take_shorts(i);
  return take_positional(token, i);
}

std::optional<ParseError> Parser::take_long(size_t& i) {
  std::string_view body = std::string_view(args_[i]).substr(2);
  std::optional<std::string> inline_value;
  size_t eq = body.find('=');
  if (eq != std::string_view::npos) {
    inline_value = std::string(body.substr(eq + 1));
    body = body.substr(0, eq);
  }
  const Arg* arg = command_->find_long(body);
  if (arg == nullptr) {
    std::vector<std::string> names;
    for (const Arg& a : command_->args) {
      if (!a.long_name.empty()) names.push_back(a.long_name);
    }
    std::optional<std::string> near = closest_match(body, names);
    if (near) *near = "--" + *near;
    return usage_error(
        ParseErrorKind::kUnknownArgument,
        "unexpected argument " + single_quoted(lossy_utf8("--" + std::string(body))) + " found",
        tip("argument", near));
  }
  return take_arg(*arg, std::move(inline_value), true, i);
}

std::optional<ParseError> Parser::take_shorts(size_t& i) {
  std::string_view cluster = std::string_view(args_[i]).substr(1);
  for (size_t k = 0; k < cluster.size(); ++k) {
    const Arg* arg = command_->find_short(cluster[k]);
    if (arg == nullptr) {
      return usage_error(ParseErrorKind::kUnknownArgument,
                         "unexpected argument " + single_quoted(lossy_utf8(std::string("-") + cluster[k])) +
                             " found");
    }
    if (arg->takes_value()) {
      std::optional<std::string> inline_value;
      if (k + 1 < cluster.size()) {
        std::string_view rest = cluster.substr(k + 1);
        if (rest.starts_with('=')) rest.remove_prefix(1);
        inline_value = std::string(rest);
      }
      return take_arg(*arg, std::move(inline_value), false, i);
    }
    if (k + 1 < cluster.size() && cluster[k + 1] == '=') {
      return usage_error(ParseErrorKind::kNoValueExpected,
                         "unexpected value " + single_quoted(lossy_utf8(cluster.substr(k + 2))) + " for " +
                             single_quoted(arg_display(*arg)) + " found; no more were expected");
    }
    if (std::optional<ParseError> error = take_arg(*arg, std::nullopt, false, i)) return error;
  }
  return std::nullopt;
}

std::optional<ParseError> Parser::take_arg(const Arg& arg, std::optional<std::string> inline_value,
                                           bool long_help, size_t& i) {
  switch (arg.action) {
    case ArgAction::kHelp:
      return ParseError{ParseErrorKind::kDisplayHelp, render_help(*command_, bin_path_, long_help)};
    case ArgAction::kVersion:
      return ParseError{ParseErrorKind::kDisplayVersion, root_.name + " " + command_->version + "\n"};
    case ArgAction::kSetTrue:
      if (inline_value) {
        return usage_error(ParseErrorKind::kNoValueExpected,
                           "unexpected value " + single_quoted(lossy_utf8(*inline_value)) + " for " +
                               single_quoted(arg_display(arg)) + " found; no more were expected");
      }
      if (matches_.given(arg.id)) {
        return usage_error(
            ParseErrorKind::kArgumentConflict,
            "the argument " + single_quoted(arg_display(arg)) + " cannot be used multiple times");
      }
      matches_.args[arg.id].occurrences += 1;
      note_seen(arg);
      return std::nullopt;
    case ArgAction::kSet:
    case ArgAction::kAppend:
      break;
  }
  if (arg.action == ArgAction::kSet && matches_.given(arg.id)) {
    return usage_error(ParseErrorKind::kArgumentConflict,
                       "the argument " + single_quoted(arg_display(arg)) + " cannot be used multiple times");
  }
  std::string value;
  if (inline_value) {
    value = std::move(*inline_value);
  } else if (i + 1 < args_.size() &&
             !(args_[i + 1].size() > 1 && args_[i + 1][0] == '-')) {
    value = args_[++i];
  } else {
    return ParseError{ParseErrorKind::kInvalidValue,
                      "error: a value is required for " + single_quoted(arg_display(arg)) +
                          " but none was supplied\n" + possible_values_line(arg) + "\n" + kTryHelp};
  }
  return add_values(arg, value);
}

std::optional<ParseError> Parser::add_values(const Arg& arg, std::string_view raw) {
  std::vector<std::string_view> items;
  if (arg.value_delimiter != 0) {
    size_t start = 0;
    while (true) {
      size_t cut = raw.find(arg.value_delimiter, start);
      items.push_back(
          raw.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
      if (cut == std::string_view::npos) break;
      start = cut + 1;
    }
  } else {
    items.push_back(raw);
  }
  ArgMatch& match = matches_.args[arg.id];
  for (std::string_view item : items) {
    Expected<Value, ValueError> parsed = arg.value_parser->parse(item);
    if (!parsed.ok()) {
      const ValueError& error = parsed.error();
      if (error.kind == ValueError::Kind::kInvalidUtf8) {
        return usage_error(ParseErrorKind::kInvalidUtf8,
                           "invalid UTF-8 was detected in one or more arguments");
      }
      return invalid_value(arg, error.value);
    }
    match.values.push_back(std::move(parsed).value());
  }
  match.occurrences += 1;
  note_seen(arg);
  return std::nullopt;
}

std::optional<ParseError> Parser::take_positional(const std::string& token, size_t& i) {
  if (!command_->subcommands.empty()) {
    const Command* sub = command_->find_subcommand(token);
    if (sub == nullptr) {
      std::vector<std::string> names;
      for (const Command& s : command_->subcommands) names.push_back(s.name);
      return usage_error(ParseErrorKind::kInvalidSubcommand,
                         "unrecognized subcommand " + single_quoted(lossy_utf8(token)),
                         tip("subcommand", closest_match(token, names)));
    }
    if (sub->is_help_subcommand) return take_help_path(i + 1);
    command_ = sub;
    path_.push_back(sub);
    bin_path_ += " " + sub->name;
    matches_.subcommands.push_back(sub->name);
    tokens_at_level_ = 0;
    positional_index_ = 0;
    return std::nullopt;
  }
  std::vector<const Arg*> positionals;
  for (const Arg& arg : command_->args) {
    if (arg.is_positional()) positionals.push_back(&arg);
  }
  if (positional_index_ >= positionals.size()) {
    return usage_error(ParseErrorKind::kUnknownArgument,
                       "unexpected argument " + single_quoted(lossy_utf8(token)) + " found");
  }
  const Arg& arg = *positionals[positional_index_];
  if (arg.action != ArgAction::kAppend) ++positional_index_;
  return add_values(arg, token);
}

// `help [COMMAND]...`: the long help of the named subcommand chain, below the current command.
std::optional<ParseError> Parser::take_help_path(size_t i) {
  for (; i < args_.size(); ++i) {
    const Command* sub = command_->find_subcommand(args_[i]);
    if (sub == nullptr) {
      std::vector<std::string> names;
      for (const Command& s : command_->subcommands) names.push_back(s.name);
      return usage_error(ParseErrorKind::kInvalidSubcommand,
                         "unrecognized subcommand " + single_quoted(lossy_utf8(args_[i])),
                         tip("subcommand", closest_match(args_[i], names)));
    }
    command_ = sub;
    bin_path_ += " " + sub->name;
  }
  return ParseError{ParseErrorKind::kDisplayHelp, render_help(*command_, bin_path_, true)};
}

std::optional<ParseError> Parser::finish() {
  if (!command_->subcommands.empty() && command_->subcommand_required) {
    if (command_->help_when_empty && tokens_at_level_ == 0) {
      return ParseError{ParseErrorKind::kDisplayHelpOnMissingArgumentOrSubcommand,
                        render_help(*command_, bin_path_, false)};
    }
    std::string names;
    for (const Command& sub : command_->subcommands) names += (names.empty() ? "" : ", ") + sub.name;
    return usage_error(ParseErrorKind::kMissingSubcommand,
                       single_quoted(bin_path_) + " requires a subcommand but one was not provided",
                       "  [subcommands: " + names + "]\n");
  }
  for (const Arg& arg : command_->args) {
    if (arg.required && !matches_.given(arg.id)) {
      return usage_error(ParseErrorKind::kMissingRequiredArgument,
                         "the following required arguments were not provided:",
                         "  " + arg_display(arg) + "\n");
    }
  }
  for (const std::string& id : seen_) {
    const Arg* arg = command_->find_id(id);
    if (arg == nullptr) continue;
    for (const std::string& other_id : arg->conflicts_with) {
      const Arg* other = command_->find_id(other_id);
      if (other != nullptr && matches_.given(other_id)) {
        return usage_error(ParseErrorKind::kArgumentConflict,
                           "the argument " + single_quoted(arg_display(*arg)) + " cannot be used with " +
                               single_quoted(arg_display(*other)));
      }
    }
    // A conflict declared only on the other side is still a conflict.
    for (const Arg& other : command_->args) {
      if (other.id == id || !matches_.given(other.id)) continue;
      if (std::find(other.conflicts_with.begin(), other.conflicts_with.end(), id) !=
          other.conflicts_with.end()) {
        return usage_error(ParseErrorKind::kArgumentConflict,
                           "the argument " + single_quoted(arg_display(*arg)) + " cannot be used with " +
                               single_quoted(arg_display(other)));
      }
    }
  }
  for (const Command* command : path_) {
    for (const Arg& arg : command->args) {
      if (!arg.default_value || matches_.contains(arg.id)) continue;
      Expected<Value, ValueError> parsed = arg.value_parser->parse(*arg.default_value);
      VELIN_CHECK(parsed.ok(), "invariant: a default value parses");
      matches_.args[arg.id].values.push_back(std::move(parsed).value());
    }
  }
  return std::nullopt;
}

}  // namespace

bool ParseError::is_display() const {
  return kind == ParseErrorKind::kDisplayHelp || kind == ParseErrorKind::kDisplayVersion ||
         kind == ParseErrorKind::kDisplayHelpOnMissingArgumentOrSubcommand;
}

bool ParseError::to_stdout() const {
  return kind == ParseErrorKind::kDisplayHelp || kind == ParseErrorKind::kDisplayVersion;
}

bool Matches::given(std::string_view id) const {
  auto it = args.find(id);
  return it != args.end() && it->second.occurrences > 0;
}

const std::vector<Value>& Matches::values(std::string_view id) const {
  static const std::vector<Value> kNone;
  auto it = args.find(id);
  return it == args.end() ? kNone : it->second.values;
}

Expected<Matches, ParseError> parse_command_line(const Command& root, std::string_view bin_name,
                                                 std::span<const std::string> args) {
  return Parser(root, bin_name, args).run();
}

ParseError root_usage_error(const Command& root, std::string_view bin_name, ParseErrorKind kind,
                            std::string_view message) {
  return ParseError{kind, "error: " + std::string(message) + "\n\nUsage: " +
                              render_usage(root, bin_name) + "\n\n" + kTryHelp};
}

double jaro_similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  if (a.size() == 1 && b.size() == 1) return a[0] == b[0] ? 1.0 : 0.0;
  size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size());
  std::vector<bool> b_matched(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    size_t lo = i > window ? i - window : 0;
    size_t hi = std::min(i + window + 1, b.size());
    for (size_t j = lo; j < hi; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  size_t transpositions = 0;
  size_t k = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[k]) ++k;
    if (a[i] != b[k]) ++transpositions;
    ++k;
  }
  double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions / 2)) / m) /
         3.0;
}

std::optional<std::string> closest_match(std::string_view input,
                                         const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  double best_score = kSuggestionThreshold;
  for (const std::string& candidate : candidates) {
    double score = jaro_similarity(input, candidate);
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

std::string lossy_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    size_t n = utf8_sequence_length(raw, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace velin::cli

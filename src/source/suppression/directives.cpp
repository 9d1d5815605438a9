/*
 * Turns the text of one comment into its on/off, skip and ignore directives. A look at the colons
 * rejects most comments early; the rest are split at each '#', and the parts that start with
 * "velin:" are read before the compatibility forms. That order matters, because the first on/off
 * stays and a compatibility skip gives way to the tool's own.
 */
#include "source/suppression/directives.h"

namespace velin::suppression {

namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

/// Calls `f` with each part of `s` split at every '#', the part before the first '#' included.
template <class F>
void for_each_hash_part(std::string_view s, F f) {
  while (true) {
    size_t hash = s.find('#');
    // With no '#' left, substr(0, npos) is the whole rest. "# a # b" gives "", " a " and " b"; a
    // false return from f stops the walk.
    if (!f(s.substr(0, hash))) return;
    if (hash == std::string_view::npos) return;
    s.remove_prefix(hash + 1);
  }
}

void merge_into(std::optional<RuleScope>& field, const RuleScope& value) {
  if (field) {
    field->merge(value);
  } else {
    field = value;
  }
}

void set_on_off(SuppressionDirectives& d, OnOff value) {
  if (!d.on_off) d.on_off = value;
}

/// The compatibility directives ("fmt:", "yapf:"), read after the tool's own.
void parse_compatibility(std::string_view comment, SuppressionDirectives& d) {
  // Read before anything is set below, so "fmt: skip" does not widen "velin: skip[align-equals]"
  // to all rules.
  const bool own_skip = d.skip.has_value();
  std::string_view body = comment;
  // Drops one mark only: "## fmt: off" keeps a '#' in front and turns nothing off. The search for
  // a skip further down splits at every '#'.
  if (body.starts_with('#')) body.remove_prefix(1);
  body = trim(body);

  if (body.starts_with("fmt:")) {
    std::string_view command = trim_start(body.substr(4));
    if (command == "on" || command == "off") {
      set_on_off(d, command == "on" ? OnOff::kOn : OnOff::kOff);
      return;
    }
    if (command == "skip") {
      if (!own_skip) d.skip = RuleScope::all();
      return;
    }
  } else if (body.starts_with("yapf:")) {
    std::string_view command = trim_start(body.substr(5));
    if (command == "enable" || command == "disable") {
      set_on_off(d, command == "enable" ? OnOff::kOn : OnOff::kOff);
      return;
    }
  }

  // A compatibility skip among other markers ("# fmt: skip # noqa").
  for_each_hash_part(comment, [&](std::string_view part) {
    part = trim(part);
    if (part.starts_with("fmt:") && trim_start(part.substr(4)) == "skip") {
      if (!own_skip) d.skip = RuleScope::all();
      return false;
    }
    return true;
  });
}

}  // namespace

bool names_a_directive(std::string_view comment) {
  // Tries every colon, since an earlier one may belong to other words, as in "# note: x # fmt:
  // skip".
  for (size_t colon = comment.find(':'); colon != std::string_view::npos;
       colon = comment.find(':', colon + 1)) {
    const std::string_view before = comment.substr(0, colon);
    if (before.ends_with("velin") || before.ends_with("fmt") || before.ends_with("yapf")) return true;
  }
  return false;
}

void RuleScope::merge(const RuleScope& other) {
  if (all_rules) return;
  // Replacing the whole value also empties rules, so the defaulted comparison finds all "all
  // rules" scopes equal.
  if (other.all_rules) {
    *this = all();
    return;
  }
  rules.merge(other.rules);
}

std::optional<RuleScope> parse_rule_list_directive(std::string_view command, std::string_view keyword) {
  if (!command.starts_with(keyword)) return std::nullopt;
  std::string_view rest = trim(command.substr(keyword.size()));
  if (rest.empty()) return RuleScope::all();
  // Rejects "skipped", which leaves "ped", and any list that is not closed.
  if (rest.size() < 2 || rest.front() != '[' || rest.back() != ']') return std::nullopt;
  std::string_view list = rest.substr(1, rest.size() - 2);
  RuleIdSet set;
  while (true) {
    size_t comma = list.find(',');
    // Unknown ids and empty pieces add nothing. A list with no known id still returns a scope, one
    // that covers no rule, and not nullopt.
    if (auto id = rules::find_rule_id(trim(list.substr(0, comma)))) set.insert(*id);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return RuleScope::only(set);
}

SuppressionDirectives parse_suppression_comment(std::string_view comment) {
  SuppressionDirectives d;
  if (!names_a_directive(comment)) return d;

  bool first = true;
  for_each_hash_part(comment, [&](std::string_view part) {
    if (first) {  // the text before the first '#'
      first = false;
      return true;
    }
    part = trim(part);
    if (!part.starts_with("velin:")) return true;
    std::string_view command = trim(part.substr(6));
    if (command == "on" || command == "off") {
      set_on_off(d, command == "on" ? OnOff::kOn : OnOff::kOff);
    } else if (auto skip = parse_rule_list_directive(command, "skip")) {
      merge_into(d.skip, *skip);
    }
    if (auto ignore = parse_rule_list_directive(command, "ignore")) merge_into(d.ignore, *ignore);
    return true;
  });

  parse_compatibility(comment, d);
  return d;
}

}  // namespace velin::suppression

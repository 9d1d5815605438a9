// The semantic checks of an edited module, walked only where its edits can make them fail.
//
// Why the parts suffice, given that the module before the edits passed every check:
// - The statement checks (semantic.cpp) carry nothing from one top-level statement to the next
//   but the `from __future__` placement, which is looked at over the whole body every time (one
//   look per top-level statement). Into a definition's body they carry only the scope the
//   definition opens: its kind, whether it is async, and whether its body yields of its own;
//   and nothing outside a body reads inside it (the yield search of an async function stops at
//   nested definitions). So a statement can newly fail only inside the innermost definition body
//   around an edit, or, with no definition around it, inside the top-level statement it is in.
//   Within that body, only the statements the edit meets: the statements of one body share
//   nothing but the scope, which only an async function's yields make depend on the body.
// - The scope rules only ever fail a `global` or `nonlocal` declaration. One in a function or
//   class scope is judged by that scope and the functions around it, all inside one top-level
//   statement (the lookup of a nonlocal name stops at the module); one at module level by
//   every module-level use before it, anywhere in the module. So: the whole scope walk when the
//   module holds a module-level `global` (a module-level `nonlocal` is a statement error); else
//   the walk of each part an edit meets that holds a declaration. An edit within the
//   body of a definition changes what that definition's scope and the scopes inside it read,
//   and nothing that a scope outside it reads (a scope's flags come from its own statements and
//   its comprehensions, its nonlocal lookups from the scopes around it); so the part is the
//   innermost such definition, walked as if it stood at module level: without the functions
//   around it a nonlocal lookup can only fail more often, and a generic definition around it
//   only drops errors, so a part that passes passes in place too. With no definition around the
//   edit, the part is the top-level statement it meets.
// A part that fails sends the question to the whole check, whose first error in source order is
// the answer.
#include <algorithm>
#include <vector>

#include "syntax/semantic.h"
#include "syntax/semantic_internal.h"

namespace velin::syntax {
namespace {

using semantic_detail::CheckUnit;

bool is_definition(const Stmt& s) { return s.is<StmtFunctionDef>() || s.is<StmtClassDef>(); }

/// True when the statements of `suite` run from at or before `range` to at or after it.
bool suite_spans(const List<Stmt*>& suite, TextRange range) {
  return !suite.empty() && suite.front()->range.start <= range.start && range.end <= suite.back()->range.end;
}

/// The statement of `suite` whose range holds `range`, as its place in `suite`, or null.
Stmt** place_holding(const List<Stmt*>& suite, TextRange range) {
  auto after = std::partition_point(suite.begin(), suite.end(),
                                    [&](const Stmt* s) { return s->range.start <= range.start; });
  if (after == suite.begin()) return nullptr;
  Stmt** place = after - 1;
  return range.end <= (*place)->range.end ? place : nullptr;
}

/// The innermost definition whose body's statements span `range`, as its place in the suite
/// that holds it, or null.
Stmt** innermost_definition_place(const List<Stmt*>& body, TextRange range) {
  Stmt** found = nullptr;
  const List<Stmt*>* suite = &body;
  while (Stmt** place = place_holding(*suite, range)) {
    const Stmt& s = **place;
    const List<Stmt*>* inner = nullptr;
    for_each_suite(s, [&](const List<Stmt*>& candidate) {
      if (inner == nullptr && suite_spans(candidate, range)) inner = &candidate;
    });
    if (inner == nullptr) break;
    if (is_definition(s)) found = place;
    suite = inner;
  }
  return found;
}

/// The indices of the top-level statements that share an offset with `range`.
std::pair<uint32_t, uint32_t> top_level_meeting(const List<Stmt*>& body, TextRange range) {
  auto first = std::partition_point(body.begin(), body.end(),
                                    [&](const Stmt* s) { return s->range.end < range.start; });
  auto last =
      std::partition_point(first, body.end(), [&](const Stmt* s) { return s->range.start <= range.end; });
  return {static_cast<uint32_t>(first - body.begin()), static_cast<uint32_t>(last - body.begin())};
}

/// True when a `global` statement stands in the module's own scope (outside every definition).
bool has_module_level_global(const List<Stmt*>& suite) {
  for (const Stmt* s : suite) {
    if (s->is<StmtGlobal>()) return true;
    if (is_definition(*s)) continue;
    bool found = false;
    for_each_suite(*s, [&](const List<Stmt*>& inner) { found = found || has_module_level_global(inner); });
    if (found) return true;
  }
  return false;
}

const List<Stmt*>& definition_body(const Stmt& definition) {
  return definition.is<StmtFunctionDef>() ? definition.as<StmtFunctionDef>().body
                                          : definition.as<StmtClassDef>().body;
}

/// The text a unit's walk covers: its statement, or the run of body statements it walks.
TextRange unit_span(const CheckUnit& unit) {
  if (!unit.body_only) return unit.stmt->range;
  const List<Stmt*>& body = definition_body(*unit.stmt);
  if (unit.first == 0 && unit.count >= body.count) return unit.stmt->range;
  return TextRange(body[unit.first]->range.start, body[unit.first + unit.count - 1]->range.end);
}

/// True when the scope `definition` opens depends on its whole body: an async function's
/// `return` with a value fails when any statement of its body yields.
bool scope_reads_whole_body(const Stmt& definition) {
  return definition.is<StmtFunctionDef>() && definition.as<StmtFunctionDef>().is_async;
}

/// The parts the statement checks walk, none inside another. Inside a definition only the
/// statements of its body that meet a changed range are walked: what the walk carries into a
/// body is the scope the definition opens, never anything of a sibling statement (but an async
/// function's scope, which reads the whole body, has the whole body walked).
/// `definitions` holds, for each changed range, `innermost_definition_place` of it.
std::vector<CheckUnit> statement_units(const List<Stmt*>& body, std::span<const TextRange> changed,
                                       std::span<Stmt** const> definitions) {
  std::vector<CheckUnit> units;
  for (size_t k = 0; k < changed.size(); ++k) {
    const TextRange range = changed[k];
    if (definitions[k] != nullptr) {
      const Stmt* definition = *definitions[k];
      auto [first, last] = top_level_meeting(definition_body(*definition), range);
      if (first < last && !scope_reads_whole_body(*definition)) {
        units.push_back({definition, true, first, last - first});
      } else {
        units.push_back({definition, true});
      }
      continue;
    }
    auto [first, last] = top_level_meeting(body, range);
    for (uint32_t i = first; i < last; ++i) units.push_back({body[i], false});
  }
  // Outer parts first: by start, then the longer, then a whole statement before its own body.
  struct Placed {
    TextRange span;
    CheckUnit unit;
  };
  std::vector<Placed> placed;
  placed.reserve(units.size());
  for (const CheckUnit& unit : units)
    placed.push_back({unit_span(unit), unit});
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.span.start != b.span.start) return a.span.start < b.span.start;
    if (a.span.end != b.span.end) return a.span.end > b.span.end;
    return !a.unit.body_only && b.unit.body_only;
  });
  std::vector<CheckUnit> kept;
  kept.reserve(placed.size());
  TextRange kept_span;
  for (const Placed& p : placed) {
    if (!kept.empty() && kept_span.contains_range(p.span)) continue;
    kept.push_back(p.unit);
    kept_span = p.span;
  }
  return kept;
}

bool scope_parts_fail(const SemanticInput& input, std::span<const TextRange> changed,
                      std::span<Stmt** const> definitions) {
  const List<Stmt*>& body = input.body;
  if (has_module_level_global(body)) return semantic_detail::check_scopes(body).has_value();
  // Each part is one statement, named by its place in the suite that holds it.
  std::vector<Stmt**> parts;
  for (size_t k = 0; k < changed.size(); ++k) {
    const TextRange range = changed[k];
    if (definitions[k] != nullptr) {
      parts.push_back(definitions[k]);
      continue;
    }
    auto [first, last] = top_level_meeting(body, range);
    for (uint32_t i = first; i < last; ++i)
      parts.push_back(body.items + i);
  }
  // Outer parts first; a part inside one kept is walked with it.
  std::sort(parts.begin(), parts.end(), [](Stmt** a, Stmt** b) {
    const TextRange sa = (*a)->range;
    const TextRange sb = (*b)->range;
    if (sa.start != sb.start) return sa.start < sb.start;
    return sa.end > sb.end;
  });
  std::vector<Stmt**> kept;
  kept.reserve(parts.size());
  for (Stmt** part : parts) {
    if (!kept.empty() && (*kept.back())->range.contains_range((*part)->range)) continue;
    kept.push_back(part);
  }
  return std::any_of(kept.begin(), kept.end(), [&](Stmt** part) {
    if (!semantic_detail::holds_declaration(List<Stmt*>{part, 1}) ||
        !semantic_detail::check_scopes(List<Stmt*>{part, 1})) {
      return false;
    }
    // A definition that fails alone may lean on the functions around it: its top-level
    // statement is asked before the whole module.
    if (part >= body.begin() && part < body.end()) return true;
    Stmt** top = place_holding(body, (*part)->range);
    return top == nullptr || semantic_detail::check_scopes(List<Stmt*>{top, 1}).has_value();
  });
}

}  // namespace

std::optional<SemanticError> check_semantic_syntax_after_edits(const SemanticInput& input,
                                                               std::span<const TextRange> changed,
                                                               const SemanticOptions& options) {
  // The innermost definition around each range, found once for both kinds of check.
  std::vector<Stmt**> definitions;
  definitions.reserve(changed.size());
  for (TextRange range : changed)
    definitions.push_back(innermost_definition_place(input.body, range));
  const std::vector<CheckUnit> units = statement_units(input.body, changed, definitions);
  if (!semantic_detail::check_statement_units(input, options, units) &&
      !scope_parts_fail(input, changed, definitions)) {
    return std::nullopt;
  }
  return check_semantic_syntax(input, options);
}

}  // namespace velin::syntax

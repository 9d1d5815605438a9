#include "rules/alphabetize_siblings/body_plan.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "primitives/binding/binding_table.h"
#include "primitives/comments/statement_comments.h"
#include "primitives/imports/fences/fences.h"
#include "primitives/imports/grouping.h"
#include "primitives/imports/runs.h"
#include "primitives/member_plans/member_plans.h"
#include "primitives/member_plans/sort_class_graph.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/sections/sections.h"
#include "primitives/tiering/tiering.h"
#include "primitives/walk/effects.h"
#include "primitives/walk/name_collectors.h"
#include "source/bracket_queries.h"
#include "source/context_queries.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"
#include "support/memo_key.h"
#include "syntax/suites.h"
#include "syntax/visitor_queries.h"

namespace velin::rules::alphabetize_siblings {
namespace {

using primitives::orderer::Block;
using primitives::sections::Section;
using primitives::tiering::Names;
using primitives::tiering::NamesByStart;

bool is_definition(const syntax::Stmt& s) {
  return s.kind == syntax::StmtKind::kFunctionDef || s.kind == syntax::StmtKind::kClassDef;
}

std::string_view definition_name(const syntax::Stmt& s) {
  return s.kind == syntax::StmtKind::kFunctionDef ? s.as<syntax::StmtFunctionDef>().name.view()
                                                  : s.as<syntax::StmtClassDef>().name.view();
}

/// True when two neighbouring statements share a line (a semicolon between them).
bool statements_share_line(std::string_view text, source::Statements statements) {
  for (size_t i = 1; i < statements.size(); ++i) {
    const uint32_t a = statements[i - 1]->range.end;
    const uint32_t b = statements[i]->range.start;
    if (a >= b || !source::holds_line_break(text.substr(a, b - a))) return true;
  }
  return false;
}

/// The list a statement-start-keyed map holds for `statement`; empty when it holds none.
std::span<const std::string_view> names_at_statement(const NamesByStart& map, const syntax::Stmt& statement) {
  const auto it = map.find(statement.range.start);
  if (it == map.end()) return {};
  return it->second;
}

/// True when some statement before the first definition that reads a later one can run a
/// definition of the body at the point where it stands: then what the definitions read must
/// stay above it too.
bool late_binding_matters(source::Statements statements, const NamesByStart& referenced,
                          const std::unordered_set<std::string_view>& definitions) {
  for (const syntax::Stmt* s : statements) {
    if (!is_definition(*s)) {
      if (syntax::any_over_stmt(
              *s, [](const syntax::Expr& e) { return primitives::member_plans::named_call_root(e); })) {
        return true;
      }
      continue;
    }
    for (std::string_view name : names_at_statement(referenced, *s)) {
      if (definitions.contains(name)) return true;
    }
  }
  return false;
}

/// Statement start → the names the statement depends on, each once, with late binding: the
/// closed name sets of the definitions it calls (a definition: those it reads), then its own
/// reads. Without late binding they are its own reads (`referenced`, not copied here).
///
/// The closed set of a definition is what it binds or reads at module scope, its own name
/// included, together with the same of every definition of the body it calls, directly or
/// through others. Only the definitions some statement names are ever closed, and only those
/// such a closure reaches are walked for the calls they make. The lists are read as sets (which
/// binder of a name a statement follows), so their order is free.
NamesByStart dependency_names(const SortContext& context, source::Statements statements,
                              const NamesByStart& referenced, std::span<const uint32_t> unmentioned) {
  // The roots of the calls a statement makes count only when they name a definition of the
  // body: a statement whose tokens mention none of the names the member sort tells apart
  // (`unmentioned`, ascending, when the reads were gathered with that shortcut) has none to count.
  primitives::walk::CalleeRoots roots;
  const auto callee_roots = [&](const syntax::Stmt& s) -> std::span<const std::string_view> {
    roots.names.clear();
    if (!std::binary_search(unmentioned.begin(), unmentioned.end(), s.range.start)) roots.visit_stmt(s);
    return roots.names;
  };
  std::unordered_map<std::string_view, std::vector<uint32_t>, primitives::tiering::NameHash> definition_index;
  std::vector<size_t> definitions;
  for (size_t i = 0; i < statements.size(); ++i) {
    if (!is_definition(*statements[i])) continue;
    definition_index[definition_name(*statements[i])].push_back(static_cast<uint32_t>(definitions.size()));
    definitions.push_back(i);
  }
  const auto definitions_named = [&](std::string_view name) -> std::span<const uint32_t> {
    const auto found = definition_index.find(name);
    if (found == definition_index.end()) return {};
    return found->second;
  };
  // Per definition, made when a closure first reaches it: the names it binds or reads at module
  // scope (its own name first) and the other definitions of the body it calls.
  struct Reached {
    bool walked = false;
    Names names;
    std::vector<uint32_t> calls;
  };
  std::vector<Reached> reached(definitions.size());
  std::span<const primitives::binding::ModuleSite> sites;
  bool sites_found = false;
  const auto reach = [&](uint32_t d) -> const Reached& {
    Reached& r = reached[d];
    if (r.walked) return r;
    r.walked = true;
    const syntax::Stmt& s = *statements[definitions[d]];
    if (!sites_found) {
      sites =
          primitives::binding::module_sites_in_order(primitives::binding::carried_bindings(context.source));
      sites_found = true;
    }
    r.names.push_back(definition_name(s));
    auto it = std::partition_point(sites.begin(), sites.end(),
                                   [&](const auto& m) { return m.site < s.range.start; });
    for (; it != sites.end() && it->site < s.range.end; ++it)
      r.names.push_back(it->name);
    r.names = primitives::tiering::collect_unique_names(r.names);
    for (std::string_view root : primitives::tiering::collect_unique_names(callee_roots(s))) {
      for (uint32_t callee : definitions_named(root)) {
        if (callee != d) r.calls.push_back(callee);
      }
    }
    return r;
  };
  // The closed set of each definition named, made once.
  std::vector<std::optional<Names>> closed(definitions.size());
  std::vector<uint32_t> mark(definitions.size(), 0);  // the closure that last reached a definition
  uint32_t closure = 0;
  std::vector<uint32_t> pending;
  const auto closed_set = [&](uint32_t first) -> const Names& {
    std::optional<Names>& out = closed[first];
    if (out) return *out;
    Names names;
    mark[first] = ++closure;
    pending.assign(1, first);
    while (!pending.empty()) {
      const uint32_t d = pending.back();
      pending.pop_back();
      const Reached& r = reach(d);
      names.insert(names.end(), r.names.begin(), r.names.end());
      for (uint32_t callee : r.calls) {
        if (mark[callee] == closure) continue;
        mark[callee] = closure;
        pending.push_back(callee);
      }
    }
    out = primitives::tiering::collect_unique_names(names);
    return *out;
  };
  NamesByStart out;
  out.reserve(statements.size());
  Names names;
  for (const syntax::Stmt* s : statements) {
    names.clear();
    const auto own = names_at_statement(referenced, *s);
    const auto add_named = [&](std::span<const std::string_view> named) {
      for (std::string_view name : named) {
        for (uint32_t d : definitions_named(name)) {
          const Names& set = closed_set(d);
          names.insert(names.end(), set.begin(), set.end());
        }
      }
    };
    if (is_definition(*s)) {
      add_named(own);
    } else {
      add_named(primitives::tiering::collect_unique_names(callee_roots(*s)));
    }
    names.insert(names.end(), own.begin(), own.end());
    out.emplace(s->range.start, primitives::tiering::collect_unique_names(names));
  }
  return out;
}

/// Sorts the imports at `positions` [first, last) of `order` by their keys, the local ones kept in
/// their order, unless two imports binding a common name would trade places (the later binding
/// decides the value).
void sort_import_run(const SortContext& context, source::Statements statements, std::vector<size_t>& order,
                     const primitives::imports::ImportFences& fences, size_t first, size_t last) {
  std::vector<std::pair<primitives::imports::ImportSortKey, size_t>> keyed;
  for (size_t p = first; p < last; ++p) {
    const auto key = primitives::imports::import_sort_key(*statements[order[p]], context.first_party,
                                                          context.group_imports);
    if (!key) return;
    keyed.emplace_back(*key, order[p]);
  }
  const auto precedes = [](const auto& a, const auto& b) {
    return primitives::imports::key_precedes(a.first, b.first);
  };
  if (std::is_sorted(keyed.begin(), keyed.end(), precedes)) return;
  std::vector<uint8_t> groups;
  std::vector<bool> local;
  for (const auto& [key, index] : keyed) {
    groups.push_back(key.group);
    local.push_back(fences.local[index]);
  }
  const std::vector<size_t> safe = primitives::imports::sort_keeping_locals(
      groups, local, [&](size_t a, size_t b) { return precedes(keyed[a], keyed[b]); });
  if (std::is_sorted(safe.begin(), safe.end())) return;
  std::vector<std::pair<primitives::imports::ImportSortKey, size_t>> sorted;
  for (size_t k : safe) sorted.push_back(keyed[k]);
  std::unordered_map<size_t, size_t> new_position;
  for (size_t k = 0; k < sorted.size(); ++k) new_position[sorted[k].second] = k;
  std::vector<primitives::imports::BoundNames> bound;
  for (const auto& [key, index] : keyed) {
    bound.push_back(primitives::imports::import_bindings(*statements[index]));
  }
  std::vector<size_t> positions(keyed.size());
  for (size_t k = 0; k < keyed.size(); ++k) positions[k] = new_position[keyed[k].second];
  if (primitives::imports::swaps_a_common_binding(bound, positions)) return;
  for (size_t k = 0; k < sorted.size(); ++k) order[first + k] = sorted[k].second;
}

bool has_comment_within(const source::SourceContext& source, uint32_t start, uint32_t end) {
  const std::span<const syntax::TextRange> comments = source.comment_ranges();
  auto it = std::partition_point(comments.begin(), comments.end(),
                                 [&](const syntax::TextRange& c) { return c.end <= start; });
  return it != comments.end() && it->start < end;
}

bool has_adjacent_imports(source::Statements statements) {
  for (size_t i = 1; i < statements.size(); ++i) {
    if (primitives::imports::is_import(*statements[i]) && primitives::imports::is_import(*statements[i - 1]))
      return true;
  }
  return false;
}

bool is_identity(std::span<const size_t> order) {
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] != i) return false;
  }
  return true;
}

/// The statements whose reads can give a plan's member a tier: the members of a kind the body
/// holds two or more of and `flags` plan (attributes only in a class body that does not keep
/// its member order, definitions only when they are sorted). A plan of one member sorts it
/// alone (tier 0 whatever it reads), and the members of any plan are among the body's
/// candidates of the plan's kind.
std::vector<const syntax::Stmt*> tiered_members(source::Statements statements,
                                                const primitives::member_plans::PlanFlags& flags) {
  const bool attributes_planned = flags.class_body && !flags.keeps_member_order;
  size_t definitions = 0;
  size_t attributes = 0;
  for (const syntax::Stmt* s : statements) {
    if (is_definition(*s)) {
      ++definitions;
    } else if (attributes_planned && primitives::member_plans::class_variable_target(*s)) {
      ++attributes;
    }
  }
  std::vector<const syntax::Stmt*> members;
  for (const syntax::Stmt* s : statements) {
    const bool tiered = is_definition(*s)
                            ? flags.sort_definitions && definitions >= 2
                            : attributes >= 2 && primitives::member_plans::class_variable_target(*s);
    if (tiered) members.push_back(s);
  }
  return members;
}

/// In a class body, the names whose reads the member sort can tell apart: what the body's
/// statements bind (the binders of the strands, the definitions a call may reach) and the names
/// of the plans' members (the tiers). Every use of a read there asks whether it is one of these,
/// so a statement that mentions none of them needs no walk. Outside class bodies the plans also
/// read the roots of attribute chains and the `type` aliases: none.
primitives::tiering::NameMentions class_body_mentions(source::Statements statements) {
  primitives::tiering::NameMentions mentions;
  primitives::walk::WrittenNames written;  // a definition's name among them
  for (const syntax::Stmt* s : statements) {
    written.visit_stmt(*s);
    if (const auto target = primitives::member_plans::class_variable_target(*s)) mentions.add(target->first);
  }
  for (std::string_view name : written.names) mentions.add(name);
  return mentions;
}

/// Outside class bodies, the names whose reads the member sort tells apart before an order
/// moves: those of the body's definitions, the only members a plan there holds (a tier counts
/// the reads of a member's name), and the only callee roots the late binding of the
/// definitions follows. A statement that mentions none of them reads none and calls none.
primitives::tiering::NameMentions definition_mentions(source::Statements statements) {
  primitives::tiering::NameMentions mentions;
  for (const syntax::Stmt* s : statements) {
    if (is_definition(*s)) mentions.add(definition_name(*s));
  }
  return mentions;
}

/// The starts of `statements` (in source order) whose tokens mention no name of `mentions`,
/// ascending. With `definitions_looked_at`, the definitions' tokens were already looked at and
/// `unmentioned_definitions` (ascending) holds those of them that mention none.
std::vector<uint32_t> unmentioned_starts(const source::SourceContext& source, source::Statements statements,
                                         const primitives::tiering::NameMentions& mentions,
                                         bool definitions_looked_at,
                                         std::span<const uint32_t> unmentioned_definitions) {
  std::vector<uint32_t> starts;
  size_t cursor = 0;
  for (const syntax::Stmt* s : statements) {
    const uint32_t start = s->range.start;
    const bool unmentioned =
        definitions_looked_at && is_definition(*s)
            ? std::binary_search(unmentioned_definitions.begin(), unmentioned_definitions.end(), start)
            : !mentions.mentioned_in(source.tokens(), source.text(), s->range, cursor);
    if (unmentioned) starts.push_back(start);
  }
  return starts;
}

/// The key the first sweep of the member sort gives a definition that reads no other definition
/// of its kind (tier 0): the numbers of its kind's key, then its name.
struct PlainKey {
  uint32_t first = 0;
  uint32_t second = 0;
  std::string_view name;
  auto operator<=>(const PlainKey&) const = default;
};

/// True when the first sweep of `sort_members` leaves every statement where it stands, found
/// without planning the runs: the definitions of each kind a plan sorts (in a class body the
/// nested classes, and the methods; elsewhere defs and classes together) stand in the order of
/// their keys at tier 0, and none of a kind of two or more reads the name of another of its
/// kind, so that every tier is 0. A plan's members are some of the definitions of its kind, in
/// their written order, so already in the order it sorts them into. `referenced` holds the reads
/// of the definitions of every kind of two or more, of those definitions' names at least; null
/// to gather them here.
bool definitions_keep_order(const SortContext& context, source::Statements statements, bool class_body,
                            const NamesByStart* referenced) {
  struct Keyed {
    const syntax::Stmt* statement;
    uint8_t kind;
    PlainKey key;
  };
  std::vector<Keyed> definitions;
  std::array<size_t, 2> count{};
  std::array<size_t, 2> last{};  // the index in `definitions` of each kind's last one
  for (const syntax::Stmt* s : statements) {
    if (!is_definition(*s)) continue;
    const bool def = s->kind == syntax::StmtKind::kFunctionDef;
    // Class bodies: the classes plan by name, the methods plan by group and name; elsewhere the
    // definitions plan puts classes before defs, then sorts by group and name.
    const uint8_t kind = class_body && def ? 1 : 0;
    PlainKey key{.name = definition_name(*s)};
    if (def) {
      const auto& function = s->as<syntax::StmtFunctionDef>();
      const auto group = static_cast<uint32_t>(
          primitives::member_plans::method_group(function, context.group_methods).first);
      key.first = class_body ? group : 1;
      key.second = class_body ? 0 : group;
    }
    if (count[kind] > 0 && key < definitions[last[kind]].key) return false;
    ++count[kind];
    last[kind] = definitions.size();
    definitions.push_back({s, kind, key});
  }
  std::array<primitives::tiering::NameMentions, 2> names_of_kind;
  primitives::tiering::NameMentions names;
  std::vector<const syntax::Stmt*> read;  // the definitions whose reads can give a tier
  for (const Keyed& d : definitions) {
    if (count[d.kind] < 2) continue;
    names_of_kind[d.kind].add(d.key.name);
    names.add(d.key.name);
    read.push_back(d.statement);
  }
  if (read.empty()) return true;
  NamesByStart gathered;
  if (referenced == nullptr) {
    primitives::tiering::add_referenced_names(gathered, read, context.future_annotations, names,
                                              context.source.tokens(), context.source.text());
    referenced = &gathered;
  }
  for (const Keyed& d : definitions) {
    if (count[d.kind] < 2) continue;
    for (std::string_view name : names_at_statement(*referenced, *d.statement)) {
      if (name != d.key.name && names_of_kind[d.kind].contains(name)) return false;
    }
  }
  return true;
}

/// True when the sort may move some definition of `statements`: two or more of one kind the
/// member sort moves (in a class body the nested classes, or the methods; elsewhere defs and
/// classes together) that it does not hold in place. The sort holds a pinned statement, one
/// whose definition runs code (`definition_runs_code`) and, outside class bodies, one whose
/// creation runs code (a decorator, or a class with bases or keywords: see `sort_class_graph`).
/// A plan sorts only the members it does not hold, so with fewer than two of a kind every
/// sweep leaves the order as it is.
bool may_move_definitions(source::Statements statements, bool class_body,
                          std::span<const uint32_t> pinned_starts) {
  const auto creation_runs_code = [](const syntax::Stmt& s) {
    if (s.kind == syntax::StmtKind::kFunctionDef) return !s.as<syntax::StmtFunctionDef>().decorators.empty();
    const auto& c = s.as<syntax::StmtClassDef>();
    return !c.decorators.empty() ||
           (c.arguments != nullptr && (!c.arguments->args.empty() || !c.arguments->keywords.empty()));
  };
  std::array<size_t, 2> movable{};
  for (const syntax::Stmt* s : statements) {
    if (!is_definition(*s)) continue;
    if (!class_body && creation_runs_code(*s)) continue;
    if (std::binary_search(pinned_starts.begin(), pinned_starts.end(), s->range.start)) continue;
    const size_t kind = class_body && s->kind == syntax::StmtKind::kFunctionDef ? 1 : 0;
    // The cheap tests first: whether the definition runs code walks its header.
    if (primitives::member_plans::definition_runs_code(*s)) continue;
    if (++movable[kind] >= 2) return true;
  }
  return false;
}

/// Sorts the members of the runs of the sections of `blocks` in `order` (the identity on entry),
/// sweeping until the order settles; back to the identity when it does not within one sweep per
/// statement. The first sweep runs on plans without strands: an order that none of them moves
/// never reads the strands nor the dependency names they are made of. The sections are split
/// only once a run may be planned: most bodies leave before, their definitions unable to move.
void sort_members(const SortContext& context, source::Statements statements, std::span<const Block> blocks,
                  std::vector<size_t>& order, bool class_body, std::span<const uint32_t> pinned_starts) {
  namespace member_plans = primitives::member_plans;
  const size_t n = statements.size();
  // Without sorted definitions no plan holds a member: in class bodies the attributes keep the
  // order written.
  if (!context.sort_definitions) return;
  if (context.shortcuts && !may_move_definitions(statements, class_body, pinned_starts)) return;
  if (class_body && context.shortcuts && definitions_keep_order(context, statements, true, nullptr)) return;
  // Filled for the plans' members first, completed once an order moves.
  NamesByStart referenced;
  std::optional<primitives::tiering::NameMentions> mentions;  // class bodies: built at the first read
  std::vector<uint32_t> unmentioned;  // the starts of the statements that mention none of them
  const auto add_reads = [&](std::span<const syntax::Stmt* const> of) {
    if (!class_body || !context.shortcuts) {
      primitives::tiering::add_referenced_names(referenced, of, context.future_annotations);
      return;
    }
    if (of.empty()) return;
    if (!mentions) mentions = class_body_mentions(statements);
    primitives::tiering::add_referenced_names(referenced, of, context.future_annotations, *mentions,
                                              context.source.tokens(), context.source.text(), &unmentioned);
  };
  // A class body's data attributes keep the order written, in every class: `vars(cls)` lists
  // them in that order, and declarative classes (enumerations, ORM models, forms, settings,
  // attrs and pydantic models, named tuples) make their members or fields from it.
  const member_plans::PlanFlags flags{class_body, context.group_methods, class_body, context.sort_definitions,
                                      true};
  // Outside class bodies the first sweep reads no more than the tiers: a member that mentions
  // no definition of the body gets an empty entry without a walk, and is walked once an order
  // moves.
  const bool tiers_by_mentions = !class_body && context.shortcuts;
  std::optional<primitives::tiering::NameMentions> definitions_mentioned;
  std::vector<uint32_t> tiers_only;  // the starts of the entries that hold no reads yet
  if (tiers_by_mentions) {
    const std::vector<const syntax::Stmt*> members = tiered_members(statements, flags);
    if (!members.empty()) {
      definitions_mentioned = definition_mentions(statements);
      primitives::tiering::add_referenced_names(referenced, members, context.future_annotations,
                                                *definitions_mentioned, context.source.tokens(),
                                                context.source.text(), &tiers_only);
    }
    if (definitions_keep_order(context, statements, false, &referenced)) return;
  } else {
    add_reads(tiered_members(statements, flags));
  }
  const std::vector<Section> plain_sections = primitives::sections::split_sections(context.source, blocks);
  const std::vector<size_t> cuts = member_plans::collect_cuts(statements);
  std::vector<member_plans::RunBounds> sections;
  sections.reserve(plain_sections.size());
  for (const Section& s : plain_sections)
    sections.push_back({s.first, s.last});
  const primitives::tiering::TypeAliasReads no_aliases;
  const member_plans::BodyNames tier_names{referenced, referenced, no_aliases};
  member_plans::RunPlanner planner{statements, sections, cuts, tier_names, flags};
  std::vector<member_plans::SectionRun> runs;
  while (auto run = member_plans::next_run_bounds(planner)) runs.push_back(std::move(*run));
  if (runs.empty()) return;
  for (const auto& run : runs) {
    member_plans::sort_class_graph(run, order, statements, class_body, pinned_starts,
                                   context.positional_limit);
  }
  if (is_identity(order)) return;
  for (size_t i = 0; i < n; ++i) order[i] = i;
  for (uint32_t start : tiers_only)
    referenced.erase(start);
  add_reads(statements);

  const std::unordered_set<std::string_view> definitions = member_plans::definition_names(statements);
  const bool late = late_binding_matters(statements, referenced, definitions);
  // In a class body every statement's mentions were looked at once by the reads above;
  // elsewhere they are looked at here, for the names of the definitions.
  if (late && tiers_by_mentions) {
    const bool definitions_looked_at = definitions_mentioned.has_value();
    if (!definitions_looked_at) definitions_mentioned = definition_mentions(statements);
    unmentioned = unmentioned_starts(context.source, statements, *definitions_mentioned,
                                     definitions_looked_at, tiers_only);
  }
  std::sort(unmentioned.begin(), unmentioned.end());
  const NamesByStart late_dependencies =
      late ? dependency_names(context, statements, referenced, unmentioned) : NamesByStart{};
  const primitives::tiering::TypeAliasReads aliases = primitives::tiering::type_alias_reads(statements);
  const member_plans::BodyNames names{late ? late_dependencies : referenced, referenced, aliases};
  for (auto& run : runs) member_plans::add_movable_strands(run, statements, names);
  bool settled = false;
  for (size_t sweep = 0; sweep < n && !settled; ++sweep) {
    const std::vector<size_t> snapshot = order;
    bool plain = true;
    for (const auto& run : runs) {
      plain = member_plans::sort_class_graph(run, order, statements, class_body, pinned_starts,
                                             context.positional_limit) &&
              plain;
    }
    // A sweep whose plans all left their plain sorts is settled by the next, which changes
    // nothing: when there is a next sweep, it need not run.
    settled = order == snapshot || (context.shortcuts && plain && sweep + 1 < n);
  }
  // An order still moving when the sweeps run out could move again on the next run.
  if (!settled) {
    for (size_t i = 0; i < n; ++i) order[i] = i;
  }
}

/// True when one of `statements` reads the namespace as a whole (`% locals()`): such a body keeps
/// its order. Only a statement holding a name such a read is spelled with is walked.
bool reads_namespace_whole(const SortContext& context, source::Statements statements) {
  const source::TokenSummary& marks = source::token_summary(context.source);
  return std::any_of(statements.begin(), statements.end(), [&](const syntax::Stmt* s) {
    return marks.any(source::TokenMark::kNamespaceName, s->range.start, s->range.end) &&
           primitives::walk::reads_namespace_whole(*s);
  });
}

/// True for a body holding two or more definitions a test runner collects: functions named
/// `test…` and classes named `Test…`. Runners collect them in the order they are defined and run
/// them in that order, and a suite may depend on it (one test leaving state the next relies on),
/// so such a body keeps its order.
bool collects_tests(source::Statements statements) {
  size_t tests = 0;
  for (const syntax::Stmt* statement : statements) {
    if (statement->is<syntax::StmtFunctionDef>()) {
      tests += statement->as<syntax::StmtFunctionDef>().name.view().starts_with("test") ? 1 : 0;
    } else if (statement->is<syntax::StmtClassDef>()) {
      tests += statement->as<syntax::StmtClassDef>().name.view().starts_with("Test") ? 1 : 0;
    }
    if (tests >= 2) return true;
  }
  return false;
}

}  // namespace

// A body that collects tests is never handed to the member sort (see `plan_alphabetize`), so
// without a run of imports it keeps its order whatever its definitions read; the test is on
// names alone, cheaper than the key of a single definition.
bool class_body_order_kept(const SortContext& context, source::Statements statements) {
  if (has_adjacent_imports(statements)) return false;
  return !context.sort_definitions || collects_tests(statements) ||
         definitions_keep_order(context, statements, true, nullptr);
}

bool import_runs_in_order(const SortContext& context, source::Statements statements) {
  if (!context.shortcuts) return false;
  const std::string_view text = context.source.text();
  const std::string_view line_break = source::line_break_text(context.source.line_ending());
  std::optional<primitives::imports::ImportSortKey> above;  // the key of `statements[i - 1]`
  for (size_t i = 1; i < statements.size(); ++i) {
    const syntax::Stmt& a = *statements[i - 1];
    const syntax::Stmt& b = *statements[i];
    if (!primitives::imports::is_import(b) || !primitives::imports::is_import(a)) {
      above.reset();
      continue;
    }
    if (!above) above = primitives::imports::import_sort_key(a, context.first_party, context.group_imports);
    const auto key = primitives::imports::import_sort_key(b, context.first_party, context.group_imports);
    if (!above || !key || primitives::imports::key_precedes(*key, *above)) return false;
    // The gap the plan may close (never between two groups kept apart): with no comment in it,
    // the blocks end and start at the statements' own line, so it is exactly the text between
    // them.
    if (!context.group_imports || key->group == above->group) {
      if (a.range.end > b.range.start) return false;
      const std::string_view gap = text.substr(a.range.end, b.range.start - a.range.end);
      if (!gap.starts_with(line_break) ||
          gap.find_first_not_of(" \t", line_break.size()) != std::string_view::npos) {
        return false;
      }
    }
    above = key;
  }
  return true;
}

bool module_body_order_kept(const SortContext& context, source::Statements statements) {
  if (!context.shortcuts) return false;
  // The pinned statements only take definitions out of the count.
  if (context.sort_definitions && !collects_tests(statements) && may_move_definitions(statements, false, {}))
    return false;
  return !has_adjacent_imports(statements) || import_runs_in_order(context, statements);
}

std::vector<size_t> plan_alphabetize(const SortContext& context, source::Statements statements,
                                     std::span<const Block> blocks, std::vector<size_t>& order,
                                     BodyScope scope, std::span<const uint32_t> pinned_starts) {
  const size_t n = statements.size();
  const std::string_view text = context.source.text();
  if (n == 0 || statements_share_line(text, statements)) return {};
  const bool class_body = scope == BodyScope::kClassBody;
  // A module that reads its own namespace in order (`list(globals().items())`, maybe from
  // another body) sees the order its module-level statements bind names in.
  const bool module_read =
      scope == BodyScope::kModuleBody && primitives::imports::reads_own_namespace(context.source);
  if (!context.keep_directive && scope != BodyScope::kFunctionBody && !module_read &&
      !reads_namespace_whole(context, statements) && !collects_tests(statements) &&
      !source::builds_ply_tables(statements)) {
    sort_members(context, statements, blocks, order, class_body, pinned_starts);
  }
  // Member sorts move members only among the places of their own kind, so the import places
  // stay where they are: without two adjacent ones there is no import run and no gap to close.
  if (!has_adjacent_imports(statements)) return {};
  const std::vector<Section> rule_sections =
      primitives::sections::collect_sections(context.source, blocks, RuleId::kAlphabetizeSiblings);
  if (!context.keep_directive) {
    std::vector<primitives::imports::IndexRange> ranges;
    for (const Section& s : rule_sections) ranges.emplace_back(s.first, s.last);
    primitives::imports::ImportRunCursor cursor{statements, ranges};
    std::optional<primitives::imports::ImportFences> fences;
    while (auto run = primitives::imports::next_import_run(cursor)) {
      if (!fences)
        fences = primitives::imports::import_fences(context.source, statements, blocks, context.first_party);
      for (const auto& [first, last] :
           primitives::imports::movable_stretches(*fences, statements, run->first, run->second)) {
        sort_import_run(context, statements, order, *fences, first, last);
      }
    }
  }

  std::vector<bool> section_start(n, false);
  for (const Section& s : rule_sections) section_start[s.first] = true;
  std::vector<size_t> collapse;
  for (size_t k = 0; k + 1 < n; ++k) {
    const syntax::Stmt& a = *statements[order[k]];
    const syntax::Stmt& b = *statements[order[k + 1]];
    if (!primitives::imports::is_import(a) || !primitives::imports::is_import(b)) continue;
    if (context.group_imports && primitives::imports::import_group(a, context.first_party) !=
                                     primitives::imports::import_group(b, context.first_party)) {
      continue;
    }
    if (section_start[k + 1]) continue;
    if (has_comment_within(context.source, blocks[k].end, blocks[k + 1].start)) continue;
    if (blocks[order[k + 1]].start != source::line_start(text, b.range.start)) continue;
    collapse.push_back(k);
  }
  return collapse;
}

namespace {

bool gap_is_one_line_break(std::string_view gap) { return gap == "\n" || gap == "\r" || gap == "\r\n"; }

/// Whether a block starts with a comment line: its first character past the indentation.
bool starts_with_comment(std::string_view text, const Block& block) {
  const size_t first = text.find_first_not_of(" \t\f", block.start);
  return first < block.end && text[first] == '#';
}

/// True when offset `b` lies on the line right after the one offset `a` (at most `b`) lies on,
/// as the line index counts lines: exactly one line starts in (a, b], a line starting after
/// every "\n", after every "\r\n" once and after every lone "\r". The gap between two
/// statements is short, so reading it costs less than looking both offsets up.
bool next_line_follows(std::string_view text, uint32_t a, uint32_t b) {
  size_t starts = 0;
  for (size_t p = a + 1; p <= b; ++p) {
    const char c = text[p - 1];
    if (c == '\n' || (c == '\r' && (p == text.size() || text[p] != '\n'))) {
      if (++starts > 1) return false;
    }
  }
  return starts == 1;
}

/// True when only spaces, tabs and at least one "\n" stand between each two neighbouring
/// statements: no comment, no other line break, no semicolon, no continuation.
bool statements_parted_by_plain_lines(std::string_view text, source::Statements statements) {
  for (size_t i = 1; i < statements.size(); ++i) {
    const uint32_t a = statements[i - 1]->range.end;
    const uint32_t b = statements[i]->range.start;
    if (a >= b) return false;
    const std::string_view gap = text.substr(a, b - a);
    if (gap.find_first_not_of(" \t\n") != std::string_view::npos || gap.find('\n') == std::string_view::npos)
      return false;
  }
  return true;
}

/// Adds to `moves` the layout of `statements` when the plan changes it.
void plan_block_order(const SortContext& context, source::Statements statements, uint32_t lower_bound,
                      BodyScope scope, primitives::reserve::PlannedMoves& moves) {
  const std::string_view text = context.source.text();
  // A class body whose order its plan keeps, and that closes no gap, is not planned: only the
  // line breaks between its blocks can change its layout.
  const bool kept =
      scope == BodyScope::kClassBody && context.shortcuts && class_body_order_kept(context, statements);
  // Outside notebooks, when plain lines part its statements, a kept body's blocks are its
  // statements' lines (no comment joins a block), and two neighbours sit on adjacent lines
  // exactly when one "\n" parts them, which is also when the gap between their blocks is that
  // one line break: its layout stays as written, found without splitting its blocks.
  if (kept && context.source.cell_boundaries().empty() && statements_parted_by_plain_lines(text, statements))
    return;
  const std::vector<Block> blocks =
      primitives::orderer::split_blocks(context.source, statements, lower_bound);
  std::vector<size_t> order(statements.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<size_t> collapse;
  if (!kept) {
    std::vector<uint32_t> pinned_starts;
    for (size_t i = 0; i < statements.size(); ++i) {
      if (suppression::is_suppressed_or_marked(context.source.suppressions(), blocks[i].start, blocks[i].end,
                                               RuleId::kAlphabetizeSiblings)) {
        pinned_starts.push_back(statements[i]->range.start);
      }
    }
    collapse = plan_alphabetize(context, statements, blocks, order, scope, pinned_starts);
  }
  std::vector<primitives::reserve::PlannedEntry> layout;
  bool changes = false;
  for (size_t p = 0; p < order.size(); ++p) {
    bool flag = false;
    if (p > 0) {
      const bool one_break =
          std::binary_search(collapse.begin(), collapse.end(), p - 1) ||
          gap_is_one_line_break(text.substr(blocks[p - 1].end, blocks[p].start - blocks[p - 1].end));
      flag =
          one_break && !starts_with_comment(text, blocks[order[p]]) &&
          primitives::orderer::ends_on_statement_line(text, blocks[order[p - 1]], *statements[order[p - 1]]);
      const uint32_t previous_end = statements[p - 1]->range.end;
      const uint32_t start = statements[p]->range.start;
      changes =
          changes || order[p] != p ||
          flag != (previous_end <= start ? next_line_follows(text, previous_end, start)
                                         : source::on_following_line(context.source, previous_end, start));
    }
    layout.push_back({static_cast<uint32_t>(order[p]), flag});
  }
  if (changes) moves[statements.front()->range.start] = std::move(layout);
}

/// The context of one class's bodies, made when the first of them is planned: most classes hold
/// no block that may hold a run, and their keep directive, member order and field limit are
/// never read.
class ClassContext {
 public:
  using Make = std::function<SortContext()>;
  explicit ClassContext(Make make) : make_(std::move(make)) {}

  const SortContext& get() {
    if (!context_) context_.emplace(make_());
    return *context_;
  }

 private:
  Make make_;
  std::optional<SortContext> context_;
};

/// Adds to `moves` the layout of `statements` and of the suites of its compound statements
/// (classes nested in them are planned on their own), when the plan changes it.
void plan_class_body(ClassContext& context, source::Statements statements, uint32_t lower_bound,
                     BodyScope scope, primitives::reserve::PlannedMoves& moves) {
  if (statements.empty()) return;
  if (primitives::reserve::may_hold_a_run(statements))
    plan_block_order(context.get(), statements, lower_bound, scope, moves);
  for (const syntax::Stmt* s : statements) {
    if (!syntax::has_suites(s->kind)) continue;
    for (const source::Suite& suite : source::statement_suites(*s)) {
      plan_class_body(context, suite.statements, suite.range.start, scope, moves);
    }
  }
}

}  // namespace

namespace {

uint64_t names_key(const std::unordered_set<std::string_view>& names) {
  uint64_t sum = 0;
  for (std::string_view name : names)
    sum += mix_key(0x9e3779b97f4a7c15ULL, std::hash<std::string_view>{}(name));
  return sum;
}

/// What a class body's plan reads beyond the text of the top-level statement that holds the
/// class: the module-wide facts, and which module-scope names the binding walk knows when it
/// reaches the statement (a read resolves to the binding known when met, else at the end).
class ModuleFacts {
 public:
  ModuleFacts(const AlphabetizeSiblingsSettings& settings, const source::SourceContext& source,
              const primitives::orderer::EnumNames& enum_names, bool future) {
    uint64_t h = mix_key(0x5eed5eed5eedULL, future ? 2 : 1);
    h = mix_key(h, names_key(enum_names.auto_names));
    h = mix_key(h, names_key(enum_names.enum_classes));
    h = mix_key(h, (settings.group_imports ? 1 : 0) | (settings.group_methods ? 2 : 0) |
                       (settings.sort_definitions ? 4 : 0));
    for (const std::string& name : settings.first_party) h = mix_key(h, std::hash<std::string_view>{}(name));
    const primitives::binding::BindingTable& table = primitives::binding::carried_bindings(source);
    uint64_t all = 0;
    for (const auto& [name, id] : table.module_scope().bindings) {
      const uint64_t named = mix_key(0x9e3779b97f4a7c15ULL, std::hash<std::string_view>{}(name));
      all += named;
      first_bound_.emplace_back(table.bindings[id].definitions[0], named);
    }
    std::sort(first_bound_.begin(), first_bound_.end());
    global_ = mix_key(h, all);
  }

  /// The facts for a top-level statement starting at `start`; asked in ascending order.
  uint64_t at(uint32_t start) {
    while (next_ < first_bound_.size() && first_bound_[next_].first < start)
      known_ += first_bound_[next_++].second;
    return mix_key(global_, known_);
  }

 private:
  std::vector<std::pair<uint32_t, uint64_t>> first_bound_;  // (first binding site, name key)
  size_t next_ = 0;
  uint64_t known_ = 0;
  uint64_t global_ = 0;
};

}  // namespace

namespace {

/// True when `kept` (of `memos.previous`) covers the same text as `stretch`, which starts at
/// `base` in `text`: at once when the stretch lies where the two texts agree and maps onto it,
/// else by comparing the texts.
bool holds_stretch(const primitives::reserve::PlanMemos& memos, const primitives::reserve::KeptStretch& kept,
                   std::string_view text, uint32_t base, std::string_view stretch) {
  if (kept.length != stretch.size()) return false;
  const auto end = static_cast<uint32_t>(base + stretch.size());
  if (memos.ends && memos.ends->previous_start(base, end) == kept.start) return true;
  return memos.previous_text != nullptr && memos.previous_text->holds(text, kept.start, stretch);
}

/// Finds the stretches `memos.previous` kept by their place in its text, for places asked in
/// ascending order.
class PlacedStretches {
 public:
  explicit PlacedStretches(const primitives::reserve::PlanMemos& memos) : memos_(memos) {}

  /// The entry kept at the place of [base, base + length) of the current text when that range
  /// lies where the two texts agree and the stretch kept there covers exactly it under `facts`.
  const std::pair<const uint64_t, primitives::reserve::KeptStretch>* find(uint32_t base, size_t length,
                                                                          uint64_t facts) {
    if (memos_.previous == nullptr || !memos_.ends) return nullptr;
    const std::optional<uint32_t> at =
        memos_.ends->previous_start(base, static_cast<uint32_t>(base + length));
    if (!at) return nullptr;
    const auto& starts = memos_.previous->stretch_starts;
    while (next_ < starts.size() && starts[next_].first < *at) ++next_;
    if (next_ == starts.size() || starts[next_].first != *at) return nullptr;
    const auto found = memos_.previous->stretches.find(starts[next_].second);
    if (found == memos_.previous->stretches.end() || found->second.start != *at ||
        found->second.length != length || found->second.plan->facts != facts) {
      return nullptr;
    }
    return &*found;
  }

 private:
  const primitives::reserve::PlanMemos& memos_;
  size_t next_ = 0;
};

primitives::reserve::PlannedMoves plan_sort_ranges(const AlphabetizeSiblingsSettings& settings,
                                                   const source::SourceContext& source,
                                                   primitives::reserve::PlanMemos memos, bool shortcuts) {
  primitives::reserve::PlannedMoves moves;
  const source::Statements module = source::statements_of(source.module().body);
  if (module.empty()) return moves;
  const bool future = primitives::imports::has_future_annotations(module);
  // A class body's plan reads the text of the top-level statement holding it up to the next
  // one (a comment tail may reach past its end), the module facts above, the suppressions and
  // the cell boundaries: with either of the last two, nothing is kept.
  const bool keep =
      memos.next != nullptr && source.suppressions().vetoes_nothing() && source.cell_boundaries().empty();
  std::optional<ModuleFacts> facts;
  PlacedStretches placed_stretches(memos);
  if (keep) {
    memos.next->stretch_starts.reserve(module.size());
    memos.next->stretches.reserve(module.size());
  }
  const std::string_view text = source.text();
  std::vector<const syntax::StmtClassDef*> classes;
  // One scan of the text finds the statements that spell "class" (every class statement does;
  // the others hold none), and only those are searched for classes. Without kept plans it is
  // made up front; with them, every stretch is kept, a statement without a class with an empty
  // plan, so a stretch whose plan is kept is not searched at all: the text is scanned only once a
  // stretch has no kept plan.
  std::vector<uint32_t> class_words;
  bool class_words_found = false;
  const auto find_class_words = [&] {
    if (!class_words_found) class_words = primitives::orderer::class_word_offsets(text);
    class_words_found = true;
  };
  if (!keep) find_class_words();
  const auto spells_class = [&](uint32_t base, uint32_t end) {
    const auto word = std::lower_bound(class_words.begin(), class_words.end(), base);
    return word != class_words.end() && *word + 5 <= end;
  };
  for (size_t t = 0; t < module.size(); ++t) {
    const uint32_t base = source::line_start(text, module[t]->range.start);
    const uint32_t end =
        t + 1 < module.size() ? module[t + 1]->range.start : static_cast<uint32_t>(text.size());
    const std::string_view stretch = text.substr(base, end - base);
    if (!keep && !spells_class(base, end)) continue;
    auto plan_classes = [&](primitives::reserve::PlannedMoves& out) {
      classes.clear();
      primitives::orderer::collect_class_statements(classes, module.subspan(t, 1), class_words);
      for (const syntax::StmtClassDef* c : classes) {
        ClassContext context([&, c] {
          return SortContext{.first_party = settings.first_party,
                             .pending_edits = {},
                             .source = source,
                             .positional_limit = primitives::orderer::positional_field_limit(*c),
                             .future_annotations = future,
                             .group_imports = settings.group_imports,
                             .group_methods = settings.group_methods,
                             .sort_definitions = settings.sort_definitions,
                             .keep_directive = primitives::comments::has_keep_comment(source, *c),
                             .shortcuts = shortcuts};
        });
        plan_class_body(context, source::statements_of(c->body), c->range.start, BodyScope::kClassBody, out);
      }
    };
    if (!keep) {
      plan_classes(moves);
      continue;
    }
    if (!facts) facts.emplace(settings, source, primitives::orderer::is_enum_class(module), future);
    const uint64_t fact_key = facts->at(module[t]->range.start);
    std::shared_ptr<const primitives::reserve::StretchPlan> plan;
    // A stretch where the two texts agree is found by its place, its key taken with it (the same
    // text and facts make the same key); the others by their key.
    const auto* placed = placed_stretches.find(base, stretch.size(), fact_key);
    const uint64_t key = placed != nullptr ? placed->first : mix_key(text_ends_key(stretch), fact_key);
    if (placed != nullptr) {
      plan = placed->second.plan;
    } else if (memos.previous != nullptr) {
      const auto found = memos.previous->stretches.find(key);
      if (found != memos.previous->stretches.end() && found->second.plan->facts == fact_key &&
          holds_stretch(memos, found->second, text, base, stretch)) {
        plan = found->second.plan;
      }
    }
    if (plan == nullptr) {
      primitives::reserve::PlannedMoves planned;
      find_class_words();
      if (spells_class(base, end)) plan_classes(planned);
      auto made = std::make_shared<primitives::reserve::StretchPlan>();
      made->facts = fact_key;
      for (auto& [start, layout] : planned) made->blocks.emplace_back(start - base, std::move(layout));
      plan = std::move(made);
    }
    for (const auto& [offset, layout] : plan->blocks) moves[base + offset] = layout;
    memos.next->stretches.try_emplace(
        key, primitives::reserve::KeptStretch{.start = base, .length = static_cast<uint32_t>(stretch.size()),
                                              .plan = std::move(plan)});
    memos.next->stretch_starts.emplace_back(base, key);
  }
  return moves;
}

}  // namespace

primitives::reserve::PlannedMoves planned_sort_ranges(const AlphabetizeSiblingsSettings& settings,
                                                      const source::SourceContext& source,
                                                      primitives::reserve::PlanMemos memos) {
  return plan_sort_ranges(settings, source, memos, true);
}

primitives::reserve::PlannedMoves planned_sort_ranges_walking_every_read(
    const AlphabetizeSiblingsSettings& settings, const source::SourceContext& source) {
  return plan_sort_ranges(settings, source, {}, false);
}

}  // namespace velin::rules::alphabetize_siblings

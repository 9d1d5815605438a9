/*
 * Decides which statements of a sequence can be grouped into imports, definitions, and bindings
 * placed before or after the definitions, and which must stay put. `analyse_band_members` runs one
 * `MemberAnalysis`, whose steps share its fields and depend on their order. The first pass
 * collects candidate bindings and what they read; name tables then resolve those reads, and the
 * checks pin candidates whose move could change a value. Pins and definition reads spread to
 * readers before groups, sort keys, order constraints and comment spans are filled in. Circular
 * reads within a group discard the whole result.
 */
#include "rules/band_constants/analysis.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "primitives/binding/binding_table.h"
#include "primitives/binding/type_tests.h"
#include "primitives/comments/comments.h"
#include "primitives/imports/fences/fences.h"
#include "primitives/imports/runs.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/tiering/tiering.h"
#include "primitives/walk/effects.h"
#include "primitives/walk/name_assignments.h"
#include "primitives/walk/name_collectors.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"
#include "support/check.h"
#include "syntax/builtins.h"
#include "syntax/walk.h"

namespace velin::rules::band_constants {
namespace {

using namespace syntax;
using NameSet = std::unordered_set<std::string_view>;

// The name a statement binds and the value it binds it to, when it binds exactly one plain name.
struct Bound {
  std::string_view name;
  // Null for a bare annotation such as `x: int`, and for a `type` statement, whose reads are
  // tracked through the alias tables instead.
  const Expr* value = nullptr;
  const Expr* annotation = nullptr;
  bool type_statement = false;
};

// Gives none for `a = b = 1`, for tuple, attribute and subscript targets, and for the statement
// kinds not listed, augmented assignment among them. Such statements never become candidates.
std::optional<Bound> bound_name(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::kTypeAlias: {
      const auto& t = s.as<StmtTypeAlias>();
      if (!t.name->is<ExprName>()) return std::nullopt;
      return Bound{t.name->as<ExprName>().id.view(), nullptr, nullptr, true};
    }
    case StmtKind::kAnnAssign: {
      const auto& a = s.as<StmtAnnAssign>();
      if (!a.target->is<ExprName>()) return std::nullopt;
      return Bound{a.target->as<ExprName>().id.view(), a.value, a.annotation, false};
    }
    case StmtKind::kAssign: {
      const auto& a = s.as<StmtAssign>();
      if (a.targets.size() != 1 || !a.targets[0]->is<ExprName>()) return std::nullopt;
      return Bound{a.targets[0]->as<ExprName>().id.view(), a.value, nullptr, false};
    }
    default: return std::nullopt;
  }
}

bool is_type_alias_annotation(const Expr* annotation) {
  if (annotation == nullptr) return false;
  if (annotation->is<ExprName>()) return annotation->as<ExprName>().id.view() == "TypeAlias";
  // Only the last part is compared, so `typing.TypeAlias` and the same attribute under another
  // module name both count.
  if (annotation->is<ExprAttribute>()) return annotation->as<ExprAttribute>().attr.view() == "TypeAlias";
  return false;
}

bool is_dunder(std::string_view name) {
  return name.size() >= 2 && name.starts_with("__") && name.ends_with("__");
}

std::vector<std::string_view> loaded_names(const Expr& expr) {
  primitives::walk::LoadedNames names;
  names.visit_expr(expr);
  return std::move(names.names);
}

// True when `to` ends its block with its own line (no trailing comment, no comment tail) and its
// text is one line: only then can a comment join it as a trailing comment.
bool can_take_trailing_comment(std::string_view text, const Stmt& to, const Block& block) {
  // Without this test a statement reaching past its block would make the length below wrap around.
  if (to.range.end > block.end) return false;
  const std::string_view own = text.substr(to.range.start, to.range.length());
  if (source::holds_line_break(own)) return false;
  const std::string_view tail = text.substr(to.range.end, block.end - to.range.end);
  // Anything but blanks after the statement, a comment included, rules out joining another
  // comment.
  return tail.find_first_not_of(" \t\f") == std::string_view::npos;
}

// Whether the detached comment `span` fits behind the block `to` ends, after two spaces.
bool comment_fits(const source::SourceContext& source, const Stmt& to, const Block& block, TextRange span,
                  size_t code_width) {
  const std::string_view text = source.text();
  const std::string_view comment = text.substr(span.start, span.length());
  if (source::holds_line_break(comment)) return false;
  if (!can_take_trailing_comment(text, to, block)) return false;
  // For an all-blank comment the search gives npos; taking the minimum turns that into an empty
  // view instead of an out-of-range `substr`.
  const std::string_view trimmed =
      comment.substr(std::min(comment.size(), comment.find_first_not_of(" \t\f")));
  const size_t column = source.line_index().column_number(text, block.end);
  // With column 21 at the block's end and a comment 10 columns wide the sum is 32, which fits a
  // code width of 32 but not 31.
  return column + source::display_width(trimmed) + 1 <= code_width;
}

// The per-sequence tables the candidate checks read.
struct Tables {
  // Filled from held imports as well: an import that keeps its place still binds names that values
  // may read.
  NameSet imported;
  // Names with more than one def or class in the sequence. A candidate reading one is pinned,
  // because the table below remembers only the last definition.
  NameSet redefined;
  std::unordered_map<std::string_view, size_t> definitions;         // name -> def/class statement
  std::unordered_map<std::string_view, size_t> candidate_names;     // name -> candidate index
  // Appended in statement order, so `front()` is the earliest definition.
  std::vector<size_t> definition_statements;
};

}  // namespace

StatementComments statement_comments(const source::SourceContext& source, source::Statements statements,
                                     std::span<const Block> blocks, size_t i, size_t code_width) {
  const Stmt& s = *statements[i];
  StatementComments out;
  // The two early returns leave `span` empty, so a covered statement, or one continued from a
  // backslash line, reports no comment to carry along.
  out.noqa = primitives::comments::noqa_covers_statement(source, s, "E402");
  if (out.noqa || source::follows_backslash_continuation(source, s.range.start)) return out;
  out.span = primitives::comments::own_line_comment_span(source, blocks[i].start, s.range.start);
  // A comment that opens a notebook cell closes nothing in the cell before.
  if (out.span && i > 0 &&
      !primitives::orderer::cell_boundary_between(source.cell_boundaries(), blocks[i - 1].end,
                                                  out.span->start) &&
      primitives::comments::closes_previous_block(source, blocks[i - 1].end, *out.span, s.range.start)) {
    // A detached comment belongs to the statement before. `fits` then tells whether it can trail
    // that statement on the same line.
    out.detached = true;
    out.fits = comment_fits(source, *statements[i - 1], blocks[i - 1], *out.span, code_width);
  }
  return out;
}

// Must accept each kind that `first_pass` can turn into a member, because comments are skipped
// where neither a statement nor its predecessor passes this test.
bool may_take_part(const Stmt& statement) {
  switch (statement.kind) {
    case StmtKind::kImport:
    case StmtKind::kImportFrom:
    case StmtKind::kFunctionDef:
    case StmtKind::kClassDef: return true;
    default: return bound_name(statement).has_value();
  }
}

uint8_t builtin_minor(const BandConstantsSettings& settings) {
  // Without a configured target version, builtins are judged as of minor version 10.
  return settings.target_version ? settings.target_version->minor : 10;
}

// Keeps each name and appends what its alias reads: with A reading B and C, {A} becomes {A, B, C}.
// Appended names are not looked up again, and duplicates are kept.
std::vector<std::string_view> alias_expanded_names(std::span<const std::string_view> names,
                                                   const TypeAliasReads& aliases) {
  std::vector<std::string_view> out;
  out.reserve(names.size());
  for (std::string_view n : names) {
    out.push_back(n);
    if (aliases.empty()) continue;
    if (auto at = aliases.find(n); at != aliases.end())
      out.insert(out.end(), at->second.begin(), at->second.end());
  }
  return out;
}

// The map runs from a candidate to its readers, the reverse of `depends_on`, so that a mark on a
// value can travel to whatever reads it.
void add_dependent(Dependents& dependents, size_t candidate, size_t dependent) {
  dependents[candidate].push_back(dependent);
}

// A worklist walk that marks direct and indirect readers. With 0 marked, 1 reading 0 and 2 reading
// 1, it marks 1 and then 2. An index is queued only when first marked, so circular reads still
// end.
void spread_to_dependents(std::vector<bool>& marked, const Dependents& dependents) {
  std::vector<size_t> work;
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i]) work.push_back(i);
  }
  while (!work.empty()) {
    const size_t c = work.back();
    work.pop_back();
    auto at = dependents.find(c);
    if (at == dependents.end()) continue;
    for (size_t d : at->second) {
      VELIN_CHECK(d < marked.size(), "invariant: a dependent is a candidate");
      if (!marked[d]) {
        marked[d] = true;
        work.push_back(d);
      }
    }
  }
}

namespace {

// The analysis of one sequence's members, step by step: the first pass over the statements (kinds,
// comments, the candidates: single-name bindings with what they read), the name tables, the
// candidate checks (which candidates are pinned, which read a definition, which read which), the
// propagation of both along the reads, the groups and their tiers, the order constraints, and the
// comment blocks. The fields are what the steps hand on to one another.
struct MemberAnalysis {
  // Keeps references and spans rather than copies, so the arguments must outlive the object.
  // `blocks` runs parallel to `statements`, and so does `comments` unless it is empty.
  MemberAnalysis(const source::SourceContext& source, source::Statements statements,
                 std::span<const Block> blocks, const BandConstantsSettings& settings, bool skip_annotations,
                 std::span<const StatementComments> comments)
      : source(source),
        statements(statements),
        blocks(blocks),
        settings(settings),
        skip_annotations(skip_annotations),
        comments(comments),
        n(statements.size()),
        minor(builtin_minor(settings)),
        notebook(!source.cell_boundaries().empty()) {}

  std::optional<BandAnalysis> run();

  bool builtin(std::string_view name) const { return is_python_builtin(name, minor, notebook); }
  // The module's name assignments, for the type test: gathered when a value first needs it (most
  // values are told apart by their name or have none to test).
  primitives::binding::TypeTestContext& type_test();
  void first_pass();
  void name_tables();
  // The definition statement that holds `site`, if any.
  std::optional<size_t> definition_at(primitives::binding::Site site) const;
  // Calls `visit(definition index)` for every read of `name` inside a definition, in source order
  // per name read; stops when `visit` returns true.
  template <class Visit>
  void for_each_definition_read(std::string_view name, Visit&& visit) const;
  bool read_by_definition_before(std::string_view name, size_t p) const;
  void check_candidates();
  void propagate();
  // False when the reads of a group run in a circle.
  bool groups_and_tiers();
  void order_constraints();
  void comment_blocks();

  const source::SourceContext& source;
  source::Statements statements;
  std::span<const Block> blocks;
  const BandConstantsSettings& settings;
  bool skip_annotations;
  std::span<const StatementComments> comments;
  size_t n;
  uint8_t minor;
  bool notebook;
  // The module's binding table, fetched when a candidate first needs it: a sequence without
  // candidates (imports and definitions only) never reads it.
  mutable const primitives::binding::BindingTable* bindings = nullptr;
  const primitives::binding::BindingTable& table() const {
    if (bindings == nullptr) bindings = &primitives::binding::carried_bindings(source);
    return *bindings;
  }

  BandAnalysis analysis;
  // Imports that must keep their place take no part; the local ones keep their order.
  std::optional<primitives::imports::ImportFences> fences;
  primitives::binding::ModuleValues values;
  std::optional<primitives::binding::TypeTestContext> type_context;
  Tables tables;
  // Steps use two index spaces: k counts candidates, i counts statements.
  // `candidates[k].statement` converts the first to the second; `pinned`, `reads_definition` and
  // `depends_on` go by k, the `analysis` vectors by i.
  std::vector<BandCandidate> candidates;
  TypeAliasReads aliases;
  // Which definitions read a name: the reads the binding table resolved to the module binding of
  // the name (from any scope, function bodies included) inside a def or class statement, a read
  // of a `type` alias counting as a read of every name its value reads.
  std::unordered_map<std::string_view, std::vector<std::string_view>> aliases_reading;
  // Start offsets of the statements in source order, which the binary search in `definition_at`
  // needs to be ascending.
  std::vector<uint32_t> starts;
  // Zero until `check_candidates` sets it, so earlier steps must use `candidates.size()`.
  size_t m = 0;
  // Candidates that keep their place; they get neither a band kind nor a sort key.
  std::vector<bool> pinned;
  // Candidates that need a definition to have run first, directly or through another candidate,
  // and so go after the definitions.
  std::vector<bool> reads_definition;
  std::vector<std::vector<size_t>> depends_on;
  Dependents dependents;
};

primitives::binding::TypeTestContext& MemberAnalysis::type_test() {
  if (!type_context) {
    // The list wraps the existing statement array without copying it; the cast only satisfies the
    // pointer type the list holds.
    const syntax::List<Stmt*> list{const_cast<Stmt**>(statements.data()), static_cast<uint32_t>(n)};
    for (const auto& a : primitives::walk::collect_name_assignments(list)) {
      // The last assignment with a value wins, and a bare annotation does not erase an earlier
      // value.
      if (a.value != nullptr) values[a.target->id.view()] = a.value;
    }
    type_context.emplace(primitives::binding::TypeTestContext{table(), values, {}});
  }
  return *type_context;
}

void MemberAnalysis::first_pass() {
  const source::SourceView view = source::view_of(source);
  for (size_t i = 0; i < n; ++i) {
    const Stmt& s = *statements[i];
    const std::optional<Bound> bound = bound_name(s);
    const bool suppressed = suppression::is_suppressed_or_marked(source.suppressions(), s.range.start,
                                                                 s.range.end, RuleId::kBandConstants);
    // A statement's comments matter only to it as a member, or to the statement before it as a
    // member (a detached comment moves up to it): a statement that cannot take part after one
    // that cannot either has no comment read.
    const bool comments_matter = may_take_part(s) || (i > 0 && may_take_part(*statements[i - 1]));
    // Comments supplied by the caller are taken as they are; otherwise they are read here, and
    // only where they can matter.
    const StatementComments own =
        !comments.empty() ? comments[i]
        : suppressed || !comments_matter
            ? StatementComments{}
            : statement_comments(source, statements, blocks, i, settings.code_width);
    // A held statement gets no kind and becomes no candidate, yet its names still enter the import
    // and definition tables below, so that reads of them resolve.
    const bool held = suppressed || own.noqa || (fences && fences->held[i]);
    if (!held && own.span) {
      if (own.detached) {
        // Provisional: whether statement i - 1 is a member is known only after the later steps,
        // and `comment_blocks` takes the move back if it is not. `detached` is set only for i
        // above 0, so the subtraction cannot wrap.
        analysis.comment_moves.push_back({i, i - 1, own.span->start, own.span->end, true, own.fits});
      } else {
        analysis.leading_comment_spans[i] = own.span;
      }
    }
    switch (s.kind) {
      case StmtKind::kImport:
      case StmtKind::kImportFrom: {
        primitives::walk::WrittenNames written;
        written.visit_stmt(s);
        tables.imported.insert(written.names.begin(), written.names.end());
        if (!held) analysis.kinds[i] = BandKind::kImport;
        continue;
      }
      case StmtKind::kFunctionDef:
      case StmtKind::kClassDef: {
        const std::string_view name = s.kind == StmtKind::kFunctionDef ? s.as<StmtFunctionDef>().name.view()
                                                                       : s.as<StmtClassDef>().name.view();
        // `insert_or_assign` reports false when the name was already present, which is how a
        // second definition is noticed; the table then points at the later one.
        if (!tables.definitions.insert_or_assign(name, i).second) tables.redefined.insert(name);
        tables.definition_statements.push_back(i);
        if (!held) analysis.kinds[i] = BandKind::kDefinition;
        continue;
      }
      default: break;
    }
    if (!bound || held) continue;
    // A dict with a keep comment on its lines does not become a candidate, so it stays where it is
    // written.
    if (bound->value != nullptr && bound->value->is<ExprDict>() &&
        primitives::orderer::keep_comment_on_node_lines(view, bound->value->range)) {
      continue;
    }
    BandCandidate c;
    c.name = bound->name;
    c.statement = i;
    const bool alias_annotation = is_type_alias_annotation(bound->annotation);
    // With annotations skipped the list stays empty, and names in annotations neither pin a
    // candidate nor add a constraint.
    if (bound->annotation != nullptr && !skip_annotations)
      c.annotation_reads = loaded_names(*bound->annotation);
    if (bound->value != nullptr) {
      if (!alias_annotation) {
        primitives::walk::DottedNames dotted;
        dotted.visit_expr(*bound->value);
        c.dotted_reads = std::move(dotted.names);
      }
      c.value_reads = loaded_names(*bound->value);
      c.has_effect = primitives::walk::expr_has_effects(*bound->value);
    }
    if (settings.group_subcategories) {
      // The tests run from cheap to costly: the statement's form, the spelling of the name, the
      // absence of a value, and only then the type test, which needs the binding table and the
      // module's assignments.
      if (bound->type_statement || alias_annotation) {
        c.category = BandCategory::kTypeLike;
      } else if (primitives::comments::is_upper_snake_name(c.name)) {
        c.category = BandCategory::kConstant;
      } else if (bound->value == nullptr) {
        c.category = BandCategory::kVariable;
      } else {
        primitives::binding::TypeTestContext& test = type_test();
        // One context serves all candidates, so marks left by the previous value must go before
        // the next one is tested.
        test.visited.clear();
        c.category = primitives::binding::looks_like_type_expr(test, *bound->value) ? BandCategory::kTypeLike
                                                                                    : BandCategory::kVariable;
      }
    } else {
      // One category for all candidates means that it cannot tell them apart in the sort key.
      c.category = BandCategory::kTypeLike;
    }
    candidates.push_back(std::move(c));
  }
}

void MemberAnalysis::name_tables() {
  // A repeated name maps to its last candidate.
  for (size_t k = 0; k < candidates.size(); ++k) tables.candidate_names[candidates[k].name] = k;
  aliases = primitives::tiering::type_alias_reads(statements);
  if (!aliases.empty()) {
    // After this a reader of an alias also depends on what the alias reads, although the `type`
    // statement itself carries no value reads.
    for (BandCandidate& c : candidates) c.value_reads = alias_expanded_names(c.value_reads, aliases);
  }
  // A read of a `type` alias counts as a read of every name its value reads.
  for (const auto& [alias, reads] : aliases) {
    // The inverse of `aliases`: from a name to the aliases whose values read it, so that
    // definitions reading it through an alias can be found.
    for (std::string_view name : reads) aliases_reading[name].push_back(alias);
  }
  starts.resize(n);
  for (size_t i = 0; i < n; ++i) starts[i] = statements[i]->range.start;
}

std::optional<size_t> MemberAnalysis::definition_at(primitives::binding::Site site) const {
  // Finds the first statement starting after `site`; the one before it is the only one that can
  // hold it. With starts {0, 10, 30} and site 12 the search lands on index 2, giving i = 1.
  auto at = std::upper_bound(starts.begin(), starts.end(), site);
  if (at == starts.begin()) return std::nullopt;
  const size_t i = static_cast<size_t>(at - starts.begin()) - 1;
  const Stmt& s = *statements[i];
  // The site may lie in the space between two statements, which belongs to neither.
  if (site >= s.range.end) return std::nullopt;
  if (s.kind != StmtKind::kFunctionDef && s.kind != StmtKind::kClassDef) return std::nullopt;
  return i;
}

// Tries the direct reads first, then those through each alias, and a true from `visit` ends both.
// A definition is reported once per read, so callers that need distinct ones must filter. A name
// without a module binding yields nothing.
template <class Visit>
void MemberAnalysis::for_each_definition_read(std::string_view name, Visit&& visit) const {
  const auto reads_of = [&](std::string_view read) {
    const primitives::binding::Binding* binding = table().module_binding(read);
    if (binding == nullptr) return false;
    for (primitives::binding::Site site : binding->references) {
      if (std::optional<size_t> d = definition_at(site); d && visit(*d)) return true;
    }
    return false;
  };
  if (reads_of(name)) return;
  if (auto at = aliases_reading.find(name); at != aliases_reading.end()) {
    for (std::string_view alias : at->second) {
      if (reads_of(alias)) return;
    }
  }
}

bool MemberAnalysis::read_by_definition_before(std::string_view name, size_t p) const {
  // Avoids the binding lookup when no definition comes before statement p.
  if (tables.definition_statements.empty() || tables.definition_statements.front() >= p) return false;
  bool found = false;
  // The assignment is also the return value, so the walk stops at the first read from an earlier
  // definition.
  for_each_definition_read(name, [&](size_t d) { return found = d < p; });
  return found;
}

void MemberAnalysis::check_candidates() {
  m = candidates.size();
  pinned.assign(m, false);
  reads_definition.assign(m, false);
  depends_on.assign(m, {});
  for (size_t k = 0; k < m; ++k) {
    const BandCandidate& c = candidates[k];
    const size_t p = c.statement;
    const uint32_t q = statements[p]->range.start;
    const primitives::binding::Binding* binding = table().module_binding(c.name);
    // Moving a value with effects would change when those effects happen relative to the other
    // statements.
    if (c.has_effect) {
      // With several bindings, or an augmented assignment, the value a reader sees depends on
      // where each of them stands.
      pinned[k] = true;
    } else if (binding != nullptr &&
               (binding->definitions.size() > 1 ||
                binding->has_kind(primitives::binding::BindingKind::kAugmentedAssignment))) {
      // An earlier definition that reads the name may get the builtin until this statement runs.
      // With a def reading `list` at statement 1 and `list = ...` at 3, moving the assignment up
      // would shadow the builtin too early.
      pinned[k] = true;
    } else if (builtin(c.name) && read_by_definition_before(c.name, p)) {
      pinned[k] = true;
    } else if (std::any_of(c.dotted_reads.begin(), c.dotted_reads.end(),
                           [&](std::string_view d) { return read_by_definition_before(d, p); })) {
      pinned[k] = true;
    }
    // The candidate's own reads no longer matter. Candidates reading it still register as its
    // dependents, which is how the pin reaches them.
    if (pinned[k]) continue;
    // Resolves one read against the tables in a fixed order: own name, repeated definitions,
    // definitions, candidates, then everything else. The first table that knows the name decides.
    const auto check = [&](std::string_view name, bool value_read) {
      if (name == c.name) return;
      if (tables.redefined.contains(name)) {
        pinned[k] = true;
        return;
      }
      if (auto d = tables.definitions.find(name); d != tables.definitions.end()) {
        // The definition comes later, but the name already has a meaning at this point. For `x =
        // list` at statement 0 and `def list` at 3, placing x after the definitions would make it
        // read the function instead of the builtin.
        if (d->second > p && (builtin(name) || primitives::binding::module_binds_before(table(), name, q))) {
          pinned[k] = true;
        } else {
          reads_definition[k] = true;
        }
        return;
      }
      if (auto j = tables.candidate_names.find(name); j != tables.candidate_names.end()) {
        add_dependent(dependents, j->second, k);
        // Both directions are recorded: `dependents` spreads marks to readers, `depends_on` feeds
        // the tiers.
        depends_on[k].push_back(j->second);
        return;
      }
      // A value read that nothing here accounts for, such as a name bound by a loop, pins the
      // candidate, since a move might put it before the binding. An annotation read does not.
      if (value_read && !tables.imported.contains(name) && !builtin(name)) pinned[k] = true;
    };
    for (std::string_view name : c.value_reads) check(name, true);
    for (std::string_view name : c.annotation_reads) check(name, false);
  }
}

void MemberAnalysis::propagate() {
  // Pins go first. A candidate reading a pinned one must not move ahead of it, so it stays as
  // well, and so do its own readers.
  spread_to_dependents(pinned, dependents);
  for (size_t k = 0; k < m; ++k) {
    // Pinned candidates are not moved after the definitions, so they must not start the second
    // spread. If C reads a def and D reads C, that spread sends both after the definitions.
    if (pinned[k]) reads_definition[k] = false;
  }
  spread_to_dependents(reads_definition, dependents);
  for (size_t k = 0; k < m; ++k) {
    if (pinned[k]) analysis.spacing_members[candidates[k].statement] = true;
  }
}

bool MemberAnalysis::groups_and_tiers() {
  for (const BandKind kind : {BandKind::kBeforeDefinitions, BandKind::kAfterDefinitions}) {
    const bool after = kind == BandKind::kAfterDefinitions;
    std::vector<size_t> members;
    // Maps a candidate index to its index within the group, with SIZE_MAX for outsiders. If the
    // group holds candidates 2, 5 and 7, they get 0, 1 and 2, and 7 reading 5 gives `reads[2]` =
    // {1}.
    std::vector<size_t> number(m, SIZE_MAX);
    for (size_t k = 0; k < m; ++k) {
      if (!pinned[k] && reads_definition[k] == after) {
        number[k] = members.size();
        members.push_back(k);
      }
    }
    std::vector<std::vector<size_t>> reads(members.size());
    for (size_t x = 0; x < members.size(); ++x) {
      for (size_t j : depends_on[members[x]]) {
        // Reads that leave the group can be dropped. A before-group member cannot read an
        // after-group one, as the spread would have moved it too, and the opposite read is
        // satisfied by the order of the groups.
        if (number[j] != SIZE_MAX) reads[x].push_back(number[j]);
      }
    }
    const std::optional<std::vector<uint64_t>> tiers = primitives::tiering::compute_tiers(reads);
    // Keys and kinds of the first group may already be written by now, so the caller must discard
    // the analysis on false.
    if (!tiers) return false;
    for (size_t x = 0; x < members.size(); ++x) {
      const BandCandidate& c = candidates[members[x]];
      analysis.sort_keys[c.statement] = BandSortKey{(*tiers)[x], c.category, c.name};
      analysis.kinds[c.statement] = kind;
    }
  }
  return true;
}

void MemberAnalysis::order_constraints() {
  // The third value of a constraint, true for dunder names and builtins.
  const auto keep_order = [&](std::string_view name) { return is_dunder(name) || builtin(name); };
  for (size_t k = 0; k < m; ++k) {
    if (pinned[k]) continue;
    const BandCandidate& c = candidates[k];
    const auto add = [&](std::string_view name) {
      if (name == c.name) return;
      if (auto d = tables.definitions.find(name); d != tables.definitions.end()) {
        // A constraint names the reading statement first and the read one second. Definitions are
        // looked up before candidates, as in the candidate checks.
        analysis.order_constraints.push_back({c.statement, d->second, keep_order(name)});
      } else if (auto j = tables.candidate_names.find(name);
                 j != tables.candidate_names.end() && !pinned[j->second]) {
        analysis.order_constraints.push_back(
            {c.statement, candidates[j->second].statement, keep_order(name)});
      }
    };
    for (std::string_view name : c.value_reads) add(name);
    for (std::string_view name : c.annotation_reads) add(name);
  }
  // Held definitions have no kind. If no definition takes part, the walk over the binding table
  // below is skipped.
  const bool any_definition =
      std::any_of(tables.definition_statements.begin(), tables.definition_statements.end(),
                  [&](size_t d) { return analysis.kinds[d] == BandKind::kDefinition; });
  if (any_definition) {
    for (size_t j = 0; j < m; ++j) {
      if (pinned[j]) continue;
      const BandCandidate& c = candidates[j];
      std::vector<size_t> readers;
      for_each_definition_read(c.name, [&](size_t d) {
        // A definition reading the name several times still gives one constraint.
        if (analysis.kinds[d] == BandKind::kDefinition &&
            std::find(readers.begin(), readers.end(), d) == readers.end()) {
          readers.push_back(d);
        }
        // Returning false keeps the walk going, because all readers are wanted here, not just the
        // first.
        return false;
      });
      // Here the definition is the reader, so it comes first in the constraint.
      for (size_t d : readers) analysis.order_constraints.push_back({d, c.statement, keep_order(c.name)});
    }
  }
}

void MemberAnalysis::comment_blocks() {
  // The previous statement turned out not to be a member, so the comment goes back to the
  // statement it was written above as its leading span.
  std::erase_if(analysis.comment_moves, [&](const CommentMove& move) {
    if (analysis.is_member(move.to)) return false;
    analysis.leading_comment_spans[move.from] = TextRange(move.start, move.end);
    return true;
  });
  for (size_t k = 0; k < m; ++k) {
    if (!pinned[k]) continue;
    const size_t i = candidates[k].statement;
    const std::optional<TextRange>& span = analysis.leading_comment_spans[i];
    if (!span) continue;
    // A comment directly below the previous block is not treated as standing apart.
    if (i > 0 && source::on_following_line(source, blocks[i - 1].end, span->start)) continue;
    // Marks a pinned statement whose leading comment is not on the line directly above it.
    if (!source::on_following_line(source, span->end, statements[i]->range.start))
      analysis.separated_members[i] = true;
  }
  for (size_t i = 0; i < n; ++i) {
    // Clearing comes last because the loop over pinned candidates still reads these spans.
    if (!analysis.is_member(i)) analysis.leading_comment_spans[i].reset();
  }
}

std::optional<BandAnalysis> MemberAnalysis::run() {
  VELIN_CHECK(blocks.size() == n, "invariant: a block for every statement");
  VELIN_CHECK(comments.empty() || comments.size() == n, "invariant: the comments of every statement or none");
  // The vectors get one slot per statement up front, since the steps write to them by statement
  // index.
  analysis.spacing_members.assign(n, false);
  analysis.separated_members.assign(n, false);
  analysis.leading_comment_spans.assign(n, std::nullopt);
  analysis.sort_keys.assign(n, std::nullopt);
  analysis.kinds.assign(n, std::nullopt);
  if (std::any_of(statements.begin(), statements.end(),
                  [](const Stmt* s) { return primitives::imports::is_import(*s); })) {
    fences = primitives::imports::import_fences(source, statements, blocks, settings.first_party);
    analysis.local_imports = fences->local;
  } else {
    // The import flags need one slot per statement even without imports; `fences` stays empty
    // then, and nothing is held on its account.
    analysis.local_imports.assign(n, false);
  }
  // The order is fixed: the tables need the candidates, the checks need the tables, the groups
  // need the spread marks, and the constraints and comments need the kinds and pins.
  first_pass();
  name_tables();
  check_candidates();
  propagate();
  if (!groups_and_tiers()) return std::nullopt;
  order_constraints();
  comment_blocks();
  // The result is moved out, so an object serves for a single run.
  return std::move(analysis);
}

}  // namespace

// Passing an empty `comments` makes the analysis read the comments itself; otherwise there must be
// one element per statement.
std::optional<BandAnalysis> analyse_band_members(const source::SourceContext& source,
                                                 source::Statements statements, std::span<const Block> blocks,
                                                 const BandConstantsSettings& settings, bool skip_annotations,
                                                 std::span<const StatementComments> comments) {
  // A module that reads its own namespace in order (`list(globals().items())`) sees the order
  // its statements bind names in: none of them moves.
  if (primitives::imports::reads_own_namespace(source)) return std::nullopt;
  return MemberAnalysis(source, statements, blocks, settings, skip_annotations, comments).run();
}

}  // namespace velin::rules::band_constants

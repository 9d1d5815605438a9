/*
 * Sorts the entries of structured docstring sections into the order in which the documented
 * function or class declares its names, and hands the result back as text edits. A definition is
 * first turned into a signature, an ordered name list plus a flag for unmatched entries, and
 * `sort_entries` ranks each entry by its position in that list. Callers either look signatures up
 * in a map prepared beforehand and keyed by the literal's start offset, or run the whole pass,
 * which builds a signature only when a section asks for it. Without a signature, entries are
 * ranked by name alone.
 */
#include "rules/alphabetize_siblings/docstrings.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "primitives/comments/statement_comments.h"
#include "primitives/orderer/member_guards.h"
#include "primitives/orderer/permute.h"
#include "rule_primitives/docstring/entries.h"
#include "rule_primitives/siblings/siblings.h"
#include "source/bracket_queries.h"
#include "source/context_queries.h"
#include "support/check.h"

namespace velin::rules::alphabetize_siblings {
namespace {

// The position of a name in `names` becomes its sort key, so the pushes must follow the order of
// the parameter list. `keep_unmatched` stays false: entries that name no parameter are sorted
// behind the others.
SignatureEntry function_signature(const source::SourceContext& source, const syntax::StmtFunctionDef& def) {
  SignatureEntry entry;
  if (def.parameters == nullptr) return entry;
  const syntax::Parameters& p = *def.parameters;
  for (const syntax::ParameterWithDefault& a : p.posonlyargs) entry.names.push_back(a.parameter.name.view());
  for (const syntax::ParameterWithDefault& a : p.args) entry.names.push_back(a.parameter.name.view());
  if (p.vararg != nullptr) entry.names.push_back(p.vararg->name.view());
  primitives::orderer::BlockOrder order = primitives::orderer::identity_order(p.kwonlyargs.size());
  // The docstring has to follow the order the keyword-only parameters will have after their own
  // sort, not the written one. If `*, b, a` sorts to a, b, then `order` is {1, 0} and the names
  // are pushed as a, b.
  if (primitives::siblings::sorts_keyword_only_parameters(source)) {
    primitives::orderer::sort_parameters(
        order, std::span<const syntax::ParameterWithDefault>(p.kwonlyargs.items, p.kwonlyargs.count));
  }
  for (uint32_t k : order) entry.names.push_back(p.kwonlyargs[k].parameter.name.view());
  if (p.kwarg != nullptr) entry.names.push_back(p.kwarg->name.view());
  return entry;
}

// Starts with `keep_unmatched` set, so entries that name no listed field stay in their slots.
SignatureEntry class_signature(const source::SourceContext& source, const syntax::StmtClassDef& c) {
  SignatureEntry entry{{}, true};
  // With the directive, plain assignments count as well as annotated ones, and neither the
  // positional limit nor the dataclass field test applies.
  if (primitives::comments::has_keep_comment(source, c)) {
    for (const syntax::Stmt* s : c.body) {
      if (s->kind == syntax::StmtKind::kAssign) {
        const auto& assign = s->as<syntax::StmtAssign>();
        // A chained `a = b = 1`, a tuple target or an attribute target adds no name.
        if (assign.targets.size() == 1 && assign.targets[0]->is<syntax::ExprName>()) {
          entry.names.push_back(assign.targets[0]->as<syntax::ExprName>().id.view());
        }
      } else if (s->kind == syntax::StmtKind::kAnnAssign) {
        const auto& ann = s->as<syntax::StmtAnnAssign>();
        if (ann.target->is<syntax::ExprName>())
          entry.names.push_back(ann.target->as<syntax::ExprName>().id.view());
      }
    }
    return entry;
  }
  // The limit is a source offset: the first statement starting at or past it ends the scan, so
  // fields from there on count as unmatched.
  const uint32_t limit = primitives::orderer::positional_field_limit(c);
  for (const syntax::Stmt* s : c.body) {
    if (s->range.start >= limit) break;
    if (auto field = primitives::orderer::dataclass_field(*s)) entry.names.push_back(field->second);
  }
  return entry;
}

/// The signature entry of the definition holding `site`; none for a class that declares no
/// name its docstring could follow.
std::optional<SignatureEntry> signature_of(const source::SourceContext& source,
                                           const source::DefinitionDocstring& site) {
  // A site's definition is either a function or a class; whatever is not a function is read as a
  // class below.
  if (site.definition->kind == syntax::StmtKind::kFunctionDef)
    return function_signature(source, site.definition->as<syntax::StmtFunctionDef>());
  SignatureEntry entry = class_signature(source, site.definition->as<syntax::StmtClassDef>());
  // An empty class signature would match nothing and so hold every entry in place. Returning none
  // instead leaves the caller with a null signature, under which the entries sort by name.
  if (entry.names.empty()) return std::nullopt;
  return entry;
}

/// The signature names of the definitions holding `sites`.
SignatureNames signature_names_of(const source::SourceContext& source,
                                  std::span<const source::DefinitionDocstring> sites) {
  SignatureNames out;
  for (const source::DefinitionDocstring& site : sites) {
    // A definition without a signature gets no map entry, and the later lookup turns that absence
    // into null.
    if (std::optional<SignatureEntry> entry = signature_of(source, site))
      out.insert_or_assign(site.literal->range.start, std::move(*entry));
  }
  return out;
}

/// `sort_docstring_entries`, with the signature entry of the object `literal` documents asked of
/// `signature_for` (null for none) only once a section with a header needs it.
template <typename SignatureFor>
std::vector<primitives::edit::Edit> sort_entries(const source::SourceContext& source,
                                                 const syntax::ExprStringLiteral& literal,
                                                 SignatureFor&& signature_for) {
  std::vector<primitives::edit::Edit> edits;
  const SignatureEntry* signature = nullptr;
  // Kept apart from the pointer because null is also a valid answer: `signature_for` runs at most
  // once per literal, even when it finds nothing.
  bool signature_found = false;
  const std::string_view text = source.text();
  // Only a section that opens with a header line sorts, and a header line ends its words with a
  // colon (the literal's own text between the quotes): a literal holding no colon has none.
  if (text.substr(literal.range.start, literal.range.length()).find(':') == std::string_view::npos)
    return edits;
  for (const primitives::docstring::DocstringSection& section :
       primitives::docstring::docstring_sections(source, literal)) {
    if (!section.header) continue;
    if (!signature_found) {
      signature = signature_for();
      signature_found = true;
    }
    const std::vector<primitives::docstring::DocstringEntry>& entries = section.entries;
    struct Record {
      uint64_t key = 0;
      std::string_view name;
      size_t entry = 0;
    };
    std::vector<size_t> positions;
    std::vector<Record> records;
    for (size_t k = 0; k < entries.size(); ++k) {
      VELIN_CHECK(entries[k].range.start <= entries[k].range.end && entries[k].range.end <= text.size(),
                  "assertion failed: start.raw <= end.raw");
      // The largest key places unmatched entries behind each matched one, and among themselves
      // they are ordered by name.
      Record record{std::numeric_limits<uint64_t>::max(), entries[k].name, k};
      bool matched = false;
      if (signature != nullptr) {
        const auto at = std::find(signature->names.begin(), signature->names.end(), entries[k].name);
        if (at != signature->names.end()) {
          record.key = static_cast<uint64_t>(at - signature->names.begin());
          // Entries matching the same name then compare equal, and the stable sort keeps them as
          // written.
          record.name = {};
          matched = true;
        }
      }
      // An entry left out of `positions` keeps its slot, since `order` starts as the identity.
      if (!matched && signature != nullptr && signature->keep_unmatched) continue;
      positions.push_back(k);
      records.push_back(record);
    }
    const auto before = [](const Record& a, const Record& b) {
      return a.key != b.key ? a.key < b.key : a.name < b.name;
    };
    // Sections already in order produce no edit, so a second run over sorted text changes nothing
    // here.
    if (records.size() < 2 || std::is_sorted(records.begin(), records.end(), before)) continue;
    std::stable_sort(records.begin(), records.end(), before);
    std::vector<size_t> order(entries.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Sorted records fill only the slots that sortable entries held. For a class declaring a, b
    // with entries b, note, a, `positions` is {0, 2}, the sorted records hold entries 2 and 0, and
    // `order` becomes {2, 1, 0}.
    for (size_t k = 0; k < records.size(); ++k) order[positions[k]] = records[k].entry;
    uint32_t start = entries.front().range.start;
    uint32_t end = entries.front().range.end;
    for (const auto& e : entries) {
      start = std::min(start, e.range.start);
      end = std::max(end, e.range.end);
    }
    VELIN_CHECK(start <= end, "assertion failed: start.raw <= end.raw");
    std::string rendered;
    for (size_t m = 0; m < entries.size(); ++m) {
      rendered.append(text.substr(entries[order[m]].range.start, entries[order[m]].range.length()));
      if (m + 1 < entries.size()) {
        // The gap comes from slot m, not from the entry that moved there, so blank lines and
        // separators stay put. This relies on entries being in source order without overlap;
        // otherwise the unsigned length would wrap.
        rendered.append(text.substr(entries[m].range.end, entries[m + 1].range.start - entries[m].range.end));
      }
    }
    if (auto e = primitives::edit::replacement_edit(text, start, end, rendered))
      edits.push_back(std::move(*e));
  }
  return edits;
}

}  // namespace

SignatureNames signature_names(const source::SourceContext& source, source::Statements module) {
  std::vector<source::DefinitionDocstring> sites;
  source::collect_docstrings(module, sites);
  return signature_names_of(source, sites);
}

std::vector<primitives::edit::Edit> sort_docstring_entries(const SignatureNames& signatures,
                                                           const source::SourceContext& source,
                                                           const syntax::ExprStringLiteral& literal) {
  // The returned pointer refers into `signatures`, which stays unchanged while the literal is
  // sorted.
  return sort_entries(source, literal, [&]() -> const SignatureEntry* {
    const auto found = signatures.find(literal.range.start);
    return found == signatures.end() ? nullptr : &found->second;
  });
}

std::vector<primitives::edit::Edit> docstring_entry_edits(const source::SourceContext& source) {
  const source::Statements module = source::statements_of(source.module().body);
  std::vector<primitives::edit::Edit> edits;
  // The empty check also guards the `front()` call below.
  if (module.empty() || primitives::docstring::reads_docstrings(source)) return edits;
  // The definitions' docstrings, for their entries and for the signatures those follow. A
  // signature is made only for a docstring with a section to sort; the module's documents none.
  const std::vector<source::DefinitionDocstring>& sites = source::definition_docstrings(source);
  const auto add = [&](std::vector<primitives::edit::Edit> found) {
    for (primitives::edit::Edit& e : found)
      edits.push_back(std::move(e));
  };
  if (const syntax::ExprStringLiteral* doc = source::docstring_literal(*module.front()))
    add(sort_entries(source, *doc, []() -> const SignatureEntry* { return nullptr; }));
  // Declared outside the lambda so that the pointer handed to `sort_entries` outlives the lambda
  // call. Each site overwrites it only after the previous site's sort has returned.
  std::optional<SignatureEntry> signature;
  for (const source::DefinitionDocstring& site : sites) {
    add(sort_entries(source, *site.literal, [&]() -> const SignatureEntry* {
      signature = signature_of(source, site);
      return signature ? &*signature : nullptr;
    }));
  }
  return edits;
}

}  // namespace velin::rules::alphabetize_siblings

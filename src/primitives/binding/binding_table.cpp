#include "primitives/binding/binding_table.h"

#include <cstring>

#include "source/facet.h"
#include "source/source_context.h"
#include "support/check.h"

namespace velin::primitives::binding {

std::string_view NamePool::intern_in_new_chunk(std::string_view name) {
  constexpr size_t kChunk = 16 * 1024;
  size_t size = std::max(kChunk, name.size());
  // Every byte is written before it is read: no zeroing of the chunk.
  chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
  cursor_ = chunks_.back().get();
  left_ = size;
  return copy_here(name);
}

std::optional<BindingId> Scope::find_indexed(std::string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const uint32_t entry = slots_[at] - 1;
    if (hashes_[entry] == hash && same_name(bindings[entry].first, name)) return bindings[entry].second;
  }
  return std::nullopt;
}

void Scope::rehash(size_t capacity) {
  slots_.assign(capacity, 0);
  const size_t mask = capacity - 1;
  for (size_t entry = 0; entry < hashes_.size(); ++entry) {
    size_t at = hashes_[entry] & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(entry + 1);
  }
}

void Scope::index_last(uint32_t hash) {
  if (hashes_.empty()) {
    // The scope outgrows its scan: the names bound so far are hashed once, for the index.
    hashes_.reserve(2 * bindings.size());
    for (size_t entry = 0; entry + 1 < bindings.size(); ++entry)
      hashes_.push_back(name_hash(bindings[entry].first));
  }
  hashes_.push_back(hash);
  // Kept at most half full.
  if (2 * bindings.size() > slots_.size()) {
    size_t capacity = 32;
    while (capacity < 4 * bindings.size()) capacity *= 2;
    rehash(capacity);
    return;
  }
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = static_cast<uint32_t>(bindings.size());
}

void BindingTable::insert_reference(Binding& binding, Site site) {
  auto at = std::lower_bound(binding.references.begin(), binding.references.end(), site);
  binding.references.insert(static_cast<size_t>(at - binding.references.begin()), site);
}

const Scope& BindingTable::module_scope() const {
  VELIN_CHECK(!scopes.empty(), "invariant: module scope is always present");
  return scopes.front();
}

const Binding* BindingTable::module_binding(std::string_view name) const {
  std::optional<BindingId> id = module_scope().find(name);
  return id.has_value() ? &bindings[*id] : nullptr;
}

bool operator==(const BindingTable& a, const BindingTable& b) {
  return a.bindings == b.bindings && a.scopes == b.scopes && a.assigned_values == b.assigned_values &&
         a.deleted_names == b.deleted_names && a.function_scopes == b.function_scopes &&
         a.global_writes == b.global_writes && a.unpacked_values == b.unpacked_values &&
         a.module_read_scopes == b.module_read_scopes;
}

namespace {

/// Maps sites and ranges through one batch's markers, remembering whether any failed.
struct SiteMapper {
  std::span<const edit::EditDelta> deltas;
  bool failed = false;

  // The markers at or before the last site mapped: sites come mostly in ascending runs, so the
  // next one usually falls between the same two markers and needs no search.
  size_t count = 0;

  Site site(Site old) {
    const bool after_lower = count == 0 || deltas[count - 1].old_offset <= old;
    const bool before_upper = count == deltas.size() || old < deltas[count].old_offset;
    if (!after_lower || !before_upper) {
      auto after = std::upper_bound(deltas.begin(), deltas.end(), old,
                                    [](uint32_t x, const edit::EditDelta& d) { return x < d.old_offset; });
      count = static_cast<size_t>(after - deltas.begin());
    }
    if (count % 2 == 1) {
      failed = true;
      return old;
    }
    return count == 0 ? old : old + deltas[count - 1].shift();
  }
  // The end of a range follows its last character, so text inserted right after the range
  // stays outside it.
  TextRange range(TextRange old) {
    if (old.is_empty()) return TextRange(site(old.start), site(old.start));
    const Site start = site(old.start);
    const Site last = site(old.end - 1);
    // An end inside an edit is left unmapped and may then lie before the mapped start; the carry
    // has failed and the range is never read.
    if (failed) return old;
    return TextRange(start, last + 1);
  }
  template <size_t N>
  void sites(InlineVec<Site, N>& list) {
    for (Site& s : list) s = site(s);
  }
};

}  // namespace

std::optional<BindingTable> BindingTable::carry_through_batch(const BindingTable& old,
                                                              std::span<const edit::EditDelta> deltas) {
  BindingTable out = old;  // shares the name pool; the module sites start empty
  if (!carry_in_place(out, deltas)) return std::nullopt;
  return out;
}

bool BindingTable::carry_in_place(BindingTable& table, std::span<const edit::EditDelta> deltas) {
  SiteMapper map{deltas};
  // The computed module sites are those of the old text.
  table.module_sites = ModuleSitesCell();
  for (Binding& binding : table.bindings) {
    if (binding.first_unconditional.has_value())
      binding.first_unconditional = map.site(*binding.first_unconditional);
    map.sites(binding.references);
    map.sites(binding.definitions);
    if (map.failed) return false;
  }
  for (auto& [site, value] : table.assigned_values.entries()) {
    site = map.site(site);
    value = map.range(value);
  }
  for (auto& [site, scope] : table.function_scopes.entries())
    site = map.site(site);
  for (auto& [name, sites] : table.global_writes) {
    for (Site& s : sites)
      s = map.site(s);
  }
  for (auto& [id, value] : table.unpacked_values) {
    if (value.state == UnpackState::kElement) value.value = map.range(value.value);
  }
  for (auto& [site, scope] : table.module_read_scopes)
    site = map.site(site);
  return !map.failed;
}

const BindingTable& carried_bindings(const source::SourceContext& source) {
  return source::facet<BindingTable>(source, [&] { return build_binding_table(source.module()); });
}

bool module_binds_before(const BindingTable& table, std::string_view name, uint32_t offset) {
  if (const Binding* binding = table.module_binding(name);
      binding != nullptr && binding->definitions.front() < offset) {
    return true;
  }
  auto writes = table.global_writes.find(name);
  if (writes == table.global_writes.end()) return false;
  return std::ranges::any_of(writes->second, [&](Site site) { return site < offset; });
}

std::vector<BindingKind> module_binding_kinds(const BindingTable& table, std::string_view name) {
  const Binding* binding = table.module_binding(name);
  if (binding == nullptr) return {};
  return {binding->kinds.begin(), binding->kinds.end()};
}

const Scope* definition_scope(const BindingTable& table, const syntax::StmtFunctionDef& definition) {
  const ScopeId* scope = table.function_scopes.find(definition.range.start);
  return scope == nullptr ? nullptr : &table.scopes[*scope];
}

std::vector<BindingId> definition_scope_bindings(const BindingTable& table,
                                                 const syntax::StmtFunctionDef& definition) {
  const Scope* scope = definition_scope(table, definition);
  if (scope == nullptr) return {};
  std::vector<BindingId> ids;
  for (const auto& [name, id] : scope->bindings)
    ids.push_back(id);
  return ids;
}

namespace {

/// True when a decorator stands between the name and the `def`: what the name is bound to is
/// whatever the decorator returned, whose parameters need not be the def's (numpy's
/// `_recursive_guard()` wraps `_array2string` in `wrapper(self, *args, **kwargs)`), so the def's
/// parameters cannot name the call's arguments.
bool decorated(const syntax::StmtFunctionDef& def) { return !def.decorators.empty(); }

/// True when some function, lambda or comprehension scope from `scope` up to the module binds
/// `name`: a read there may name that local at run time, whatever it resolved to when met.
bool shadowed_on_chain(const BindingTable& table, ScopeId scope, std::string_view name) {
  for (std::optional<ScopeId> at = scope; at.has_value() && *at != 0; at = table.scopes[*at].parent) {
    const Scope& s = table.scopes[*at];
    if (s.kind != ScopeKind::kClass && s.find(name).has_value()) return true;
  }
  return false;
}

/// The module binding of `name` when a single `def` binds it, and nothing else ever does.
const Binding* sole_function_binding(const BindingTable& table, std::string_view name) {
  const Binding* binding = table.module_binding(name);
  if (binding == nullptr || binding->kinds.size() != 1 || binding->kinds[0] != BindingKind::kFunctionDef ||
      binding->definitions.size() != 1) {
    return nullptr;
  }
  return binding;
}

}  // namespace

std::unordered_map<Site, const syntax::StmtFunctionDef*> module_function_references(
    const BindingTable& table, const syntax::Module& module) {
  std::unordered_map<Site, const syntax::StmtFunctionDef*> out;
  if (table.module_scope().find("*").has_value()) return out;
  // Sized for the reads of the qualifying functions only: reserving for every module read made
  // each call allocate a table the size of the module's reads.
  std::vector<std::pair<const syntax::StmtFunctionDef*, const Binding*>> functions;
  size_t reads = 0;
  for (const syntax::Stmt* stmt : module.body) {
    if (!stmt->is<syntax::StmtFunctionDef>()) continue;
    const auto& def = stmt->as<syntax::StmtFunctionDef>();
    if (decorated(def)) continue;
    const Binding* binding = sole_function_binding(table, def.name.view());
    if (binding == nullptr) continue;
    functions.emplace_back(&def, binding);
    reads += binding->references.size();
  }
  out.reserve(reads);
  for (const auto& [function, binding] : functions) {
    const syntax::StmtFunctionDef& def = *function;
    // Both lists ascend, so each search starts where the last one ended.
    auto reader = table.module_read_scopes.begin();
    for (Site site : binding->references) {
      reader = std::lower_bound(reader, table.module_read_scopes.end(), site,
                                [](const std::pair<Site, ScopeId>& read, Site s) { return read.first < s; });
      if (reader != table.module_read_scopes.end() && reader->first == site &&
          shadowed_on_chain(table, reader->second, binding->name)) {
        continue;
      }
      out.insert_or_assign(site, &def);
    }
  }
  return out;
}

std::unordered_map<Site, const syntax::StmtFunctionDef*> module_function_references(
    const source::SourceContext& source) {
  // Only an undecorated module-level `def` is ever named: without one the table is not asked.
  const bool any_function = std::ranges::any_of(source.module().body, [](const syntax::Stmt* stmt) {
    return stmt->is<syntax::StmtFunctionDef>() && !decorated(stmt->as<syntax::StmtFunctionDef>());
  });
  if (!any_function) return {};
  return module_function_references(carried_bindings(source), source.module());
}

const syntax::StmtFunctionDef* module_function_read(const BindingTable& table, const syntax::Module& module,
                                                    std::string_view name, Site site) {
  if (table.module_scope().find("*").has_value()) return nullptr;
  const Binding* binding = sole_function_binding(table, name);
  if (binding == nullptr) return nullptr;
  if (!std::binary_search(binding->references.begin(), binding->references.end(), site)) return nullptr;
  const auto reader =
      std::lower_bound(table.module_read_scopes.begin(), table.module_read_scopes.end(), site,
                       [](const std::pair<Site, ScopeId>& read, Site s) { return read.first < s; });
  if (reader != table.module_read_scopes.end() && reader->first == site &&
      shadowed_on_chain(table, reader->second, binding->name)) {
    return nullptr;
  }
  const Site defined = binding->definitions.front();
  const auto statement = std::partition_point(module.body.begin(), module.body.end(),
                                              [&](const syntax::Stmt* s) { return s->range.end <= defined; });
  if (statement == module.body.end() || !(*statement)->is<syntax::StmtFunctionDef>()) return nullptr;
  const auto& def = (*statement)->as<syntax::StmtFunctionDef>();
  if (def.name.range.start != defined || decorated(def)) return nullptr;
  return &def;
}

bool names_builtin(const BindingTable& table, std::string_view name) {
  if (table.module_scope().find("*").has_value() || table.global_writes.contains(name)) return false;
  return std::ranges::none_of(table.scopes, [&](const Scope& scope) { return scope.find(name).has_value(); });
}

std::span<const ModuleSite> module_sites_in_order(const BindingTable& table) {
  return table.module_sites.get_or_init([&] {
    std::vector<ModuleSite> pairs;
    for (const auto& [name, id] : table.module_scope().bindings) {
      for (Site site : table.bindings[id].references) pairs.push_back({site, table.bindings[id].name});
    }
    std::ranges::stable_sort(pairs, {}, &ModuleSite::site);
    return pairs;
  });
}

}  // namespace velin::primitives::binding

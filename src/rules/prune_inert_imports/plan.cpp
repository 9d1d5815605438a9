#include "rules/prune_inert_imports/plan.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "primitives/binding/binding_table.h"
#include "primitives/comments/comments.h"
#include "primitives/imports/runs.h"
#include "primitives/imports/uses/reexports.h"
#include "primitives/imports/uses/type_names.h"
#include "primitives/walk/name_collectors.h"
#include "rules/prune_inert_imports/future.h"
#include "source/context_queries.h"
#include "source/source_context.h"

namespace velin::rules::prune_inert_imports {

using primitives::imports::DunderAll;
using primitives::imports::DunderAllState;
using primitives::imports::NameSet;
using primitives::imports::binds_no_name_of_its_own;
using primitives::imports::collect_doctest_names;
using primitives::imports::collect_dotted_import_uses;
using primitives::imports::collect_type_comment_names;
using primitives::imports::collect_type_expression_names;
using primitives::imports::dunder_all_of;
using primitives::imports::file_marked;
using primitives::imports::is_dunder;
using primitives::imports::is_package_init;

namespace {

using namespace syntax;
using primitives::binding::Binding;
using primitives::binding::BindingKind;

struct ModuleImport {
  size_t index = 0;
  const Stmt* statement = nullptr;
  bool from = false;
  List<Alias> aliases;
};

std::string_view bound_name(const Alias& alias, bool from) {
  if (alias.asname.present()) return alias.asname.view();
  const std::string_view name = alias.name.view();
  return from ? name : name.substr(0, name.find('.'));
}

/// The bound name with the dotted path the alias stands for: two aliases with equal keys import
/// the same thing under the same name.
std::string duplicate_key(const ModuleImport& imp, const Alias& alias) {
  std::string key(bound_name(alias, imp.from));
  key += '\0';
  if (imp.from) {
    const auto& s = imp.statement->as<StmtImportFrom>();
    for (uint32_t i = 0; i < s.level; ++i) key += ".\x01";
    if (s.module.present()) {
      key += s.module.view();
      key += '.';
    }
  }
  key += alias.name.view();
  return key;
}

bool is_redundant(const Alias& alias) {
  return alias.asname.present() && alias.asname.view() == alias.name.view();
}

bool is_private(std::string_view name) {
  if (!name.starts_with('_')) return false;
  return name == "_" || !is_dunder(name);
}

/// The last dotted segment of a `from` import's module (`from ._impl import x` gives "_impl").
bool names_private_module(const StmtImportFrom& s) {
  if (!s.module.present()) return false;
  const std::string_view m = s.module.view();
  const size_t dot = m.rfind('.');
  return is_private(dot == std::string_view::npos ? m : m.substr(dot + 1));
}

class Planner {
 public:
  Planner(const PruneInertImportsSettings& settings, const source::SourceContext& source)
      : settings_(settings), source_(source), body_(source::top_level_statements(source)) {}

  ImportPruningPlan run(PlanParts parts) {
    for (size_t i = 0; i < body_.size(); ++i) {
      const Stmt* s = body_[i];
      if (s->is<StmtImport>()) imports_.push_back({i, s, false, s->as<StmtImport>().names});
      if (s->is<StmtImportFrom>()) imports_.push_back({i, s, true, s->as<StmtImportFrom>().names});
    }
    if (imports_.empty()) return {};
    // Only a repeat is dropped, and a repeat shares its key with an earlier alias.
    const bool repeats_possible = settings_.duplicates && key_aliases();
    if (parts == PlanParts::kDrops && !repeats_possible) return {};
    table_ = &primitives::binding::carried_bindings(source_);
    module_facts();
    future_inert_ = settings_.unreferenced && primitives::imports::has_future_annotations(body_) &&
                    future_annotations_inert(settings_, source_, *table_);
    if (repeats_possible) mark_repeats();
    decide();
    return std::move(plan_);
  }

 private:
  void module_facts() {
    all_ = dunder_all_of(body_);
    const bool marked = file_marked(source_.text(), source_.comment_ranges());
    package_init_ = is_package_init(source_.name());
    for (size_t k = 0; k < imports_.size(); ++k) {
      if (primitives::comments::noqa_covers_statement(source_, *imports_[k].statement, "F401"))
        exempt_.insert(k);
    }
    skip_all_ = marked || all_.state == DunderAllState::kOpaque;
    report_mode_ = package_init_ ||
                   (all_.state == DunderAllState::kAbsent && binds_no_name_of_its_own(body_, *table_));
  }

  bool listed(std::string_view name) const { return all_.names.contains(std::string(name)); }

  /// The first import of a duplicate key, and what its repeats ask of the code after it. The
  /// repeats of a key come in source order, so each answer is found once and read by all of
  /// them: a module that repeats one import a thousand times is not walked a thousand times.
  struct First {
    uint32_t start;
    size_t index;
    bool foreign_found = false;
    std::optional<uint32_t> foreign;  // the first module-scope definition of the name after it that is no
                                      // import of the same key
    size_t scanned = 0;               // the statements before this body index bind nothing after it
    std::optional<size_t> binder;     // the first statement after it that binds a name
  };

  /// The binding sites of `binding`, in source order.
  const std::vector<uint32_t>& sorted_definitions(const Binding& binding) {
    auto [at, inserted] = sorted_definitions_.try_emplace(&binding);
    if (inserted) {
      at->second.assign(binding.definitions.begin(), binding.definitions.end());
      std::sort(at->second.begin(), at->second.end());
    }
    return at->second;
  }

  /// True when every module-scope definition of `name` between the first alias of `key` and
  /// the alias at `repeat` is an import of the same thing under the same name, so the later one
  /// binds nothing new.
  bool only_same_imports_between(std::string_view name, const std::string& key, First& first,
                                 uint32_t repeat) {
    if (table_->deleted_names.contains(name) || table_->global_writes.contains(name)) return false;
    const Binding* binding = table_->module_binding(name);
    if (binding == nullptr) return false;
    if (!first.foreign_found) {
      first.foreign_found = true;
      const std::vector<uint32_t>& sites = sorted_definitions(*binding);
      for (auto it = std::upper_bound(sites.begin(), sites.end(), first.start); it != sites.end(); ++it) {
        auto at = alias_keys_.find(*it);
        if (at == alias_keys_.end() || at->second != key) {
          first.foreign = *it;
          break;
        }
      }
    }
    return !first.foreign || *first.foreign >= repeat;
  }

  /// True when every module-level statement between body indices a and b is an import.
  bool only_imports_between(size_t a, size_t b) {
    if (!non_imports_) {
      non_imports_.emplace();
      for (size_t i = 0; i < body_.size(); ++i) {
        if (!body_[i]->is<StmtImport>() && !body_[i]->is<StmtImportFrom>()) non_imports_->push_back(i);
      }
    }
    const auto it = std::upper_bound(non_imports_->begin(), non_imports_->end(), a);
    return it == non_imports_->end() || *it >= b;
  }

  /// True when a module-level statement between the first import of a key and body index b
  /// binds some name; b grows from one call to the next for the same key.
  bool binds_between(First& first, size_t b) const {
    if (first.binder) return *first.binder < b;
    for (size_t i = std::max(first.scanned, first.index + 1); i < b; ++i) {
      primitives::walk::WrittenNames written;
      written.visit_stmt(*body_[i]);
      if (!written.names.empty()) {
        first.binder = i;
        return true;
      }
    }
    first.scanned = std::max(first.scanned, b);
    return false;
  }

  /// Fills the key of every alias; true when some key is met twice. A key begins with the bound
  /// name, so while no name is bound twice no key is built.
  bool key_aliases() {
    std::vector<std::string_view> names;
    for (const ModuleImport& imp : imports_) {
      for (const Alias& alias : imp.aliases)
        names.push_back(bound_name(alias, imp.from));
    }
    std::ranges::sort(names);
    if (std::ranges::adjacent_find(names) == names.end()) return false;
    std::unordered_set<std::string_view> keys;
    bool repeated = false;
    for (const ModuleImport& imp : imports_) {
      for (const Alias& alias : imp.aliases) {
        const std::string& key = alias_keys_[alias.name.range.start] = duplicate_key(imp, alias);
        repeated = !keys.insert(key).second || repeated;
      }
    }
    return repeated;
  }

  void mark_repeats() {
    std::unordered_map<std::string, First> firsts;
    for (size_t k = 0; k < imports_.size(); ++k) {
      const ModuleImport& imp = imports_[k];
      for (const Alias& alias : imp.aliases) {
        const std::string& key = alias_keys_.at(alias.name.range.start);
        auto [at, inserted] = firsts.try_emplace(key, First{alias.name.range.start, imp.index});
        if (inserted) continue;
        if (exempt_.contains(k) || skip_all_ || is_redundant(alias)) continue;
        const std::string_view name = bound_name(alias, imp.from);
        if (listed(name)) continue;
        // A `from` import reads the module's attribute again, and code between the two could
        // have set it to something else: only imports may stand between.
        bool repeat = !imp.from || only_imports_between(at->second.index, imp.index);
        repeat = repeat && (alias.name.view() == "*"
                                ? !binds_between(at->second, imp.index)
                                : only_same_imports_between(name, key, at->second, alias.name.range.start));
        if (repeat) repeats_.insert(alias.name.range.start);
      }
    }
  }

  const NameSet& type_names() {
    if (!type_names_) {
      type_names_ = collect_type_expression_names(source_.module());
      ++plan_.type_names_built;
    }
    return *type_names_;
  }
  const NameSet& dotted_uses() {
    if (!dotted_uses_) {
      dotted_uses_ = collect_dotted_import_uses(source_.module());
      ++plan_.dotted_uses_built;
    }
    return *dotted_uses_;
  }

  const NameSet& type_comment_names() {
    if (!type_comment_names_)
      type_comment_names_ = collect_type_comment_names(source_.text(), source_.comment_ranges());
    return *type_comment_names_;
  }

  const NameSet& doctest_names() {
    if (!doctest_names_) doctest_names_ = collect_doctest_names(source_.module());
    return *doctest_names_;
  }

  enum class Verdict { kKeep, kDrop, kReport };

  struct Judgement {
    Verdict verdict = Verdict::kKeep;
    ReportKind kind = ReportKind::kModuleAttribute;
  };

  Judgement judge(const ModuleImport& imp, const Alias& alias, uint32_t position,
                  std::optional<size_t> future_alias) {
    const Judgement keep{};
    if (skip_all_) return keep;
    if (is_redundant(alias)) return keep;
    const std::string_view name = bound_name(alias, imp.from);
    if (listed(name)) return keep;
    if (repeats_.contains(alias.name.range.start)) return {.verdict = Verdict::kDrop};
    if (!settings_.unreferenced) return keep;
    if (alias.name.view() == "*") return keep;
    if (imp.from) {
      const auto& s = imp.statement->as<StmtImportFrom>();
      if (s.level == 0 && s.module.present() && s.module.view() == "__future__") {
        // Without it every annotation is evaluated where it stands: whatever reads them at
        // run time (`inspect`, dataclasses, validators) sees objects instead of strings.
        if (future_alias && *future_alias == position && future_inert_) {
          return {.verdict = Verdict::kReport, .kind = ReportKind::kFutureAnnotations};
        }
        return keep;
      }
      if (is_private(alias.name.view())) return keep;
      if (names_private_module(s)) return keep;
    }
    if (const Binding* binding = table_->module_binding(name)) {
      if (!binding->references.empty()) return keep;
      if (live_definitions(*binding) >= 2) return keep;
      if (binding->has_kind(BindingKind::kAugmentedAssignment)) return keep;
    }
    if (table_->deleted_names.contains(name)) return keep;
    if (type_names().contains(std::string(name))) return keep;
    // A type comment reads the name as a type checker sees it.
    if (type_comment_names().contains(std::string(name))) return keep;
    // A dotted import also loads its submodule for every other reader of the package: while
    // some dotted use reaches that submodule, the import stays (aliased or not).
    if (!imp.from) {
      const std::string_view path = alias.name.view();
      const size_t dot = path.find('.');
      if (dot != std::string_view::npos) {
        const std::string_view two = path.substr(0, path.find('.', dot + 1));
        if (dotted_uses().contains(std::string(two))) return keep;
      }
    }
    // A doctest reads the module's globals from a string the binding table never sees.
    if (doctest_names().contains(std::string(name))) return keep;
    // Nothing in the file reads it, but another module may, and importing it may run code the
    // program relies on: a person settles it.
    const ReportKind kind = package_init_  ? ReportKind::kPackageInit
                            : report_mode_ ? ReportKind::kGatheringModule
                                           : ReportKind::kModuleAttribute;
    return {.verdict = Verdict::kReport, .kind = kind};
  }

  /// How many binding sites of `binding` are not repeats: counted on the spot for a name bound a
  /// few times, once for a name bound many times (each of its imports asks).
  size_t live_definitions(const Binding& binding) {
    const auto count = [&] {
      size_t live = 0;
      for (uint32_t site : binding.definitions)
        live += repeats_.contains(site) ? 0 : 1;
      return live;
    };
    if (binding.definitions.size() <= 8) return count();
    auto [at, inserted] = live_definitions_.try_emplace(&binding, 0);
    if (inserted) at->second = count();
    return at->second;
  }

  void decide() {
    for (size_t k = 0; k < imports_.size(); ++k) {
      if (exempt_.contains(k)) continue;
      const ModuleImport& imp = imports_[k];
      const std::optional<size_t> future_alias = is_future_annotations_import(*imp.statement);
      std::vector<size_t> dropped;
      for (uint32_t i = 0; i < imp.aliases.size(); ++i) {
        const Alias& alias = imp.aliases[i];
        const Judgement judgement = judge(imp, alias, i, future_alias);
        switch (judgement.verdict) {
          case Verdict::kKeep:
            break;
          case Verdict::kDrop:
            dropped.push_back(i);
            break;
          case Verdict::kReport:
            plan_.reports.push_back(InertImportReport{
                .name = bound_name(alias, imp.from),
                .range = alias.range,
                .kind = judgement.kind,
                .drop = primitives::imports::ImportDrop{.statement_index = imp.index,
                                                        .statement_range = imp.statement->range,
                                                        .aliases = {imp.aliases.items, imp.aliases.count},
                                                        .dropped = {i}}});
            break;
        }
      }
      if (dropped.empty()) continue;
      plan_.drops.push_back(primitives::imports::ImportDrop{.statement_index = imp.index,
                                                            .statement_range = imp.statement->range,
                                                            .aliases = {imp.aliases.items, imp.aliases.count},
                                                            .dropped = std::move(dropped)});
    }
  }

  const PruneInertImportsSettings& settings_;
  const source::SourceContext& source_;
  source::Statements body_;
  const primitives::binding::BindingTable* table_ = nullptr;
  std::vector<ModuleImport> imports_;
  DunderAll all_;
  std::unordered_set<size_t> exempt_;
  bool skip_all_ = false;
  bool report_mode_ = false;
  bool package_init_ = false;
  bool future_inert_ = false;
  std::unordered_map<uint32_t, std::string> alias_keys_;
  std::unordered_set<uint32_t> repeats_;
  std::unordered_map<const Binding*, std::vector<uint32_t>> sorted_definitions_;
  std::optional<std::vector<size_t>> non_imports_;  // the body indices of the statements no import
  std::unordered_map<const Binding*, size_t> live_definitions_;
  std::optional<NameSet> type_names_;
  std::optional<NameSet> dotted_uses_;
  std::optional<NameSet> doctest_names_;
  std::optional<NameSet> type_comment_names_;
  ImportPruningPlan plan_;
};

}  // namespace

ImportPruningPlan plan_import_pruning(const PruneInertImportsSettings& settings,
                                      const source::SourceContext& source, PlanParts parts) {
  return Planner(settings, source).run(parts);
}

}  // namespace velin::rules::prune_inert_imports

#include "primitives/tiering/tiering.h"

#include <algorithm>

#include "primitives/walk/name_collectors.h"
#include "support/check.h"

namespace velin::primitives::tiering {

using namespace syntax;

std::optional<std::vector<uint64_t>> compute_tiers(std::span<const std::vector<size_t>> dependencies) {
  const size_t n = dependencies.size();
  // Dependents of each member in ascending order, laid out flat: the dependents of d are
  // dependents[offsets[d] .. offsets[d + 1]).
  std::vector<size_t> offsets(n + 1, 0);
  for (const std::vector<size_t>& set : dependencies) {
    for (size_t d : set) {
      VELIN_CHECK(d < n, "a dependency index lies below the member count");
      ++offsets[d + 1];
    }
  }
  for (size_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
  std::vector<size_t> dependents(offsets[n]);
  std::vector<size_t> fill(offsets.begin(), offsets.end() - 1);
  std::vector<size_t> unplaced(n);
  for (size_t i = 0; i < n; ++i) {
    unplaced[i] = dependencies[i].size();
    for (size_t d : dependencies[i]) dependents[fill[d]++] = i;
  }

  constexpr uint64_t kNone = UINT64_MAX;
  std::vector<uint64_t> tiers(n, kNone);
  std::vector<size_t> queue;  // first in, first out: `head` walks it
  queue.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (unplaced[i] == 0) queue.push_back(i);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const size_t m = queue[head];
    uint64_t tier = 0;
    for (size_t d : dependencies[m]) {
      if (tiers[d] != kNone) tier = std::max(tier, tiers[d] + 1);
    }
    tiers[m] = tier;
    for (size_t k = offsets[m]; k < offsets[m + 1]; ++k) {
      if (--unplaced[dependents[k]] == 0) queue.push_back(dependents[k]);
    }
  }
  if (queue.size() != n) return std::nullopt;
  return tiers;
}

Names collect_unique_names(std::span<const std::string_view> names) {
  Names unique;
  unique.reserve(names.size());
  if (names.size() <= 16) {  // most statements read a handful of names: a scan beats hashing
    for (std::string_view name : names) {
      if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(name);
    }
    return unique;
  }
  // An open-addressing index over `unique` (entry index + 1, 0 when free), kept at most half
  // full: one allocation, where a node set allocates per name.
  size_t capacity = 64;
  while (capacity < 2 * names.size()) capacity *= 2;
  std::vector<uint32_t> slots(capacity, 0);
  const size_t mask = capacity - 1;
  for (std::string_view name : names) {
    for (size_t at = name_hash(name) & mask;; at = (at + 1) & mask) {
      if (slots[at] == 0) {
        unique.push_back(name);
        slots[at] = static_cast<uint32_t>(unique.size());
        break;
      }
      if (unique[slots[at] - 1] == name) break;
    }
  }
  return unique;
}

namespace {

/// The names a statement needs bound before it rebinds or unbinds them: the plain-name targets
/// of augmented assignments (`x += 1` reads x) and of `del`, nested bodies included.
class RebindReads : public EvaluationOrderWalker<RebindReads> {
 public:
  std::vector<std::string_view>* names = nullptr;
  bool function_bodies = true;

  void visit_stmt(const Stmt& stmt) {
    if (!function_bodies && stmt.is<StmtFunctionDef>()) return;
    if (stmt.is<StmtAugAssign>()) {
      const Expr& target = *stmt.as<StmtAugAssign>().target;
      if (target.is<ExprName>()) names->push_back(target.as<ExprName>().id.view());
    } else if (stmt.is<StmtDelete>()) {
      for (const Expr* target : stmt.as<StmtDelete>().targets) {
        if (target->is<ExprName>()) names->push_back(target->as<ExprName>().id.view());
      }
    }
    walk_stmt(stmt);
  }
  void visit_expr(const Expr&) {}
};

/// The collectors of `statement_reads`, kept across the statements of one list.
struct ReadCollectors {
  walk::LoadedNames loaded;
  RebindReads rebinds;

  explicit ReadCollectors(ReadOptions options) {
    loaded.skip_annotations = options.skip_annotations;
    loaded.function_bodies = true;
    loaded.lambda_bodies = options.lambda_bodies;
    rebinds.names = &loaded.names;
  }
  ReadCollectors(const ReadCollectors&) = delete;  // `rebinds` points into `loaded`
  ReadCollectors& operator=(const ReadCollectors&) = delete;

  Names reads_of(const Stmt& statement) {
    loaded.names.clear();
    loaded.visit_stmt(statement);
    rebinds.visit_stmt(statement);
    return collect_unique_names(loaded.names);
  }
};

}  // namespace

Names statement_reads(const Stmt& statement, ReadOptions options) {
  ReadCollectors collectors(options);
  return collectors.reads_of(statement);
}

NamesByStart referenced_names(std::span<const Stmt* const> statements, bool skip_annotations) {
  NamesByStart map;
  map.reserve(statements.size());
  ReadCollectors collectors(ReadOptions{.skip_annotations = skip_annotations});
  for (const Stmt* statement : statements) map[statement->range.start] = collectors.reads_of(*statement);
  return map;
}

void add_referenced_names(NamesByStart& map, std::span<const Stmt* const> statements, bool skip_annotations) {
  std::optional<ReadCollectors> collectors;
  for (const Stmt* statement : statements) {
    if (map.contains(statement->range.start)) continue;
    if (!collectors) collectors.emplace(ReadOptions{.skip_annotations = skip_annotations});
    map.emplace(statement->range.start, collectors->reads_of(*statement));
  }
}

void NameMentions::add(std::string_view name) {
  if (name.empty()) return;
  // One hash per name: for the lookup, and for the free slot the probe ends at.
  const size_t hash = slot_hash(name);
  if (may_hold(name)) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; !slots_[at].empty(); at = (at + 1) & mask) {
      if (slots_[at] == name) return;
    }
  }
  if (4 * (count_ + 1) > slots_.size()) {
    // Kept at most a quarter full: most names looked up are not held and stop at a free slot.
    std::vector<std::string_view> old = std::move(slots_);
    slots_.assign(std::max<size_t>(32, 2 * old.size()), std::string_view{});
    count_ = 0;
    for (std::string_view kept : old) {
      if (!kept.empty()) insert_new(kept, slot_hash(kept));
    }
  }
  insert_new(name, hash);
}

void NameMentions::insert_new(std::string_view name, size_t hash) {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    if (slots_[at].empty()) {
      slots_[at] = name;
      break;
    }
  }
  ++count_;
  shapes_[static_cast<uint8_t>(name.front()) & 63] |=
      static_cast<uint16_t>(1u << std::min<size_t>(name.size(), 15));
}

bool NameMentions::mentioned_in(std::span<const Token> tokens, std::string_view text, TextRange range) const {
  size_t cursor = 0;
  return mentioned_in(tokens, text, range, cursor);
}

bool NameMentions::mentioned_in(std::span<const Token> tokens, std::string_view text, TextRange range,
                                size_t& cursor) const {
  if (count_ == 0) return false;
  const auto before = [&](const Token& t) { return t.range.start < range.start; };
  // The first token starting at or after the range: from the cursor on, by steps doubling in
  // length, when the cursor's token does not already lie past it; else over every token.
  size_t lo = std::min(cursor, tokens.size());
  size_t hi = tokens.size();
  if (lo > 0 && !before(tokens[lo - 1])) {
    lo = 0;
  } else {
    for (size_t step = 1; lo + step - 1 < tokens.size(); step *= 2) {
      if (!before(tokens[lo + step - 1])) {
        hi = lo + step - 1;
        break;
      }
      lo += step;
    }
    lo = std::min(lo, hi);
  }
  auto it = std::partition_point(tokens.begin() + static_cast<std::ptrdiff_t>(lo),
                                 tokens.begin() + static_cast<std::ptrdiff_t>(hi), before);
  cursor = static_cast<size_t>(it - tokens.begin());
  // A name after `.` spells an attribute or a module path, one after `def` or `class` the name
  // defined: no read.
  const auto spells_no_read = [](TokenKind kind) {
    return kind == TokenKind::kDot || kind == TokenKind::kDef || kind == TokenKind::kClass;
  };
  // Most tokens are no names: the token before is looked at only for a name.
  for (; it != tokens.end() && it->range.start < range.end; ++it) {
    if (it->kind != TokenKind::kName) continue;
    if (it != tokens.begin() && spells_no_read(std::prev(it)->kind)) continue;
    if ((it->flags & token_flags::kNonAsciiName) != 0) return true;
    const std::string_view name(text.data() + it->range.start, it->range.end - it->range.start);
    if (!name.empty() && may_hold(name) && contains(name)) return true;
  }
  return false;
}

void add_referenced_names(NamesByStart& map, std::span<const Stmt* const> statements, bool skip_annotations,
                          const NameMentions& mentions, std::span<const Token> tokens, std::string_view text,
                          std::vector<uint32_t>* unmentioned) {
  std::optional<ReadCollectors> collectors;
  size_t cursor = 0;  // the statements come in source order
  for (const Stmt* statement : statements) {
    if (map.contains(statement->range.start)) continue;
    if (!mentions.mentioned_in(tokens, text, statement->range, cursor)) {
      map.emplace(statement->range.start, Names{});
      if (unmentioned != nullptr) unmentioned->push_back(statement->range.start);
      continue;
    }
    if (!collectors) collectors.emplace(ReadOptions{.skip_annotations = skip_annotations});
    map.emplace(statement->range.start, collectors->reads_of(*statement));
  }
}

TypeAliasReads type_alias_reads(std::span<const Stmt* const> statements) {
  TypeAliasReads map;
  for (const Stmt* statement : statements) {
    if (!statement->is<StmtTypeAlias>()) continue;
    const auto& alias = statement->as<StmtTypeAlias>();
    if (!alias.name->is<ExprName>()) continue;
    walk::LoadedNames collector;
    collector.visit_expr(*alias.value);
    map[alias.name->as<ExprName>().id.view()] = std::move(collector.names);
  }
  return map;
}

namespace {

bool is_type_alias_annotation(const Expr& annotation) {
  if (annotation.is<ExprName>()) return annotation.as<ExprName>().id.view() == "TypeAlias";
  if (annotation.is<ExprAttribute>()) return annotation.as<ExprAttribute>().attr.view() == "TypeAlias";
  return false;
}

/// The value of a single-name assignment that may give an ordered pair; null otherwise.
const Expr* pair_value(const Stmt& statement) {
  if (statement.is<StmtAssign>()) {
    const auto& assign = statement.as<StmtAssign>();
    return assign.targets.size() == 1 && assign.targets[0]->is<ExprName>() ? assign.value : nullptr;
  }
  if (statement.is<StmtAnnAssign>()) {
    const auto& assign = statement.as<StmtAnnAssign>();
    if (!assign.target->is<ExprName>() || assign.value == nullptr) return nullptr;
    return is_type_alias_annotation(*assign.annotation) ? nullptr : assign.value;
  }
  return nullptr;
}

}  // namespace

std::vector<OrderedPair> build_ordered_pairs(std::span<const IndexedStatement> run,
                                             const std::unordered_map<size_t, uint32_t>& member_starts,
                                             const NamesByStart& referenced, const TypeAliasReads& aliases) {
  std::vector<OrderedPair> pairs;
  walk::DottedNames dotted;
  for (const IndexedStatement& a : run) {
    const Expr* value = pair_value(*a.statement);
    if (value == nullptr) continue;
    dotted.names.clear();
    dotted.visit_expr(*value);
    if (dotted.names.empty()) continue;
    const auto is_dotted = [&](std::string_view name) {
      return std::find(dotted.names.begin(), dotted.names.end(), name) != dotted.names.end();
    };
    for (const IndexedStatement& d : run) {
      if (d.index >= a.index) continue;
      if (!member_starts.contains(d.index)) continue;
      auto reads = referenced.find(d.statement->range.start);
      if (reads == referenced.end()) continue;
      const bool linked = std::any_of(reads->second.begin(), reads->second.end(), [&](std::string_view name) {
        if (is_dotted(name)) return true;
        if (aliases.empty()) return false;
        auto alias = aliases.find(name);
        return alias != aliases.end() && std::any_of(alias->second.begin(), alias->second.end(), is_dotted);
      });
      if (linked) pairs.emplace_back(d.index, a.index);
    }
  }
  return pairs;
}

std::unordered_set<uint32_t> broken_strands(std::span<const size_t> positions, const StrandInputs& inputs) {
  std::unordered_set<uint32_t> held;
  const auto check = [&](size_t a, size_t b) {
    VELIN_CHECK(a < positions.size() && b < positions.size(),
                "a strand's statement index lies inside the body");
    if (a == b || (a < b) == (positions[a] < positions[b])) return;
    for (size_t index : {a, b}) {
      auto start = inputs.member_starts.find(index);
      if (start != inputs.member_starts.end()) held.insert(start->second);
    }
  };
  for (const auto& [reader, names] : inputs.statement_reads) {
    for (std::string_view name : names) {
      auto bound = inputs.binders.find(name);
      if (bound == inputs.binders.end()) continue;
      for (size_t binder : bound->second) check(binder, reader);
    }
  }
  for (const auto& [earlier, later] : inputs.ordered_pairs) check(earlier, later);
  // Two bindings of one name keep their order too: the later one decides the value that stays.
  // Binders are listed in run order, so checking neighbours keeps the whole sequence.
  for (const auto& [name, bound] : inputs.binders) {
    for (size_t k = 1; k < bound.size(); ++k) check(bound[k - 1], bound[k]);
  }
  return held;
}

void rebind_reads(std::span<syntax::Stmt* const> body, bool function_bodies,
                  std::vector<std::string_view>& names) {
  RebindReads rebinds;
  rebinds.names = &names;
  rebinds.function_bodies = function_bodies;
  for (const Stmt* stmt : body) rebinds.visit_stmt(*stmt);
}

}  // namespace velin::primitives::tiering

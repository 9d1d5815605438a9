#include "primitives/member_plans/sort_class_graph.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <unordered_set>

#include "primitives/orderer/member_guards.h"
#include "support/check.h"

namespace velin::primitives::member_plans {

using namespace syntax;

namespace {

/// The first sixteen bytes of a name as two big-endian words, zero past its end. Comparing
/// (hi, lo) orders names as comparing their bytes does, except that names equal in those bytes
/// tie: the full names then decide.
struct NamePrefix {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

NamePrefix name_prefix(std::string_view name) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), sizeof bytes));
  NamePrefix prefix;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&prefix.hi, bytes, 8);
    std::memcpy(&prefix.lo, bytes + 8, 8);
    prefix.hi = __builtin_bswap64(prefix.hi);
    prefix.lo = __builtin_bswap64(prefix.lo);
  } else {
    for (size_t i = 0; i < 8; ++i)
      prefix.hi = (prefix.hi << 8) | bytes[i];
    for (size_t i = 8; i < 16; ++i)
      prefix.lo = (prefix.lo << 8) | bytes[i];
  }
  return prefix;
}

/// One entry's sort key laid out flat, so that the sort reads one compact array instead of
/// following every name into the source text; `index` is the entry's place before the sort.
struct KeyedEntry {
  uint64_t first = 0;
  uint64_t second = 0;
  NamePrefix name;
  uint32_t third = 0;
  uint32_t index = 0;
};

/// `KeyedEntry` with its three numbers packed into one word, each in as few bits as its largest
/// value needs (the first highest), which orders the words as the numbers would order.
struct PackedEntry {
  uint64_t key = 0;
  NamePrefix name;
  uint32_t index = 0;
};

/// The order of two flat keys whose numbers are equal: by name (the prefixes first, the whole
/// names of `entries` only when those agree), then by place before the sort, which keeps the
/// sort stable.
template <typename Flat>
bool less_by_name_then_place(const std::vector<SortEntry>& entries, const Flat& a, const Flat& b) {
  if (a.name.hi != b.name.hi) return a.name.hi < b.name.hi;
  if (a.name.lo != b.name.lo) return a.name.lo < b.name.lo;
  const int by_name = entries[a.index].name.compare(entries[b.index].name);
  if (by_name != 0) return by_name < 0;
  return a.index < b.index;
}

/// Puts `entries` in the order of `sorted`, flat keys whose `index` is each entry's place before
/// the sort.
template <typename Flat>
void take_sorted(std::vector<SortEntry>& entries, const std::vector<Flat>& sorted) {
  std::vector<SortEntry> out;
  out.reserve(entries.size());
  for (const Flat& f : sorted)
    out.push_back(entries[f.index]);
  entries.swap(out);
}

/// Sorts `entries` as `sort_entries_by` does, on packed keys; false, having done nothing, when the
/// three numbers do not fit in one word together.
template <typename Key>
bool sort_packed(std::vector<SortEntry>& entries, Key key) {
  uint64_t most_first = 0;
  uint64_t most_second = 0;
  uint64_t most_third = 0;
  for (const SortEntry& e : entries) {
    const auto [first, second, third] = key(e);
    most_first |= first;
    most_second |= second;
    most_third |= third;
  }
  const int second_shift = std::bit_width(most_third);
  const int first_shift = second_shift + std::bit_width(most_second);
  if (first_shift + std::bit_width(most_first) > 64) return false;
  std::vector<PackedEntry> packed(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto [first, second, third] = key(entries[i]);
    // A shift by 64 is left out: it is the shift of a number that is 0 in every entry.
    const uint64_t word = (first_shift < 64 ? first << first_shift : 0) |
                          (second_shift < 64 ? second << second_shift : 0) | third;
    packed[i] = PackedEntry{word, name_prefix(entries[i].name), static_cast<uint32_t>(i)};
  }
  std::sort(packed.begin(), packed.end(), [&](const PackedEntry& a, const PackedEntry& b) {
    if (a.key != b.key) return a.key < b.key;
    return less_by_name_then_place(entries, a, b);
  });
  take_sorted(entries, packed);
  return true;
}

/// Entries up to this many are sorted where they are: their names stay in the cache.
constexpr size_t kInPlaceSortLimit = 64;

/// Stable sort of `entries` by (first, second, third, name), the three numbers taken from each
/// entry by `key`. A long list sorts flat keys with the names' first bytes in them (a class of
/// thousands of methods would otherwise reach into the source text at every comparison), by
/// quicksort, whose partitions soon fit in the cache where a merge sort streams the whole array
/// once per level; the original place breaks ties, which keeps the order stable.
template <typename Key>
void sort_entries_by(std::vector<SortEntry>& entries, Key key) {
  const auto less = [&](const SortEntry& a, const SortEntry& b) {
    const auto ka = key(a);
    const auto kb = key(b);
    return std::tie(ka, a.name) < std::tie(kb, b.name);
  };
  if (std::is_sorted(entries.begin(), entries.end(), less)) return;
  if (entries.size() <= kInPlaceSortLimit) {
    std::stable_sort(entries.begin(), entries.end(), less);
    return;
  }
  if (sort_packed(entries, key)) return;
  std::vector<KeyedEntry> keyed(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto [first, second, third] = key(entries[i]);
    keyed[i] = KeyedEntry{first, second, name_prefix(entries[i].name), third, static_cast<uint32_t>(i)};
  }
  std::sort(keyed.begin(), keyed.end(), [&](const KeyedEntry& a, const KeyedEntry& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    if (a.third != b.third) return a.third < b.third;
    return less_by_name_then_place(entries, a, b);
  });
  take_sorted(entries, keyed);
}

}  // namespace

void sort_definition_entries(std::vector<SortEntry>& entries) {
  sort_entries_by(entries, [](const SortEntry& e) {
    return std::tuple<uint64_t, uint64_t, uint32_t>(e.flag, e.tier, e.group);
  });
}

void sort_tier_name_entries(std::vector<SortEntry>& entries) {
  sort_entries_by(entries,
                  [](const SortEntry& e) { return std::tuple<uint64_t, uint64_t, uint32_t>(e.tier, 0, 0); });
}

void sort_tier_flag_name_entries(std::vector<SortEntry>& entries) {
  sort_entries_by(entries, [](const SortEntry& e) {
    return std::tuple<uint64_t, uint64_t, uint32_t>(e.tier, e.flag, 0);
  });
}

namespace {

enum class Pass { kClasses, kFields, kClassVariables, kMethods, kDefinitions };

bool is_definition(const Stmt& statement) {
  return statement.is<StmtFunctionDef>() || statement.is<StmtClassDef>();
}

/// True for a definition whose creation runs code that may record it: a decorator, or a class
/// with bases or keywords (its metaclass and the bases' `__init_subclass__` run, and
/// `Base.__subclasses__()` lists subclasses in the order they were created). Registries read
/// that order, so at module level such definitions keep their places.
bool creation_runs_code(const Stmt& statement) {
  if (statement.is<StmtFunctionDef>()) return !statement.as<StmtFunctionDef>().decorators.empty();
  if (statement.is<StmtClassDef>()) {
    const auto& c = statement.as<StmtClassDef>();
    return !c.decorators.empty() ||
           (c.arguments != nullptr && (!c.arguments->args.empty() || !c.arguments->keywords.empty()));
  }
  return false;
}

/// Whether the statement belongs to the pass by its kind, and its flag there.
bool qualifies(const Stmt& statement, Pass pass, uint8_t& flag) {
  switch (pass) {
    case Pass::kClasses: return statement.is<StmtClassDef>();
    case Pass::kMethods: return statement.is<StmtFunctionDef>();
    case Pass::kDefinitions:
      flag = statement.is<StmtFunctionDef>() ? 1 : 0;
      return is_definition(statement);
    case Pass::kFields:
      if (auto field = orderer::dataclass_field(statement)) {
        flag = field->first ? 1 : 0;
        return true;
      }
      return false;
    case Pass::kClassVariables: {
      auto target = class_variable_target(statement);
      return target && target->second;
    }
  }
  return false;
}

struct PlanSorter {
  const MemberPlan& plan;
  std::span<size_t> order;
  BodyStatements statements;
  bool class_body;
  std::span<const uint32_t> pinned_starts;
  uint32_t positional_limit;
  std::unordered_set<uint32_t> held;
  // Buffers the plans of one call share.
  std::vector<SortEntry>& entries;
  std::vector<size_t>& positions;
  std::vector<size_t>& snapshot;

  /// Steps 3 to 5 of one pass kind: collect the movable members, sort, write back.
  void sort_pass(Pass pass) {
    entries.clear();
    positions.clear();
    for (size_t p = plan.start; p < plan.end; ++p) {
      const size_t s = order[p];
      VELIN_CHECK(s < statements.size(), "a position holds a statement of the body");
      const Stmt& statement = *statements[s];
      const uint32_t start = statement.range.start;
      if (pass == Pass::kFields && start < positional_limit) continue;
      if (!class_body && is_definition(statement) && creation_runs_code(statement)) continue;
      // The cheap test by kind first: most statements are of another pass.
      uint8_t flag = 0;
      if (!qualifies(statement, pass, flag)) continue;
      if (!pinned_starts.empty() && std::binary_search(pinned_starts.begin(), pinned_starts.end(), start))
        continue;
      if (!held.empty() && held.contains(start)) continue;
      auto member = plan.members.find(start);
      VELIN_CHECK(member != plan.members.end(), "no entry found for key");
      const MemberEntry& entry = member->second;
      if (entry.runs_code) continue;  // held in place like a pinned statement
      if (pass == Pass::kMethods) flag = static_cast<uint8_t>(entry.group);
      positions.push_back(p);
      entries.push_back(SortEntry{entry.tier, flag, static_cast<uint8_t>(entry.group), entry.name, s});
    }
    if (entries.size() < 2) return;
    switch (pass) {
      case Pass::kClasses: case Pass::kClassVariables: sort_tier_name_entries(entries); break;
      case Pass::kFields: case Pass::kMethods: sort_tier_flag_name_entries(entries); break;
      case Pass::kDefinitions: sort_definition_entries(entries); break;
    }
    for (size_t k = 0; k < entries.size(); ++k) order[positions[k]] = entries[k].statement;
  }

  /// The passes only ever write positions of the plan's run, and those positions hold the
  /// run's statements whatever the plans of a body did before: the run's part of the order is
  /// all that is kept and restored, and all the strands (statements of the run) look up.
  /// False when a member was held for a strand (or the plan gave up): then the order is not the
  /// plain sort of the plan's members.
  bool apply(std::span<const Pass> passes) {
    if (plan.start >= plan.end) return true;
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(plan.start);
    const auto last = order.begin() + static_cast<std::ptrdiff_t>(plan.end);
    snapshot.assign(first, last);
    const size_t limit = plan.end - plan.start;
    std::vector<size_t> position_of;  // statement → position, filled for the run's statements
    for (size_t pass_number = 0;; ++pass_number) {
      std::copy(snapshot.begin(), snapshot.end(), first);
      for (Pass pass : passes) sort_pass(pass);
      // An order that moved nothing keeps every strand.
      if (std::equal(first, last, snapshot.begin())) return pass_number == 0;
      if (position_of.empty()) position_of.assign(statements.size(), 0);
      for (size_t p = plan.start; p < plan.end; ++p) {
        VELIN_CHECK(order[p] >= plan.start && order[p] < plan.end,
                    "a position of the run holds a statement of the run");
        position_of[order[p]] = p;
      }
      std::unordered_set<uint32_t> broken = tiering::broken_strands(position_of, plan.strands);
      if (broken.empty()) return pass_number == 0;
      held.insert(broken.begin(), broken.end());
      if (pass_number >= limit) break;
    }
    std::copy(snapshot.begin(), snapshot.end(), first);
    return false;
  }
};

}  // namespace

bool sort_class_graph(const SectionRun& run, std::span<size_t> order, BodyStatements statements,
                      bool class_body, std::span<const uint32_t> pinned_starts, uint32_t positional_limit) {
  VELIN_CHECK(order.size() == statements.size(), "the order has one position per statement");
  std::vector<SortEntry> entries;
  std::vector<size_t> positions;
  std::vector<size_t> snapshot;
  bool plain = true;
  const auto apply = [&](const std::optional<MemberPlan>& plan, std::initializer_list<Pass> passes) {
    // A pass sorts only members of the plan, and fewer than two never move.
    if (!plan || plan->members.size() < 2) return;
    PlanSorter sorter{*plan, order,   statements, class_body, pinned_starts, positional_limit,
                      {},    entries, positions,  snapshot};
    plain = sorter.apply(std::span<const Pass>(passes.begin(), passes.size())) && plain;
  };
  apply(run.classes, {Pass::kClasses});
  apply(run.attributes, {Pass::kFields, Pass::kClassVariables});
  apply(run.methods, {Pass::kMethods});
  apply(run.definitions, {Pass::kDefinitions});
  return plain;
}

}  // namespace velin::primitives::member_plans

// The binding table: a file's name scopes, every name bound in each scope with the sites that
// bind and read it, and the side tables the import, ordering, naming and layout rules read. It
// is the "bindings" facet of a source model: built once on first use (`carried_bindings`), then
// only read, and carried into the next model after a batch whose rules all keep bindings.
//
// Sites are u32 byte offsets: a read's site is the start of the name expression; a binding's
// site is the start of the bound name (the identifier of a `def`, `class`, parameter, handler
// or capture; for an import, the start of the imported name).
//
// Names are owned by the table (copied into a pool during the build and shared by carried
// copies), so a table may outlive the syntax tree it was built from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "source/edit/edit_delta.h"
#include "source/facet_store.h"
#include "support/check.h"
#include "support/once_cell.h"
#include "syntax/ast.h"
#include "syntax/text_range.h"

namespace velin::source {
class SourceContext;
}

namespace velin::primitives::binding {

using syntax::TextRange;
using Site = uint32_t;
using BindingId = uint32_t;
using ScopeId = uint32_t;

enum class ScopeKind : uint8_t {
  kClass = 0,          // a class body
  kComprehension = 1,  // a list, set or dict comprehension or a generator expression
  kFunction = 2,       // a def, async def or lambda
  kModule = 3,         // the module itself (scope 0 only)
};

/// How a site binds a name.
enum class BindingKind : uint8_t {
  kAssignment = 0,           // `=`, annotated assignment, a name in a tuple/list target, a capture
  kAugmentedAssignment = 1,  // `+=` and the other augmented operators
  kClassDef = 2,
  kComprehensionTarget = 3,  // a comprehension's `for` target
  kExceptHandler = 4,        // `except E as name`
  kForTarget = 5,
  kFunctionDef = 6,
  kImport = 7,  // an import alias, `*` of a star import included
  kParameter = 8,
  kNamedExpression = 9,  // `:=`
  kWithTarget = 10,
};

/// A short sequence of trivially copyable values held inline up to `N`, spilling to the heap
/// beyond: most bindings have one definition, few reads and one or two kinds. The heap block's
/// pointer and capacity take the inline room, so that a list costs its inline values and a count
/// (24 bytes for four sites), not those beside an empty vector.
template <class T, size_t N>
class InlineVec {
  static_assert(std::is_trivially_copyable_v<T>, "inline lists hold plain values");

 public:
  InlineVec() = default;
  /// A list of one value, written in place.
  explicit InlineVec(T first) : store_{.inline_values = {first}}, size_(1) {}
  InlineVec(std::initializer_list<T> values) {
    for (T v : values) push_back(v);
  }
  InlineVec(const InlineVec& other) { assign(other); }
  InlineVec(InlineVec&& other) noexcept { take(other); }
  InlineVec& operator=(const InlineVec& other) {
    if (this != &other) {
      release();
      assign(other);
    }
    return *this;
  }
  InlineVec& operator=(InlineVec&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~InlineVec() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return size_ <= N ? store_.inline_values : store_.heap.values; }
  const T* end() const { return begin() + size_; }
  T* begin() { return size_ <= N ? store_.inline_values : store_.heap.values; }
  T* end() { return begin() + size_; }
  const T& operator[](size_t i) const { return begin()[i]; }
  const T& front() const { return *begin(); }
  const T& back() const { return begin()[size_ - 1]; }

  void push_back(T value) {
    // An append moves nothing: within the inline room or the heap block's, it is one store.
    if (size_ < N) {
      store_.inline_values[size_++] = value;
      return;
    }
    if (size_ > N && size_ < store_.heap.capacity) {
      store_.heap.values[size_++] = value;
      return;
    }
    insert(size_, value);
  }
  void insert(size_t at, T value) {
    if (size_ < N) {
      std::copy_backward(store_.inline_values + at, store_.inline_values + size_,
                         store_.inline_values + size_ + 1);
      store_.inline_values[at] = value;
      ++size_;
      return;
    }
    if (size_ == N) {
      spill(2 * N);
    } else if (size_ == store_.heap.capacity) {
      grow(2 * size_);
    }
    T* values = store_.heap.values;
    std::copy_backward(values + at, values + size_, values + size_ + 1);
    values[at] = value;
    ++size_;
  }
  std::span<const T> span() const { return {begin(), size_}; }

  friend bool operator==(const InlineVec& a, const InlineVec& b) {
    return std::ranges::equal(a.span(), b.span());
  }

 private:
  struct Heap {
    T* values;
    uint32_t capacity;
  };
  union Store {
    T inline_values[N];
    Heap heap;
  };

  // Moves the inline values into a heap block of `capacity` (the list holds exactly `N`).
  void spill(size_t capacity) {
    T* values = new T[capacity];
    std::copy(store_.inline_values, store_.inline_values + N, values);
    store_.heap = Heap{values, static_cast<uint32_t>(capacity)};
  }
  void grow(size_t capacity) {
    T* values = new T[capacity];
    std::copy(store_.heap.values, store_.heap.values + size_, values);
    delete[] store_.heap.values;
    store_.heap = Heap{values, static_cast<uint32_t>(capacity)};
  }
  void assign(const InlineVec& other) {
    if (other.size_ <= N) {
      store_ = other.store_;
    } else {
      T* values = new T[other.size_];
      std::copy(other.begin(), other.end(), values);
      store_.heap = Heap{values, other.size_};
    }
    size_ = other.size_;
  }
  void take(InlineVec& other) {
    store_ = other.store_;
    size_ = other.size_;
    other.size_ = 0;
  }
  void release() {
    if (size_ > N) delete[] store_.heap.values;
    size_ = 0;
  }

  Store store_{};
  uint32_t size_ = 0;
};

/// The owned text of every name a table holds; views into it stay valid while any table that
/// shares the pool lives.
class NamePool {
 public:
  NamePool() = default;
  NamePool(const NamePool&) = delete;
  NamePool& operator=(const NamePool&) = delete;

  /// A pooled copy of `name`. The pool looks nothing up: the builder, which gives each name of
  /// a build an id, asks for one copy per name. The copy into the current chunk is inlined; a
  /// new chunk is taken out of line.
  std::string_view intern(std::string_view name) {
    if (name.size() > left_) return intern_in_new_chunk(name);
    return copy_here(name);
  }

 private:
  std::string_view intern_in_new_chunk(std::string_view name);
  std::string_view copy_here(std::string_view name) {
    copy_bytes(cursor_, name.data(), name.size());
    std::string_view pooled(cursor_, name.size());
    cursor_ += name.size();
    left_ -= name.size();
    return pooled;
  }

  // Copies `n` bytes. A name of up to sixteen bytes, as most are, is copied without a call: in
  // two overlapping words or half-words, or byte by byte when shorter than four.
  static void copy_bytes(char* to, const char* from, size_t n) {
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  std::vector<std::unique_ptr<char[]>> chunks_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
};

/// A name looked up in one scope after another: its hash is computed once, by the first scope
/// that indexes its names (a scope of a few names compares them whole, without a hash).
class NameKey {
 public:
  explicit NameKey(std::string_view name) : name_(name) {}
  /// A key whose hash is already known when `hashed`.
  NameKey(std::string_view name, uint32_t hash, bool hashed) : name_(name), hash_(hash), hashed_(hashed) {}
  std::string_view name() const { return name_; }
  inline uint32_t hash();
  bool hashed() const { return hashed_; }
  uint32_t known_hash() const { return hash_; }
  /// The same key over another copy of the name's bytes: a hash already computed still holds.
  NameKey with_name(std::string_view copy) const {
    NameKey key = *this;
    key.name_ = copy;
    return key;
  }

 private:
  std::string_view name_;
  uint32_t hash_ = 0;
  bool hashed_ = false;
};

/// One scope: the names bound in it in the order first bound, its parent, its `global` names.
struct Scope {
  /// name → binding id, in the order the names were first bound.
  std::vector<std::pair<std::string_view, BindingId>> bindings;
  std::optional<ScopeId> parent;
  std::vector<std::string_view> globals;
  ScopeKind kind = ScopeKind::kModule;

  /// The binding of `name` in this scope (compared by bytes).
  std::optional<BindingId> find(std::string_view name) const {
    NameKey key(name);
    return find(key);
  }
  std::optional<BindingId> find(NameKey& key) const {
    // Most scopes hold a few names: their scan is inlined where the builder resolves reads.
    if (!slots_.empty()) return find_indexed(key.name(), key.hash());
    const std::string_view name = key.name();
    if (name.empty()) {
      for (const auto& [bound, id] : bindings) {
        if (bound.empty()) return id;
      }
      return std::nullopt;
    }
    // A name of the same length is mostly told apart by its first byte, before the whole
    // name is compared.
    const char first = name.front();
    for (const auto& [bound, id] : bindings) {
      if (bound.size() == name.size() && bound.front() == first && same_name(bound, name)) return id;
    }
    return std::nullopt;
  }
  /// Enters a name not yet bound here.
  void insert(std::string_view name, BindingId id) {
    NameKey key(name);
    insert(key, id);
  }
  void insert(NameKey key, BindingId id) {
    // Most scopes bind a handful of names: room for them at once spares the first growth steps.
    if (bindings.empty()) bindings.reserve(kFirstRoom);
    bindings.emplace_back(key.name(), id);
    if (bindings.size() > kLinearLimit) index_last(key.hash());
  }
  /// Enters a name not yet bound here without entering it in the index: a builder that enters
  /// all its names first calls `index_names` once they are all in.
  void append(std::string_view name, BindingId id) {
    // Most scopes bind a handful of names: room for them at once spares the first growth steps.
    if (bindings.empty()) bindings.reserve(kFirstRoom);
    bindings.emplace_back(name, id);
  }
  /// Builds the index of a scope filled by `append`, when it holds too many names to be scanned;
  /// `hash_of(i)` is the `name_hash` of entry `i`'s name.
  template <class HashOf>
  void index_names(HashOf&& hash_of) {
    if (bindings.size() <= kLinearLimit) return;
    hashes_.resize(bindings.size());
    for (size_t entry = 0; entry < bindings.size(); ++entry)
      hashes_[entry] = hash_of(entry);
    size_t capacity = 32;
    while (capacity < 4 * bindings.size())
      capacity *= 2;
    rehash(capacity);
  }
  bool declares_global(std::string_view name) const {
    if (globals.empty()) return false;
    return std::ranges::find(globals, name) != globals.end();
  }

  /// The hash of a name's bytes the scope index uses: eight bytes at a time (most names are
  /// shorter than sixteen bytes). The tables take a slot from the hash's low bits, and a bit of a
  /// product depends only on the bits of the word at or below it: the product is folded and
  /// multiplied once more, so that the last bytes of a name reach the low bits too. Without the
  /// fold, names that differ only in their last bytes (`v12300` ... `v12399`) share a few slots,
  /// and a scope of some thousands of them probes a long way for each.
  static uint32_t name_hash(std::string_view name) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const char* p = name.data();
    size_t n = name.size();
    uint64_t h = n * kMul;
    for (; n > 8; n -= 8, p += 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * kMul;
    }
    h = (h ^ tail_word(p, n)) * kMul;
    h = (h ^ (h >> 32)) * kMul;
    return static_cast<uint32_t>(h >> 32);
  }

  /// True when two names hold the same bytes: a name of up to sixteen bytes is compared in at
  /// most two pairs of loads, without a call.
  static bool same_name(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (n <= 8) return tail_word(a.data(), n) == tail_word(b.data(), n);
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }

  friend bool operator==(const Scope& a, const Scope& b) {
    return a.bindings == b.bindings && a.parent == b.parent && a.globals == b.globals && a.kind == b.kind;
  }

 private:
  std::optional<BindingId> find_indexed(std::string_view name, uint32_t hash) const;
  // Enters the last entry of `bindings` into the index, building or growing it first.
  void index_last(uint32_t hash);
  void rehash(size_t capacity);
  // The last `n` (at most eight) bytes of a name in one word: two overlapping four-byte loads,
  // or its first, middle and last byte when shorter. Two names of the same length have the
  // same word only when they hold the same bytes.
  static uint64_t tail_word(const char* p, size_t n) {
    if (n >= 4) {
      uint32_t low;
      uint32_t high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      return (static_cast<uint64_t>(high) << 32) | low;
    }
    if (n == 0) return 0;
    return static_cast<uint64_t>(static_cast<uint8_t>(p[0])) |
           static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8 |
           static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16;
  }

  // Past this many names, lookups go through an open-addressing index over the name hashes.
  static constexpr size_t kLinearLimit = 8;
  static constexpr size_t kFirstRoom = 8;
  std::vector<uint32_t> hashes_;  // the hash of each entry of `bindings`; empty while scanned whole
  std::vector<uint32_t> slots_;   // entry index + 1, or 0 when free; empty while scanned whole
};

uint32_t NameKey::hash() {
  if (!hashed_) {
    hash_ = Scope::name_hash(name_);
    hashed_ = true;
  }
  return hash_;
}

/// One name in one scope.
struct Binding {
  /// Each member as its initializer gives it: a value-initialized record would be cleared whole
  /// before the members are set.
  Binding() {}
  /// The binding a name's first site makes, each member written once: the builder makes one per
  /// name bound.
  Binding(std::string_view name, ScopeId scope, Site site, BindingKind kind, bool unconditional)
      : first_unconditional(unconditional ? std::optional<Site>(site) : std::nullopt),
        name(name),
        kinds(kind),
        definitions(site),
        scope(scope) {}

  std::optional<Site> first_unconditional;  // the first binding site outside every conditional body
  InlineVec<Site, 4> references;            // sites of the reads resolved here, ascending
  std::string_view name;
  std::vector<std::string_view> attributes;  // `name.attr` reads: attribute names in byte order
  InlineVec<BindingKind, 2> kinds;           // distinct kinds of its sites, in the order first met
  InlineVec<Site, 2> definitions;            // every binding site, in the order met; never empty
  ScopeId scope = 0;
  bool in_annotation = false;   // some read lies inside an annotation
  bool bare_reference = false;  // some read is not of the form `name.attr`
  bool as_operand = false;      // some read is an operand

  bool has_kind(BindingKind kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }
  friend bool operator==(const Binding&, const Binding&) = default;
};

enum class UnpackState : uint32_t { kElement = 0, kOpaque = 1 };

/// What an unpacking assignment gives one of its names: element `index` of `value` (the names
/// bound by the target counted in visiting order, nested tuples flattened), or nothing known.
struct UnpackedValue {
  UnpackState state = UnpackState::kOpaque;
  TextRange value;
  uint64_t index = 0;

  friend bool operator==(const UnpackedValue&, const UnpackedValue&) = default;
};

/// A map from site to value, held as a vector sorted by site (a carry maps the sites in place,
/// in order). Filled by appending, then `seal()`ed once.
template <class V>
class SiteMap {
 public:
  using Entry = std::pair<Site, V>;

  const V* find(Site site) const {
    auto at = std::ranges::lower_bound(entries_, site, {}, &Entry::first);
    return at != entries_.end() && at->first == site ? &at->second : nullptr;
  }
  bool contains(Site site) const { return find(site) != nullptr; }
  const V& at(Site site) const {
    const V* value = find(site);
    VELIN_CHECK(value != nullptr, "invariant: a site map holds the site asked for");
    return *value;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  /// Appends an entry; a later entry for an equal site wins once sealed.
  void add(Site site, V value) { entries_.emplace_back(site, std::move(value)); }
  void seal() {
    // Entries are mostly added in source order: strictly ascending, they are sealed already.
    auto out_of_order = std::adjacent_find(entries_.begin(), entries_.end(),
                                           [](const Entry& a, const Entry& b) { return a.first >= b.first; });
    if (out_of_order == entries_.end()) return;
    std::ranges::stable_sort(entries_, {}, &Entry::first);
    auto last = std::unique(entries_.rbegin(), entries_.rend(),
                            [](const Entry& a, const Entry& b) { return a.first == b.first; });
    entries_.erase(entries_.begin(), last.base());
  }
  std::vector<Entry>& entries() { return entries_; }

  friend bool operator==(const SiteMap&, const SiteMap&) = default;

 private:
  std::vector<Entry> entries_;
};

/// A read of a module-scope name, as `module_sites_in_order` lists them.
struct ModuleSite {
  Site site = 0;
  std::string_view name;

  friend bool operator==(const ModuleSite&, const ModuleSite&) = default;
};

/// The once-computed list of module sites; a copy starts empty (it is cheap to recompute and a
/// carried table must not keep sites of the old text).
class ModuleSitesCell {
 public:
  ModuleSitesCell() = default;
  ModuleSitesCell(const ModuleSitesCell&) {}
  ModuleSitesCell& operator=(const ModuleSitesCell&) {
    cell_ = OnceCell<std::vector<ModuleSite>>();
    return *this;
  }
  ModuleSitesCell(ModuleSitesCell&&) noexcept = default;
  ModuleSitesCell& operator=(ModuleSitesCell&&) noexcept = default;

  template <class F>
  const std::vector<ModuleSite>& get_or_init(F&& make) const {
    return cell_.get_or_init(std::forward<F>(make));
  }

 private:
  OnceCell<std::vector<ModuleSite>> cell_;
};

struct BindingTable {
  static constexpr source::FacetId kFacetId = source::FacetId::kBindings;

  std::vector<Binding> bindings;  // a binding's id is its index
  std::vector<Scope> scopes;      // scope 0 is the module scope
  /// Site of a plain name target of an assignment (or an annotated assignment with a value) →
  /// the assigned value's range.
  SiteMap<TextRange> assigned_values;
  /// Names that are plain targets of some `del`, in any scope.
  std::unordered_set<std::string_view> deleted_names;
  /// Start of a `def` statement → the scope it opens.
  SiteMap<ScopeId> function_scopes;
  /// Name → the sites, in visiting order, of bindings a `global` declaration sent to the module.
  std::unordered_map<std::string_view, std::vector<Site>> global_writes;
  std::unordered_map<BindingId, UnpackedValue> unpacked_values;
  /// Every read resolved to a module-scope binding from another scope: (site, reading scope),
  /// ascending by site.
  std::vector<std::pair<Site, ScopeId>> module_read_scopes;
  /// The text of every name above.
  std::shared_ptr<NamePool> names = std::make_shared<NamePool>();
  ModuleSitesCell module_sites;

  /// Adds a read's site to a binding's `references`, at its sorted position.
  static void add_reference_site(Binding& binding, Site site) {
    // The walk meets most reads in source order: they append.
    if (binding.references.empty() || binding.references.back() < site) {
      binding.references.push_back(site);
    } else {
      insert_reference(binding, site);
    }
  }

  const Scope& module_scope() const;
  /// The module-scope binding of `name`, or null.
  const Binding* module_binding(std::string_view name) const;

  /// The table with every stored site mapped through a batch's markers; none when a site lies
  /// inside a replaced span (the table is then rebuilt on its next use).
  static std::optional<BindingTable> carry_through_batch(const BindingTable& old,
                                                         std::span<const edit::EditDelta> deltas);
  /// The same mapping done on `table` itself; false when a site lies inside a replaced span
  /// (the table is then half mapped and must be dropped).
  static bool carry_in_place(BindingTable& table, std::span<const edit::EditDelta> deltas);

  /// Equal content (names by bytes); the computed module sites are not compared.
  friend bool operator==(const BindingTable& a, const BindingTable& b);

 private:
  // A read met out of source order: its site goes to its sorted place.
  static void insert_reference(Binding& binding, Site site);
};

/// The table of `module`.
BindingTable build_binding_table(const syntax::Module& module);

/// The "bindings" facet of `source`: built on first use (trace line "build\tbindings"), or the
/// table the last batch carried into the slot.
const BindingTable& carried_bindings(const source::SourceContext& source);

/// True when the module scope binds `name` with a first definition strictly before `offset`, or
/// a write through `global` to `name` lies strictly before it.
bool module_binds_before(const BindingTable& table, std::string_view name, uint32_t offset);

/// The kinds of the module-scope binding of `name`; empty when there is none.
std::vector<BindingKind> module_binding_kinds(const BindingTable& table, std::string_view name);

/// The scope `definition` opened, or null when the table has none for it.
const Scope* definition_scope(const BindingTable& table, const syntax::StmtFunctionDef& definition);

/// The binding ids of the scope `definition` opened, in that scope's order; empty when the table
/// has no scope for it.
std::vector<BindingId> definition_scope_bindings(const BindingTable& table,
                                                 const syntax::StmtFunctionDef& definition);

/// Read site → the module-level function the read names: only a `def` bound once and only by
/// itself, not decorated (a decorator may bind the name to a function of other parameters); empty
/// after a star import. A read
/// from a scope whose function, lambda or comprehension chain binds the same name is left out:
/// at run time it may name that local instead.
std::unordered_map<Site, const syntax::StmtFunctionDef*> module_function_references(
    const source::SourceContext& source);
std::unordered_map<Site, const syntax::StmtFunctionDef*> module_function_references(
    const BindingTable& table, const syntax::Module& module);

/// The module-level function that the read of `name` at `site` names, under the terms of
/// `module_function_references`; null when it names anything else or is not a read of it.
const syntax::StmtFunctionDef* module_function_read(const BindingTable& table, const syntax::Module& module,
                                                    std::string_view name, Site site);

/// True when no scope of the file binds `name` and nothing is star-imported: every read of it
/// names the builtin.
bool names_builtin(const BindingTable& table, std::string_view name);

/// Every read of every module-scope binding as (site, name), ordered by site (stable); computed
/// once per table.
std::span<const ModuleSite> module_sites_in_order(const BindingTable& table);

}  // namespace velin::primitives::binding

// The builder of the binding table: one evaluation-order walk that opens a scope for the module,
// every class body, function, lambda and comprehension, binds each name where Python binds it,
// and resolves each read to the binding known when it is met (or, failing that, at the end).
#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "primitives/binding/binding_table.h"
#include "support/check.h"
#include "syntax/walk.h"

namespace velin::primitives::binding {
namespace {

using namespace syntax;

using NameId = uint32_t;
constexpr uint32_t kNoId = std::numeric_limits<uint32_t>::max();

/// A read that found no binding when met; resolved after the walk.
struct DeferredReference {
  NameId name = 0;
  NameId attribute = kNoId;  // the attribute read, for a read of the form `name.attr`
  Site site = 0;
  ScopeId scope = 0;
  bool in_annotation = false;
  bool as_operand = false;
};
// A large file defers hundreds of thousands of reads (the builtins, the names bound further on).
static_assert(sizeof(DeferredReference) <= 20, "a deferred read fits in five u32");

/// The distinct names of one build, each given a dense id the first time it is met: a read or
/// a binding hashes its name once, and the walk then keeps its state per id. A name's text is
/// copied into the table's pool once, however many bindings carry it.
class NameIds {
 public:
  struct Name {
    std::string_view text;        // the name as the tree spells it (valid during the build)
    std::string_view pooled;      // the copy in the table's pool, once one is made
    uint32_t hash = 0;            // `Scope::name_hash` of the text
    BindingId innermost = kNoId;  // its binding in the innermost open scope that binds it
    bool pooled_made = false;
    bool ever_bound = false;  // some scope, open or closed, binds it
  };

  /// Room for the names of a module of `bytes` bytes. The texts a run builds from spell a new
  /// name about every 120 bytes and meet a name at a new address about every 90 (a standard
  /// library sample formatted): the tables are sized for one of each per 64 bytes, since a build
  /// that outgrows them places every entry again. A name slot costs four bytes; an address slot
  /// holds the address it stands for, so that a lookup reads one slot and no list beside it.
  explicit NameIds(size_t bytes) {
    const size_t expected = bytes / 64;
    size_t capacity = 64;
    while (capacity < 2 * expected)
      capacity *= 2;
    slots_.assign(capacity, kNoId);
    mask_ = capacity - 1;
    spelling_slots_.reset(new Spelling[capacity]());
    spelling_mask_ = capacity - 1;
    // The list takes room for one per 80 bytes, which costs nothing until used: a file with more
    // names grows its list alone.
    names_.reserve(bytes / 80 + 16);
  }

  /// The id of `name`, entered now when new. The parser keeps one copy of each name it reads, so
  /// the same name is mostly met at the same address: that address is looked up first, before
  /// the name's bytes are hashed.
  NameId id_of(std::string_view name) {
    const size_t mask = spelling_mask_;
    size_t at = address_hash(name.data()) & mask;
    for (;; at = (at + 1) & mask) {
      const Spelling& known = spelling_slots_[at];
      if (known.data == nullptr) break;
      if (known.data == name.data() && known.size == name.size()) return known.id;
    }
    return id_of_new_spelling(name, at);
  }

  Name& operator[](NameId id) { return names_[id]; }
  const Name& operator[](NameId id) const { return names_[id]; }

  /// The pooled copy of name `id`, made on first use.
  std::string_view pooled(NameId id, NamePool& pool) { return pooled(names_[id], pool); }
  static std::string_view pooled(Name& name, NamePool& pool) {
    if (!name.pooled_made) {
      name.pooled = pool.intern(name.text);
      name.pooled_made = true;
    }
    return name.pooled;
  }

 private:
  /// One place the tree holds a name's bytes, as an address slot holds it: a free slot holds no
  /// address. A free slot is all zero bytes, so that the table is cleared as a block.
  struct Spelling {
    const char* data;
    uint32_t size;
    NameId id;
  };
  static_assert(std::is_trivial_v<Spelling>);

  static size_t address_hash(const char* data) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(data) * 0x9E3779B97F4A7C15ull) >> 32);
  }

  // The id of a name met at an address not seen before: found by its bytes, or entered. `empty_slot`
  // is the free slot where the search for the address ended, which the address takes.
  [[gnu::noinline]] NameId id_of_new_spelling(std::string_view name, size_t empty_slot) {
    const NameId id = id_by_bytes(name);
    // A name without an address (an absent identifier) is looked up by its bytes each time: a
    // free slot is told by its lack of one.
    if (name.data() == nullptr) return id;
    const Spelling spelling{name.data(), static_cast<uint32_t>(name.size()), id};
    ++spelling_count_;
    // Kept at most half full.
    if (2 * spelling_count_ > spelling_mask_ + 1) {
      grow_spellings();
      place_spelling(spelling);
    } else {
      spelling_slots_[empty_slot] = spelling;
    }
    return id;
  }
  [[gnu::noinline]] void grow_spellings() {
    const size_t old_capacity = spelling_mask_ + 1;
    std::unique_ptr<Spelling[]> old =
        std::exchange(spelling_slots_, std::unique_ptr<Spelling[]>(new Spelling[2 * old_capacity]()));
    spelling_mask_ = 2 * old_capacity - 1;
    for (size_t at = 0; at < old_capacity; ++at) {
      if (old[at].data != nullptr) place_spelling(old[at]);
    }
  }
  void place_spelling(const Spelling& spelling) {
    const size_t mask = spelling_mask_;
    size_t at = address_hash(spelling.data) & mask;
    while (spelling_slots_[at].data != nullptr)
      at = (at + 1) & mask;
    spelling_slots_[at] = spelling;
  }

  NameId id_by_bytes(std::string_view name) {
    const uint32_t hash = Scope::name_hash(name);
    const size_t mask = mask_;
    size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
      const NameId id = slots_[at];
      if (id == kNoId) break;
      const Name& known = names_[id];
      if (known.hash == hash && Scope::same_name(known.text, name)) return id;
    }
    return enter(name, hash, at);
  }

  // Enters a new name; `empty_slot` is the free slot where the search for it ended.
  NameId enter(std::string_view name, uint32_t hash, size_t empty_slot) {
    const size_t count = names_.size() + 1;
    VELIN_CHECK(count < kNoId, "name count fits in u32");
    const auto id = static_cast<NameId>(count - 1);
    names_.push_back(Name{.text = name, .hash = hash});
    // Kept at most half full.
    if (2 * count > mask_ + 1) {
      slots_.assign(2 * (mask_ + 1), kNoId);
      mask_ = slots_.size() - 1;
      for (NameId entered = 0; entered < count; ++entered)
        place(entered);
    } else {
      slots_[empty_slot] = id;
    }
    return id;
  }
  void place(NameId id) {
    const size_t mask = mask_;
    size_t at = names_[id].hash & mask;
    while (slots_[at] != kNoId)
      at = (at + 1) & mask;
    slots_[at] = id;
  }

  std::vector<Name> names_;
  std::vector<NameId> slots_;  // open addressing over the hashes, power-of-two size
  // Open addressing over the addresses, power-of-two size; zero bytes are a free slot.
  std::unique_ptr<Spelling[]> spelling_slots_;
  size_t mask_ = 0;                       // the size of `slots_` less one
  size_t spelling_mask_ = 0;              // the size of `spelling_slots_` less one
  size_t spelling_count_ = 0;             // the addresses entered
};

/// The walk's own record of one binding: its scope, its name, and the binding of the same name
/// in the next open scope out, while its own scope is open.
struct OpenBinding {
  ScopeId scope = 0;
  BindingId below = kNoId;
  NameId name = 0;
  bool in_class = false;  // its scope is a class body
};

/// The ids one tuple or list target bound, with the value they were assigned.
struct UnpackEntry {
  std::vector<BindingId> ids;
  TextRange value;
  bool simple = false;
};

bool is_plain_name(const Expr* e) { return e != nullptr && e->is<ExprName>(); }

// The constants stand together among the expression kinds, from a string to `...`.
constexpr bool constants_stand_together() {
  for (int k = 0; k <= static_cast<int>(ExprKind::kIpyEscapeCommand); ++k) {
    const auto kind = static_cast<ExprKind>(k);
    const bool constant = kind == ExprKind::kStringLiteral || kind == ExprKind::kBytesLiteral ||
                          kind == ExprKind::kNumberLiteral || kind == ExprKind::kBooleanLiteral ||
                          kind == ExprKind::kNoneLiteral || kind == ExprKind::kEllipsisLiteral;
    if (constant != (kind >= ExprKind::kStringLiteral && kind <= ExprKind::kEllipsisLiteral)) return false;
  }
  return true;
}
static_assert(constants_stand_together());

/// A string, bytes, number, boolean, `None` or `...` constant: it binds and reads nothing.
bool is_constant(const Expr& e) {
  return e.kind >= ExprKind::kStringLiteral && e.kind <= ExprKind::kEllipsisLiteral;
}

/// Sorts a range whose values stand mostly in order already, the others a few places late (the
/// walk meets a target after its value, a comprehension's element after its clauses): each late
/// value moves back to its place, unless the moves outrun what a full sort would cost.
template <class It>
void sort_mostly_sorted(It first, It last) {
  if (first == last) return;
  size_t moves_left = 4 * static_cast<size_t>(last - first) + 64;
  for (It at = first + 1; at != last; ++at) {
    if (!(*at < at[-1])) continue;
    auto value = std::move(*at);
    It hole = at;
    do {
      *hole = std::move(hole[-1]);
      --hole;
    } while (hole != first && value < hole[-1] && --moves_left != 0);
    *hole = std::move(value);
    if (moves_left == 0) {
      std::sort(first, last);
      return;
    }
  }
}

/// From this size on a vector keeps its spare room: the room a large vector never wrote is never
/// faulted in, while the trimming copy would fault in the whole list a second time beside the first.
constexpr size_t kUntrimmedBytes = size_t{8} << 20;

/// Below this much spare room a vector keeps it: the trimming copy moves every record once more
/// and frees the old block, which for the tables of files of ordinary size (some tens of KiB of
/// room) costs more than the room is worth. The room kept is at most this, or a quarter of what
/// is used.
constexpr size_t kKeptSpareBytes = size_t{256} << 10;

/// Gives back a vector's spare room when it is more than a quarter of what is used and at least
/// `kKeptSpareBytes`, unless the vector takes `kUntrimmedBytes` or more.
template <class T>
void trim_to_size(std::vector<T>& items) {
  if (items.capacity() * sizeof(T) >= kUntrimmedBytes) return;
  const size_t spare = items.capacity() - items.size();
  if (spare * sizeof(T) < kKeptSpareBytes) return;
  if (spare > items.size() / 4) items.shrink_to_fit();
}

/// The bindings a module of `bytes` bytes is given room for: one per 80 bytes of its first MiB,
/// one per 100 of the rest. The texts a run builds from bind densely (a standard library sample
/// formatted: every 80 bytes), but a very large file binds as the library as a whole does (every
/// 125 to 140), and at one per 80 bytes would leave more than a third of its room unused.
size_t binding_room(size_t bytes) {
  constexpr size_t kDenseBytes = size_t{1} << 20;
  const size_t dense = std::min(bytes, kDenseBytes);
  return dense / 80 + (bytes - dense) / 100 + 8;
}

class BindingBuilder : public EvaluationOrderWalker<BindingBuilder> {
 public:
  explicit BindingBuilder(const Module& module) : names_(module.range.end) {
    // Typical code binds a new name every hundred-odd bytes and opens a scope every four
    // hundred-odd (the standard library: every 125 and 440), but the texts a run builds from
    // bind more densely (a standard library sample formatted: every 80 and 270). The room
    // reserved covers those, since a file just past it would hold its bindings twice while they
    // move to twice the room; `finish` gives back what a file of ordinary size leaves unused.
    table_.bindings.reserve(binding_room(module.range.end));
    table_.scopes.reserve(module.range.end / 256 + 1);
    table_.scopes.push_back(Scope{});
    open_.reserve(table_.bindings.capacity());
    // Reads of names bound further on, or nowhere (the builtins), come about one per 200 bytes:
    // room for most of them at once spares the first growth steps.
    deferred_.reserve(module.range.end / 256 + 16);
  }

  BindingTable finish();

  void visit_stmt(const Stmt& stmt);
  void visit_expr(const Expr& expr);
  /// A child the walk meets in no operand position: a constant binds and reads nothing and is
  /// passed over where it is met, and a name is read there, without a call into `visit_expr`.
  void visit_child(const Expr& e) {
    if (is_constant(e)) return;
    if (e.kind == ExprKind::kName) {
      if (e.ctx == ExprContext::kLoad) record_reference(e.as<ExprName>().id.view(), e.range.start, kNoId);
      return;
    }
    visit_expr(e);
  }
  void walk_parameters(const Parameters& params) { visit_parameters(params); }
  void visit_except_handler(const ExceptHandler& handler) {
    if (handler.type != nullptr) visit_expr(*handler.type);
    if (handler.name.present())
      bind_name(handler.name.view(), handler.name.range.start, BindingKind::kExceptHandler);
    visit_body(handler.body);
  }
  void walk_type_params(const TypeParams& params) {
    ++annotation_depth_;
    EvaluationOrderWalker::walk_type_params(params);
    --annotation_depth_;
  }

 private:
  void visit_parameters(const Parameters& params);
  void bind_parameters(const Parameters* params);
  void visit_comprehension(const List<Comprehension>& clauses, const Expr* element, const Expr* value);
  void visit_match(const StmtMatch& s);
  void visit_assign(const StmtAssign& s);

  ScopeId current() const { return current_; }
  ScopeId open_scope(ScopeKind kind) {
    VELIN_CHECK(table_.scopes.size() < std::numeric_limits<ScopeId>::max(), "scope count fits in u32");
    ScopeId id = static_cast<ScopeId>(table_.scopes.size());
    Scope& scope = table_.scopes.emplace_back();
    scope.parent = current_;
    scope.kind = kind;
    current_ = id;
    return id;
  }
  // The scope opened last is left for the one it was opened in: its bindings stop being the
  // innermost of their names.
  void pop_scope() {
    const Scope& closing = table_.scopes[current_];
    const std::optional<ScopeId> parent = closing.parent;
    VELIN_CHECK(parent.has_value(), "invariant: pop balanced with push");
    for (const auto& [name, id] : closing.bindings) {
      const OpenBinding& open = open_[id];
      names_[open.name].innermost = open.below;
    }
    current_ = *parent;
  }

  [[gnu::always_inline]] BindingId bind_name(std::string_view name, Site site, BindingKind kind) {
    ScopeId scope = current();
    if (table_.scopes[scope].declares_global(name)) {
      table_.global_writes[table_.names->intern(name)].push_back(site);
      scope = 0;
    }
    return add_binding(scope, name, site, kind);
  }

  BindingId add_binding(ScopeId scope, std::string_view name, Site site, BindingKind kind) {
    const NameId name_id = names_.id_of(name);
    // Every scope a name is bound in is open here: the binding of the name in `scope`, if any,
    // is on the name's list of open bindings, below those of the scopes opened after `scope`
    // (whose ids are greater).
    NameIds::Name& entry = names_[name_id];
    BindingId above = kNoId;  // the open binding whose `below` is `at`, none when `at` is innermost
    BindingId at = entry.innermost;
    while (at != kNoId && open_[at].scope > scope) {
      above = at;
      at = open_[at].below;
    }
    if (at != kNoId && open_[at].scope == scope) {
      Binding& binding = table_.bindings[at];
      if (!binding.has_kind(kind)) binding.kinds.push_back(kind);
      binding.definitions.push_back(site);
      if (conditional_depth_ == 0 && !binding.first_unconditional.has_value())
        binding.first_unconditional = site;
      return at;
    }
    VELIN_CHECK(table_.bindings.size() < kNoId, "binding count fits in u32");
    const auto id = static_cast<BindingId>(table_.bindings.size());
    const Binding& binding = table_.bindings.emplace_back(names_.pooled(entry, *table_.names), scope, site,
                                                          kind, conditional_depth_ == 0);
    Scope& bound_in = table_.scopes[scope];
    open_.push_back(OpenBinding{
        .scope = scope, .below = at, .name = name_id, .in_class = bound_in.kind == ScopeKind::kClass});
    entry.ever_bound = true;
    if (above == kNoId) {
      entry.innermost = id;
    } else {
      open_[above].below = id;
    }
    // The walk finds a name's bindings through its open ones, never through a scope's index:
    // the indexes are built once, by `finish`, from the hashes the names already have.
    bound_in.append(binding.name, id);
    return id;
  }

  /// The binding a read of name `id` from the innermost open scope finds: its own scope, then
  /// enclosing ones, passing over class bodies. The open scopes are that scope and those that
  /// enclose it, so the name's open bindings are searched innermost first.
  BindingId resolve_open(NameId id) const {
    for (BindingId at = names_[id].innermost; at != kNoId; at = open_[at].below) {
      const OpenBinding& open = open_[at];
      if (!open.in_class || open.scope == current_) return at;
    }
    return kNoId;
  }

  /// The binding a read of `name` from `scope` finds once every scope is closed: its own scope,
  /// then enclosing ones, passing over class bodies.
  std::optional<BindingId> resolve(NameKey& name, ScopeId scope) const {
    const Scope* s = &table_.scopes[scope];
    if (std::optional<BindingId> id = s->find(name)) return id;
    while (s->parent.has_value()) {
      s = &table_.scopes[*s->parent];
      if (s->kind == ScopeKind::kClass) continue;
      if (std::optional<BindingId> id = s->find(name)) return id;
    }
    return std::nullopt;
  }

  // Attaches a read from `scope` to binding `id`: without an attribute (`kNoId`) the binding is
  // read bare, with one the attribute joins its `attributes`.
  void attach(BindingId id, Site site, NameId attribute, ScopeId scope, bool in_annotation, bool as_operand) {
    Binding& binding = table_.bindings[id];
    BindingTable::add_reference_site(binding, site);
    if (attribute == kNoId) {
      binding.bare_reference = true;
    } else {
      add_attribute(binding, attribute);
    }
    binding.in_annotation |= in_annotation;
    binding.as_operand |= as_operand;
    if (binding.scope == 0 && scope != 0) table_.module_read_scopes.emplace_back(site, scope);
  }

  // `attribute` joins the binding's attribute names, kept in byte order, unless listed already.
  void add_attribute(Binding& binding, NameId attribute) {
    // Every name listed is the one pooled copy this build made of it: a name is listed when
    // that copy is, which its address and size tell without comparing bytes.
    const std::string_view pooled = names_.pooled(attribute, *table_.names);
    std::vector<std::string_view>& listed = binding.attributes;
    auto same_copy = [&](std::string_view a) {
      return a.data() == pooled.data() && a.size() == pooled.size();
    };
    // Most reads of `name.attr` repeat an attribute already listed: a short list is searched for
    // it whole before its place among the others is sought.
    constexpr size_t kScanned = 16;
    if (listed.size() <= kScanned && std::ranges::any_of(listed, same_copy)) return;
    add_new_attribute(listed, pooled);
  }
  // Byte order, as `std::string_view` compares: most names are told apart by their first byte,
  // without a call to compare the rest.
  static bool name_before(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a.front() != b.front())
      return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
    return a < b;
  }
  [[gnu::noinline]] static void add_new_attribute(std::vector<std::string_view>& listed,
                                                  std::string_view pooled) {
    if (listed.empty()) {
      // Room for a few at once: a name read as `name.attr` is mostly read with several.
      constexpr size_t kFirstRoom = 4;
      listed.reserve(kFirstRoom);
      listed.push_back(pooled);
      return;
    }
    auto slot = std::lower_bound(listed.begin(), listed.end(), pooled, name_before);
    if (slot == listed.end() || *slot != pooled) listed.insert(slot, pooled);
  }

  /// A read: resolved at once when a binding is known, else kept for the end of the walk. Whether
  /// it lies in an annotation or is an operand is known when it is met. `attribute` is the name
  /// id of the attribute of a read of the form `name.attr`, else `kNoId`.
  void record_reference(std::string_view name, Site site, NameId attribute, bool operand = false) {
    const NameId name_id = names_.id_of(name);
    if (const BindingId id = resolve_open(name_id); id != kNoId) {
      attach(id, site, attribute, current_, annotation_depth_ > 0, operand);
      return;
    }
    defer(name_id, site, attribute, operand);
  }

  // A read that found no binding when met, kept for the end of the walk: out of line, so that
  // the resolved read's path stays short.
  [[gnu::noinline]] void defer(NameId name, Site site, NameId attribute, bool operand) {
    DeferredReference& read = deferred_.emplace_back();
    read.name = name;
    read.attribute = attribute;
    read.site = site;
    read.scope = current_;
    read.in_annotation = annotation_depth_ > 0;
    read.as_operand = operand;
  }

  void bind_target(const Expr& target, BindingKind kind) {
    switch (target.kind) {
      case ExprKind::kStarred: bind_target(*target.as<ExprStarred>().value, kind); break;
      case ExprKind::kTuple:
        for (const Expr* e : target.as<ExprTuple>().elts) bind_target(*e, kind);
        break;
      case ExprKind::kList:
        for (const Expr* e : target.as<ExprList>().elts) bind_target(*e, kind);
        break;
      case ExprKind::kName: bind_name(target.as<ExprName>().id.view(), target.range.start, kind); break;
      default: visit_expr(target); break;
    }
  }

  void bind_unpacking_target(const Expr& target, std::vector<BindingId>& ids) {
    switch (target.kind) {
      case ExprKind::kStarred: bind_unpacking_target(*target.as<ExprStarred>().value, ids); break;
      case ExprKind::kTuple:
        for (const Expr* e : target.as<ExprTuple>().elts) bind_unpacking_target(*e, ids);
        break;
      case ExprKind::kList:
        for (const Expr* e : target.as<ExprList>().elts) bind_unpacking_target(*e, ids);
        break;
      case ExprKind::kName:
        ids.push_back(
            bind_name(target.as<ExprName>().id.view(), target.range.start, BindingKind::kAssignment));
        break;
      default: visit_expr(target); break;
    }
  }

  /// The capture a pattern makes of its own: an `as` name, a star name, a mapping's rest.
  void bind_capture(const Pattern& pattern) {
    const Identifier* name = nullptr;
    switch (pattern.kind) {
      case PatternKind::kMatchAs: name = &pattern.as<PatternMatchAs>().name; break;
      case PatternKind::kMatchStar: name = &pattern.as<PatternMatchStar>().name; break;
      case PatternKind::kMatchMapping: name = &pattern.as<PatternMatchMapping>().rest; break;
      default: break;
    }
    if (name != nullptr && name->present())
      bind_name(name->view(), name->range.start, BindingKind::kAssignment);
  }

  void bind_sub_pattern(const Pattern& pattern) {
    bind_capture(pattern);
    bind_pattern(pattern);
  }

  void bind_pattern(const Pattern& pattern) {
    switch (pattern.kind) {
      case PatternKind::kMatchValue: visit_expr(*pattern.as<PatternMatchValue>().value); break;
      case PatternKind::kMatchSingleton: case PatternKind::kMatchStar: break;
      case PatternKind::kMatchSequence:
        for (const Pattern* p : pattern.as<PatternMatchSequence>().patterns) bind_sub_pattern(*p);
        break;
      case PatternKind::kMatchMapping: {
        const auto& p = pattern.as<PatternMatchMapping>();
        for (const Expr* key : p.keys) visit_expr(*key);
        for (const Pattern* sub : p.patterns) bind_sub_pattern(*sub);
        break;
      }
      case PatternKind::kMatchClass: {
        const auto& p = pattern.as<PatternMatchClass>();
        visit_expr(*p.cls);
        for (const Pattern* sub : p.arguments.patterns) bind_sub_pattern(*sub);
        for (const PatternKeyword& keyword : p.arguments.keywords) bind_sub_pattern(*keyword.pattern);
        break;
      }
      case PatternKind::kMatchAs:
        if (const Pattern* sub = pattern.as<PatternMatchAs>().pattern) bind_sub_pattern(*sub);
        break;
      case PatternKind::kMatchOr:
        for (const Pattern* p : pattern.as<PatternMatchOr>().patterns) bind_sub_pattern(*p);
        break;
    }
  }

  /// Visits an expression in an operand position: a plain name read there (outside annotations)
  /// marks its binding as used as an operand.
  void visit_operand(const Expr& e) {
    // A constant operand (`x + 1`) reads nothing.
    if (is_constant(e)) return;
    operand_next_ = annotation_depth_ == 0;
    visit_expr(e);
  }
  void visit_compare(const ExprCompare& e);

  void visit_conditional(const List<Stmt*>& body) {
    ++conditional_depth_;
    visit_body(body);
    --conditional_depth_;
  }
  void visit_annotation(const Expr* e) {
    if (e == nullptr) return;
    ++annotation_depth_;
    visit_expr(*e);
    --annotation_depth_;
  }

  BindingTable table_;
  NameIds names_;
  std::vector<OpenBinding> open_;  // indexed by binding id
  std::vector<DeferredReference> deferred_;
  ScopeId current_ = 0;  // the innermost scope open
  std::vector<UnpackEntry> unpack_entries_;
  bool operand_next_ = false;  // the expression visited next is in an operand position
  uint32_t annotation_depth_ = 0;
  uint32_t conditional_depth_ = 0;
};

void BindingBuilder::visit_stmt(const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::kFunctionDef: {
      const auto& s = stmt.as<StmtFunctionDef>();
      for (const Decorator& decorator : s.decorators) visit_expr(*decorator.expression);
      if (s.type_params != nullptr) walk_type_params(*s.type_params);
      if (s.parameters != nullptr) visit_parameters(*s.parameters);
      visit_annotation(s.returns);
      bind_name(s.name.view(), s.name.range.start, BindingKind::kFunctionDef);
      // Entered as the scope opens, before any `def` of its body: the entries come in source
      // order.
      table_.function_scopes.add(stmt.range.start, open_scope(ScopeKind::kFunction));
      bind_parameters(s.parameters);
      visit_body(s.body);
      pop_scope();
      break;
    }
    case StmtKind::kClassDef: {
      const auto& s = stmt.as<StmtClassDef>();
      for (const Decorator& decorator : s.decorators) visit_expr(*decorator.expression);
      if (s.type_params != nullptr) walk_type_params(*s.type_params);
      if (s.arguments != nullptr) walk_arguments(*s.arguments);
      bind_name(s.name.view(), s.name.range.start, BindingKind::kClassDef);
      open_scope(ScopeKind::kClass);
      visit_body(s.body);
      pop_scope();
      break;
    }
    case StmtKind::kDelete:
      for (const Expr* target : stmt.as<StmtDelete>().targets) {
        if (target->is<ExprName>()) {
          table_.deleted_names.insert(table_.names->intern(target->as<ExprName>().id.view()));
        } else {
          visit_expr(*target);
        }
      }
      break;
    case StmtKind::kTypeAlias:
      ++annotation_depth_;
      walk_stmt(stmt);
      --annotation_depth_;
      break;
    case StmtKind::kAssign: visit_assign(stmt.as<StmtAssign>()); break;
    case StmtKind::kAugAssign: {
      const auto& s = stmt.as<StmtAugAssign>();
      if (s.target->is<ExprName>()) {
        std::string_view name = s.target->as<ExprName>().id.view();
        record_reference(name, s.target->range.start, kNoId);
        visit_expr(*s.value);
        bind_name(name, s.target->range.start, BindingKind::kAugmentedAssignment);
      } else {
        visit_expr(*s.value);
        visit_expr(*s.target);
      }
      break;
    }
    case StmtKind::kAnnAssign: {
      const auto& s = stmt.as<StmtAnnAssign>();
      visit_annotation(s.annotation);
      if (s.value != nullptr) visit_expr(*s.value);
      if (s.target->is<ExprName>()) {
        if (s.value != nullptr) table_.assigned_values.add(s.target->range.start, s.value->range);
        bind_name(s.target->as<ExprName>().id.view(), s.target->range.start, BindingKind::kAssignment);
      } else {
        visit_expr(*s.target);
      }
      break;
    }
    case StmtKind::kFor: {
      const auto& s = stmt.as<StmtFor>();
      visit_expr(*s.iter);
      ++conditional_depth_;
      bind_target(*s.target, BindingKind::kForTarget);
      visit_body(s.body);
      visit_body(s.orelse);
      --conditional_depth_;
      break;
    }
    case StmtKind::kWhile: {
      const auto& s = stmt.as<StmtWhile>();
      visit_operand(*s.test);
      ++conditional_depth_;
      visit_body(s.body);
      visit_body(s.orelse);
      --conditional_depth_;
      break;
    }
    case StmtKind::kIf: {
      const auto& s = stmt.as<StmtIf>();
      visit_operand(*s.test);
      visit_conditional(s.body);
      for (const ElifElseClause& clause : s.elif_else_clauses) {
        if (clause.test != nullptr) visit_operand(*clause.test);
        visit_conditional(clause.body);
      }
      break;
    }
    case StmtKind::kWith: {
      const auto& s = stmt.as<StmtWith>();
      for (const WithItem& item : s.items) {
        visit_expr(*item.context_expr);
        if (item.optional_vars != nullptr) bind_target(*item.optional_vars, BindingKind::kWithTarget);
      }
      visit_body(s.body);
      break;
    }
    case StmtKind::kTry: {
      const auto& s = stmt.as<StmtTry>();
      ++conditional_depth_;
      visit_body(s.body);
      for (const ExceptHandler& handler : s.handlers) visit_except_handler(handler);
      visit_body(s.orelse);
      --conditional_depth_;
      visit_body(s.finalbody);
      break;
    }
    case StmtKind::kImport:
      for (const Alias& alias : stmt.as<StmtImport>().names) {
        std::string_view bound = alias.asname.present() ? alias.asname.view() : alias.name.view();
        if (!alias.asname.present()) bound = bound.substr(0, bound.find('.'));
        bind_name(bound, alias.name.range.start, BindingKind::kImport);
      }
      break;
    case StmtKind::kImportFrom:
      for (const Alias& alias : stmt.as<StmtImportFrom>().names) {
        bind_name(alias.asname.present() ? alias.asname.view() : alias.name.view(), alias.name.range.start,
                  BindingKind::kImport);
      }
      break;
    case StmtKind::kGlobal:
      for (const Identifier& name : stmt.as<StmtGlobal>().names) {
        Scope& scope = table_.scopes[current()];
        if (!scope.declares_global(name.view())) scope.globals.push_back(table_.names->intern(name.view()));
      }
      break;
    case StmtKind::kMatch: visit_match(stmt.as<StmtMatch>()); break;
    // The commonest statements that bind nothing, visited as `walk_stmt` visits them.
    case StmtKind::kExpr: visit_expr(*stmt.as<StmtExpr>().value); break;
    case StmtKind::kReturn:
      if (const Expr* value = stmt.as<StmtReturn>().value) visit_expr(*value);
      break;
    default: walk_stmt(stmt); break;
  }
}

void BindingBuilder::visit_assign(const StmtAssign& s) {
  visit_expr(*s.value);
  for (const Expr* target : s.targets) {
    if (target->is<ExprName>()) {
      table_.assigned_values.add(target->range.start, s.value->range);
      bind_name(target->as<ExprName>().id.view(), target->range.start, BindingKind::kAssignment);
    } else if (target->is<ExprTuple>() || target->is<ExprList>()) {
      const List<Expr*>& elts =
          target->is<ExprTuple>() ? target->as<ExprTuple>().elts : target->as<ExprList>().elts;
      UnpackEntry entry;
      for (const Expr* e : elts) bind_unpacking_target(*e, entry.ids);
      if (entry.ids.size() < 2) continue;
      entry.value = s.value->range;
      entry.simple = std::ranges::all_of(elts, is_plain_name) &&
                     (s.value->is<ExprName>() || s.value->is<ExprAttribute>());
      unpack_entries_.push_back(std::move(entry));
    } else {
      bind_target(*target, BindingKind::kAssignment);
    }
  }
}

void BindingBuilder::visit_match(const StmtMatch& s) {
  visit_expr(*s.subject);
  for (const MatchCase& match_case : s.cases) {
    bind_capture(*match_case.pattern);
    bind_pattern(*match_case.pattern);
    if (match_case.guard != nullptr) visit_expr(*match_case.guard);
    visit_conditional(match_case.body);
  }
}

void BindingBuilder::visit_parameters(const Parameters& params) {
  for (const ParameterWithDefault& p : params.posonlyargs)
    if (p.default_value != nullptr) visit_expr(*p.default_value);
  for (const ParameterWithDefault& p : params.args)
    if (p.default_value != nullptr) visit_expr(*p.default_value);
  for (const ParameterWithDefault& p : params.kwonlyargs)
    if (p.default_value != nullptr) visit_expr(*p.default_value);
  for (const ParameterWithDefault& p : params.posonlyargs) visit_annotation(p.parameter.annotation);
  for (const ParameterWithDefault& p : params.args) visit_annotation(p.parameter.annotation);
  if (params.vararg != nullptr) visit_annotation(params.vararg->annotation);
  for (const ParameterWithDefault& p : params.kwonlyargs) visit_annotation(p.parameter.annotation);
  if (params.kwarg != nullptr) visit_annotation(params.kwarg->annotation);
}

void BindingBuilder::bind_parameters(const Parameters* params) {
  if (params == nullptr) return;
  auto bind = [&](const Parameter& p) {
    bind_name(p.name.view(), p.name.range.start, BindingKind::kParameter);
  };
  for (const ParameterWithDefault& p : params->posonlyargs) bind(p.parameter);
  for (const ParameterWithDefault& p : params->args) bind(p.parameter);
  if (params->vararg != nullptr) bind(*params->vararg);
  for (const ParameterWithDefault& p : params->kwonlyargs) bind(p.parameter);
  if (params->kwarg != nullptr) bind(*params->kwarg);
}

void BindingBuilder::visit_compare(const ExprCompare& e) {
  // An operand of an ordering link (`<`, `<=`, `>`, `>=`) on either side is marked.
  auto ordering = [&](uint32_t link) {
    CmpOperator op = e.ops[link];
    return op == CmpOperator::kLt || op == CmpOperator::kLtE || op == CmpOperator::kGt ||
           op == CmpOperator::kGtE;
  };
  const uint32_t links = e.ops.size();
  for (uint32_t i = 0; i <= links; ++i) {
    const Expr& operand = i == 0 ? *e.left : *e.comparators[i - 1];
    if ((i > 0 && ordering(i - 1)) || (i < links && ordering(i))) {
      visit_operand(operand);
    } else {
      visit_expr(operand);
    }
  }
}

void BindingBuilder::visit_comprehension(const List<Comprehension>& clauses, const Expr* element,
                                         const Expr* value) {
  if (clauses.empty()) {
    VELIN_UNREACHABLE("invariant: comprehension carries at least one generator (parser guarantee)");
  }
  visit_expr(*clauses[0].iter);
  open_scope(ScopeKind::kComprehension);
  bool first = true;
  for (const Comprehension& clause : clauses) {
    if (!first) visit_expr(*clause.iter);
    first = false;
    bind_target(*clause.target, BindingKind::kComprehensionTarget);
    for (const Expr* condition : clause.ifs) visit_expr(*condition);
  }
  visit_expr(*element);
  if (value != nullptr) visit_expr(*value);
  pop_scope();
}

void BindingBuilder::visit_expr(const Expr& expr) {
  const bool operand = std::exchange(operand_next_, false);
  switch (expr.kind) {
    case ExprKind::kName:
      if (expr.ctx == ExprContext::kLoad) {
        record_reference(expr.as<ExprName>().id.view(), expr.range.start, kNoId, operand);
      }
      break;
    case ExprKind::kBoolOp:
      for (const Expr* value : expr.as<ExprBoolOp>().values) visit_operand(*value);
      break;
    case ExprKind::kBinOp: {
      // The operands of `|` are not marked: `A | B` is as often a type union as arithmetic.
      const auto& e = expr.as<ExprBinOp>();
      if (e.op == Operator::kBitOr) {
        visit_expr(*e.left);
        visit_expr(*e.right);
      } else {
        visit_operand(*e.left);
        visit_operand(*e.right);
      }
      break;
    }
    case ExprKind::kUnaryOp: {
      const auto& e = expr.as<ExprUnaryOp>();
      if (e.op == UnaryOperator::kNot) visit_operand(*e.operand);
      else visit_expr(*e.operand);
      break;
    }
    case ExprKind::kIf: {
      const auto& e = expr.as<ExprIf>();
      visit_operand(*e.test);
      visit_expr(*e.body);
      visit_expr(*e.orelse);
      break;
    }
    case ExprKind::kCompare: visit_compare(expr.as<ExprCompare>()); break;
    case ExprKind::kAttribute: {
      const auto& e = expr.as<ExprAttribute>();
      if (expr.ctx == ExprContext::kLoad && e.value->is<ExprName>() && e.value->ctx == ExprContext::kLoad) {
        record_reference(e.value->as<ExprName>().id.view(), e.value->range.start,
                         names_.id_of(e.attr.view()));
      } else {
        // The value of a chain (`a.b.c`), of a call's result (`f().x`) or of a target (`a.b = 1`),
        // as `walk_expr` visits it.
        visit_child(*e.value);
      }
      break;
    }
    case ExprKind::kNamed: {
      const auto& e = expr.as<ExprNamed>();
      visit_expr(*e.value);
      VELIN_CHECK(e.target->is<ExprName>(), "invariant: a named expression's target is a name");
      ScopeId scope = current();
      while (table_.scopes[scope].kind == ScopeKind::kComprehension) scope = *table_.scopes[scope].parent;
      Site site = e.target->range.start;
      BindingId id =
          add_binding(scope, e.target->as<ExprName>().id.view(), site, BindingKind::kNamedExpression);
      Binding& binding = table_.bindings[id];
      BindingTable::add_reference_site(binding, site);
      binding.bare_reference = true;
      break;
    }
    case ExprKind::kLambda: {
      const auto& e = expr.as<ExprLambda>();
      if (e.parameters != nullptr) visit_parameters(*e.parameters);
      open_scope(ScopeKind::kFunction);
      bind_parameters(e.parameters);
      visit_expr(*e.body);
      pop_scope();
      break;
    }
    case ExprKind::kListComp:
      visit_comprehension(expr.as<ExprListComp>().generators, expr.as<ExprListComp>().elt, nullptr);
      break;
    case ExprKind::kSetComp:
      visit_comprehension(expr.as<ExprSetComp>().generators, expr.as<ExprSetComp>().elt, nullptr);
      break;
    case ExprKind::kGenerator:
      visit_comprehension(expr.as<ExprGenerator>().generators, expr.as<ExprGenerator>().elt, nullptr);
      break;
    case ExprKind::kDictComp:
      visit_comprehension(expr.as<ExprDictComp>().generators, expr.as<ExprDictComp>().key,
                          expr.as<ExprDictComp>().value);
      break;
    // The containers most expressions sit in, walked as `walk_expr` walks them.
    case ExprKind::kCall: {
      const auto& e = expr.as<ExprCall>();
      visit_child(*e.func);
      for (const Expr* arg : e.arguments.args)
        visit_child(*arg);
      for (const Keyword& keyword : e.arguments.keywords)
        visit_child(*keyword.value);
      break;
    }
    case ExprKind::kTuple:
      for (const Expr* elt : expr.as<ExprTuple>().elts)
        visit_child(*elt);
      break;
    case ExprKind::kList:
      for (const Expr* elt : expr.as<ExprList>().elts)
        visit_child(*elt);
      break;
    case ExprKind::kDict:
      for (const DictItem& item : expr.as<ExprDict>().items) {
        if (item.key != nullptr) visit_child(*item.key);
        visit_child(*item.value);
      }
      break;
    case ExprKind::kSubscript:
      visit_child(*expr.as<ExprSubscript>().value);
      visit_child(*expr.as<ExprSubscript>().slice);
      break;
    case ExprKind::kStarred: visit_child(*expr.as<ExprStarred>().value); break;
    case ExprKind::kSlice: {
      const auto& e = expr.as<ExprSlice>();
      if (e.lower != nullptr) visit_child(*e.lower);
      if (e.upper != nullptr) visit_child(*e.upper);
      if (e.step != nullptr) visit_child(*e.step);
      break;
    }
    // A constant binds and reads nothing (an operand, `x + 1`, is mostly met here).
    case ExprKind::kStringLiteral:
    case ExprKind::kBytesLiteral:
    case ExprKind::kNumberLiteral:
    case ExprKind::kBooleanLiteral:
    case ExprKind::kNoneLiteral:
    case ExprKind::kEllipsisLiteral: break;
    default: walk_expr(expr); break;
  }
}

BindingTable BindingBuilder::finish() {
  // The module reads resolved during the walk come first, in walk order; those resolved below
  // follow, in the order deferred. Each part is mostly sorted already: they are sorted apart
  // and merged, rather than sorted whole.
  const size_t resolved_in_walk = table_.module_read_scopes.size();
  for (Scope& scope : table_.scopes) {
    scope.index_names([&](size_t entry) { return names_[open_[scope.bindings[entry].second].name].hash; });
  }
  for (const DeferredReference& read : deferred_) {
    // A name no scope binds (a builtin, mostly) resolves nowhere.
    const NameIds::Name& name = names_[read.name];
    if (!name.ever_bound) continue;
    NameKey key(name.text, name.hash, true);
    if (std::optional<BindingId> id = resolve(key, read.scope)) {
      attach(*id, read.site, read.attribute, read.scope, read.in_annotation, read.as_operand);
    }
  }
  auto& reads = table_.module_read_scopes;
  const auto middle = reads.begin() + static_cast<ptrdiff_t>(resolved_in_walk);
  sort_mostly_sorted(reads.begin(), middle);
  sort_mostly_sorted(middle, reads.end());
  if (middle != reads.begin() && middle != reads.end() && *middle < middle[-1])
    std::inplace_merge(reads.begin(), middle, reads.end());
  table_.assigned_values.seal();
  table_.function_scopes.seal();
  for (const UnpackEntry& entry : unpack_entries_) {
    bool read_twice = std::ranges::any_of(
        entry.ids, [&](BindingId id) { return table_.bindings[id].references.size() > 1; });
    for (size_t i = 0; i < entry.ids.size(); ++i) {
      UnpackedValue value;
      if (!read_twice && entry.simple) value = {UnpackState::kElement, entry.value, i};
      table_.unpacked_values.insert_or_assign(entry.ids[i], value);
    }
  }
  // The table lives as long as its model, and is copied whole when carried; a very large one
  // keeps its unwritten room rather than be held twice while it is copied.
  trim_to_size(table_.bindings);
  trim_to_size(table_.scopes);
  return std::move(table_);
}

}  // namespace

BindingTable build_binding_table(const syntax::Module& module) {
  BindingBuilder builder(module);
  builder.visit_body(module.body);
  return builder.finish();
}

}  // namespace velin::primitives::binding

// Dependency tiers and strands: what keeps a moved statement below the statements it reads.
// Two reordering rules move statements past each other (sorting the members of a body, gathering
// module constants into bands); both read the names each statement uses, layer the movable
// statements so that a reader's tier is above everything it reads, and check a proposed order
// against the binder-to-reader links ("strands") of the body.
//
//   b = a + 1     tier 1 (reads a)
//   a = 1         tier 0
//   -> a sorted before b by (tier, name), whatever the names say
//
// Everything runs on one file's tree on the calling thread. Names are views into the tree; the
// maps are keyed by the name's bytes or by a statement start or index.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/text_hash.h"
#include "syntax/ast.h"
#include "syntax/token.h"

namespace velin::primitives::tiering {

/// The hash of the tables keyed by a name.
inline size_t name_hash(std::string_view name) {
  return text_hash(name);
}
using NameHash = TextHash;

using Names = std::vector<std::string_view>;
/// Statement start → the distinct names the statement reads, in order of first occurrence.
using NamesByStart = std::unordered_map<uint32_t, Names>;
/// Alias name → the names its `type` value reads (repeats kept, source order).
using TypeAliasReads = std::unordered_map<std::string_view, Names>;
/// (earlier statement index, later statement index): a link a plain name lookup cannot see.
using OrderedPair = std::pair<size_t, size_t>;

/// The binder-to-reader links of one run of a body, checked against a proposed order. The read
/// lists are views of lists held by the caller's names-by-start map.
struct StrandInputs {
  /// Name → indices of the run's statements that bind it, in run order.
  std::unordered_map<std::string_view, std::vector<size_t>, NameHash> binders;
  /// Statement index → statement start, for the statements that may move.
  std::unordered_map<size_t, uint32_t> member_starts;
  /// One entry per run statement: its index and the names it reads.
  std::vector<std::pair<size_t, std::span<const std::string_view>>> statement_reads;
  std::vector<OrderedPair> ordered_pairs;
};

/// Longest-path layering of members by their dependency sets (set i: the members member i
/// reads, every index below the member count): tier 0 for a member reading nothing, else one
/// more than the highest tier it reads. None when a member lies on a cycle, reads itself or
/// reads a member on a cycle; there are no partial tiers. Linear in members plus entries.
std::optional<std::vector<uint64_t>> compute_tiers(std::span<const std::vector<size_t>> dependencies);

/// `names` with every repeat after the first dropped.
Names collect_unique_names(std::span<const std::string_view> names);

/// What `statement_reads` leaves out or walks beyond a statement's own code.
struct ReadOptions {
  /// Leave out annotations of parameters, returns and annotated assignments.
  bool skip_annotations = false;
  /// Walk lambda bodies too (what a lambda reads when it is called), as function bodies are.
  bool lambda_bodies = false;
};

/// The distinct names `statement` reads, nested bodies included (function bodies always, lambda
/// bodies with `lambda_bodies`), in order of first occurrence. The plain-name target of an
/// augmented assignment or a `del` counts as read: it must be bound before the statement runs.
Names statement_reads(const syntax::Stmt& statement, ReadOptions options);

/// Appends to `names` the plain names the statements of `body` rebind or unbind (`x += 1`, `del
/// x`), which must be bound before they run; the bodies of functions defined there are looked into
/// only with `function_bodies` (they run when called).
void rebind_reads(std::span<syntax::Stmt* const> body, bool function_bodies,
                  std::vector<std::string_view>& names);

/// `statement_reads` of every statement (lambda bodies left out), keyed by its start.
NamesByStart referenced_names(std::span<const syntax::Stmt* const> statements, bool skip_annotations);

/// Adds to `map` the `referenced_names` entry of every statement of `statements` it holds no
/// entry for. A caller that needs some statements' reads first completes the map later, and
/// no statement is walked twice.
void add_referenced_names(NamesByStart& map, std::span<const syntax::Stmt* const> statements,
                          bool skip_annotations);

/// A set of names, and whether a statement can read any of them, answered from its tokens
/// without a walk. Every name a statement reads is spelled by one of its name tokens, and never
/// by one directly after a `.` (that spells an attribute or a module path) or after `def` or
/// `class` (the name defined): a statement none of whose other name tokens spells a name of the
/// set reads none of them. A name token holding a
/// byte >= 0x80 counts as spelling one (the tree holds its normal form).
class NameMentions {
 public:
  /// Adds `name`; the empty name is never read and is left out.
  void add(std::string_view name);
  bool contains(std::string_view name) const {
    if (name.empty() || !may_hold(name)) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t at = slot_hash(name) & mask; !slots_[at].empty(); at = (at + 1) & mask) {
      if (slots_[at] == name) return true;
    }
    return false;
  }
  /// True when a name token of `tokens` (the file's, in order, over `text`) starting inside
  /// `range` may spell a name of the set.
  bool mentioned_in(std::span<const syntax::Token> tokens, std::string_view text,
                    syntax::TextRange range) const;
  /// `mentioned_in`, for a caller asking about ranges in ascending order: `cursor` holds the
  /// index of the first token of the last range asked about (0 at first) and is moved to this
  /// one's, found by a search forward from there instead of over the whole file's tokens.
  bool mentioned_in(std::span<const syntax::Token> tokens, std::string_view text, syntax::TextRange range,
                    size_t& cursor) const;

 private:
  static size_t slot_hash(std::string_view name) {
    // Every byte: names made to a pattern (`method_0` ... `method_39999`) share their length and
    // ends, and a hash of a few letters sends them all down one probe chain.
    return name_hash(name);
  }
  /// Puts `name` (not held, not empty; `hash` its slot hash) in a free slot: the table has room.
  void insert_new(std::string_view name, size_t hash);
  std::vector<std::string_view> slots_;  // open addressing, a power of two long; empty = free
  size_t count_ = 0;
  /// A filter most names not held fail: per first letter (its low six bits), the lengths (up
  /// to 15, longer ones as 15) of the names held that start with it.
  bool may_hold(std::string_view name) const {
    return ((shapes_[static_cast<uint8_t>(name.front()) & 63] >> std::min<size_t>(name.size(), 15)) & 1) != 0;
  }
  std::array<uint16_t, 64> shapes_{};
};

/// `add_referenced_names`, but a statement whose tokens mention no name of `mentions` gets an
/// empty entry without being walked. Each entry then holds, of the names of `mentions`,
/// exactly those the statement reads: enough for a caller that only ever asks whether a
/// statement reads a name of the set. `unmentioned`, when given, gets the start of every such
/// statement, so that a caller asking again about the same set need not look at its tokens.
void add_referenced_names(NamesByStart& map, std::span<const syntax::Stmt* const> statements,
                          bool skip_annotations, const NameMentions& mentions,
                          std::span<const syntax::Token> tokens, std::string_view text,
                          std::vector<uint32_t>* unmentioned = nullptr);

/// For every `type` statement of the list (nested bodies not searched) whose name is a plain
/// name: the names its value reads; a later statement of one name replaces the earlier entry.
TypeAliasReads type_alias_reads(std::span<const syntax::Stmt* const> statements);

/// One statement of a run with its index in the body.
struct IndexedStatement {
  size_t index = 0;
  const syntax::Stmt* statement = nullptr;
};

/// The links a definition has to a later assignment that reaches into an object the definition
/// reads: for every single-name assignment `a` with a value (an annotated one only when its
/// annotation is not `TypeAlias`), every movable statement `d` (in `member_starts`) before it
/// that reads a root of an attribute or subscript chain of a's value, directly or through a
/// `type` alias, gives (d, a). Grouped by `a` in run order.
std::vector<OrderedPair> build_ordered_pairs(std::span<const IndexedStatement> run,
                                             const std::unordered_map<size_t, uint32_t>& member_starts,
                                             const NamesByStart& referenced, const TypeAliasReads& aliases);

/// The starts (of statements in `member_starts`) of every link whose order `positions`
/// (statement index → position in the proposed order) reverses: every binder-to-reader pair,
/// whichever way it points in the source, every ordered pair, and every two binders of one
/// name (the last binding decides the value left behind). Empty when the order keeps every
/// strand.
std::unordered_set<uint32_t> broken_strands(std::span<const size_t> positions, const StrandInputs& inputs);

}  // namespace velin::primitives::tiering

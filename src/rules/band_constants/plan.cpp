#include "rules/band_constants/plan.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "primitives/imports/fences/fences.h"
#include "primitives/imports/grouping.h"
#include "primitives/imports/runs.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/tiering/tiering.h"
#include "primitives/walk/effects.h"
#include "primitives/walk/name_collectors.h"
#include "rule_primitives/reserve/moves.h"
#include "rules/band_constants/bander.h"
#include "source/context_queries.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/memo_key.h"
#include "syntax/walk.h"

namespace velin::rules::band_constants {

// What one member binds and reads where it runs, for the swap guard of the member sort: a
// definition reads what defining it evaluates, never what its function bodies read.
struct Footprint {
  std::vector<std::string_view> binds;
  std::vector<std::string_view> reads;
  std::vector<std::string_view> body_reads;  // a definition's: what it reads when called too
                                             // (left empty when no import swaps with it)
  bool import = false;
  bool star = false;       // a star import: binds names nobody can list
  bool dotted = false;     // a value that reads through an attribute or subscript, or binds a dunder
  bool runs_code = false;  // a definition that may run code when it is defined
};

// A footprint kept across models, its names copied into `names` (the footprint's views point
// there).
struct KeptFootprint {
  std::string names;
  Footprint footprint;
};

struct SwapVerdict {
  std::vector<std::shared_ptr<const KeptFootprint>> footprints;  // the run's, in source order
  std::vector<size_t> positions;                                 // each member's new position
  bool meet = false;
};

namespace {

using namespace syntax;
using primitives::edit::SpanText;
using primitives::imports::ImportGroup;

bool defaults_run_code(const Parameters* params) {
  if (params == nullptr) return false;
  for (const auto* list : {&params->posonlyargs, &params->args, &params->kwonlyargs}) {
    for (const ParameterWithDefault& p : *list) {
      if (p.default_value != nullptr && primitives::walk::expr_has_effects(*p.default_value)) return true;
    }
  }
  return false;
}

// True when defining `s` may run code besides binding its name: decorators, defaults that call,
// a class with bases or keywords (its metaclass and `__init_subclass__` run), or a class body
// statement that may.
bool runs_code_when_defined(const Stmt& s) {
  if (s.kind == StmtKind::kFunctionDef) {
    const auto& f = s.as<StmtFunctionDef>();
    return !f.decorators.empty() || defaults_run_code(f.parameters);
  }
  if (s.kind != StmtKind::kClassDef) return false;
  const auto& c = s.as<StmtClassDef>();
  if (!c.decorators.empty() || c.arguments != nullptr) return true;
  for (const Stmt* member : c.body) {
    if (member->kind == StmtKind::kFunctionDef || member->kind == StmtKind::kClassDef) {
      if (runs_code_when_defined(*member)) return true;
      continue;
    }
    primitives::walk::EffectDetector effects;
    effects.visit_stmt(*member);
    if (effects.has_effects) return true;
  }
  return false;
}

/// The names defining `s` reads: its decorators, type parameters, defaults and annotations, a
/// class's bases and keywords and its body, with the same of every definition nested in that
/// body. A function's body runs only when the function is called, so what it reads is no
/// dependency of the definition: a constant the body reads may move above it.
primitives::tiering::Names definition_reads(const Stmt& s) {
  primitives::walk::LoadedNames loaded;  // function bodies and lambda bodies left out
  loaded.visit_stmt(s);
  if (s.is<StmtClassDef>()) {
    // A class body runs at definition and must find bound what it rebinds or unbinds.
    const auto& body = s.as<StmtClassDef>().body;
    primitives::tiering::rebind_reads({body.begin(), body.end()}, false, loaded.names);
  }
  return primitives::tiering::collect_unique_names(loaded.names);
}

// The footprint of `s`. `body_reads`: a definition's body reads are wanted; they matter only
// beside an import the new order swaps it with, and walking a whole body is most of the cost.
Footprint footprint_of(const Stmt& s, bool body_reads) {
  Footprint f;
  primitives::walk::WrittenNames written;
  written.visit_stmt(s);
  f.binds = std::move(written.names);
  f.star = std::find(f.binds.begin(), f.binds.end(), "*") != f.binds.end();
  f.import = primitives::imports::is_import(s);
  if (f.import) return f;
  if (s.kind == StmtKind::kFunctionDef || s.kind == StmtKind::kClassDef) {
    f.reads = definition_reads(s);
    if (body_reads) f.body_reads = primitives::tiering::statement_reads(s, {.lambda_bodies = true});
    f.runs_code = runs_code_when_defined(s);
  } else {
    f.reads = primitives::tiering::statement_reads(s, {.lambda_bodies = true});
    primitives::walk::DottedNames dotted;
    dotted.visit_stmt(s);
    // A module dunder is state a definition's code may write as well: a `public` decorator
    // appends to `__all__`, so its assignment keeps its side of such a definition.
    const auto dunder = [](std::string_view n) {
      return n.size() > 4 && n.starts_with("__") && n.ends_with("__");
    };
    f.dotted = !dotted.names.empty() || std::any_of(f.binds.begin(), f.binds.end(), dunder);
  }
  return f;
}

bool meet(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  return std::any_of(a.begin(), a.end(),
                     [&](std::string_view n) { return std::find(b.begin(), b.end(), n) != b.end(); });
}

// True when moving `later` above `earlier` could change a binding one of them makes or reads, or
// what a value reads through an attribute or subscript while a definition runs code. An import
// placed below a definition whose body uses it is a late import: the module it imports may import
// this one back and need that definition, so the two keep their order.
// `swapped_pair_meets` answers the same over a whole run: a test added here goes there too.
[[maybe_unused]] bool bindings_meet(const Footprint& earlier, const Footprint& later) {
  return earlier.star || later.star || meet(earlier.binds, later.binds) || meet(earlier.binds, later.reads) ||
         meet(later.binds, earlier.reads) || (earlier.dotted && later.runs_code) ||
         (earlier.runs_code && later.dotted) || (later.import && meet(later.binds, earlier.body_reads)) ||
         (earlier.import && meet(earlier.binds, later.body_reads));
}

// True when some pair of members that the new order swaps (`x` before `y` in the run, `y` before
// `x` at `positions`) meets as `bindings_meet` has it, found without trying every swapped pair
// (a long run sorted anew swaps most of its pairs): each test of `bindings_meet` is a name or a
// flag one member of the pair shows, so the members are scanned in source order against the
// highest new position of the earlier members that show the name or flag. Footprints are taken
// only for the members of some swapped pair.
bool swapped_pair_meets(std::span<const size_t> positions,
                        const std::function<const Footprint&(size_t)>& footprint) {
  const size_t n = positions.size();
  const std::vector<bool> swapped = primitives::imports::members_of_swapped_pairs(positions);
  // The highest new position among the earlier members binding a name, and among those binding
  // or reading it.
  struct Seen {
    int64_t binds = -1;
    int64_t names = -1;
    int64_t import_binds = -1;  // among the earlier imports binding it
    int64_t body_reads = -1;    // among the earlier definitions whose bodies read it
  };
  std::unordered_map<std::string_view, Seen> seen;
  int64_t dotted = -1;     // among the earlier dotted values
  int64_t runs_code = -1;  // among the earlier definitions that run code
  for (size_t k = 0; k < n; ++k) {
    if (!swapped[k]) continue;
    const Footprint& f = footprint(k);
    const auto at = static_cast<int64_t>(positions[k]);
    if (f.star) return true;
    if ((f.runs_code && dotted > at) || (f.dotted && runs_code > at)) return true;
    for (std::string_view name : f.binds) {
      Seen& s = seen[name];
      if (s.names > at) return true;
      s.binds = std::max(s.binds, at);
      s.names = std::max(s.names, at);
    }
    for (std::string_view name : f.reads) {
      Seen& s = seen[name];
      if (s.binds > at) return true;
      s.names = std::max(s.names, at);
    }
    if (f.import) {
      for (std::string_view name : f.binds) {
        Seen& s = seen[name];
        if (s.body_reads > at) return true;
        s.import_binds = std::max(s.import_binds, at);
      }
    }
    for (std::string_view name : f.body_reads) {
      Seen& s = seen[name];
      if (s.import_binds > at) return true;
      s.body_reads = std::max(s.body_reads, at);
    }
    if (f.dotted) dotted = std::max(dotted, at);
    if (f.runs_code) runs_code = std::max(runs_code, at);
  }
  return false;
}

// `f` with its names copied into a kept footprint.
std::shared_ptr<const KeptFootprint> keep_footprint(const Footprint& f) {
  auto kept = std::make_shared<KeptFootprint>();
  size_t size = 0;
  for (const auto* list : {&f.binds, &f.reads, &f.body_reads}) {
    for (std::string_view n : *list) size += n.size();
  }
  kept->names.reserve(size);
  for (const auto* list : {&f.binds, &f.reads, &f.body_reads}) {
    for (std::string_view n : *list) kept->names.append(n);
  }
  size_t at = 0;
  const auto copy = [&](const std::vector<std::string_view>& from, std::vector<std::string_view>& to) {
    to.reserve(from.size());
    for (std::string_view n : from) {
      to.emplace_back(kept->names.data() + at, n.size());
      at += n.size();
    }
  };
  copy(f.binds, kept->footprint.binds);
  copy(f.reads, kept->footprint.reads);
  copy(f.body_reads, kept->footprint.body_reads);
  kept->footprint.import = f.import;
  kept->footprint.star = f.star;
  kept->footprint.dotted = f.dotted;
  kept->footprint.runs_code = f.runs_code;
  return kept;
}

// The footprint of `s`: the one kept by the last model for the same text at the same column when
// there is one, else walked (and kept for the next model). `body_reads[k]`: member k's footprint
// takes its body reads; a footprint without them is kept under a key of its own.
class Footprints {
 public:
  Footprints(source::Statements statements, std::span<const size_t> run, FootprintMemos memos,
             std::vector<bool> body_reads)
      : text_(memos.text),
        statements_(statements),
        run_(run),
        memos_(memos),
        body_reads_(std::move(body_reads)),
        walked_(run.size()),
        kept_(run.size()) {}

  const Footprint& at(size_t k) {
    if (kept_[k] != nullptr) return kept_[k]->footprint;
    if (walked_[k]) return *walked_[k];
    const Stmt& s = *statements_[run_[k]];
    const bool body_reads = body_reads_[k];
    if (memos_.previous == nullptr && memos_.next == nullptr)
      return walked_[k].emplace(footprint_of(s, body_reads));
    const std::string_view own = text_.substr(s.range.start, s.range.length());
    const uint32_t column = s.range.start - source::line_start(text_, s.range.start);
    uint64_t key = mix_key(text_ends_key(own), column);
    if (!body_reads) key = mix_key(key, 0x6e6f626f6479ULL);
    if (memos_.previous != nullptr) {
      const auto found = memos_.previous->entries.find(key);
      if (found != memos_.previous->entries.end() && found->second.column == column &&
          found->second.body_reads == body_reads && holds_text(found->second, s.range.start, own)) {
        kept_[k] = found->second.footprint;
      }
    }
    if (kept_[k] == nullptr) kept_[k] = keep_footprint(footprint_of(s, body_reads));
    if (memos_.next != nullptr) {
      memos_.next->entries.try_emplace(key, FootprintMemo::Entry{.start = s.range.start,
                                                                 .length = s.range.length(),
                                                                 .column = column,
                                                                 .body_reads = body_reads,
                                                                 .footprint = kept_[k]});
    }
    return kept_[k]->footprint;
  }

  /// True when `entry` (of the last model) was read from the same text as `own`, which starts at
  /// `start`.
  bool holds_text(const FootprintMemo::Entry& entry, uint32_t start, std::string_view own) const {
    if (entry.length != own.size()) return false;
    if (memos_.previous_start &&
        memos_.previous_start(start, static_cast<uint32_t>(start + own.size())) == entry.start) {
      return true;
    }
    return memos_.previous_holds && memos_.previous_holds(entry.start, own);
  }

  /// True when footprints are kept across models: then every one is kept, and `kept` names it.
  bool keeping() const { return memos_.previous != nullptr || memos_.next != nullptr; }
  const std::shared_ptr<const KeptFootprint>& kept(size_t k) {
    (void)at(k);
    return kept_[k];
  }

 private:
  std::string_view text_;
  source::Statements statements_;
  std::span<const size_t> run_;
  FootprintMemos memos_;
  std::vector<bool> body_reads_;
  std::vector<std::optional<Footprint>> walked_;
  std::vector<std::shared_ptr<const KeptFootprint>> kept_;
};

// Per member of `run`, false for a definition that no import changes sides with at `positions`
// (its new positions), true for every other member.
std::vector<bool> definitions_needing_body_reads(source::Statements statements, std::span<const size_t> run,
                                                 std::span<const size_t> positions) {
  const size_t n = run.size();
  const auto is_import = [&](size_t k) { return primitives::imports::is_import(*statements[run[k]]); };
  // The highest new position among the imports before each member, and the lowest among those
  // after it: an import before it placed after it, or after it placed before it, swaps with it.
  std::vector<size_t> later_low(n + 1, SIZE_MAX);
  for (size_t k = n; k-- > 0;)
    later_low[k] = is_import(k) ? std::min(later_low[k + 1], positions[k]) : later_low[k + 1];
  std::vector<bool> wanted(n, true);
  int64_t earlier_high = -1;
  for (size_t k = 0; k < n; ++k) {
    const StmtKind kind = statements[run[k]]->kind;
    if (kind == StmtKind::kFunctionDef || kind == StmtKind::kClassDef) {
      wanted[k] = earlier_high > static_cast<int64_t>(positions[k]) || later_low[k + 1] < positions[k];
    }
    if (is_import(k)) earlier_high = std::max(earlier_high, static_cast<int64_t>(positions[k]));
  }
  return wanted;
}

// True when `sorted` (a permutation of `run`) keeps every order constraint and never swaps two
// members whose bindings meet.
bool keeps_constraints(const BandAnalysis& analysis, source::Statements statements,
                       std::span<const size_t> run, std::span<const size_t> sorted, FootprintMemos memos) {
  // Positions by statement index over the indices the run spans (the run is a handful of
  // statements of a long sequence); SIZE_MAX for the statements outside the run.
  const auto [low, high] = std::minmax_element(run.begin(), run.end());
  const size_t base = run.empty() ? 0 : *low;
  const size_t span = run.empty() ? 0 : *high - base + 1;
  std::vector<size_t> source_position(span, SIZE_MAX);
  std::vector<size_t> new_position(span, SIZE_MAX);
  for (size_t k = 0; k < run.size(); ++k) {
    source_position[run[k] - base] = k;
    new_position[sorted[k] - base] = k;
  }
  const auto position_of = [&](const std::vector<size_t>& positions, size_t statement) {
    return statement >= base && statement - base < span ? positions[statement - base] : SIZE_MAX;
  };
  for (const OrderConstraint& t : analysis.order_constraints) {
    const size_t a = position_of(new_position, t.reader);
    const size_t b = position_of(new_position, t.definer);
    if (a == SIZE_MAX || b == SIZE_MAX) continue;
    if (t.keep_order) {
      if ((source_position[t.reader - base] < source_position[t.definer - base]) != (a < b)) return false;
    } else if (!(b < a)) {
      return false;
    }
  }
  std::vector<size_t> positions(run.size());
  for (size_t k = 0; k < run.size(); ++k) positions[k] = new_position[run[k] - base];
  // A footprint walks its statement: taken only for the members of a swapped pair, once each,
  // and from the last model's when its text is unchanged. A definition's whole body is walked
  // only when the new order swaps it with an import, the one member its body reads matter to.
  Footprints footprints(statements, run, memos, definitions_needing_body_reads(statements, run, positions));
  auto footprint = [&](size_t k) -> const Footprint& { return footprints.at(k); };
  const auto swaps_meeting = [&] {
    const bool meets = swapped_pair_meets(positions, footprint);
#if defined(VELIN_DEBUG_CHECKS)
    // Checked against every swapped pair where that is cheap, with every body's reads taken.
    if (run.size() <= 64) {
      std::vector<Footprint> whole;
      whole.reserve(run.size());
      for (size_t k = 0; k < run.size(); ++k)
        whole.push_back(footprint_of(*statements[run[k]], true));
      bool pairwise = false;
      for (size_t x = 0; x < run.size() && !pairwise; ++x) {
        for (size_t y = x + 1; y < run.size() && !pairwise; ++y) {
          pairwise = positions[y] < positions[x] && bindings_meet(whole[x], whole[y]);
        }
      }
      VELIN_CHECK(meets == pairwise, "invariant: the swap scan agrees with every swapped pair");
    }
#endif
    return meets;
  };
  if (!footprints.keeping()) return !swaps_meeting();
  // Kept across models: the verdict is a function of the run's footprints and new positions, so
  // the last model's stands when both are the same (a kept footprint is shared, never copied).
  auto verdict = std::make_shared<SwapVerdict>();
  verdict->footprints.reserve(run.size());
  uint64_t key = mix_key(0x5a4f0b1d2c3e4f50ULL, run.size());
  for (size_t k = 0; k < run.size(); ++k) {
    verdict->footprints.push_back(footprints.kept(k));
    key = mix_key(mix_key(key, reinterpret_cast<uintptr_t>(verdict->footprints.back().get())), positions[k]);
  }
  verdict->positions = positions;
  std::shared_ptr<const SwapVerdict> found;
  if (memos.previous != nullptr) {
    const auto at = memos.previous->verdicts.find(key);
    if (at != memos.previous->verdicts.end() && at->second->footprints == verdict->footprints &&
        at->second->positions == verdict->positions) {
      found = at->second;
    }
  }
  if (found == nullptr) {
    verdict->meet = swaps_meeting();
    found = std::move(verdict);
  }
  if (memos.next != nullptr) memos.next->verdicts.try_emplace(key, found);
  return !found->meet;
}

// True when a nested plan changes its suite.
bool changes_suite(const BandPlan& plan) {
  if (plan.has_rendering() || !primitives::orderer::is_identity(plan.order)) return true;
  if (!plan.analysis) return false;
  for (size_t i = 0; i < plan.statements.size(); ++i) {
    if (tier_needs_separation(plan, i)) return true;
  }
  return false;
}

// The suite text of a nested plan in its new order, separators between.
void append_suite(std::string& out, const BandPlan& nested) {
  const std::string_view text = nested.context->source.text();
  for (size_t j = 0; j < nested.order.size(); ++j) {
    if (j > 0) {
      if (std::optional<std::string> sep = assemble_band_plan_edits(
              nested.context->settings, nested.context->source, nested, nested.statements, j - 1)) {
        out.append(*sep);
      } else {
        const Block& a = nested.blocks[j - 1];
        const Block& b = nested.blocks[j];
        VELIN_CHECK(a.end <= b.start, "assertion failed: start.raw <= end.raw");
        out.append(text.substr(a.end, b.start - a.end));
      }
    }
    out.append(nested.text_of(nested.order[j]));
  }
}

// Replaces [from, to) (source offsets inside the block of `i`, in its unchanged leading part)
// of statement i's text by `insert`.
void cut_text(BandPlan& plan, size_t i, uint32_t from, uint32_t to, std::string_view insert) {
  const uint32_t base = plan.blocks[i].start;
  VELIN_CHECK(base <= from && from <= to, "assertion failed: start.raw <= end.raw");
  const std::string_view current = plan.text_of(i);
  std::string fresh;
  fresh.reserve(current.size() + insert.size());
  fresh.append(current.substr(0, from - base));
  fresh.append(insert);
  fresh.append(current.substr(to - base));
  plan.renderings[i] = SpanText::owned(std::move(fresh));
}

void run_member_sort(BandOrdering& ordering, BandAnalysis& analysis, source::Statements statements,
                     std::span<const Section> sections, const BandConstantsSettings& settings,
                     FootprintMemos footprints = {}) {
  order_band_members(ordering, analysis, statements, sections, settings,
                     primitives::orderer::identity_order(statements.size()), footprints);
}

}  // namespace

bool plans_suites(const syntax::Stmt& s) {
  switch (s.kind) {
    case StmtKind::kFor:
    case StmtKind::kWhile:
    case StmtKind::kIf:
    case StmtKind::kWith:
    case StmtKind::kMatch:
    case StmtKind::kTry: return true;
    default: return false;
  }
}

bool import_band_precedes(source::Statements statements, const BandConstantsSettings& settings, size_t a,
                          size_t b) {
  const auto ka =
      primitives::imports::import_sort_key(*statements[a], settings.first_party, settings.group_imports);
  const auto kb =
      primitives::imports::import_sort_key(*statements[b], settings.first_party, settings.group_imports);
  VELIN_CHECK(ka && kb, "import band holds only imports");
  return primitives::imports::key_precedes(*ka, *kb);
}

bool band_key_precedes(const BandAnalysis& analysis, size_t a, size_t b) {
  const std::optional<BandSortKey>& ka = analysis.sort_keys[a];
  const std::optional<BandSortKey>& kb = analysis.sort_keys[b];
  VELIN_CHECK(ka && kb, "no entry found for key");
  if (ka->tier != kb->tier) return ka->tier < kb->tier;
  if (ka->category != kb->category) return ka->category < kb->category;
  return ka->name < kb->name;  // string_view compares by unsigned bytes, a prefix first
}

void sort_band_members(const BandAnalysis& analysis, source::Statements statements,
                       const BandConstantsSettings& settings, std::vector<size_t>& pending,
                       BandOrdering& ordering, FootprintMemos footprints) {
  if (pending.empty()) return;
  std::vector<size_t> lists[4];
  for (size_t s : pending) {
    VELIN_CHECK(analysis.kinds[s].has_value(), "no entry found for key");
    lists[static_cast<size_t>(*analysis.kinds[s])].push_back(s);
  }
  std::vector<size_t>& imports = lists[static_cast<size_t>(BandKind::kImport)];
  std::vector<size_t>& before = lists[static_cast<size_t>(BandKind::kBeforeDefinitions)];
  std::vector<size_t>& definitions = lists[static_cast<size_t>(BandKind::kDefinition)];
  std::vector<size_t>& after = lists[static_cast<size_t>(BandKind::kAfterDefinitions)];
  size_t anchor = 0;
  if (!imports.empty()) {
    anchor = imports.front();
    if (settings.group_imports) {
      std::optional<ImportGroup> smallest;
      for (size_t k = 0; k < imports.size() && (k == 0 || imports[k] == imports[k - 1] + 1); ++k) {
        const std::optional<ImportGroup> group = primitives::imports::import_group(*statements[imports[k]],
                                                                                   settings.first_party);
        if (!smallest || (group && *group < *smallest)) {
          smallest = group;
          anchor = imports[k];
        }
      }
    }
  }
  const std::vector<size_t> source_imports = imports;
  const std::optional<size_t> old_before =
      before.empty() ? std::nullopt : std::optional<size_t>(before.front());
  const std::optional<size_t> old_after = after.empty() ? std::nullopt : std::optional<size_t>(after.front());
  if (imports.size() > 1) {
    // Each import's key once, not once per comparison: the same order as sorting by
    // `import_band_precedes`.
    std::vector<std::pair<primitives::imports::ImportSortKey, size_t>> keyed;
    keyed.reserve(imports.size());
    for (size_t i : imports) {
      auto key =
          primitives::imports::import_sort_key(*statements[i], settings.first_party, settings.group_imports);
      VELIN_CHECK(key.has_value(), "import band holds only imports");
      keyed.emplace_back(*key, i);
    }
    // The local imports keep their order among themselves.
    std::vector<uint8_t> groups;
    std::vector<bool> local;
    for (const auto& [key, i] : keyed) {
      groups.push_back(key.group);
      local.push_back(i < analysis.local_imports.size() && analysis.local_imports[i]);
    }
    const std::vector<size_t> safe =
        primitives::imports::sort_keeping_locals(groups, local, [&](size_t a, size_t b) {
          return primitives::imports::key_precedes(keyed[a].first, keyed[b].first);
        });
    for (size_t k = 0; k < safe.size(); ++k) imports[k] = keyed[safe[k]].second;
  }
  const auto by_key = [&](size_t a, size_t b) { return band_key_precedes(analysis, a, b); };
  std::stable_sort(before.begin(), before.end(), by_key);
  std::stable_sort(after.begin(), after.end(), by_key);
  std::vector<size_t> sorted;
  sorted.reserve(pending.size());
  for (const auto* list : {&imports, &before, &definitions, &after})
    sorted.insert(sorted.end(), list->begin(), list->end());

  const bool unchanged = sorted == pending;
  if (unchanged || keeps_constraints(analysis, statements, pending, sorted, footprints)) {
    if (!imports.empty()) ordering.import_records.push_back({source_imports, anchor, imports.front()});
    if (!unchanged) {
      if (!imports.empty() && imports.front() != anchor)
        ordering.head_pairs.emplace_back(anchor, imports.front());
      if (old_before && before.front() != *old_before)
        ordering.head_pairs.emplace_back(*old_before, before.front());
      if (old_after && after.front() != *old_after)
        ordering.head_pairs.emplace_back(*old_after, after.front());
    }
    ordering.order.insert(ordering.order.end(), sorted.begin(), sorted.end());
  } else {
    if (!imports.empty()) ordering.import_records.push_back({source_imports, anchor, anchor});
    ordering.order.insert(ordering.order.end(), pending.begin(), pending.end());
  }
  pending.clear();
}

void order_band_members(BandOrdering& ordering, BandAnalysis& analysis, source::Statements statements,
                        std::span<const Section> sections, const BandConstantsSettings& settings,
                        const BlockOrder& initial, FootprintMemos footprints) {
  std::vector<bool> section_start(initial.size() + 1, false);
  for (const Section& s : sections) {
    if (s.first < section_start.size()) section_start[s.first] = true;
  }
  ordering.order.reserve(initial.size());
  std::vector<size_t> pending;
  for (size_t i = 0; i < initial.size(); ++i) {
    const size_t s = initial[i];
    if (i > 0 && section_start[i])
      sort_band_members(analysis, statements, settings, pending, ordering, footprints);
    if (analysis.is_member(s)) {
      pending.push_back(s);
      continue;
    }
    sort_band_members(analysis, statements, settings, pending, ordering, footprints);
    ordering.order.push_back(static_cast<uint32_t>(s));
  }
  sort_band_members(analysis, statements, settings, pending, ordering, footprints);
  for (const auto& [old_head, new_head] : ordering.head_pairs) {
    std::optional<TextRange>& span = analysis.leading_comment_spans[old_head];
    if (!span) continue;
    analysis.comment_moves.push_back({old_head, new_head, span->start, span->end, false, false});
    span.reset();
  }
}

std::string_view BandPlan::text_of(size_t i) const {
  if (renderings[i]) return renderings[i]->text();
  return context->source.text().substr(blocks[i].start, blocks[i].end - blocks[i].start);
}

bool BandPlan::has_rendering() const {
  return std::any_of(renderings.begin(), renderings.end(), [](const auto& r) { return r.has_value(); });
}

bool tier_needs_separation(const BandPlan& plan, size_t i) {
  if (!plan.analysis || i >= plan.capped_tiers.size() || !plan.capped_tiers[i] ||
      *plan.capped_tiers[i] == 0) {
    return false;
  }
  const std::optional<BandKind>& kind = plan.analysis->kinds[i];
  if (!kind) return false;
  auto at = plan.tier_counts.find({*kind, *plan.capped_tiers[i]});
  return at != plan.tier_counts.end() && at->second > 1;
}

namespace {

// `layout` moved by `shift` bytes.
StatementLayout shifted(StatementLayout layout, int64_t shift) {
  const auto move = [&](uint32_t& offset) { offset = static_cast<uint32_t>(offset + shift); };
  move(layout.range.start);
  move(layout.range.end);
  move(layout.line);
  move(layout.block.start);
  move(layout.block.end);
  if (layout.comments.span) {
    move(layout.comments.span->start);
    move(layout.comments.span->end);
  }
  return layout;
}

// The layout the last model kept for top-level statement `i` of `body`, shifted into this text,
// when everything it was read from is unchanged: the text from the start of the line of the
// statement before to the start of the statement after (the text's end for the last) lies where
// the two texts agree, and the three statements stand there in both. `from`: the start of that
// line (0 for the first statement).
std::optional<StatementLayout> kept_layout(const source::SourceContext& ctx, source::Statements body,
                                           const KeptLayouts& kept, size_t i, uint32_t from) {
  const std::string_view text = ctx.text();
  const std::span<const StatementLayout> old = kept.layouts;
  const size_t n = body.size();
  const size_t m = old.size();
  const uint32_t to = i + 1 < n ? body[i + 1]->range.start : static_cast<uint32_t>(text.size());
  const std::optional<uint32_t> at = kept.previous_start(from, to);
  if (!at) return std::nullopt;
  // The same text holds the same statement index before the edits, and as many from the end
  // after them.
  const bool in_prefix = to <= kept.prefix;
  if (!in_prefix && i + m < n) return std::nullopt;
  const size_t j = in_prefix ? i : i + m - n;
  if (j >= m || (i == 0) != (j == 0) || (i + 1 == n) != (j + 1 == m)) return std::nullopt;
  const int64_t shift = static_cast<int64_t>(from) - static_cast<int64_t>(*at);
  for (size_t d = i > 0 ? 0 : 1; d < 3 && i + d < n + 1; ++d) {
    const syntax::TextRange now = body[i + d - 1]->range;
    const syntax::TextRange then = old[j + d - 1].range;
    if (now.start != then.start + shift || now.end != then.end + shift) return std::nullopt;
  }
  const uint32_t old_from = j > 0 ? old[j - 1].line : 0;
  const uint32_t old_to = j + 1 < m ? old[j + 1].range.start : kept.length;
  if (old_from != *at || old_to - old_from != to - from) return std::nullopt;
  return shifted(old[j], shift);
}

}  // namespace

std::vector<StatementLayout> top_level_layouts(const source::SourceContext& source,
                                               source::Statements statements, size_t code_width,
                                               const KeptLayouts& kept) {
  // A layout is read from the text around its statement only when every top-level statement
  // has its own lines and no cell boundary cuts the text.
  if (!source.cell_boundaries().empty() ||
      primitives::orderer::statements_share_a_line(source.text(), statements)) {
    return {};
  }
  const size_t n = statements.size();
  std::vector<StatementLayout> layouts(n);
  std::vector<bool> read(n, false);
  std::vector<uint32_t> ends(n, 0);
  std::vector<Block> blocks(n);
  const source::SourceView view = source::view_of(source);
  std::vector<uint32_t> lines(n);
  for (size_t i = 0; i < n; ++i) lines[i] = source::line_start(source.text(), statements[i]->range.start);
  for (size_t i = 0; i < n; ++i) {
    std::optional<StatementLayout> layout;
    if (!kept.layouts.empty()) layout = kept_layout(source, statements, kept, i, i > 0 ? lines[i - 1] : 0);
    if (layout) {
      layouts[i] = *layout;
      blocks[i] = layout->block;
      ends[i] = layout->block.end;
    } else {
      read[i] = true;
      ends[i] = primitives::orderer::block_end(view, statements, i);
    }
  }
  // Every block end first: a block starts from the end of the block before it.
  for (size_t i = 0; i < n; ++i) {
    if (read[i]) blocks[i] = primitives::orderer::block_of(view, statements, i, 0, ends);
  }
  for (size_t i = 0; i < n; ++i) {
    if (!read[i]) continue;
    const Stmt& s = *statements[i];
    layouts[i] = {
        .range = s.range,
        .line = lines[i],
        .block = blocks[i],
        .comments = statement_comments(source, statements, blocks, i, code_width),
        .follows = i > 0 && source::on_following_line(source, statements[i - 1]->range.end, s.range.start)};
  }
  return layouts;
}

namespace {

// The layouts `context` holds for `statements`: those of the top-level statements when these
// are they, none otherwise.
std::span<const StatementLayout> layouts_of(const BandContext& context, source::Statements statements,
                                            uint32_t lower_bound) {
  if (context.top_level.empty() || lower_bound != 0 || statements.size() != context.top_level.size() ||
      statements.data() != source::top_level_statements(context.source).data()) {
    return {};
  }
  return context.top_level;
}

// False when the plan of `statements` is sure to leave the suite as it is: none of them may
// take part and none has suites of its own to plan, so no analysis is formed and nothing is
// rendered. Spares the blocks and sections of the many suites that hold neither.
bool may_change_suite(source::Statements statements) {
  return std::any_of(statements.begin(), statements.end(),
                     [](const Stmt* s) { return may_take_part(*s) || plans_suites(*s); });
}

// The plan of `statements`; with `render_nested` false the suites of compound statements are
// neither planned nor rendered (a forecast reads a statement's text only up to its first line,
// which a nested rendering never changes, and plans those suites on their own).
BandPlan plan_members(const BandContext& context, source::Statements statements, uint32_t lower_bound,
                      bool render_nested, const BandPlan* kept = nullptr) {
  const source::SourceContext& source = context.source;
  const std::string_view text = source.text();
  const size_t n = statements.size();
  BandPlan plan;
  plan.context = &context;
  plan.statements = statements;
  const std::span<const StatementLayout> layouts = layouts_of(context, statements, lower_bound);
  if (kept != nullptr) {
    plan.blocks = kept->blocks;
  } else if (layouts.empty()) {
    plan.blocks = primitives::orderer::split_blocks(source, statements, lower_bound);
  } else {
    plan.blocks.reserve(n);
    for (const StatementLayout& layout : layouts) plan.blocks.push_back(layout.block);
  }
  plan.renderings.assign(n, std::nullopt);
  plan.order = primitives::orderer::identity_order(n);

  // Nested suites of compound statements, planned and rendered.
  for (size_t i = 0; i < n && render_nested; ++i) {
    const Stmt& s = *statements[i];
    if (!plans_suites(s)) continue;
    std::vector<BandPlan> changed;
    for (const source::Suite& suite : source::statement_suites(s)) {
      if (!may_change_suite(suite.statements)) continue;
      BandPlan nested = plan_band_members(context, suite.statements, suite.range.start);
      if (changes_suite(nested)) changed.push_back(std::move(nested));
    }
    if (changed.empty()) continue;
    const Block& block = plan.blocks[i];
    std::string fresh;
    fresh.reserve(block.end - block.start + 64);
    uint32_t at = block.start;
    for (const BandPlan& nested : changed) {
      VELIN_CHECK(!nested.blocks.empty(), "non-empty blocks");
      const uint32_t first = nested.blocks.front().start;
      const uint32_t last = nested.blocks.back().end;
      VELIN_CHECK(at <= first && last <= block.end, "assertion failed: start.raw <= end.raw");
      fresh.append(text.substr(at, first - at));
      append_suite(fresh, nested);
      at = last;
    }
    fresh.append(text.substr(at, block.end - at));
    plan.renderings[i] = SpanText::owned(std::move(fresh));
  }

  // The rest of the plan reads no rendering of a nested suite, and the kept plan holds all of
  // it. Its renderings are those of the moved comments and joined comment blocks alone: they are
  // this plan's when no nested suite is rendered; when it has none, the nested ones are.
  if (kept != nullptr && (!plan.has_rendering() || !kept->has_rendering())) {
    if (!plan.has_rendering()) plan.renderings = kept->renderings;
    plan.sections = kept->sections;
    plan.analysis = kept->analysis;
    plan.order = kept->order;
    plan.capped_tiers = kept->capped_tiers;
    plan.tier_counts = kept->tier_counts;
    return plan;
  }

  plan.sections = primitives::sections::split_sections(source, plan.blocks);
  // Statements with layouts have lines of their own.
  if (n == 0 || (layouts.empty() && primitives::orderer::statements_share_a_line(text, statements)))
    return plan;
  if (std::none_of(statements.begin(), statements.end(), [](const Stmt* s) { return may_take_part(*s); }))
    return plan;
  std::vector<StatementComments> comments;
  comments.reserve(layouts.size());
  for (const StatementLayout& layout : layouts) comments.push_back(layout.comments);
  plan.analysis = analyse_band_members(source, statements, plan.blocks, context.settings,
                                       context.future_annotations, comments);
  if (!plan.analysis) return plan;
  BandAnalysis& analysis = *plan.analysis;
  BandOrdering ordering;
  run_member_sort(ordering, analysis, statements, plan.sections, context.settings, context.footprints);
  plan.order = std::move(ordering.order);

  plan.capped_tiers.assign(n, std::nullopt);
  const std::optional<Count>& max_tiers = context.settings.max_tiers;
  for (size_t i = 0; i < n; ++i) {
    if (!analysis.sort_keys[i]) continue;
    uint64_t tier = analysis.sort_keys[i]->tier;
    if (max_tiers) tier = std::min<uint64_t>(tier, std::max<Count>(*max_tiers, 1) - 1);
    plan.capped_tiers[i] = tier;
    VELIN_CHECK(analysis.kinds[i].has_value(), "no entry found for key");
    ++plan.tier_counts[{*analysis.kinds[i], tier}];
  }
  bool separates = false;
  for (size_t i = 0; i < n && !separates; ++i) separates = tier_needs_separation(plan, i);
  if (primitives::orderer::is_identity(plan.order) && analysis.comment_moves.empty() && !separates) {
    plan.analysis.reset();
    plan.capped_tiers.clear();
    plan.tier_counts.clear();
    return plan;
  }

  // Leading comments held apart from their statement by blank lines join it.
  const std::string_view line_break = source::line_break_text(source.line_ending());
  for (size_t i = 0; i < n; ++i) {
    const std::optional<TextRange>& span = analysis.leading_comment_spans[i];
    if (!span) continue;
    const uint32_t line = source::line_start(text, statements[i]->range.start);
    if (line - span->start > span->length() + line_break.size())
      cut_text(plan, i, span->end, line, line_break);
  }
  // Comment moves: every cut first, then every comment at its new owner.
  for (const CommentMove& move : analysis.comment_moves) {
    cut_text(plan, move.from, move.start, source::line_start(text, statements[move.from]->range.start), "");
  }
  for (const CommentMove& move : analysis.comment_moves) {
    const std::string_view comment = text.substr(move.start, move.end - move.start);
    std::string fresh;
    const std::string_view current = plan.text_of(move.to);
    if (move.fits) {
      const std::string_view trimmed =
          comment.substr(std::min(comment.size(), comment.find_first_not_of(" \t\f")));
      fresh.reserve(current.size() + 2 + trimmed.size());
      fresh.append(current).append("  ").append(trimmed);
    } else {
      fresh.reserve(comment.size() + line_break.size() + current.size());
      fresh.append(comment).append(line_break).append(current);
    }
    plan.renderings[move.to] = SpanText::owned(std::move(fresh));
  }
  return plan;
}

}  // namespace

BandPlan plan_band_members(const BandContext& context, source::Statements statements, uint32_t lower_bound,
                           const BandPlan* kept) {
  return plan_members(context, statements, lower_bound, true, kept);
}

std::optional<BandForecast> plan_bands(const BandConstantsSettings& settings,
                                       const source::SourceContext& source, source::Statements statements,
                                       uint32_t lower_bound, bool future_annotations) {
  if (primitives::orderer::statements_share_a_line(source.text(), statements)) return std::nullopt;
  BandForecast forecast;
  forecast.blocks = primitives::orderer::split_blocks(source, statements, lower_bound);
  const std::vector<Section> sections = primitives::sections::split_sections(source, forecast.blocks);
  std::optional<BandAnalysis> analysis =
      analyse_band_members(source, statements, forecast.blocks, settings, future_annotations);
  if (!analysis) return std::nullopt;
  BandOrdering ordering;
  run_member_sort(ordering, *analysis, statements, sections, settings);
  forecast.comment_moves = std::move(analysis->comment_moves);
  forecast.import_records = std::move(ordering.import_records);
  forecast.order = std::move(ordering.order);
  return forecast;
}

namespace {

/// Adds the entry of `statements` (two or more) to `out` when their planned order or line
/// adjacency differs from the source.
void planned_sequence_range(const BandContext& context, source::Statements statements, uint32_t lower_bound,
                            PlannedRanges& out) {
  const source::SourceContext& source = context.source;
  const std::string_view text = source.text();
  BandPlan plan = plan_members(context, statements, lower_bound, false);
  const std::span<const StatementLayout> layouts = layouts_of(context, statements, lower_bound);
  std::vector<std::pair<size_t, bool>> pairs;
  pairs.reserve(plan.order.size());
  // Once the order differs from the source, the entry is kept whatever the source adjacency.
  bool matches = primitives::orderer::is_identity(plan.order);
  for (size_t k = 0; k < plan.order.size(); ++k) {
    bool adjacent = false;
    if (k > 0) {
      // A planned separator is line endings only: one ending is no blank line.
      bool one_break = false;
      if (const std::optional<size_t> blanks =
              band_plan_blank_lines(context.settings, plan, statements, k - 1)) {
        one_break = *blanks == 0;
      } else {
        std::string_view gap =
            text.substr(plan.blocks[k - 1].end, plan.blocks[k].start - plan.blocks[k - 1].end);
        const size_t first = gap.find_first_not_of(" \t");
        gap = first == std::string_view::npos ? std::string_view()
                                              : gap.substr(first, gap.find_last_not_of(" \t") + 1 - first);
        one_break = gap == "\n" || gap == "\r" || gap == "\r\n";
      }
      if (one_break) {
        std::string_view block = plan.text_of(plan.order[k]);
        block = block.substr(std::min(block.size(), block.find_first_not_of(" \t\f\r\n")));
        // A comment line that travels below the previous statement stands between the two.
        const size_t before = plan.order[k - 1];
        // A rendering keeps its block's source text below the statement.
        adjacent = !block.starts_with('#') && primitives::orderer::ends_on_statement_line(
                                                  text, plan.blocks[before], *statements[before]);
      }
      if (matches) {
        const bool source_adjacent =
            !layouts.empty()
                ? layouts[k].follows
                : source::on_following_line(source, statements[k - 1]->range.end, statements[k]->range.start);
        if (adjacent != source_adjacent) matches = false;
      }
    }
    pairs.emplace_back(plan.order[k], adjacent);
  }
  if (!matches) out[statements.front()->range.start] = std::move(pairs);
  if (context.top_level_plan != nullptr && lower_bound == 0 &&
      statements.data() == source::top_level_statements(source).data() &&
      statements.size() == source::top_level_statements(source).size()) {
    auto kept = std::make_shared<TopLevelPlan>();
    kept->plan = std::move(plan);
    kept->plan.context = nullptr;
    *context.top_level_plan = std::move(kept);
  }
}

}  // namespace

void planned_band_ranges(const BandContext& context, source::Statements statements, uint32_t lower_bound,
                         PlannedRanges& out) {
  if (statements.empty()) return;
  // One statement stands where it stood, with no statement before it: no entry of its own.
  if (statements.size() > 1 && (!context.runs_only || primitives::reserve::may_hold_a_run(statements)))
    planned_sequence_range(context, statements, lower_bound, out);
  for (const Stmt* s : statements) {
    if (!plans_suites(*s)) continue;
    for (const source::Suite& suite : source::statement_suites(*s)) {
      planned_band_ranges(context, suite.statements, suite.range.start, out);
    }
  }
}

}  // namespace velin::rules::band_constants

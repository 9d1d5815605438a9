// Edit batches: the pending edits of consecutive rules that run on the same text, and their
// application to the file.
//
// Rules whose rewrites do not depend on each other's pending edits (batch peers) all run on the
// text the batch opened on; their edits are merged into one sorted, overlap-free list and applied
// together, followed by one incremental reparse. When the output of a batch of several rules does
// not parse, the batch is replayed rule by rule from its opening text so that the error names the
// rule whose own edits broke the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "source/edit/edit.h"
#include "source/edit/edit_delta.h"
#include "source/reparse/reparse.h"
#include "source/source_context.h"
#include "support/expected.h"

namespace velin::pipeline {

using rules::Rule;

using primitives::edit::Edit;
using primitives::edit::EditDelta;

/// Why applying a batch failed: the output of rule `rule_id` did not parse, did not compile, or
/// left a notebook cell unparseable. `message()` is the text the per-file runner prints.
using PipelineError = source::reparse::ReparseError;

/// One rule inside a batch: its position in the pipeline's rule list and the rule itself (owned
/// by the pipeline).
struct BatchMember {
  uint32_t index = 0;
  const Rule* rule = nullptr;
};

/// The pending edits of consecutive rules: `edits` sorted in the edit order and free of overlap,
/// `members` in the order the rules ran. Empty means no members and no edits.
struct Batch {
  std::vector<Edit> edits;
  std::vector<BatchMember> members;

  bool empty() const { return members.empty(); }
};

/// What one rule contributes to a batch: its fixes after the suppression filter, and a copy of
/// every edit of every fix in one list sorted in the edit order.
struct RuleEdits {
  std::vector<diagnostics::Fix> fixes;
  std::vector<Edit> edits;
};

/// The syntax-check setting of one run: `enabled` when the run's input had no semantic syntax
/// error, so that every reparse is checked again for the target version `major`.`minor`.
struct SemanticCheck {
  bool enabled = false;
  uint8_t major = 3;
  uint8_t minor = 10;

  /// The check word the incremental reparse takes.
  uint32_t check_word() const { return source::reparse::CheckWord::make(enabled, major, minor); }
  bool operator==(const SemanticCheck&) const = default;
};

/// The text of a batch and where its edits landed: two markers per edit, in source order.
struct WovenText {
  std::string text;
  std::vector<EditDelta> deltas;
};

/// The largest text a model holds: offsets into it are 32-bit.
inline constexpr uint64_t kMaxTextSize = UINT32_MAX;

/// The length of the text that `edits` (no overlap) make of a text of `text_size` bytes.
[[nodiscard]] uint64_t woven_size(uint64_t text_size, std::span<const Edit> edits);

/// Weaves `edits` (sorted in the edit order, no overlap) into `text` and records the markers
/// (edit start, new length before the content) and (edit end, new length after it). An edit
/// that starts before the end of the one before it is a broken invariant.
[[nodiscard]] WovenText weave_batch(std::string_view text, std::span<const Edit> edits);

/// Whether a caller reads the fixes of a `RuleEdits`, or only its sorted list of edits.
enum class FixUse : uint8_t { kKept, kEditsOnly };

/// The rule's fixes that the suppressions allow, with their edits copied into one stably
/// sorted list; none when no fix survives. With `kEditsOnly` the edits are moved out of the
/// fixes instead of copied, and `fixes` comes back empty.
[[nodiscard]] std::optional<RuleEdits> rule_edits_sorted(const Rule& rule,
                                                         const source::SourceContext& source,
                                                         FixUse use = FixUse::kKept);

/// `rule_edits_sorted`, or none when two of the rule's own edits overlap: the rule's whole
/// output is dropped for this run.
[[nodiscard]] std::optional<RuleEdits> run_rule_for_batch(const Rule& rule,
                                                          const source::SourceContext& source,
                                                          FixUse use = FixUse::kKept);

/// True when some edit of `incoming` overlaps a pending edit of `batch` (both sorted), walking
/// their merge with the batch's edit first of two equal ones.
bool overlaps_batch(const Batch& batch, std::span<const Edit> incoming);

/// Appends rule `rule` at pipeline position `index` to the batch and merges its sorted `edits`
/// into the batch's list (of two equal edits the pending one first). The caller has made sure
/// that no new edit overlaps a pending one.
void add_to_batch(Batch& batch, uint32_t index, const Rule& rule, std::vector<Edit> edits);

/// The model of the text the batch produces from `source`, the text the batch opened on. An
/// empty batch gives `source` unchanged. A failed batch of one rule gives that rule's error; a
/// failed batch of several rules is replayed one rule at a time from its opening text and gives
/// the error of the first member whose own edits fail. The binding table is carried across when
/// every member keeps bindings. A text longer than `max_size` bytes (`kMaxTextSize` but in tests)
/// fails like a text that does not parse, naming the member whose own edits reach it.
[[nodiscard]] Expected<source::SourceContext, PipelineError> apply_batch(Batch batch,
                                                                         source::SourceContext source,
                                                                         const SemanticCheck& check,
                                                                         uint64_t max_size = kMaxTextSize);

}  // namespace velin::pipeline

#include "pipeline/batch.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "pipeline/analysis_cache.h"
#include "pipeline/suppression_filters.h"
#include "support/check.h"
#include "support/narrow.h"

namespace velin::pipeline {

namespace {

using primitives::edit::overlaps_predecessor;
using source::SourceContext;

bool edit_order_less(const Edit& a, const Edit& b) { return (a <=> b) < 0; }

/// Sorts `edits` in the total order. A rule mostly gives its fixes in source order, and a batch
/// is merged in order: such a list is only checked, not moved through the sort's buffer.
void sort_in_edit_order(std::vector<Edit>& edits) {
  if (!std::is_sorted(edits.begin(), edits.end(), edit_order_less))
    std::stable_sort(edits.begin(), edits.end(), edit_order_less);
}

/// The one place a batch's new text becomes a model: the incremental reparse, which consumes the
/// old model and names `rule_id` in its errors.
Expected<SourceContext, PipelineError> reparse_batch_output(SourceContext&& old, std::string text,
                                                            std::span<const EditDelta> deltas,
                                                            std::string_view rule_id,
                                                            const SemanticCheck& check) {
  return source::reparse::reparse_after_edits(std::move(old), std::move(text), rule_id, deltas,
                                              check.check_word());
}

/// Replays the members of a failed batch one at a time, each recomputed on the text the replay
/// has reached, starting from a fresh parse of the opening text.
Expected<SourceContext, PipelineError> replay_members(const std::vector<BatchMember>& members,
                                                      const source::SourceFile& opening,
                                                      source::SourceKind kind, source::CellBoundaries cells,
                                                      std::vector<uint64_t> cell_numbers,
                                                      const source::Forecasters& forecasters,
                                                      const SemanticCheck& check, uint64_t max_size) {
  auto reparsed = source::parse_source(opening.text, opening.name, kind, std::move(cells));
  VELIN_CHECK(reparsed.ok(), "invariant: the buffer a batch opened on parses");
  SourceContext current = std::move(reparsed).value();
  current.set_forecasters(forecasters);
  if (!cell_numbers.empty()) current.set_cell_numbers(std::move(cell_numbers));
  for (const BatchMember& member : members) {
    std::optional<RuleEdits> edits = run_rule_for_batch(*member.rule, current, FixUse::kEditsOnly);
    if (!edits.has_value()) continue;
    Batch single;
    add_to_batch(single, member.index, *member.rule, std::move(edits->edits));
    auto applied = apply_batch(std::move(single), std::move(current), check, max_size);
    if (!applied.ok()) return Unexpected{std::move(applied).error()};
    current = std::move(applied).value();
  }
  return current;
}

}  // namespace

uint64_t woven_size(uint64_t text_size, std::span<const Edit> edits) {
  uint64_t size = text_size;
  for (const Edit& edit : edits) size = size - edit.range.length() + edit.content_text().size();
  return size;
}

WovenText weave_batch(std::string_view text, std::span<const Edit> edits) {
  WovenText woven;
  // The exact size: a text that grew past a reservation of the old size would be held at twice
  // its size, and copied again when the model trims it.
  woven.text.reserve(woven_size(text.size(), edits));
  woven.deltas.reserve(edits.size() * 2);
  uint32_t cursor = 0;
  for (const Edit& edit : edits) {
    VELIN_CHECK(edit.range.start >= cursor, "invariant: sorted edits with no overlap weave");
    VELIN_DCHECK(edit.range.end <= text.size(), "invariant: edit lies inside the text");
    woven.text.append(text.substr(cursor, edit.range.start - cursor));
    woven.deltas.push_back(EditDelta{edit.range.start, to_u32(woven.text.size())});
    woven.text.append(edit.content_text());
    woven.deltas.push_back(EditDelta{edit.range.end, to_u32(woven.text.size())});
    cursor = edit.range.end;
  }
  woven.text.append(text.substr(cursor));
  (void)to_u32(woven.text.size());  // the new text must stay addressable by 32-bit offsets
  return woven;
}

std::optional<RuleEdits> rule_edits_sorted(const Rule& rule, const SourceContext& source, FixUse use) {
  std::vector<diagnostics::Fix> fixes = rewrite_outside_suppressions(rule, source);
  if (fixes.empty()) return std::nullopt;
  RuleEdits out;
  if (use == FixUse::kEditsOnly && fixes.size() == 1) {
    // A run that keeps no fix takes a lone fix's list as it is.
    out.edits = std::move(fixes.front().edits);
  } else {
    size_t total = 0;
    for (const diagnostics::Fix& fix : fixes)
      total += fix.edits.size();
    out.edits.reserve(total);
    for (diagnostics::Fix& fix : fixes) {
      // The edits' texts are copied only when the fixes are kept beside the list.
      if (use == FixUse::kEditsOnly) {
        std::move(fix.edits.begin(), fix.edits.end(), std::back_inserter(out.edits));
      } else {
        out.edits.insert(out.edits.end(), fix.edits.begin(), fix.edits.end());
      }
    }
  }
  sort_in_edit_order(out.edits);
  if (use == FixUse::kKept) out.fixes = std::move(fixes);
  return out;
}

std::optional<RuleEdits> run_rule_for_batch(const Rule& rule, const SourceContext& source, FixUse use) {
  std::optional<RuleEdits> edits = rule_edits_sorted(rule, source, use);
  if (!edits.has_value()) return std::nullopt;
  for (size_t i = 1; i < edits->edits.size(); ++i) {
    if (overlaps_predecessor(edits->edits[i - 1], edits->edits[i])) return std::nullopt;
  }
  return edits;
}

bool overlaps_batch(const Batch& batch, std::span<const Edit> incoming) {
  if (batch.edits.empty() || incoming.empty()) return false;
  primitives::edit::EditMerge merge{batch.edits, incoming};
  const Edit* previous = primitives::edit::merge_edits_next(merge);
  while (const Edit* next = primitives::edit::merge_edits_next(merge)) {
    if (overlaps_predecessor(*previous, *next)) return true;
    previous = next;
  }
  return false;
}

void add_to_batch(Batch& batch, uint32_t index, const Rule& rule, std::vector<Edit> edits) {
  batch.members.push_back(BatchMember{index, &rule});
  if (batch.edits.empty()) {
    batch.edits = std::move(edits);
    return;
  }
  size_t total = batch.edits.size() + edits.size();
  primitives::edit::OwnedEditMerge merge(std::move(batch.edits), std::move(edits));
  std::vector<Edit> merged;
  merged.reserve(total);
  while (std::optional<Edit> next = primitives::edit::merge_owned_edits_next(merge))
    merged.push_back(std::move(*next));
  batch.edits = std::move(merged);
}

Expected<SourceContext, PipelineError> apply_batch(Batch batch, SourceContext source,
                                                   const SemanticCheck& check, uint64_t max_size) {
  if (batch.empty()) return source;
  sort_in_edit_order(batch.edits);
  // A text past 32-bit offsets fails the file before it is built, as an unparseable one does.
  if (const uint64_t size = woven_size(source.text().size(), batch.edits); size > max_size) {
    if (batch.members.size() == 1) {
      return Unexpected{PipelineError{std::string(batch.members.front().rule->id_text()),
                                      source::reparse::TooLarge{size}}};
    }
    std::vector<uint64_t> cell_numbers(source.cell_numbers().begin(), source.cell_numbers().end());
    return replay_members(batch.members, source.file(), source.source_kind(), source.cell_boundaries(),
                          std::move(cell_numbers), source.forecasters(), check, max_size);
  }
  WovenText woven = weave_batch(source.text(), batch.edits);
  VELIN_DCHECK(primitives::edit::deltas_in_source_order(woven.deltas),
               "invariant: edit markers in source order");
  // The woven text holds what the edits said, and a replay computes its members' edits again:
  // the list and its texts are let go before the reparse builds the next model beside the old.
  std::vector<Edit>().swap(batch.edits);

  // What the replay needs of the opening source, which the reparse consumes.
  std::shared_ptr<const source::SourceFile> opening = source.shared_file();
  source::SourceKind kind = source.source_kind();
  source::CellBoundaries cells = source.cell_boundaries();
  std::vector<uint64_t> cell_numbers(source.cell_numbers().begin(), source.cell_numbers().end());
  const source::Forecasters forecasters = source.forecasters();

  auto declining = std::find_if(batch.members.begin(), batch.members.end(),
                                [](const BatchMember& m) { return !m.rule->keeps_bindings(); });
  const bool keeps = declining == batch.members.end();
  BatchCarriedSlots carried = take_batch_carried(source);
  // A batch that does not keep the carried analyses declines them whatever they hold: they are
  // let go before the reparse builds the next model beside the old one.
  if (!keeps) {
    for (auto& slot : carried.slots)
      slot.reset();
  }
  // The reparse takes the text and reads the markers, which stay here for the carry.
  std::vector<EditDelta> deltas = std::move(woven.deltas);
  std::string_view first_id = batch.members.front().rule->id_text();
  auto reparsed = reparse_batch_output(std::move(source), std::move(woven.text), deltas, first_id, check);
  if (reparsed.ok()) {
    // Carried into where the reparse left it, then moved once into the result.
    SourceContext& next = reparsed.value();
    std::string_view carry_id = keeps ? first_id : declining->rule->id_text();
    const bool any_taken =
        std::ranges::any_of(carried.slots, [](const auto& slot) { return slot.has_value(); });
    // A layout rule rewrites whole spans that hold names; mapped finely, their names keep their sites.
    if (keeps && any_taken) deltas = refine_markers(opening->text, next.text(), deltas);
    carry_batch_slots(std::move(carried), next, carry_id, keeps, deltas);
    return std::move(next);
  }
  if (batch.members.size() == 1) return Unexpected{std::move(reparsed).error()};
  return replay_members(batch.members, *opening, kind, std::move(cells), std::move(cell_numbers), forecasters,
                        check, max_size);
}

}  // namespace velin::pipeline

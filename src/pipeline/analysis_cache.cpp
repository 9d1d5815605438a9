#include "pipeline/analysis_cache.h"

#include <algorithm>

namespace velin::pipeline {

using primitives::edit::EditDelta;

BatchCarry carry_through_batch(source::FacetId facet, std::string_view rule_id, bool keeps,
                               std::optional<source::StoredFacet> old_slot,
                               std::span<const primitives::edit::EditDelta> deltas) {
  BatchCarry carry;
  if (!old_slot.has_value() || old_slot->analysis == nullptr) {
    carry.outcome = keeps ? CarryOutcome::kAbsent : CarryOutcome::kDeclined;
  } else if (!keeps) {
    carry.outcome = CarryOutcome::kDeclined;
  } else if (old_slot->type->carry_through_batch != nullptr) {
    source::StoredFacet mapped;
    if (old_slot->type->carry_through_batch(*old_slot, deltas, mapped)) {
      carry.outcome = CarryOutcome::kCarried;
      carry.slot = std::move(mapped);
    } else {
      carry.outcome = CarryOutcome::kDropped;
    }
  } else {
    carry.outcome = CarryOutcome::kDropped;
  }
  source::trace_carry(rule_id, facet, carry.outcome);
  return carry;
}

BatchCarriedSlots take_batch_carried(const source::SourceContext& source) {
  BatchCarriedSlots taken;
  size_t at = 0;
  for (source::FacetId id : source::kFacetIds) {
    if (source::facet_carry(id) == source::FacetCarry::kAcrossBatch)
      taken.slots[at++] = source.facets().take(id);
  }
  return taken;
}

namespace {

bool is_layout_char(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n' || c == '\\' || c == ',';
}
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_closing_bracket(char c) { return c == ')' || c == ']' || c == '}'; }

/// Where [i, i_end) of `old_text` became [j, j_end) of `new_text`, two layout runs that differ:
/// true when the change keeps every token, false when it may join or split two tokens or add or
/// drop a comma that does not trail before a closing bracket.
bool layout_change_keeps_tokens(std::string_view old_text, uint32_t i, uint32_t i_end,
                                std::string_view new_text, uint32_t j, uint32_t j_end) {
  if (i == i_end || j == j_end) {
    // The characters on both sides of an empty run are the same in both texts.
    const std::string_view side = i == i_end ? old_text : new_text;
    const uint32_t at = i == i_end ? i : j;
    if (at > 0 && at < side.size() && is_word_char(side[at - 1]) && is_word_char(side[at])) return false;
  }
  const auto commas = [](std::string_view run) { return std::count(run.begin(), run.end(), ','); };
  if (commas(old_text.substr(i, i_end - i)) == commas(new_text.substr(j, j_end - j))) return true;
  return i_end < old_text.size() && is_closing_bracket(old_text[i_end]) && j_end < new_text.size() &&
         is_closing_bracket(new_text[j_end]);
}

/// Appends the refined markers of the edit [a, b) → [na, nb); false (nothing appended) when the
/// texts differ in more than layout runs.
bool refine_edit(std::string_view old_text, uint32_t a, uint32_t b, std::string_view new_text, uint32_t na,
                 uint32_t nb, std::vector<EditDelta>& out) {
  const size_t mark = out.size();
  uint32_t i = a;
  uint32_t j = na;
  for (;;) {
    uint32_t i_end = i;
    uint32_t j_end = j;
    while (i_end < b && is_layout_char(old_text[i_end])) ++i_end;
    while (j_end < nb && is_layout_char(new_text[j_end])) ++j_end;
    if (old_text.substr(i, i_end - i) != new_text.substr(j, j_end - j)) {
      if (!layout_change_keeps_tokens(old_text, i, i_end, new_text, j, j_end)) break;
      out.push_back(EditDelta{i, j});
      out.push_back(EditDelta{i_end, j_end});
    }
    if (i_end == b || j_end == nb) {
      if (i_end == b && j_end == nb) return true;
      break;
    }
    if (old_text[i_end] != new_text[j_end]) break;
    i = i_end + 1;
    j = j_end + 1;
  }
  out.resize(mark);
  return false;
}

/// The bracket depth of the old text at the starts of layout runs, asked in ascending order.
class BracketDepth {
 public:
  explicit BracketDepth(std::span<const syntax::Token> tokens) : tokens_(tokens) {}

  /// The brackets open at `offset`: those of the tokens that end at or before it. No bracket is
  /// open after a logical line's end, so the count starts again from the last one before
  /// `offset` rather than walking every token in between.
  int at(uint32_t offset) {
    const auto first_after =
        std::partition_point(tokens_.begin() + static_cast<std::ptrdiff_t>(next_), tokens_.end(),
                             [&](const syntax::Token& t) { return t.range.end <= offset; });
    const size_t stop = static_cast<size_t>(first_after - tokens_.begin());
    for (size_t k = stop; k > next_; --k) {
      if (tokens_[k - 1].kind == syntax::TokenKind::kNewline) {
        next_ = k;
        depth_ = 0;
        break;
      }
    }
    for (; next_ < stop; ++next_) {
      switch (tokens_[next_].kind) {
        case syntax::TokenKind::kLpar:
        case syntax::TokenKind::kLsqb:
        case syntax::TokenKind::kLbrace: ++depth_; break;
        case syntax::TokenKind::kRpar:
        case syntax::TokenKind::kRsqb:
        case syntax::TokenKind::kRbrace: --depth_; break;
        default: break;
      }
    }
    return depth_;
  }

  /// Whether [begin, end] lies inside one string token, past its opening quote and before its
  /// end; asked after `at(begin)`.
  bool inside_string(uint32_t begin, uint32_t end) const {
    if (next_ == tokens_.size()) return false;
    const syntax::Token& token = tokens_[next_];
    return syntax::is_string_like(token.kind) && token.range.start < begin && end < token.range.end;
  }

 private:
  std::span<const syntax::Token> tokens_;
  size_t next_ = 0;
  int depth_ = 0;
};

}  // namespace

std::optional<std::vector<EditDelta>> bracketed_layout_markers(std::string_view old_text,
                                                               std::span<const syntax::Token> tokens,
                                                               std::string_view new_text,
                                                               std::span<const EditDelta> deltas) {
  std::vector<EditDelta> out;
  out.reserve(deltas.size());
  BracketDepth depth(tokens);
  for (size_t k = 0; k + 1 < deltas.size(); k += 2) {
    const size_t first = out.size();
    if (!refine_edit(old_text, deltas[k].old_offset, deltas[k + 1].old_offset, new_text, deltas[k].new_offset,
                     deltas[k + 1].new_offset, out)) {
      return std::nullopt;
    }
    // Each refined pair is one run of layout characters, which holds no bracket.
    for (size_t run = first; run < out.size(); run += 2) {
      if (depth.at(out[run].old_offset) <= 0 &&
          !depth.inside_string(out[run].old_offset, out[run + 1].old_offset))
        return std::nullopt;
    }
  }
  return out;
}

std::vector<EditDelta> refine_markers(std::string_view old_text, std::string_view new_text,
                                      std::span<const EditDelta> deltas) {
  std::vector<EditDelta> out;
  out.reserve(deltas.size());
  for (size_t k = 0; k + 1 < deltas.size(); k += 2) {
    const EditDelta start = deltas[k];
    const EditDelta end = deltas[k + 1];
    // An insertion or a deletion has nothing on one side to keep.
    const bool both_sides = start.old_offset < end.old_offset && start.new_offset < end.new_offset;
    if (both_sides && refine_edit(old_text, start.old_offset, end.old_offset, new_text, start.new_offset,
                                  end.new_offset, out)) {
      continue;
    }
    out.push_back(start);
    out.push_back(end);
  }
  return out;
}

void carry_batch_slots(BatchCarriedSlots old, const source::SourceContext& next, std::string_view rule_id,
                       bool keeps, std::span<const primitives::edit::EditDelta> deltas) {
  size_t at = 0;
  for (source::FacetId id : source::kFacetIds) {
    if (source::facet_carry(id) != source::FacetCarry::kAcrossBatch) continue;
    BatchCarry carry = carry_through_batch(id, rule_id, keeps, std::move(old.slots[at++]), deltas);
    if (carry.slot.has_value()) next.facets().put(std::move(*carry.slot));
  }
}

}  // namespace velin::pipeline

// The pending edits of the later rules that change widths inside lines, as one start-sorted list
// every width-aware measurement of a rule run borrows.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "source/edit/edit.h"

namespace velin::primitives::edit {

/// The f-string conversions and the stranded-padding deletions later rules will make, merged by
/// start: of two edits with one start the conversion comes first, and nothing is dropped
/// (overlapping edits stand side by side; `width_removed_by_edits` counts the first). Built once
/// per rule run; when there is no conversion it borrows the deletions without copying, so the
/// lists it was built from must outlive it.
class Forecast {
 public:
  Forecast() = default;
  /// Merges `fstrings` and `stranded`, each sorted by start.
  static Forecast merge(std::span<const Edit> fstrings, std::span<const Edit> stranded);

  Forecast(Forecast&&) = default;
  Forecast& operator=(Forecast&&) = default;
  Forecast(const Forecast&) = delete;
  Forecast& operator=(const Forecast&) = delete;

  /// The merged edits, sorted by start.
  std::span<const Edit> edits() const { return merged_ ? std::span<const Edit>(*merged_) : borrowed_; }
  /// True when the list is the "stranded" list itself.
  bool borrows() const { return !merged_.has_value(); }

 private:
  std::span<const Edit> borrowed_;
  std::optional<std::vector<Edit>> merged_;
};

}  // namespace velin::primitives::edit

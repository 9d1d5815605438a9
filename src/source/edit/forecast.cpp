/*
 * Merges two start-sorted edit lists into one, or just borrows the second list when the first is
 * empty.
 */
#include "source/edit/forecast.h"

namespace velin::primitives::edit {

Forecast Forecast::merge(std::span<const Edit> fstrings, std::span<const Edit> stranded) {
  Forecast out;
  if (fstrings.empty()) {
    // `merged_` stays unset, which is how `edits()` knows to return the borrowed span.
    out.borrowed_ = stranded;
    return out;
  }
  std::vector<Edit> merged;
  merged.reserve(fstrings.size() + stranded.size());
  size_t f = 0;
  size_t s = 0;
  while (f < fstrings.size() || s < stranded.size()) {
    // A conversion goes first on an equal start.
    const bool take_fstring = s == stranded.size() ||
                              (f < fstrings.size() && fstrings[f].range.start <= stranded[s].range.start);
    // Copies the edit, so a merged result no longer depends on either input list.
    merged.push_back(take_fstring ? fstrings[f++] : stranded[s++]);
  }
  out.merged_ = std::move(merged);
  return out;
}

}  // namespace velin::primitives::edit

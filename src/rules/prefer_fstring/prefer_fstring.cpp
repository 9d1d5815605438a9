/*
 * Gathers the f-string conversions, then returns a fix for each whose lines still fit once all
 * pending edits are made. Width is measured against one shared, sorted edit list, so a conversion
 * that ends up left out still counts in the width of its neighbours.
 */
#include "rules/prefer_fstring/prefer_fstring.h"

#include "primitives/fstring/fstring_conversion.h"
#include "rule_primitives/pending/pending_edits.h"
#include "source/edit/edit_widths.h"
#include "source/source_context.h"

namespace velin::rules::prefer_fstring {

std::vector<diagnostics::Fix> PreferFstring::rewrite(const source::SourceContext& source) const {
  const PreferFstringSettings& s = settings();
  std::vector<primitives::fstring::FstringConversion> conversions =
      primitives::fstring::sorted_fstring_conversions(s.percent, s.str_format, source);
  std::vector<diagnostics::Fix> fixes;
  if (conversions.empty()) return fixes;
  std::vector<primitives::edit::Edit> pending =
      primitives::pending::carried_stranded(source, s.stranding)->edits;
  pending.reserve(pending.size() + conversions.size());
  for (const auto& conversion : conversions) pending.push_back(conversion.edit);
  pending = primitives::edit::sort_edits_drop_overlaps(std::move(pending));
  // The loop above copied each edit into `pending`, so moving it out here leaves the measured list
  // intact.
  for (auto& conversion : conversions) {
    if (primitives::edit::edited_lines_fit(source, conversion.replaced.start, conversion.replaced.end,
                                           pending, s.code_line_length)) {
      fixes.push_back(diagnostics::Fix{{std::move(conversion.edit)}});
    }
  }
  return fixes;
}

}  // namespace velin::rules::prefer_fstring

// Row packing: how the members of one `from` import are gathered and packed into one-line rows
// against the import line budget, alone (each row after the statement's own gap) or as a seat
// of an alignment run whose `import` keywords will share one column.
//
//   from m import a, b, c, d    (budget 25)  ->  from m import a, b, c
//                                                from m import d
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rule_base/settings.h"
#include "rule_primitives/aligner/members.h"
#include "rules/reflow_imports/state.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::rules::reflow_imports {

/// True when `range` holds no line break and only spaces, tabs and form feeds stand between the
/// start of its line (past a byte-order mark) and its start.
bool starts_its_line_on_one_line(std::string_view text, syntax::TextRange range);

/// "from " and the module with its leading dots: `from ..a.b import x` gives "from ..a.b".
std::string module_head(const syntax::StmtImportFrom& statement);

/// The source text of each alias (with its `as` clause), in statement order, a text already
/// seen earlier in the statement left out.
std::vector<std::string_view> collect_unique_members(const source::SourceContext& source,
                                                     const syntax::StmtImportFrom& statement);

/// The name an alias of a `from` import binds: its `as` name, else the imported name.
std::string_view bound_name(const syntax::Alias& alias);

/// True when two aliases of different texts bind one name (`x as y` and `y`): writing each text
/// once, or sorting them, would change which import the name ends up bound to.
bool aliases_rebind_a_name(std::string_view text, std::span<const syntax::Alias* const> aliases);

/// Sorts member texts by their bytes (a proper prefix first).
void sort_members(std::vector<std::string_view>& members);

/// True when alphabetize-siblings sorts the names of the import `statement`: it is selected and
/// the names are not kept as written (`imports::import_names_kept`).
bool sorts_names_of(const ReflowImportsSettings& settings, const source::SourceContext& source,
                    const syntax::Stmt& statement);

/// The rows of `statement` written with `members`: the planner's rows when it settled some for
/// the statement, else the greedy packing after the statement's own gap (prefix: indentation
/// in characters + head + gap + 7). None when the `import` keyword is not on the first line.
std::optional<std::vector<ImportRow>> pack_import_rows(const ReflowState& state,
                                                       const syntax::StmtImportFrom& statement,
                                                       std::span<const std::string_view> members);

/// The members and rows of a one-line `from` import that starts its line and splits into two
/// rows or more; none otherwise, and none when two of its aliases rebind one name.
struct SplitImport {
  std::vector<std::string_view> members;
  std::vector<ImportRow> rows;
};
std::optional<SplitImport> split_from_import(const ReflowState& state,
                                             const syntax::StmtImportFrom& statement);

/// One seat of an alignment run: a statement's line as the planner forecasts it.
struct SeatRecord {
  std::optional<size_t> fixed_width;  // a seat whose line is not repacked: its width
  std::optional<PlannedRow> spilled;  // a fixed seat standing for a row spilled from a split seat
  std::vector<size_t> member_widths;  // the roster's display widths (a seat that repacks)
  primitives::aligner::AlignMember member;
  size_t statement = 0;
  size_t trailing_width = 0;  // the gap and trailing comment after the statement, as settled
  bool splitting = false;

  bool repacks() const { return !fixed_width.has_value(); }
};

/// The planned rows of one seat that repacked its roster, or the one row a spilled seat stands
/// for.
struct SeatRows {
  size_t seat = 0;
  std::vector<PlannedRow> rows;
};

/// The rows of every repacking seat of one planning chunk, packed against `budget` at the column
/// the aligner plans for the chunk, each row padded to the column the aligner plans once more
/// over the rows; a spilled seat gives its row with the padding of its column.
std::vector<SeatRows> forecast_layout_width(size_t budget, const source::SourceContext& source,
                                            const AlignSettings& settings, std::span<const SeatRecord> seats);

}  // namespace velin::rules::reflow_imports

// The per-file source model every rule reads: the text with its line index, the tokens, the
// comment ranges, the syntax tree, notebook cells, the suppression map, the line ending, the
// source kind, and the per-file analysis cache (source/facet_store.h).
//
// A model exists only for a text that parses. Apart from its lazy tables and its analysis
// slots, which are filled at most once, nothing in a model changes after it is built; after
// every applied batch of edits the incremental reparse builds the next model.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/cells.h"
#include "source/facet_store.h"
#include "source/forecasters.h"
#include "source/line_ending.h"
#include "source/line_index.h"
#include "source/lines.h"
#include "source/source_kind.h"
#include "source/statement_queries.h"
#include "source/suppression/suppressions.h"
#include "source/token_summary.h"
#include "support/expected.h"
#include "support/once_cell.h"
#include "syntax/arena.h"
#include "syntax/ast.h"
#include "syntax/parse_error.h"
#include "syntax/token.h"

namespace velin::source {

using syntax::TextRange;
using syntax::Token;

/// A file's name and text, shared by reference count so that findings and reports can keep it
/// after the model is gone.
struct SourceFile {
  std::string name;  // the path as the caller gave it; "<source>" for a text without a path
  std::string text;  // the whole source; for a notebook the concatenated code cells
  LineIndex line_index;
};

/// The syntax tree of a model: its module and every arena its nodes live in (a tree spliced by
/// the incremental reparse holds statements from several parses).
struct SyntaxTree {
  std::vector<syntax::Arena> arenas;
  syntax::Module* module = nullptr;
  /// The bytes the tree took in its arenas when it was last built whole (parsed or compacted);
  /// what the arenas hold beyond that is mostly the statements later reparses replaced.
  size_t whole_bytes = 0;
};

/// The model's own tables built on first use (not analyses of any rule). Each starts empty and
/// is filled at most once.
struct LazyTables {
  OnceCell<std::vector<TextRange>> interpolated_ranges;
  OnceCell<std::vector<uint32_t>> paren_starts;    // sorted offsets
  OnceCell<std::vector<uint32_t>> grouping_opens;  // sorted offsets
  OnceCell<TokenSummary> token_summary;
  /// Points into the tree: emptied when the tree is built again.
  OnceCell<std::vector<DefinitionDocstring>> definition_docstrings;
};

/// What the incremental reparse knows of a new model's comments: all but `fresh` (new-text
/// ranges, the comments its windows lexed) are the old model's, moved, and the old model's map
/// said whether any of its comments named a directive.
struct KnownComments {
  bool old_no_directive = false;
  std::span<const TextRange> fresh;
};

class SourceContext;

/// A scan over the tokens of [start, end], stepped pairwise over consecutive tokens while it
/// tracks how deep inside f-string and t-string literals it is.
class TokenScan {
 public:
  struct Step {
    const Token* previous;
    const Token* current;
    uint64_t depth;  // interpolation depth after `previous`, i.e. in the gap before `current`
  };

  /// The next pair of consecutive tokens; none once `current` would start at or after `end`.
  std::optional<Step> next();

  uint64_t depth() const { return depth_; }
  uint32_t start() const { return start_; }
  uint32_t end() const { return end_; }

 private:
  friend class SourceContext;
  void take(const Token& token);

  const SourceContext* model_ = nullptr;
  uint64_t depth_ = 0;
  uint32_t start_ = 0;
  uint32_t end_ = 0;
  bool started_ = false;
  const Token* previous_ = nullptr;
  const Token* cursor_ = nullptr;
  const Token* last_ = nullptr;
  bool finished_ = false;
};

class SourceContext {
 public:
  SourceContext(SourceContext&&) noexcept = default;
  SourceContext& operator=(SourceContext&&) noexcept = default;

  const SourceFile& file() const { return *file_; }
  const std::shared_ptr<const SourceFile>& shared_file() const { return file_; }
  std::string_view text() const { return file_->text; }
  std::string_view name() const { return file_->name; }
  const LineIndex& line_index() const { return file_->line_index; }

  std::span<const Token> tokens() const { return tokens_; }
  /// Every comment token's range, in token order.
  std::span<const TextRange> comment_ranges() const { return comment_ranges_; }
  const syntax::Module& module() const { return *tree_.module; }
  const CellBoundaries& cell_boundaries() const { return cell_boundaries_; }
  std::span<const uint64_t> cell_numbers() const { return cell_numbers_; }
  const suppression::Suppressions& suppressions() const { return suppressions_; }
  LineEnding line_ending() const { return line_ending_; }
  SourceKind source_kind() const { return source_kind_; }

  /// The 1-based notebook cell numbers of the code cells; set once by the notebook runner.
  void set_cell_numbers(std::vector<uint64_t> numbers) { cell_numbers_ = std::move(numbers); }

  /// The forecasters of the run this model belongs to (source/forecasters.h); set by the
  /// pipeline before it runs a rule on the model, handed on by the incremental reparse.
  const Forecasters& forecasters() const { return forecasters_; }
  void set_forecasters(const Forecasters& forecasters) { forecasters_ = forecasters; }

  /// The per-file analysis cache (filled lazily, through a const model); typed access is in
  /// source/facet.h.
  FacetStore& facets() const { return facets_; }

  /// The model's own lazily built tables.
  LazyTables& lazy_tables() const { return lazy_tables_; }

  /// One range per f-string or t-string literal, nested ones included, sorted by start; built
  /// on first use.
  const std::vector<TextRange>& interpolated_ranges() const;

  /// True when some comment shares an offset with the closed span [start, end].
  bool any_comment_overlaps(uint32_t start, uint32_t end) const;

  /// The starting state of a token scan over [start, end].
  TokenScan token_scan_at(uint32_t start, uint32_t end) const;

  /// How `compact_tree` builds the tree again in one fresh arena: by copying it beside the
  /// arenas it was spliced from, or by parsing the model's own tokens once those are freed. The
  /// model describes its text as a whole parse does, so both give the same tree; the copy takes
  /// fewer instructions, the parse never holds the tree twice.
  enum class Rebuild : uint8_t { kCopy, kParse };

  /// Builds the syntax tree again in one fresh arena and frees the arenas it was spliced from:
  /// a tree of `kParsedTreeBytes` or more is parsed again, a smaller one copied. The model must
  /// be the only holder of pointers into its tree, as it is when the incremental reparse has just
  /// built it (what is carried into a model keeps offsets, not nodes).
  void compact_tree();
  void compact_tree(Rebuild rebuild);

  /// `compact_tree` once the tree's arenas hold more than a quarter of its size (and at least
  /// `kMinReleasedTreeBytes`) beyond what it took when last built whole: the statements that
  /// reparses replaced stay in their arenas until then.
  void release_replaced_statements();

  /// Bytes the syntax tree's arenas hold.
  size_t tree_bytes_reserved() const;

  static constexpr size_t kMinReleasedTreeBytes = size_t{1} << 20;
  /// From this size on a tree is parsed again when compacted (a file of some 4 MB and more).
  static constexpr size_t kParsedTreeBytes = size_t{16} << 20;

  /// Hands the syntax tree over (for the incremental reparse, which splices the next model's
  /// tree from it). The model must not be read afterwards.
  SyntaxTree take_tree() && { return std::move(tree_); }

  /// Hands the tokens over (for the incremental reparse, which merges the next model's tokens
  /// over them). `tokens()` is empty afterwards.
  std::vector<Token> take_tokens() && { return std::move(tokens_); }

 private:
  friend SourceContext build_source_context(std::string text, std::string_view name, SourceKind kind,
                                            CellBoundaries cells, SyntaxTree tree, std::vector<Token> tokens,
                                            LineIndex line_index,
                                            std::optional<std::vector<TextRange>> comment_ranges,
                                            std::optional<KnownComments> known);
  SourceContext() = default;

  CellBoundaries cell_boundaries_;
  std::vector<TextRange> comment_ranges_;
  std::vector<Token> tokens_;
  SyntaxTree tree_;
  std::vector<uint64_t> cell_numbers_;
  std::shared_ptr<const SourceFile> file_;
  suppression::Suppressions suppressions_;
  Forecasters forecasters_;
  mutable FacetStore facets_;
  mutable LazyTables lazy_tables_;
  LineEnding line_ending_ = LineEnding::kLf;
  SourceKind source_kind_ = SourceKind::kPython;
};

/// Parses `text` (in IPython mode for notebooks) and builds its model, or returns the parser's
/// first error. A text of 4 GiB or more is refused with an error before parsing.
Expected<SourceContext, syntax::ParseError> parse_source(std::string text, std::string_view name,
                                                         SourceKind kind, CellBoundaries cells);

/// Builds a model from a text and its parse: comment ranges, line ending, the shared file with
/// its line index, and the suppression map, every table and slot empty and `cell_numbers` empty.
SourceContext build_source_context(std::string text, std::string_view name, SourceKind kind,
                                   CellBoundaries cells, SyntaxTree tree, std::vector<Token> tokens);

/// As above, with the line index of `text` already made (the incremental reparse moves the old
/// text's index past its edits instead of scanning the whole text again), and with the comment
/// ranges when they are known (the incremental reparse moves the old ones past its edits; they
/// must be those of `tokens`), else found among the tokens. With `known`, the comments other
/// than its `fresh` ones are those of a model whose map `known->old_no_directive` describes: when
/// none of them, nor any fresh one, names a directive, the map is empty without a look at them.
SourceContext build_source_context(std::string text, std::string_view name, SourceKind kind,
                                   CellBoundaries cells, SyntaxTree tree, std::vector<Token> tokens,
                                   LineIndex line_index,
                                   std::optional<std::vector<TextRange>> comment_ranges = std::nullopt,
                                   std::optional<KnownComments> known = std::nullopt);

}  // namespace velin::source

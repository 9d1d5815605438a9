/*
 * Weaves edits into a text, reparses the old model with them, and judges the result against a
 * parse of the same text from scratch. The edit helpers turn edits into the new text plus an
 * offset map, which the reparse takes together with the old model. The comparison then parses the
 * new text afresh: a refusal has to be borne out by that parse, its semantic check or a cell that
 * fails alone, while an accepted model has to match the fresh one field by field. A mismatch comes
 * back as a verdict with a message, whereas broken fixtures and badly ordered edits abort the
 * process.
 */
#include "source/reparse/reparse_testing.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "source/reparse/splice.h"
#include "syntax/ast_dump.h"
#include "syntax/ranges_visit.h"

namespace velin::source::reparse::testing {
namespace {

// Flattens a tree into lists in visiting order, so two trees can be compared index by index.
class RangeCollector : public syntax::MutableRangeWalker<RangeCollector> {
 public:
  std::vector<TextRange> ranges;
  // Holds two entries per statement, the kind and then the flags, so a difference in either one
  // shows up when the lists are compared.
  std::vector<uint8_t> kinds;
  bool enter_stmt(syntax::Stmt*& slot) {
    kinds.push_back(static_cast<uint8_t>(slot->kind));
    kinds.push_back(slot->flags);
    return true;
  }
  std::vector<uint16_t> part_flags;
  void visit_range(TextRange& range) { ranges.push_back(range); }
  void visit_string_part(syntax::StringPart& part) { part_flags.push_back(part.flags); }
};

std::string describe(TextRange r) { return fmt::format("[{}, {}]", r.start, r.end); }

std::string describe(const Token& t) {
  return fmt::format("{} {} flags {}", syntax::token_kind_name(t.kind), describe(t.range), t.flags);
}

/// Whether every cell of a notebook split at `cells` keeps its separator newline and parses on
/// its own, as the loader asks of a notebook (true without cells).
bool cells_parse_alone(std::string_view text, const CellBoundaries& cells) {
  if (cells.empty()) return true;
  if (first_broken_cell(text, cells)) return false;
  // Entries j and j + 1 bound one cell, and the length drops the separator newline. With cells {0,
  // 6, 12} the pieces are substr(0, 5) and substr(6, 5). Writing the bound as j + 1 keeps a single
  // entry from forming a cell.
  for (size_t j = 0; j + 1 < cells.size(); ++j) {
    if (!syntax::parse_module(text.substr(cells[j], cells[j + 1] - 1 - cells[j]),
                              syntax::ParseMode::kIpython)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Edits must be sorted by start and must not overlap, with ranges given as offsets into the old
// text. Replacing [2, 4] of "abcdef" with "XYZ" gives "abXYZef", a reserved size of 6 - 2 + 3 = 7,
// and the deltas {2, 2} and {4, 5}.
AppliedBatch apply_edits(std::string_view text, std::span<const Edit> edits) {
  AppliedBatch out;
  size_t size = text.size();
  for (const Edit& edit : edits) size = size - edit.range.length() + edit.content_text().size();
  out.text.reserve(size);  // exact, so that the model keeps the buffer without a copy
  out.deltas.reserve(edits.size() * 2);
  uint32_t at = 0;
  for (const Edit& edit : edits) {
    // An edit may start exactly where the previous one ended, but not before it. Without this stop
    // the unsigned length in the next append would wrap around.
    if (edit.range.start < at) {
      std::fprintf(stderr, "invariant: sorted edits with no overlap weave\n");
      std::abort();
    }
    out.text.append(text.substr(at, edit.range.start - at));
    // Each edit adds a pair of old and new offsets, one for its start and one for its end, so the
    // deltas stay in text order.
    out.deltas.push_back({edit.range.start, static_cast<uint32_t>(out.text.size())});
    out.text.append(edit.content_text());
    out.deltas.push_back({edit.range.end, static_cast<uint32_t>(out.text.size())});
    at = edit.range.end;
  }
  out.text.append(text.substr(at));
  return out;
}

Expected<SourceContext, ReparseError> reparse_with_edits(SourceContext old, std::span<const Edit> edits,
                                                         std::string_view rule_id, uint32_t check_word) {
  // The new text must be built before old is moved away, since it is read from old's own text.
  AppliedBatch batch = apply_edits(old.text(), edits);
  return reparse_after_edits(std::move(old), std::move(batch.text), rule_id, batch.deltas, check_word);
}

SourceContext parse_or_die(std::string text, SourceKind kind, CellBoundaries cells) {
  auto parsed = parse_source(std::move(text), "<test>", kind, std::move(cells));
  if (!parsed) {
    std::fprintf(stderr, "fixture does not parse: %s\n", parsed.error().message.c_str());
    std::abort();
  }
  return std::move(parsed).value();
}

// Returns an empty string when the models match, otherwise the first difference found. Texts come
// first because the ranges compared later are offsets into them.
std::string model_difference(const SourceContext& actual, const SourceContext& expected) {
  if (actual.text() != expected.text()) return "texts differ";
  auto tokens_a = actual.tokens();
  auto tokens_e = expected.tokens();
  // Running to the longer list reports a missing or surplus token as "none" instead of overlooking
  // it.
  for (size_t i = 0; i < std::max(tokens_a.size(), tokens_e.size()); ++i) {
    if (i >= tokens_a.size() || i >= tokens_e.size() || !(tokens_a[i] == tokens_e[i])) {
      return fmt::format("token {}: got {}, want {}", i, i < tokens_a.size() ? describe(tokens_a[i]) : "none",
                         i < tokens_e.size() ? describe(tokens_e[i]) : "none");
    }
  }
  if (!std::equal(actual.comment_ranges().begin(), actual.comment_ranges().end(),
                  expected.comment_ranges().begin(), expected.comment_ranges().end())) {
    return "comment ranges differ";
  }
  if (actual.line_ending() != expected.line_ending()) return "line endings differ";
  // The model's f-string table, where the reparse carried it from the old model.
  if (const auto* ranges = actual.lazy_tables().interpolated_ranges.get();
      ranges != nullptr && *ranges != expected.interpolated_ranges()) {
    return "f-string ranges differ";
  }
  if (actual.cell_boundaries() != expected.cell_boundaries()) return "cell boundaries differ";
  const auto& sa = actual.suppressions();
  const auto& se = expected.suppressions();
  if (sa.on_lines != se.on_lines || sa.skip_ranges != se.skip_ranges || sa.rule_skips != se.rule_skips ||
      sa.off_regions != se.off_regions || sa.ignores.size() != se.ignores.size() ||
      sa.whole_file_off != se.whole_file_off || sa.no_directive != se.no_directive) {
    return "suppression maps differ";
  }
  if (actual.module().range != expected.module().range) {
    return fmt::format("module range {} vs {}", describe(actual.module().range),
                       describe(expected.module().range));
  }
  std::string dump_a;
  std::string dump_e;
  syntax::dump_module_oracle_form(actual.module(), dump_a);
  syntax::dump_module_oracle_form(expected.module(), dump_e);
  if (dump_a != dump_e) {
    size_t at = 0;
    while (at < dump_a.size() && at < dump_e.size() && dump_a[at] == dump_e[at]) ++at;
    // Backs up to the start of the line holding the first difference, so the message shows whole
    // lines. For "x\nab" against "x\nac" the difference is at 3, the newline is found at 1, and
    // the excerpts begin at 2.
    size_t line = dump_a.rfind('\n', at == 0 ? 0 : at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    return fmt::format("trees differ at: {} / {}", dump_a.substr(line, 120), dump_e.substr(line, 120));
  }
  RangeCollector ra;
  RangeCollector re;
  // The walker takes mutable nodes, hence the const_cast; the collector's hooks only copy values
  // out, and must go on doing so.
  ra.visit_suite(const_cast<syntax::Module&>(actual.module()).body);
  re.visit_suite(const_cast<syntax::Module&>(expected.module()).body);
  if (ra.kinds != re.kinds) return "statement kinds or flags differ";
  if (ra.part_flags != re.part_flags) return "string part flags differ";
  for (size_t i = 0; i < std::max(ra.ranges.size(), re.ranges.size()); ++i) {
    if (i >= ra.ranges.size() || i >= re.ranges.size() || ra.ranges[i] != re.ranges[i]) {
      return fmt::format("node range {}: got {}, want {}", i,
                         i < ra.ranges.size() ? describe(ra.ranges[i]) : "none",
                         i < re.ranges.size() ? describe(re.ranges[i]) : "none");
    }
  }
  return {};
}

// An empty result means either that the check word asks for no semantic check or that the check
// found no error.
std::optional<syntax::SemanticError> semantic_error_of(const SourceContext& model, uint32_t check_word) {
  const CheckWord check{check_word};
  if (!check.semantic()) return std::nullopt;
  syntax::SemanticInput input{model.module().body, model.text(), model.tokens()};
  syntax::SemanticOptions options{.major = check.major(),
                                  .minor = check.minor(),
                                  .ipython = model.source_kind() == SourceKind::kNotebook};
  return syntax::check_semantic_syntax(input, options);
}

// A default Comparison means agreement. The cells argument matters only for a refusal; an accepted
// model supplies its own boundaries.
Comparison compare_with_fresh_parse(const Expected<SourceContext, ReparseError>& got,
                                    const std::string& new_text, SourceKind kind, uint32_t check_word,
                                    const CellBoundaries& cells) {
  if (!got) {
    const ReparseError& error = got.error();
    if (std::holds_alternative<CellUnparseable>(error.reason)) return {};
    // This has to precede the parse of the whole text, which can succeed where a cell fails. Cells
    // "(" and ")" joined by a newline form an empty tuple, yet neither parses alone, so the
    // refusal is right.
    if (!cells_parse_alone(new_text, cells)) return {};
    auto fresh = parse_source(new_text, "<test>", kind, cells);
    if (!fresh) return {};
    if (const auto* compile = std::get_if<DidNotCompile>(&error.reason)) {
      // A compile refusal must name the same error that the fresh model yields. A different error
      // gets its own verdict, while no error at all falls through to the refused-but-parses result
      // below.
      std::optional<syntax::SemanticError> expected = semantic_error_of(*fresh, check_word);
      if (expected == compile->error) return {};
      if (expected) {
        return {Verdict::kRefusedWithOtherError,
                fmt::format("refused with \"{}\" at [{}, {}], but the first error is \"{}\"",
                            compile->error.message, compile->error.range.start, compile->error.range.end,
                            expected->message)};
      }
    }
    return {Verdict::kRefusedButParses, fmt::format("refused ({}) but the new text parses", error.message())};
  }
  auto fresh = parse_source(new_text, "<test>", kind, got->cell_boundaries());
  if (!fresh) {
    return {Verdict::kAcceptedButFreshFails, "accepted but a fresh parse fails: " + fresh.error().message};
  }
  // Parsing is not enough for an accepted model: the fresh one must also pass the semantic check,
  // where the check word asks for it, before the two are compared.
  if (std::optional<syntax::SemanticError> error = semantic_error_of(*fresh, check_word)) {
    return {Verdict::kAcceptedButFreshFails,
            "accepted but the fresh model does not compile: " + error->message};
  }
  std::string difference = model_difference(*got, *fresh);
  if (!difference.empty()) return {Verdict::kModelsDiffer, std::move(difference)};
  return {};
}

}  // namespace velin::source::reparse::testing

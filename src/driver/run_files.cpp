#include "driver/run_files.h"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "driver/file_pool.h"
#include "driver/ordered_printer.h"
#include "driver/process_file.h"
#include "driver/text_buffers.h"
#include "report/snippet.h"
#include "support/check.h"
#include "walk/walk.h"

namespace velin::driver {

using outcome::FileOutcome;

Tallied tallied(FileOutcome result, bool keep_outcome) {
  Tallied item{report::tally_outcome(result), std::nullopt};
  if (keep_outcome || item.tally.unstable) item.outcome = std::move(result);
  return item;
}

void RunResults::add(Tallied item) {
  tally.add(std::move(item.tally));
  if (item.outcome) outcomes.push_back(std::move(*item.outcome));
}

namespace {

std::optional<Tallied> batch_file_task(const walk::WalkEntry& entry, RunContext& context, RunMode mode,
                                       MessageSink& messages, bool keep_outcome) {
  const auto* file = std::get_if<walk::WalkFile>(&entry);
  if (file == nullptr) {
    std::optional<FileOutcome> failed = non_file_outcome(entry, messages);
    if (!failed) return std::nullopt;
    return tallied(std::move(*failed), keep_outcome);
  }
  return tallied(process_walked_file(*file, context, mode, messages), keep_outcome);
}

// The ordered printer of a streaming run: each entry leaves its tally.
using Printer = OrderedPrinter<Tallied, RunResults>;

// The text report of one outcome, rendered on the worker that made it into chunks from
// `buffers`; the printing thread only writes it out. Whenever a chunk is full, the chunks so
// far are offered to `printer` to write at once as those of walk position `position`
// (`OrderedPrinter::write_ahead`); what is returned is the rest.
ChunkedText render_outcome(const FileOutcome& item, bool colour, TextBuffers& buffers, Printer& printer,
                           size_t position) {
  const auto* processed = std::get_if<outcome::Processed>(&item);
  if (processed == nullptr) return {};
  report::SnippetRenderer renderer{.styled = colour};
  const outcome::NotebookIndex* index = processed->notebook_index ? &*processed->notebook_index : nullptr;
  ChunkedText text;
  if (processed->diagnostics.empty()) return text;
  report::TextDiagnosticWriter writer(renderer, *processed->source, index);
  buffers.fill(
      text, processed->diagnostics,
      [&](TextChunk& chunk, std::span<const diagnostics::Diagnostic> rest) {
        return writer.append_while_room(chunk, rest, TextBuffers::kChunkRoom);
      },
      [&](ChunkedText& full) { printer.write_ahead(position, full); });
  return text;
}

// The diff text of a rewritten outcome, in one chunk from `buffers`; empty for anything else.
ChunkedText diff_of(const FileOutcome& item, diff::DiffStyle style, TextBuffers& buffers) {
  const auto* processed = std::get_if<outcome::Processed>(&item);
  if (processed == nullptr) return {};
  const auto* rewritten = std::get_if<outcome::Rewritten>(&processed->rewrite);
  if (rewritten == nullptr) return {};
  std::string diff;
  append_rewrite_diff(diff, *processed, *rewritten, processed->source->name, style);
  ChunkedText text;
  if (!diff.empty()) {
    text.push_back(buffers.take());
    text.back().append(diff);
  }
  return text;
}

// `early`: the entry started ahead of its turn, which `TextBuffers::has_room` allowed; it does
// not wait for its turn, so that it never holds up the entries before it.
Printer::Delivery stream_file_task(size_t index, bool early, const walk::WalkEntry& entry,
                                   RunContext& context, RunMode mode, MessageSink& messages,
                                   const StreamOutput& output, TextBuffers& buffers, Printer& printer) {
  const auto* file = std::get_if<walk::WalkFile>(&entry);
  if (file == nullptr) {
    std::optional<FileOutcome> failed = non_file_outcome(entry, messages);
    if (!failed) return std::monostate{};
    return Printer::Printable{tallied(std::move(*failed), false), {}};
  }
  if (!early) buffers.wait_turn(index);
  FileOutcome result = process_walked_file(*file, context, mode, messages);
  ChunkedText text = mode.kind == RunMode::Kind::kDiff
                         ? diff_of(result, output.diff_style, buffers)
                         : render_outcome(result, output.colour, buffers, printer, index);
  buffers.sent(text, index, early);
  return Printer::Printable{tallied(std::move(result), false), std::move(text)};
}

}  // namespace

RunResults process_paths(std::span<const std::filesystem::path> paths, RunContext& context, RunMode mode,
                         MessageSink& messages, bool keep_outcomes) {
  RunResults results;
  results.walked_with_outcome = walk_on_pool(
      paths,
      [&](size_t, const walk::WalkEntry& entry, bool) {
        return batch_file_task(entry, context, mode, messages, keep_outcomes);
      },
      [] { return true; }, [&](Tallied item) { results.add(std::move(item)); });
  return results;
}

// This thread walks and drives the pool; each item is printed as soon as every earlier one is.
Result<RunResults> stream_paths(std::span<const std::filesystem::path> paths, RunContext& context,
                                RunMode mode, MessageSink& messages, const StreamOutput& output) {
  TextBuffers buffers(TextBuffers::kPendingBudget, TextBuffers::kLargestKept, TextBuffers::kSpareBudget,
                      /*lookahead=*/2 * pool_concurrency());
  Printer printer(output.write_through, buffers);
  size_t walked_with_outcome = walk_on_pool(
      paths,
      [&](size_t i, const walk::WalkEntry& entry, bool early) -> std::optional<std::monostate> {
        printer.deliver(i,
                        stream_file_task(i, early, entry, context, mode, messages, output, buffers, printer));
        return std::nullopt;
      },
      // Past the budget a worker may wait for its turn, so the entry the printing waits for
      // must be one a worker takes: entries then start in walk order only.
      [&] { return buffers.has_room(); }, [](std::monostate) {});
  Result<RunResults> results = std::move(printer).finish();
  if (results.ok()) results.value().walked_with_outcome = walked_with_outcome;
  return results;
}

void append_rewrite_diff(std::string& out, const outcome::Processed& processed,
                         const outcome::Rewritten& rewritten, std::string_view name, diff::DiffStyle style) {
  if (const auto* source = std::get_if<outcome::RewrittenSource>(&rewritten.text)) {
    diff::write_file_diff(out, name, processed.source->text, source->text, style);
    return;
  }
  const auto& notebook = std::get<outcome::RewrittenNotebook>(rewritten.text);
  VELIN_CHECK(processed.notebook_index && processed.notebook_index->size() == notebook.old_cells.size() &&
                  notebook.new_cells.size() == notebook.old_cells.size(),
              "a notebook rewrite carries its cell index");
  for (size_t i = 0; i < notebook.old_cells.size(); ++i) {
    if (notebook.old_cells[i] == notebook.new_cells[i]) continue;
    diff::write_file_diff(out, fmt::format("{} cell {}", name, (*processed.notebook_index)[i].cell),
                          notebook.old_cells[i], notebook.new_cells[i], style);
  }
}

}  // namespace velin::driver

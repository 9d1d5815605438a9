// `velin check` and `velin format`: set the run up, walk the paths (or read stdin), process
// every file on the worker pool, print per-file output in walk order, then the report, the
// summary lines and the exit status.
#include <sched.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "cache/cache_settings.h"
#include "cli/color_writer.h"
#include "cli/handlers.h"
#include "cli/text_buffers.h"
#include "config/notices.h"
#include "diff/diff.h"
#include "driver/file_io.h"
#include "driver/process_file.h"
#include "driver/process_source.h"
#include "driver/run_context.h"
#include "report/github_emitter.h"
#include "report/json_lines_emitter.h"
#include "report/sarif_emitter.h"
#include "report/summary.h"
#include "report/text_emitter.h"
#include "report/unstable_report.h"
#include "support/check.h"
#include "support/file_system.h"
#include "walk/walk.h"

namespace velin::cli {
namespace {

using driver::RunMode;
using outcome::FileOutcome;

// Messages of the per-file work: each line to stderr at once.
class StderrSink final : public driver::MessageSink {
 public:
  explicit StderrSink(ColorWriter& err) : err_(err) {}
  void write_line(std::string_view line) override {
    std::string whole(line);
    whole += '\n';
    (void)err_.write(whole);
  }

 private:
  ColorWriter& err_;
};

struct Run {
  const RunArgs& args;
  const std::vector<std::filesystem::path>& paths;
  RunMode mode;
  const RunIo& io;
};

driver::RuleSelection selection_of(const RuleFilter& filter) {
  driver::RuleSelection selection;
  for (rules::RuleId id : filter.select) selection.select.emplace_back(rules::rule_id_text(id));
  for (rules::RuleId id : filter.ignore) selection.ignore.emplace_back(rules::rule_id_text(id));
  return selection;
}

const std::string* rewritten_bytes(const FileOutcome& item) {
  const auto* processed = std::get_if<outcome::Processed>(&item);
  if (processed == nullptr) return nullptr;
  const auto* rewritten = std::get_if<outcome::Rewritten>(&processed->rewrite);
  if (rewritten == nullptr) return nullptr;
  if (const auto* text = std::get_if<outcome::RewrittenSource>(&rewritten->text)) return &text->text;
  return &std::get<outcome::RewrittenNotebook>(rewritten->text).document;
}

// The walk entries that are not files: their message, and the outcome they leave.
std::optional<FileOutcome> report_walk_entry(const walk::WalkEntry& entry, driver::MessageSink& messages) {
  if (const auto* error = std::get_if<walk::WalkError>(&entry)) {
    driver::report_error(messages, fmt::format("cannot walk: {}", error->error.to_string()));
    return outcome::Failed{outcome::ExitStatus::kConfigError};
  }
  if (const auto* special = std::get_if<walk::WalkSpecial>(&entry)) {
    messages.write_line(fmt::format("note: passed over the {} {}", special->what, special->path.native()));
    return std::nullopt;
  }
  const auto& link = std::get<walk::WalkSymlink>(entry);
  messages.write_line(fmt::format("note: passed over the symlink {}", link.path.native()));
  return std::nullopt;
}

// One outcome as the rest of the run holds it: its tally, and the outcome itself only where
// something after the per-file work still reads it (the report at the end, or the
// unstable-output sections, which put the text into the issue link). Anything else of it (its
// diagnostics, its text and line index) is let go on the worker that made it, so that the next
// file's buffers reuse that memory and the run's peak does not grow with the findings.
struct Tallied {
  report::OutcomeTally tally;
  std::optional<FileOutcome> outcome;
};

Tallied tallied(FileOutcome result, bool keep_outcome) {
  Tallied item{report::tally_outcome(result), std::nullopt};
  if (keep_outcome || item.tally.unstable) item.outcome = std::move(result);
  return item;
}

// What a run leaves for its end: the sum of every outcome's tally, and the outcomes kept, in
// walk order.
struct RunResults {
  report::RunTally tally;
  std::vector<FileOutcome> outcomes;
  size_t walked_with_outcome = 0;  // the walk's file and error entries, each leaving an outcome

  void add(Tallied item) {
    tally.add(std::move(item.tally));
    if (item.outcome) outcomes.push_back(std::move(*item.outcome));
  }
};

// What the walk (and the runner, for early starts) found out about `file`.
driver::KnownFacts known_facts(const walk::WalkFile& file) {
  return {.size = file.size, .directory_without_candidates = file.directory_holds_watched == false};
}

// The walk settings of the process; each file tells whether its directory's listing holds a
// configuration candidate's name (the first component of its relative path).
walk::WalkSettings walk_settings() {
  walk::WalkSettings settings = walk::WalkSettings::from_process();
  for (std::string_view name : config::config_file_names()) {
    settings.watched_names.emplace_back(name.substr(0, name.find('/')));
  }
  return settings;
}

// `keep_outcome`: the report at the end reads every outcome.
std::optional<Tallied> batch_file_task(const walk::WalkEntry& entry, driver::RunContext& context, RunMode mode,
                                       driver::MessageSink& messages, bool keep_outcome) {
  const auto* file = std::get_if<walk::WalkFile>(&entry);
  if (file == nullptr) {
    std::optional<FileOutcome> failed = report_walk_entry(entry, messages);
    if (!failed) return std::nullopt;
    return tallied(std::move(*failed), keep_outcome);
  }
  // The file as it was read: the write-back replaces it only if nothing wrote to it since.
  driver::FileStamp read_as;
  FileOutcome result = driver::process_file(file->path, file->kind, context, mode, messages, known_facts(*file),
                                            mode.writes_back() ? &read_as : nullptr);
  if (mode.writes_back()) {
    if (const std::string* bytes = rewritten_bytes(result)) {
      Result<void> written = driver::write_back(file->path, *bytes, &read_as);
      if (!written.ok()) {
        driver::report_error(messages, written.error().to_string());
        return tallied(outcome::Failed{outcome::ExitStatus::kConfigError}, keep_outcome);
      }
    }
  }
  return tallied(std::move(result), keep_outcome);
}

// A file at least this large is started before the files walked ahead of it, when the pool has
// more than one thread. Its work is long enough that, started in walk order, it may run past the
// others at the end of the run (every other core idle), and while it runs the texts of the files
// after it wait to be printed. The standard library holds a handful of them.
constexpr uintmax_t kEarlyFileBytes = uintmax_t{256} << 10;

// Whether `entry` is a file started early; its size, asked for here, is kept with it.
bool starts_early(walk::WalkEntry& entry) {
  auto* file = std::get_if<walk::WalkFile>(&entry);
  if (file == nullptr) return false;
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(file->path, error);
  if (error) return false;
  file->size = size;
  return size >= kEarlyFileBytes;
}

// The threads a run processes files on: one per CPU of the process's affinity mask (which
// `taskset` narrows), at least one.
size_t pool_concurrency() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(CPU_COUNT(&mask), 1);
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

// Walks the command-line paths on this thread and hands each entry to a pool of worker threads
// (`pool_concurrency()` threads in all, this one included) as soon as the walk reaches it, so
// that the files are processed while the walk goes on. Each time a thread is free it takes the
// oldest large file not yet taken (`kEarlyFileBytes`) if `may_start_early()` allows, else the
// oldest entry not yet taken: entries start in walk order but for those few. This thread takes
// its share once the walk is done; on one core it alone takes every entry, then, in walk order.
// `task(i, entry, early)` gets the entry's walk position and whether it started ahead of its
// turn, and returns what it leaves, if anything (an optional); once every task is done,
// `collect` gets those values in walk order, on the walking thread. Returns the number of file
// and error entries the walk found (the entries that are not symbolic links passed over).
//
// The pool is the run's own: a worker waiting for an entry sleeps rather than spins, and no
// library of its own is loaded, nor memory of its own faulted in, at start-up or per thread.
template <typename Task, typename MayStartEarly, typename Collect>
size_t walk_on_pool(const Run& run, const Task& task, const MayStartEarly& may_start_early, const Collect& collect) {
  using Item = typename std::invoke_result_t<const Task&, size_t, const walk::WalkEntry&, bool>::value_type;
  struct Slot {
    walk::WalkEntry entry;
    std::optional<Item> result;
    bool taken = false;
  };
  std::mutex lock;
  std::condition_variable entry_walked;  // an entry to take, or the end of the walk
  std::deque<Slot> slots;    // grows at the back only, so a slot stays where it is
  std::deque<size_t> early;  // positions of large files not yet taken, oldest first
  size_t oldest = 0;         // no slot before it is left to take
  size_t waiting = 0;        // slots walked and not yet taken
  size_t idle = 0;           // workers asleep until an entry is walked
  bool walk_over = false;
  size_t walked_with_outcome = 0;

  // Takes and processes entries while any is left; a worker (`until_walk_over`) then sleeps
  // until another is walked, and returns once the walk is over and nothing is left.
  auto drain = [&](bool until_walk_over) {
    std::unique_lock guard(lock);
    for (;;) {
      if (waiting == 0) {
        if (walk_over || !until_walk_over) return;
        ++idle;
        entry_walked.wait(guard, [&] { return waiting > 0 || walk_over; });
        --idle;
        continue;
      }
      size_t index = 0;
      bool started_early = false;
      // A large file may have been taken in walk order while early starts were held back.
      while (!early.empty() && slots[early.front()].taken) early.pop_front();
      if (!early.empty() && may_start_early()) {
        index = early.front();
        early.pop_front();
        started_early = true;
      } else {
        while (slots[oldest].taken) ++oldest;
        index = oldest;
      }
      Slot& slot = slots[index];
      slot.taken = true;
      --waiting;
      guard.unlock();
      slot.result = task(index, slot.entry, started_early);
      guard.lock();
    }
  };

  // The walk and this thread's share of the tasks run on a thread of their own. The
  // allocator's option to keep freed memory (set in `main`) holds for the heap memory of threads
  // started after it, not for what the main thread's heap took before `main`: work done on the
  // main thread would hand its freed pages back to the system and fault them in again.
  std::jthread([&] {
    // The workers start at the second entry: a walk that finds one file (as an editor's run on
    // the file it shows) starts none. This thread starts them all, one after the other, rather
    // than each worker the next: a thread can start another only once the system has run it,
    // which on a busy machine leaves the last worker of such a chain far behind the first.
    std::vector<std::thread> workers;
    auto start_workers = [&](size_t count) {
      workers.reserve(count);
      for (size_t at = 0; at < count; ++at) {
        try {
          workers.emplace_back([&] { drain(true); });
        } catch (const std::system_error&) {
          break;  // a thread the system refuses: the threads started take every entry
        }
      }
    };
    // On one thread the order changes no end time: there, entries start in walk order.
    size_t concurrency = 1;
    bool any_early = false;
    size_t walked = 0;
    size_t with_outcome = 0;
    walk::for_each_walk_entry(
        run.paths, [](const std::filesystem::path& path) { return driver::source_kind_of_path(path); }, walk_settings(),
        [&](walk::WalkEntry entry) {
          if (walked == 0) {
            concurrency = pool_concurrency();
            any_early = concurrency > 1;
          } else if (walked == 1) {
            start_workers(concurrency - 1);
          }
          ++walked;
          if (!std::holds_alternative<walk::WalkSymlink>(entry)) ++with_outcome;
          bool large = any_early && starts_early(entry);
          bool wake = false;
          {
            std::lock_guard guard(lock);
            if (large) early.push_back(slots.size());
            slots.push_back(Slot{std::move(entry), std::nullopt});
            ++waiting;
            wake = idle > 0;
          }
          if (wake) entry_walked.notify_one();
        });
    {
      std::lock_guard guard(lock);
      walk_over = true;
    }
    entry_walked.notify_all();
    drain(false);
    for (std::thread& worker : workers) worker.join();
    // Collected here, not on the main thread, for the same reason: what `collect` keeps (for
    // the standard library, a megabyte and more of tallies) is memory the main thread would
    // fault in page by page.
    for (Slot& slot : slots) {
      if (slot.result) collect(std::move(*slot.result));
    }
    walked_with_outcome = with_outcome;
  }).join();
  return walked_with_outcome;
}

RunResults walk_and_process(const Run& run, driver::RunContext& context, driver::MessageSink& messages,
                            bool keep_outcomes) {
  RunResults results;
  results.walked_with_outcome = walk_on_pool(
      run,
      [&](size_t, const walk::WalkEntry& entry, bool) {
        return batch_file_task(entry, context, run.mode, messages, keep_outcomes);
      },
      [] { return true; }, [&](Tallied item) { results.add(std::move(item)); });
  return results;
}

// What a streaming task sends for one walk entry.
struct Printable {
  Tallied item;
  ChunkedText text;
};
using StreamItem = std::variant<std::monostate, Error, Printable>;  // Nothing, Failure, Result

// Prints the items of a streaming run in walk order, on whichever worker delivers the item the
// printing waits for: that worker writes it and every later one already delivered, while the
// other workers go on with their files. No thread waits only to print, nothing crosses threads
// but the texts, and a text waits for the entries before it and nothing else.
class OrderedPrinter {
 public:
  OrderedPrinter(ColorWriter& out, TextBuffers& buffers) : out_(out), buffers_(buffers) {}

  // The item of walk position `index` (each position once).
  void deliver(size_t index, StreamItem item) {
    std::unique_lock guard(lock_);
    early_.emplace(index, std::move(item));
    if (printing_) return;  // the worker printing finds it
    printing_ = true;
    // The items ready in a row go out together (up to `kGatheredBytes` of text at a time): a
    // file behind a slow one is mostly printed in a run with many others, each a write of its
    // own otherwise.
    for (;;) {
      size_t bytes = 0;
      for (auto at = early_.find(next_); at != early_.end() && bytes < kGatheredBytes; at = early_.find(next_)) {
        if (const auto* printable = std::get_if<Printable>(&at->second)) {
          for (const TextChunk& chunk : printable->text) bytes += chunk.size();
        }
        ready_.push_back(std::move(at->second));
        early_.erase(at);
        ++next_;
      }
      if (ready_.empty()) break;
      size_t next = next_;
      // Written without the lock: other workers deliver meanwhile.
      guard.unlock();
      print(next);
      guard.lock();
    }
    printing_ = false;
  }

  // Writes `text`, the start of the text of walk position `index`, and gives its chunks back,
  // if `index` is the position printed next and no worker is printing; else leaves it to be
  // sent whole. The text of the file the printing waits for then goes out as it is drawn rather
  // than waiting whole in memory, nor does it hold up a further write at its end.
  void write_ahead(size_t index, ChunkedText& text) {
    {
      std::lock_guard guard(lock_);
      if (printing_ || next_ != index || failure_) return;
      printing_ = true;  // no other worker prints (nor touches `failure_`) until it is cleared
    }
    Result<void> written = out_.write_through(text);
    for (TextChunk& chunk : text) buffers_.give_back(std::move(chunk));
    text.clear();
    std::lock_guard guard(lock_);
    if (!written.ok()) failure_ = std::move(written).error().context("writing stdout");
    // Items delivered meanwhile follow this position, which is not delivered yet: its delivery
    // prints them.
    printing_ = false;
  }

  // Once every position is delivered: the run's results, or the failure that stopped printing.
  Result<RunResults> finish() && {
    VELIN_CHECK(early_.empty() && !printing_, "invariant: every item is printed before the run ends");
    if (failure_) return std::move(*failure_);
    return std::move(results_);
  }

 private:
  // The text gathered for one write at most, past which the items ready after it wait for the
  // next: the chunks of a long run of items come back to the workers as it goes out.
  static constexpr size_t kGatheredBytes = size_t{1} << 20;

  // Only the worker printing calls this, for the items of `ready_` (consecutive positions, in
  // order); `next` is the position printed after them. Their texts go out in as few writes as
  // the system allows. An item's failure stops the printing after the items before it.
  void print(size_t next) {
    ChunkedText text;
    std::optional<Error> met;
    size_t printed = 0;  // the items before the first failure
    if (!failure_) {
      for (; printed < ready_.size(); ++printed) {
        if (auto* error = std::get_if<Error>(&ready_[printed])) {
          met = std::move(*error);
          break;
        }
        if (auto* printable = std::get_if<Printable>(&ready_[printed])) {
          std::move(printable->text.begin(), printable->text.end(), std::back_inserter(text));
          printable->text.clear();
        }
      }
      if (!text.empty()) {
        Result<void> written = out_.write_through(text);
        if (!written.ok()) failure_ = std::move(written).error().context("writing stdout");
      }
      if (!failure_) {
        for (size_t i = 0; i < printed; ++i) {
          if (auto* printable = std::get_if<Printable>(&ready_[i])) results_.add(std::move(printable->item));
        }
        if (met) failure_ = std::move(met);
      }
    }
    // The texts written go back, and those of the items not printed with them. Once printing has
    // failed, nothing is printed any more while the pool finishes the remaining files, and no
    // worker may wait for the printing: each text is let go as it arrives.
    for (StreamItem& item : ready_) {
      if (auto* printable = std::get_if<Printable>(&item)) {
        std::move(printable->text.begin(), printable->text.end(), std::back_inserter(text));
      }
    }
    ready_.clear();
    buffers_.written(std::move(text), failure_ ? std::numeric_limits<size_t>::max() : next);
  }

  ColorWriter& out_;
  TextBuffers& buffers_;
  std::mutex lock_;
  std::map<size_t, StreamItem> early_;  // delivered and not yet printed
  std::vector<StreamItem> ready_;       // taken from `early_` by the worker printing, to print
  size_t next_ = 0;                     // the position printed next
  bool printing_ = false;               // a worker is printing
  // Touched only by the worker printing, which the lock hands on.
  RunResults results_;
  std::optional<Error> failure_;
};

// The text report of one outcome, rendered on the worker that made it into chunks from
// `buffers`; the printing thread only writes it out. Whenever a chunk is full, the chunks so
// far are offered to `printer` to write at once as those of walk position `position`
// (`OrderedPrinter::write_ahead`); what is returned is the rest.
ChunkedText render_outcome(const FileOutcome& item, bool colour, TextBuffers& buffers, OrderedPrinter& printer,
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

diff::DiffStyle diff_style(const Run& run) {
  if (run.args.quiet || !run.io.stdout_is_console) return diff::DiffStyle::kBare;
  return run.io.stdout_color ? diff::DiffStyle::kTitledColoured : diff::DiffStyle::kTitled;
}

// Appends the diff of a rewrite under `name`: one diff of the file, or for a notebook one per
// changed code cell, named "{name} cell {number}".
void append_rewrite_diff(std::string& out, const outcome::Processed& processed, const outcome::Rewritten& rewritten,
                         std::string_view name, diff::DiffStyle style) {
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
StreamItem stream_file_task(size_t index, bool early, const walk::WalkEntry& entry, driver::RunContext& context, const Run& run,
                            driver::MessageSink& messages, TextBuffers& buffers, OrderedPrinter& printer) {
  const auto* file = std::get_if<walk::WalkFile>(&entry);
  if (file == nullptr) {
    std::optional<FileOutcome> failed = report_walk_entry(entry, messages);
    if (!failed) return std::monostate{};
    return Printable{tallied(std::move(*failed), false), {}};
  }
  if (!early) buffers.wait_turn(index);
  FileOutcome result = driver::process_file(file->path, file->kind, context, run.mode, messages, known_facts(*file));
  ChunkedText text = run.mode.kind == RunMode::Kind::kDiff ? diff_of(result, diff_style(run), buffers)
                                                           : render_outcome(result, run.io.stdout_color, buffers, printer, index);
  buffers.sent(text);
  return Printable{tallied(std::move(result), false), std::move(text)};
}

// The streaming way: this thread walks and drives the pool; each item is printed as soon as
// every earlier one is.
Result<RunResults> stream_and_process(const Run& run, driver::RunContext& context, driver::MessageSink& messages) {
  TextBuffers buffers;
  OrderedPrinter printer(run.io.out, buffers);
  size_t walked_with_outcome = walk_on_pool(
      run,
      [&](size_t i, const walk::WalkEntry& entry, bool early) -> std::optional<std::monostate> {
        printer.deliver(i, stream_file_task(i, early, entry, context, run, messages, buffers, printer));
        return std::nullopt;
      },
      // Past the budget a worker may wait for its turn, so the entry the printing waits for
      // must be one a worker takes: entries then start in walk order only.
      [&] { return buffers.has_room(); }, [](std::monostate) {});
  Result<RunResults> results = std::move(printer).finish();
  if (results.ok()) results.value().walked_with_outcome = walked_with_outcome;
  return results;
}

// The warning of a run over paths that found no file to process and no error, which would
// otherwise end as a clean run: no paths at all, or paths that hold no Python file (other files,
// an empty directory, only symbolic links or ignored files). A walk error fails the run itself.
std::string no_files_warning(std::span<const std::filesystem::path> paths) {
  if (paths.empty()) return "warning: no Python files found: no paths given\n";
  std::string named;
  for (const std::filesystem::path& path : paths) {
    if (!named.empty()) named += ", ";
    named += fmt::format("`{}`", path.native());
  }
  return fmt::format("warning: no Python files found in {}\n", named);
}

// The whole of stdin, or the message of its failure.
Expected<std::string, std::string> read_stdin_source() {
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Unexpected{std::string(std::strerror(errno))};
    }
    if (got == 0) break;
    if (text.size() + static_cast<uint64_t>(got) >= driver::kMaxSourceBytes) {
      return Unexpected{std::string("input is too large (velin reads sources under 4 GiB)")};
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  if (driver::utf8_failure(text)) return Unexpected{std::string("stream did not contain valid UTF-8")};
  return text;
}

std::string source_display_name(const std::optional<std::filesystem::path>& path) {
  return path ? path->native() : std::string("<stdin>");
}

// The emitter of `format` over `sink`; only the text report takes colour.
std::unique_ptr<report::Emitter> report_emitter(OutputFormat format, const report::ReportSink& sink, bool styled) {
  switch (format) {
    case OutputFormat::kText: return std::make_unique<report::TextEmitter>(sink, report::SnippetRenderer{.styled = styled});
    case OutputFormat::kJson: return std::make_unique<report::JsonLinesEmitter>(sink);
    case OutputFormat::kGithub: return std::make_unique<report::GithubEmitter>(sink);
    case OutputFormat::kSarif: return std::make_unique<report::SarifEmitter>(sink);
  }
  VELIN_UNREACHABLE("invariant: an output format without an emitter");
}

Result<void> emit_results(std::span<const FileOutcome> outcomes, OutputFormat format, const RunIo& io,
                          const report::RunTotals& totals) {
  report::ReportSink sink = [&](std::string_view bytes) { return io.out.write(bytes); };
  std::vector<report::ReportItem> items = report::report_items(outcomes);
  std::unique_ptr<report::Emitter> emitter = report_emitter(format, sink, io.stdout_color);
  Result<void> emitted = report::emit_report(*emitter, items, totals);
  if (!emitted.ok()) return emitted;
  Result<void> flushed = io.out.flush();
  if (!flushed.ok()) return std::move(flushed).error().context("flushing stdout");
  return ok();
}

// Stdin mode: one source on this thread; the outcome list and whether the report is due.
Result<std::vector<FileOutcome>> run_stdin(const Run& run, driver::RunContext& context, driver::MessageSink& messages) {
  std::vector<FileOutcome> outcomes;
  auto text = read_stdin_source();
  if (!text.ok()) {
    driver::report_error(messages, fmt::format("reading stdin: {}", text.error()));
    outcomes.push_back(outcome::Failed{outcome::ExitStatus::kConfigError});
    return outcomes;
  }
  const std::optional<std::filesystem::path>& filename = run.args.stdin_filename;
  driver::SharedCompiled compiled = context.run_config;
  if (filename) {
    // A configuration that does not load fails the source, as a named file would: formatting
    // it in another style would hand an editor's buffer back changed, possibly with success.
    compiled = context.resolver->resolve_path_config(*filename, text.value());
    if (!compiled) {
      outcomes.push_back(outcome::Failed{outcome::ExitStatus::kConfigError});
      return outcomes;
    }
  }
  source::SourceKind kind = source::SourceKind::kPython;
  if (filename) kind = driver::source_kind_of_path(*filename).value_or(source::SourceKind::kPython);
  std::string name = source_display_name(filename);
  // A notebook's model holds its code cells only: one left unchanged goes back as it came.
  std::string notebook_input = kind == source::SourceKind::kNotebook ? text.value() : std::string();
  outcomes.push_back(driver::process_source(std::move(text).value(), name, kind, *compiled, run.mode, messages));

  const FileOutcome& item = outcomes.back();
  const auto* processed = std::get_if<outcome::Processed>(&item);
  if (processed == nullptr) return outcomes;
  if (run.mode.kind == RunMode::Kind::kDiff) {
    if (const auto* rewritten = std::get_if<outcome::Rewritten>(&processed->rewrite)) {
      std::string text;
      append_rewrite_diff(text, *processed, *rewritten, name, diff_style(run));
      if (!text.empty()) {
        Result<void> written = run.io.out.write(text);
        if (!written.ok()) return std::move(written).error().context("writing diff");
      }
    }
    Result<void> flushed = run.io.out.flush();
    if (!flushed.ok()) return std::move(flushed).error().context("writing stdout");
  } else if (run.mode.kind == RunMode::Kind::kWriteText) {
    const std::string* bytes = rewritten_bytes(item);
    const std::string& unchanged = kind == source::SourceKind::kNotebook ? notebook_input : processed->source->text;
    Result<void> written = run.io.out.write(bytes ? *bytes : unchanged);
    if (written.ok()) written = run.io.out.flush();
    if (!written.ok()) return std::move(written).error().context("writing stdout");
  }
  return outcomes;
}

// The unstable-output sections and the summary lines a run ends with, on stderr; write errors
// are dropped.
void print_run_report(const Run& run, const RunResults& results, const report::RunTotals& totals) {
  report::write_unstable_sections([&](std::string_view bytes) { return run.io.err.write(bytes); }, run.args.quiet,
                                  run.io.stderr_color, results.outcomes);
  std::vector<report::SummaryLine> lines;
  bool any_failed = results.tally.any_failed();
  std::optional<report::SummaryLine> outcome_line;
  switch (run.mode.kind) {
    case RunMode::Kind::kCheck:
      if (totals.diagnostics_total > 0) outcome_line = report::Findings{totals.files_with_diagnostics, totals.diagnostics_total};
      break;
    case RunMode::Kind::kDiff:
      if (totals.files_changed > 0) outcome_line = report::WouldReformat{totals.files_changed};
      break;
    case RunMode::Kind::kWriteText:
    case RunMode::Kind::kWriteReport:
      if (totals.files_changed > 0) outcome_line = report::Reformatted{totals.files_changed};
      break;
  }
  if (!outcome_line && !any_failed && totals.lint_total == 0) outcome_line = report::AllClean{};
  if (outcome_line) lines.push_back(*outcome_line);
  if (totals.lint_total > 0 && (run.mode.kind == RunMode::Kind::kDiff || run.mode.kind == RunMode::Kind::kWriteText)) {
    lines.push_back(report::LintHidden{totals.lint_total});
  }
  if (!totals.unstable.empty()) lines.push_back(report::WouldChange{totals.unstable.size()});
  for (const report::SummaryLine& line : lines) {
    (void)run.io.err.write(report::summary_line_text(line, run.args.quiet, run.io.stderr_color));
  }
}

CommandOutcome run_files(const Run& run) {
  StderrSink messages(run.io.err);
  bool against_rewrite = run.mode.kind == RunMode::Kind::kDiff || run.mode.kind == RunMode::Kind::kWriteText;
  // Stdin mode never touches the cache: an editor's buffer is no file of the tree.
  auto prepared = driver::prepare_run(selection_of(run.args.rule_filter), run.args.no_cache || run.args.stdin,
                                      against_rewrite, run.io.verbose, run.io.factory, messages, posix_file_system(),
                                      process_env);
  if (!prepared.ok()) return prepared.error();
  driver::RunContext& context = *prepared.value();
  // Flush what the main thread wrote so far, so that stderr lines follow in order.
  (void)run.io.out.flush();

  bool text = run.args.output_format == OutputFormat::kText;
  bool is_check = run.mode.kind == RunMode::Kind::kCheck;
  RunResults results;
  bool report_due = false;
  if (run.args.stdin) {
    std::vector<FileOutcome> outcomes = VELIN_TRY(run_stdin(run, context, messages));
    for (FileOutcome& item : outcomes) results.add(tallied(std::move(item), true));
    report_due = is_check || run.mode.kind == RunMode::Kind::kWriteReport;
  } else if ((is_check && text) || run.mode.kind == RunMode::Kind::kDiff) {
    results = VELIN_TRY(stream_and_process(run, context, messages));
  } else {
    report_due = run.mode.kind != RunMode::Kind::kWriteText;
    results = walk_and_process(run, context, messages, report_due);
  }
  if (!run.args.stdin && results.walked_with_outcome == 0) (void)run.io.err.write(no_files_warning(run.paths));
  // Maintenance keeps the cache within its caps after a run that stored something; it prints
  // nothing but eviction warnings.
  if (context.cache_on() && !run.args.stdin) {
    cache::maintain_after_run(*context.cache, *context.file_system,
                              [&](std::string_view text) { (void)run.io.err.write(text); });
  }

  report::RunTotals totals = results.tally.totals();
  if (report_due) VELIN_TRY(emit_results(results.outcomes, run.args.output_format, run.io, totals));
  if (run.io.verbose) (void)run.io.err.write(results.tally.cache_line_text(context.cache_on()));
  bool format_findings_count = is_check || run.mode.kind == RunMode::Kind::kDiff;
  outcome::ExitStatus status = results.tally.exit_status(format_findings_count);
  print_run_report(run, results, totals);
  if (is_check && !totals.unstable.empty()) status = outcome::ExitStatus::kConfigError;
  return status;
}

}  // namespace

CommandOutcome run_check(const CheckArgs& args, const RunIo& io) {
  return run_files(Run{args.run, args.paths, RunMode{RunMode::Kind::kCheck, args.validate}, io});
}

CommandOutcome run_format(const FormatArgs& args, const RunIo& io) {
  RunMode mode{RunMode::Kind::kWriteText};
  if (args.diff) {
    mode.kind = RunMode::Kind::kDiff;
  } else if (args.run.output_format != OutputFormat::kText) {
    mode.kind = RunMode::Kind::kWriteReport;
  }
  return run_files(Run{args.run, args.paths, mode, io});
}

}  // namespace velin::cli

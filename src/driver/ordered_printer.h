// The ordered printer of a streaming run: the texts of the files, rendered on the workers, go
// out in walk order.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "driver/text_buffers.h"
#include "support/check.h"
#include "support/result.h"
#include "support/text_chunk.h"

namespace velin::driver {

/// Prints the items of a streaming run in walk order, on whichever worker delivers the item the
/// printing waits for: that worker writes it and every later one already delivered, while the
/// other workers go on with their files. No thread waits only to print, nothing crosses threads
/// but the texts, and a text waits for the entries before it and nothing else.
///
/// `Results` is what the printed items leave for the end of the run: `results.add(item)` takes
/// the `Item` of each printed entry, in walk order. `write` writes chunks out (stdout), each at
/// once and together in as few system calls as the system allows.
template <typename Item, typename Results>
class OrderedPrinter {
 public:
  /// What a streaming task delivers for one walk entry: its item and its text.
  struct Printable {
    Item item;
    ChunkedText text;
  };
  using Delivery = std::variant<std::monostate, Error, Printable>;  // nothing, a failure, a result
  using Write = std::function<Result<void>(std::span<const TextChunk>)>;

  OrderedPrinter(Write write, TextBuffers& buffers) : write_(std::move(write)), buffers_(buffers) {}

  // The item of walk position `index` (each position once).
  void deliver(size_t index, Delivery item) {
    std::unique_lock guard(lock_);
    early_.emplace(index, std::move(item));
    if (printing_) return;  // the worker printing finds it
    printing_ = true;
    // The items ready in a row go out together (up to `kGatheredBytes` of text at a time): a
    // file behind a slow one is mostly printed in a run with many others, each a write of its
    // own otherwise.
    for (;;) {
      size_t bytes = 0;
      for (auto at = early_.find(next_); at != early_.end() && bytes < kGatheredBytes;
           at = early_.find(next_)) {
        if (const auto* printable = std::get_if<Printable>(&at->second)) {
          for (const TextChunk& chunk : printable->text)
            bytes += chunk.size();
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
    Result<void> written = write_(text);
    for (TextChunk& chunk : text)
      buffers_.give_back(std::move(chunk));
    text.clear();
    std::lock_guard guard(lock_);
    if (!written.ok()) failure_ = std::move(written).error().context("writing stdout");
    // Items delivered meanwhile follow this position, which is not delivered yet: its delivery
    // prints them.
    printing_ = false;
  }

  // Once every position is delivered: the run's results, or the failure that stopped printing.
  Result<Results> finish() && {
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
        Result<void> written = write_(text);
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
    for (Delivery& item : ready_) {
      if (auto* printable = std::get_if<Printable>(&item)) {
        std::move(printable->text.begin(), printable->text.end(), std::back_inserter(text));
      }
    }
    ready_.clear();
    buffers_.written(std::move(text), failure_ ? std::numeric_limits<size_t>::max() : next);
  }

  Write write_;
  TextBuffers& buffers_;
  std::mutex lock_;
  std::map<size_t, Delivery> early_;  // delivered and not yet printed
  std::vector<Delivery> ready_;       // taken from `early_` by the worker printing, to print
  size_t next_ = 0;                   // the position printed next
  bool printing_ = false;             // a worker is printing
  // Touched only by the worker printing, which the lock hands on.
  Results results_;
  std::optional<Error> failure_;
};

}  // namespace velin::driver

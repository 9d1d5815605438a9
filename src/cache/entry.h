// The result cache's entry record and its byte encoding.
//
// An entry file holds one file's processed outcome. Entries written by one run are read by
// another (and by other processes sharing the cache), so the bytes are fixed:
//
//   varint   unsigned LEB128: 7 bits per byte, least significant group first, high bit set on
//            every byte but the last. A 32-bit field takes at most 5 bytes (a fifth byte above
//            15 is invalid); a 64-bit field, count or length at most 10 (a tenth above 1 is
//            invalid).
//   option   one byte: 0 absent, 1 present and the value follows; any other byte is invalid.
//   variant  a varint variant number, then the variant's fields.
//   text     a varint byte length, then that many bytes of valid UTF-8.
//   list     a varint element count, then the elements.
//
// The entry, field by field:
//
//   diagnostics  list of:
//     fix        option of:
//       edits          list of: start (varint32), end (varint32, >= start), content (option
//                      of text; absent is a deletion)
//       applicability  variant: 0 DisplayOnly, 1 Unsafe, 2 Safe
//       isolation      variant: 0 Group + group number (varint32), 1 NonOverlapping
//     message    option of text; absent when it equals the rule's registry description (every
//                Format diagnostic), and read back as that description
//     range      start (varint32), end (varint32, >= start)
//     rule       text: a registered rule id
//     severity   variant: 0 Format, 1 Lint
//   notebook     option, present exactly for notebooks:
//     source     text: the concatenated code-cell source (the JSON text for NotPython)
//     index      option of list of: first_row (varint64, not 0), cell (varint64, not 0)
//   rewrite      variant: 0 Rewritten + variant (0 Notebook: new_cells list of text,
//                old_cells list of text, document text; 1 Text: text), 1 NotPython,
//                2 Checked, 3 Unchanged
//   replay       option of: config (text), first (text), rules (list of rule-id texts),
//                second (text)
//
// Bytes after the last field are ignored. Any broken rule makes the whole entry undecodable,
// which the cache treats as a miss.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "pipeline/replay_record.h"
#include "rules/registry/registry.h"

namespace velin::cache {

/// Where one code cell of a notebook starts in the concatenated source (both 1-based).
struct CellStart {
  uint64_t first_row = 1;
  uint64_t cell = 1;
  bool operator==(const CellStart&) const = default;
};

/// One `CellStart` per code cell, ascending by `first_row`.
using NotebookIndex = std::vector<CellStart>;

/// What the unstable-output report shows of one file; the stability check builds it.
using pipeline::ReplayRecord;

/// The new text of a rewritten notebook: code cells before and after, and the re-emitted document.
struct RewrittenNotebook {
  std::vector<std::string> new_cells;
  std::vector<std::string> old_cells;
  std::string document;
  bool operator==(const RewrittenNotebook&) const = default;
};

/// The new text of a rewritten Python or stub file.
struct RewrittenSource {
  std::string text;
  bool operator==(const RewrittenSource&) const = default;
};

/// Variant order is the stored variant number.
using RewrittenText = std::variant<RewrittenNotebook, RewrittenSource>;

struct Rewritten {
  RewrittenText text;
  bool operator==(const Rewritten&) const = default;
};
struct NotPython {
  bool operator==(const NotPython&) const = default;
};
struct Checked {
  bool operator==(const Checked&) const = default;
};
struct Unchanged {
  bool operator==(const Unchanged&) const = default;
};

/// What became of a file's text; variant order is the stored variant number.
using RewriteState = std::variant<Rewritten, NotPython, Checked, Unchanged>;

/// The stored source of a notebook.
struct NotebookPart {
  std::string source;
  std::optional<NotebookIndex> index;
  bool operator==(const NotebookPart&) const = default;
};

/// One decoded entry file.
struct CacheEntry {
  std::vector<diagnostics::Diagnostic> diagnostics;
  std::optional<NotebookPart> notebook;
  RewriteState rewrite = Checked{};
  std::optional<ReplayRecord> replay;
  bool operator==(const CacheEntry&) const = default;
};

}  // namespace velin::cache

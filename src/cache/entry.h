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
// which the cache treats as a miss. An entry file holds these bytes after a seal that ties them
// to the entry's key (cache/result_cache.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "outcome/outcome.h"
#include "pipeline/replay_record.h"
#include "rule_registry/registry.h"

namespace velin::cache {

// The records an entry stores are the outcome's own.
using outcome::CellStart;
using outcome::Checked;
using outcome::NotebookIndex;
using outcome::NotPython;
using outcome::Rewritten;
using outcome::RewriteState;
using outcome::RewrittenNotebook;
using outcome::RewrittenSource;
using outcome::RewrittenText;
using outcome::Unchanged;

/// What the unstable-output report shows of one file; the stability check builds it.
using pipeline::ReplayRecord;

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

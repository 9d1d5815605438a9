#include "cache/codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/check.h"
#include "support/expected.h"
#include "support/utf8.h"

namespace velin::cache {
namespace {

constexpr size_t kReserveBytesAhead = size_t{1} << 20;

DecodeError from_reader_error(EntryDecodeError error) {
  switch (error) {
    case EntryDecodeError::kUnexpectedEnd:
      return DecodeError::kUnexpectedEnd;
    case EntryDecodeError::kBadInteger:
      return DecodeError::kBadInteger;
    case EntryDecodeError::kBadUtf8:
      return DecodeError::kBadUtf8;
    case EntryDecodeError::kCustom:
      return DecodeError::kUnknownRule;
  }
  VELIN_UNREACHABLE("every entry reader error maps to a decode error");
}

// ---- encoding ----

void encode_range(Encoder& out, syntax::TextRange range) {
  out.varint(range.start);
  out.varint(range.end);
}

void encode_diagnostic(Encoder& out, const diagnostics::Diagnostic& diagnostic) {
  out.option(diagnostic.fix.has_value());
  if (diagnostic.fix) {
    const diagnostics::DiagnosticFix& fix = *diagnostic.fix;
    out.varint(fix.edits.size());
    for (const primitives::edit::Edit& edit : fix.edits) {
      encode_range(out, edit.range);
      out.option(edit.content.has_value());
      if (edit.content) out.text(*edit.content);
    }
    out.varint(static_cast<uint64_t>(fix.applicability));
    out.varint(static_cast<uint64_t>(fix.isolation.kind));
    if (fix.isolation.kind == diagnostics::FixIsolation::Kind::kGroup) out.varint(fix.isolation.group);
  }
  bool is_description = diagnostic.message == rules::rule_row(diagnostic.rule).description;
  out.option(!is_description);
  if (!is_description) out.text(diagnostic.message);
  encode_range(out, diagnostic.range);
  out.rule(diagnostic.rule);
  out.varint(static_cast<uint64_t>(diagnostic.severity));
}

void encode_texts(Encoder& out, const std::vector<std::string>& texts) {
  out.varint(texts.size());
  for (const std::string& text : texts) out.text(text);
}

void encode_rewrite(Encoder& out, const RewriteState& rewrite) {
  out.varint(rewrite.index());
  const auto* rewritten = std::get_if<Rewritten>(&rewrite);
  if (rewritten == nullptr) return;
  out.varint(rewritten->text.index());
  if (const auto* notebook = std::get_if<RewrittenNotebook>(&rewritten->text)) {
    encode_texts(out, notebook->new_cells);
    encode_texts(out, notebook->old_cells);
    out.text(notebook->document);
  } else {
    out.text(std::get<RewrittenSource>(rewritten->text).text);
  }
}

// ---- decoding ----

Expected<syntax::TextRange, DecodeError> decode_range(Decoder& in) {
  auto start = VELIN_TRY(in.varint_u32());
  auto end = VELIN_TRY(in.varint_u32());
  if (end < start) return Unexpected{DecodeError::kReversedRange};
  return syntax::TextRange(start, end);
}

// An option of text, as a view of the entry's bytes.
Expected<std::optional<std::string_view>, DecodeError> decode_optional_text(Decoder& in) {
  auto present = VELIN_TRY(in.option());
  if (!present) return std::optional<std::string_view>();
  auto text = VELIN_TRY(in.text_view());
  return std::optional<std::string_view>(text);
}

// A fix, checked whole; kept in `fix` unless that is null.
Expected<bool, DecodeError> decode_fix(Decoder& in, diagnostics::DiagnosticFix* fix) {
  auto edit_count = VELIN_TRY(in.count());
  // An edit takes at least three bytes: two varints and an option byte.
  if (fix != nullptr) fix->edits.reserve(in.reservable(edit_count, 3, sizeof(primitives::edit::Edit)));
  for (uint64_t i = 0; i < edit_count; ++i) {
    auto range = VELIN_TRY(decode_range(in));
    auto content = VELIN_TRY(decode_optional_text(in));
    if (fix == nullptr) continue;
    primitives::edit::Edit& edit = fix->edits.emplace_back();
    if (content) edit.content.emplace(*content);
    edit.range = range;
  }
  auto applicability = VELIN_TRY(in.variant(2));
  auto isolation = VELIN_TRY(in.variant(1));
  std::optional<uint32_t> group;
  if (isolation == 0) group = VELIN_TRY(in.varint_u32());
  if (fix == nullptr) return true;
  fix->applicability = static_cast<diagnostics::Applicability>(applicability);
  fix->isolation =
      group ? diagnostics::FixIsolation::in_group(*group) : diagnostics::FixIsolation::non_overlapping();
  return true;
}

// Decodes into `diagnostic`, a default one in place in the entry's list (a decoded diagnostic is
// neither moved nor destroyed on the way there).
Expected<bool, DecodeError> decode_diagnostic(Decoder& in, EntryDetail detail,
                                              diagnostics::Diagnostic& diagnostic) {
  bool whole = detail == EntryDetail::kWhole;
  auto has_fix = VELIN_TRY(in.option());
  if (has_fix) {
    if (whole) diagnostic.fix.emplace();
    (void)VELIN_TRY(decode_fix(in, whole ? &*diagnostic.fix : nullptr));
  }
  auto message = VELIN_TRY(decode_optional_text(in));
  auto range = VELIN_TRY(decode_range(in));
  auto rule = VELIN_TRY(in.rule());
  auto severity = VELIN_TRY(in.variant(1));
  if (whole) diagnostic.message.assign(message ? *message : rules::rule_row(rule).description);
  diagnostic.range = range;
  diagnostic.rule = rule;
  diagnostic.severity = static_cast<diagnostics::Severity>(severity);
  return true;
}

Expected<std::vector<std::string>, DecodeError> decode_texts(Decoder& in) {
  auto count = VELIN_TRY(in.count());
  std::vector<std::string> texts;
  texts.reserve(in.reservable(count, 1, sizeof(std::string)));
  for (uint64_t i = 0; i < count; ++i) {
    auto text = VELIN_TRY(in.text());
    texts.push_back(std::move(text));
  }
  return texts;
}

Expected<NotebookPart, DecodeError> decode_notebook(Decoder& in) {
  NotebookPart notebook;
  auto source = VELIN_TRY(in.text());
  notebook.source = std::move(source);
  auto has_index = VELIN_TRY(in.option());
  if (!has_index) return notebook;
  auto count = VELIN_TRY(in.count());
  NotebookIndex index;
  index.reserve(in.reservable(count, 2, sizeof(CellStart)));
  for (uint64_t i = 0; i < count; ++i) {
    auto first_row = VELIN_TRY(in.varint_u64());
    auto cell = VELIN_TRY(in.varint_u64());
    if (first_row == 0 || cell == 0) return Unexpected{DecodeError::kZeroIndex};
    index.push_back(CellStart{first_row, cell});
  }
  notebook.index = std::move(index);
  return notebook;
}

Expected<RewriteState, DecodeError> decode_rewrite(Decoder& in) {
  auto state = VELIN_TRY(in.variant(3));
  switch (state) {
    case 0: {
      auto text_kind = VELIN_TRY(in.variant(1));
      if (text_kind == 0) {
        RewrittenNotebook notebook;
        auto new_cells = VELIN_TRY(decode_texts(in));
        auto old_cells = VELIN_TRY(decode_texts(in));
        auto document = VELIN_TRY(in.text());
        notebook.new_cells = std::move(new_cells);
        notebook.old_cells = std::move(old_cells);
        notebook.document = std::move(document);
        return RewriteState(Rewritten{std::move(notebook)});
      }
      auto text = VELIN_TRY(in.text());
      return RewriteState(Rewritten{RewrittenSource{std::move(text)}});
    }
    case 1:
      return RewriteState(NotPython{});
    case 2:
      return RewriteState(Checked{});
    default:
      return RewriteState(Unchanged{});
  }
}

Expected<ReplayRecord, DecodeError> decode_replay(Decoder& in) {
  ReplayRecord replay;
  auto config = VELIN_TRY(in.text());
  auto first = VELIN_TRY(in.text());
  auto rule_count = VELIN_TRY(in.count());
  replay.rules.reserve(in.reservable(rule_count, 2, sizeof(rules::RuleId)));
  for (uint64_t i = 0; i < rule_count; ++i) {
    auto rule = VELIN_TRY(in.rule());
    replay.rules.push_back(rule);
  }
  auto second = VELIN_TRY(in.text());
  replay.config = std::move(config);
  replay.first = std::move(first);
  replay.second = std::move(second);
  return replay;
}

}  // namespace

std::string_view decode_error_name(DecodeError error) {
  switch (error) {
    case DecodeError::kUnexpectedEnd:
      return "unexpected end";
    case DecodeError::kBadInteger:
      return "bad integer";
    case DecodeError::kBadOption:
      return "bad option byte";
    case DecodeError::kBadVariant:
      return "bad variant number";
    case DecodeError::kBadUtf8:
      return "invalid UTF-8";
    case DecodeError::kUnknownRule:
      return "unknown rule id";
    case DecodeError::kReversedRange:
      return "reversed range";
    case DecodeError::kZeroIndex:
      return "notebook index number 0";
  }
  return "unknown";
}

void Encoder::varint(uint64_t value) {
  while (value >= 0x80) {
    out_.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out_.push_back(static_cast<char>(value));
}

void Encoder::text(std::string_view text) {
  varint(text.size());
  out_.append(text);
}

Expected<uint32_t, DecodeError> Decoder::long_varint_u32() {
  uint32_t value = 0;
  for (int index = 0; index < 5; ++index) {
    if (reader_.remaining() == 0) return Unexpected{DecodeError::kUnexpectedEnd};
    uint8_t byte = reader_.bytes[reader_.position++];
    if (index == 4 && byte > 0x0f) return Unexpected{DecodeError::kBadInteger};  // past bit 31
    value |= static_cast<uint32_t>(byte & 0x7f) << (7 * index);
    if ((byte & 0x80) == 0) return value;
  }
  VELIN_UNREACHABLE("a fifth LEB128 byte ends a 32-bit integer or fails");
}

Expected<uint64_t, DecodeError> Decoder::long_varint_u64() {
  auto value = read_varint_u64(reader_);
  if (!value.ok()) return Unexpected{from_reader_error(value.error())};
  return *value;
}

Expected<std::string_view, DecodeError> Decoder::text_view() {
  auto length = VELIN_TRY(varint_u64());
  if (length > reader_.remaining()) return Unexpected{DecodeError::kUnexpectedEnd};
  auto bytes = reader_.bytes.subspan(reader_.position, static_cast<size_t>(length));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Most texts of an entry are ASCII, and short: that spares them the full check.
  if (!::velin::is_ascii(text) && !::velin::is_valid_utf8(text)) return Unexpected{DecodeError::kBadUtf8};
  reader_.position += bytes.size();
  return text;
}

Expected<std::string, DecodeError> Decoder::text() {
  auto view = VELIN_TRY(text_view());
  return std::string(view);
}

Expected<rules::RuleId, DecodeError> Decoder::rule() {
  // An entry's findings come mostly in runs of one rule: the bytes of the id read last (its
  // length takes one byte) are tried before the registry.
  if (last_rule_ && reader_.remaining() > last_rule_text_.size() &&
      reader_.bytes[reader_.position] == last_rule_text_.size() &&
      std::memcmp(reader_.bytes.data() + reader_.position + 1, last_rule_text_.data(),
                  last_rule_text_.size()) == 0) {
    reader_.position += 1 + last_rule_text_.size();
    return *last_rule_;
  }
  auto id = read_rule_id(reader_);
  if (!id.ok()) return Unexpected{from_reader_error(id.error())};
  last_rule_ = *id;
  last_rule_text_ = rules::rule_id_text(*id);
  return *id;
}

size_t Decoder::reservable(uint64_t count, size_t min_size, size_t element_size) const {
  uint64_t by_bytes_left = reader_.remaining() / std::max<size_t>(min_size, 1);
  uint64_t by_cap = kReserveBytesAhead / std::max<size_t>(element_size, 1);
  return static_cast<size_t>(std::min({count, by_bytes_left, by_cap}));
}

namespace {

// The entry's fields in order; `notebook_source` is present exactly for notebooks.
void encode_fields(std::string& bytes, std::span<const diagnostics::Diagnostic> diagnostics,
                   const std::string* notebook_source, const std::optional<NotebookIndex>& index,
                   const RewriteState& rewrite, const std::optional<ReplayRecord>& replay) {
  Encoder out(bytes);
  out.varint(diagnostics.size());
  for (const diagnostics::Diagnostic& diagnostic : diagnostics) encode_diagnostic(out, diagnostic);
  out.option(notebook_source != nullptr);
  if (notebook_source != nullptr) {
    out.text(*notebook_source);
    out.option(index.has_value());
    if (index) {
      out.varint(index->size());
      for (const CellStart& start : *index) {
        out.varint(start.first_row);
        out.varint(start.cell);
      }
    }
  }
  encode_rewrite(out, rewrite);
  out.option(replay.has_value());
  if (replay) {
    out.text(replay->config);
    out.text(replay->first);
    out.varint(replay->rules.size());
    for (rules::RuleId rule : replay->rules) out.rule(rule);
    out.text(replay->second);
  }
}

const std::optional<NotebookIndex> kNoIndex;

}  // namespace

void encode_entry_to(const CacheEntry& entry, std::string& bytes) {
  encode_fields(bytes, entry.diagnostics, entry.notebook ? &entry.notebook->source : nullptr,
                entry.notebook ? entry.notebook->index : kNoIndex, entry.rewrite, entry.replay);
}

void encode_outcome_to(const outcome::Processed& processed, bool notebook, std::string& bytes) {
  encode_fields(bytes, processed.diagnostics, notebook ? &processed.source->text : nullptr,
                processed.notebook_index, processed.rewrite, processed.replay);
}

std::string encode_entry(const CacheEntry& entry) {
  std::string bytes;
  encode_entry_to(entry, bytes);
  return bytes;
}

Expected<CacheEntry, DecodeError> decode_entry(std::span<const uint8_t> bytes, EntryDetail detail) {
  Decoder in(bytes);
  CacheEntry entry;
  auto diagnostic_count = VELIN_TRY(in.count());
  // A diagnostic takes at least six bytes: two option bytes, two varints, a rule length, a severity.
  entry.diagnostics.reserve(in.reservable(diagnostic_count, 6, sizeof(diagnostics::Diagnostic)));
  for (uint64_t i = 0; i < diagnostic_count; ++i) {
    (void)VELIN_TRY(decode_diagnostic(in, detail, entry.diagnostics.emplace_back()));
  }
  auto has_notebook = VELIN_TRY(in.option());
  if (has_notebook) {
    auto notebook = VELIN_TRY(decode_notebook(in));
    entry.notebook = std::move(notebook);
  }
  auto rewrite = VELIN_TRY(decode_rewrite(in));
  entry.rewrite = std::move(rewrite);
  auto has_replay = VELIN_TRY(in.option());
  if (has_replay) {
    auto replay = VELIN_TRY(decode_replay(in));
    entry.replay = std::move(replay);
  }
  return entry;
}

}  // namespace velin::cache

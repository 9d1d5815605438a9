#include "report/json_lines_emitter.h"

#include <bit>
#include <cstring>
#include <emmintrin.h>

#include <fmt/format.h>

#include "report/position.h"
#include "support/utf8.h"
#include "support/version.h"

namespace velin::report {

// Literal pieces are appended as views of known size, not as C strings measured on every call.
using namespace std::string_view_literals;
namespace {

// `"name":{"column":C,"row":R}`, put together in place: a record has a few of these, and a
// formatting call for each costs more than the rest of the record.
void append_location(std::string& out, std::string_view name, const LineColumn& at) {
  fmt::format_int column(at.column);
  fmt::format_int row(at.row);
  constexpr std::string_view kColumn = "\":{\"column\":";
  constexpr std::string_view kRow = ",\"row\":";
  size_t size = out.size();
  out.resize(size + 1 + name.size() + kColumn.size() + column.size() + kRow.size() + row.size() + 1);
  char* to = out.data() + size;
  auto put = [&](const char* from, size_t n) {
    std::memcpy(to, from, n);
    to += n;
  };
  *to++ = '"';
  put(name.data(), name.size());
  put(kColumn.data(), kColumn.size());
  put(column.data(), column.size());
  put(kRow.data(), kRow.size());
  put(row.data(), row.size());
  *to = '}';
}

// The bits of the sixteen bytes at `at` that a JSON string does not hold as they are or that
// need a check: control characters, '"', '\\' and bytes from 0x80 up.
unsigned json_stop_mask(const char* at) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // As signed bytes, everything from 0x80 up is below 0x20 too.
  __m128i stop = _mm_or_si128(
      _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}

// The end of the run of bytes from `at` that a JSON string holds as they are and that need no
// check: printable ASCII but '"' and '\\'. Sixteen bytes at a time.
size_t plain_json_end(std::string_view text, size_t at) {
  const char* data = text.data();
  const size_t n = text.size();
  for (; at + 16 <= n; at += 16) {
    if (unsigned mask = json_stop_mask(data + at); mask != 0)
      return at + static_cast<size_t>(std::countr_zero(mask));
  }
  if (at < n && n >= 16) {
    // The last few bytes: the sixteen ending at the text's end, those before `at` left out.
    size_t base = n - 16;
    unsigned mask = json_stop_mask(data + base) & (~0u << (at - base));
    return mask != 0 ? base + static_cast<size_t>(std::countr_zero(mask)) : n;
  }
  for (; at < n; ++at) {
    auto byte = static_cast<unsigned char>(data[at]);
    if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') break;
  }
  return at;
}

void append_diagnostic(std::string& out, const ReportItem& item, const diagnostics::Diagnostic& diagnostic,
                       PositionFinder& position_of) {
  const source::SourceFile& source = *item.source;
  SpanPosition at = position_of(diagnostic.range, item.notebook_index);
  out += "{\"kind\":\"diagnostic\","sv;
  if (at.cell != 0) fmt::format_to(std::back_inserter(out), "\"cell\":{},", at.cell);
  out += "\"code\":"sv;
  append_json_string(out, rules::rule_id_text(diagnostic.rule));
  out += ',';
  append_location(out, "end_location", at.end);
  out += ",\"filename\":"sv;
  append_json_string(out, source.name);
  out += ",\"fix\":"sv;
  if (!diagnostic.fix) {
    out += "null"sv;
  } else {
    out += "{\"applicability\":"sv;
    append_json_string(out, diagnostics::applicability_word(diagnostic.fix->applicability));
    out += ",\"edits\":["sv;
    bool first = true;
    for (const diagnostics::Edit& edit : diagnostic.fix->edits) {
      if (!first) out += ',';
      first = false;
      SpanPosition edit_at = position_of(edit.range, item.notebook_index);
      out += "{\"before\":"sv;
      append_json_string(
          out, std::string_view(source.text).substr(edit.range.start, edit.range.end - edit.range.start));
      out += ",\"content\":"sv;
      append_json_string(out, edit.content_text());
      out += ',';
      append_location(out, "end_location", edit_at.end);
      out += ',';
      append_location(out, "location", edit_at.start);
      out += '}';
    }
    out += "]}"sv;
  }
  out += ',';
  append_location(out, "location", at.start);
  out += ",\"message\":"sv;
  append_json_string(out, diagnostic.message);
  out += "}\n"sv;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Room for the text as it is and its quotes, which most strings need and no more.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  size_t plain_start = 0;
  for (size_t at = plain_json_end(text, 0); at < text.size(); at = plain_json_end(text, at)) {
    char c = text[at];
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // Well-formed UTF-8 goes out as it is; a byte outside it (a file name need not be UTF-8)
      // is percent-encoded, as the SARIF report's file URIs have it, so that the line stays JSON.
      if (size_t length = utf8_sequence_length(text, at)) {
        at += length;
        continue;
      }
      out.append(text.data() + plain_start, at - plain_start);
      plain_start = at + 1;
      fmt::format_to(std::back_inserter(out), "%{:02X}", static_cast<unsigned>(byte));
      ++at;
      continue;
    }
    out.append(text.data() + plain_start, at - plain_start);
    plain_start = at + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        fmt::format_to(std::back_inserter(out), "\\u{:04x}",
                       static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    ++at;
  }
  out.append(text.data() + plain_start, text.size() - plain_start);
  out += '"';
}

Result<void> JsonLinesEmitter::emit_item(const ReportItem& item) {
  PositionFinder position_of(*item.source);
  return write_in_chunks(
      sink_, item, [&](std::string& out, const ReportItem& in, const diagnostics::Diagnostic& diagnostic) {
        append_diagnostic(out, in, diagnostic, position_of);
      });
}

Result<void> JsonLinesEmitter::finish(const RunTotals& totals) {
  std::string out = fmt::format(
      "{{\"kind\":\"summary\",\"diagnostics_total\":{},\"files_changed\":{},\"files_visited\":{},"
      "\"files_with_diagnostics\":{},\"lint_total\":{},\"velin_version\":",
      totals.diagnostics_total, totals.files_changed, totals.files_visited, totals.files_with_diagnostics,
      totals.lint_total);
  append_json_string(out, kVersion);
  out += ",\"rules_fired\":{"sv;
  bool first = true;
  for (const auto& [id, count] : totals.rules_fired) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, id);
    fmt::format_to(std::back_inserter(out), ":{}", count);
  }
  out += "},\"schema_version\":1"sv;
  if (!totals.unstable.empty()) {
    out += ",\"unstable\":["sv;
    for (size_t i = 0; i < totals.unstable.size(); ++i) {
      if (i > 0) out += ',';
      out += "{\"file\":"sv;
      append_json_string(out, totals.unstable[i].name);
      out += ",\"rules\":["sv;
      for (size_t r = 0; r < totals.unstable[i].rules.size(); ++r) {
        if (r > 0) out += ',';
        append_json_string(out, rules::rule_id_text(totals.unstable[i].rules[r]));
      }
      out += "]}"sv;
    }
    out += ']';
  }
  out += "}\n"sv;
  return sink_(out);
}

}  // namespace velin::report

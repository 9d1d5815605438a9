#include "report/github_emitter.h"

#include <bit>
#include <emmintrin.h>

#include "report/position.h"

namespace velin::report {

// Literal pieces are appended as views of known size, not as C strings measured on every call.
using namespace std::string_view_literals;
namespace {

// The bits of the sixteen bytes at `at` that are escaped: '%', '\r' and '\n', and in a property
// ':' and ','.
unsigned escaped_mask(const char* at, bool property) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i escaped = _mm_or_si128(
      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%')),
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  if (property) {
    escaped = _mm_or_si128(escaped, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(escaped));
}

// The escape of `c`, or nothing for a byte written as it is.
std::string_view escape_of(char c, bool property) {
  switch (c) {
    case '%': return "%25";
    case '\r': return "%0D";
    case '\n': return "%0A";
    case ':': return property ? "%3A" : "";
    case ',': return property ? "%2C" : "";
    default: return "";
  }
}

void append_workflow_escaped(std::string& out, std::string_view text, bool property) {
  // The text between the bytes that are escaped is copied in runs, found sixteen bytes at a
  // time, the last few one at a time.
  out.reserve(out.size() + text.size());
  const char* data = text.data();
  const size_t n = text.size();
  size_t run = 0;
  auto escape = [&](size_t at, std::string_view escaped) {
    out.append(data + run, at - run);
    out += escaped;
    run = at + 1;
  };
  size_t at = 0;
  for (; at + 16 <= n; at += 16) {
    for (unsigned mask = escaped_mask(data + at, property); mask != 0; mask &= mask - 1) {
      size_t found = at + static_cast<size_t>(std::countr_zero(mask));
      escape(found, escape_of(data[found], property));
    }
  }
  for (; at < n; ++at) {
    if (std::string_view escaped = escape_of(data[at], property); !escaped.empty()) escape(at, escaped);
  }
  out.append(data + run, n - run);
}

void append_annotation(std::string& out, const ReportItem& item, const diagnostics::Diagnostic& diagnostic,
                       PositionFinder& position_of) {
  SpanPosition at = position_of(diagnostic.range, item.notebook_index);
  out += "::warning file="sv;
  append_workflow_property(out, item.source->name);
  out += ",line="sv;
  append_number(out, at.start.row);
  out += ",col="sv;
  append_number(out, at.start.column);
  if (at.start.row == at.end.row) {
    out += ",endLine="sv;
    append_number(out, at.end.row);
    out += ",endColumn="sv;
    append_number(out, at.end.column);
  }
  out += "::"sv;
  if (at.cell == 0) {
    append_workflow_message(out, diagnostic.message);
  } else {
    append_workflow_message(out, message_with_cell(diagnostic.message, at.cell));
  }
  out += '\n';
}

}  // namespace

void append_workflow_message(std::string& out, std::string_view text) {
  append_workflow_escaped(out, text, false);
}

void append_workflow_property(std::string& out, std::string_view text) {
  append_workflow_escaped(out, text, true);
}

Result<void> GithubEmitter::emit_item(const ReportItem& item) {
  PositionFinder position_of(*item.source);
  return write_in_chunks(
      sink_, item, [&](std::string& out, const ReportItem& in, const diagnostics::Diagnostic& diagnostic) {
        append_annotation(out, in, diagnostic, position_of);
      });
}

Result<void> GithubEmitter::finish(const RunTotals& totals) {
  std::string out;
  for (const UnstableFile& file : totals.unstable) {
    out += "::warning file="sv;
    append_workflow_property(out, file.name);
    out += "::"sv;
    append_workflow_message(out, unstable_output_message(file.rules));
    out += '\n';
  }
  if (out.empty()) return {};
  return sink_(out);
}

}  // namespace velin::report

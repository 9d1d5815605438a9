// Test support for the aligner's tables: a member written compactly, and parsed-snippet lookups.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rule_primitives/aligner/members.h"
#include "source/source_context.h"

namespace velin::primitives::aligner::testing {

/// A member written in the order of its fields.
inline AlignMember member(size_t indent, TextRange gap, size_t compact, size_t code, uint32_t line_start,
                          std::optional<TextRange> tail = std::nullopt) {
  return AlignMember{.indent_width = indent,
                     .gap = gap,
                     .shift = 0,
                     .compact_width = compact,
                     .code_width = code,
                     .line_start = line_start,
                     .tail = tail};
}

/// The 1-based line of every member of every group.
template <class Groups>
std::vector<std::vector<size_t>> member_lines(const source::SourceContext& ctx, const Groups& groups) {
  std::vector<std::vector<size_t>> out;
  for (const auto& group : groups) {
    std::vector<size_t> lines;
    for (const AlignMember& m : group) lines.push_back(ctx.line_index().line_number(m.line_start));
    out.push_back(std::move(lines));
  }
  return out;
}

inline uint32_t offset_of(const source::SourceContext& ctx, std::string_view needle, size_t from = 0) {
  size_t at = ctx.text().find(needle, from);
  EXPECT_NE(at, std::string_view::npos) << needle;
  return static_cast<uint32_t>(at);
}

}  // namespace velin::primitives::aligner::testing

// Test support: the source model of a small Python fixture, parsed with the real parser. A
// fixture that does not parse fails the test and stops the binary. Header-only; a test that
// includes it links velin_source_testing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "source/source_context.h"

namespace velin::source::testing {

/// A notebook's model when `cells` holds the cell boundaries.
inline SourceContext parsed_context(std::string text, CellBoundaries cells = {}) {
  const SourceKind kind = cells.empty() ? SourceKind::kPython : SourceKind::kNotebook;
  auto model = parse_source(std::move(text), "<source>", kind, std::move(cells));
  if (!model) {
    ADD_FAILURE() << "fixture does not parse";
    std::abort();
  }
  return std::move(model).value();
}

}  // namespace velin::source::testing

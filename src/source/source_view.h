// The parts of a source model that the tree-free and tree queries read, as views: the text, the
// tokens, the comment ranges and the notebook cell boundaries. A `SourceContext` hands these out;
// tests build them from a lexed fixture.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::source {

struct SourceView {
  std::string_view text;
  std::span<const syntax::Token> tokens;       // every token, in source order
  std::span<const syntax::TextRange> comments;  // every comment token's range, in token order
  std::span<const uint32_t> cells;              // cell boundaries; empty outside notebooks
};

}  // namespace velin::source

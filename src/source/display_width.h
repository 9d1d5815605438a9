// The on-screen width of source text, in columns.
#pragma once

#include <cstddef>
#include <string_view>

namespace velin::source {

/// The display width of `text` under the Unicode width rules: every ASCII character (tab and
/// other controls included) counts one column, East Asian wide and fullwidth characters two,
/// combining marks, other controls and zero-width format characters none, everything else one.
/// A byte that does not decode as UTF-8 counts one column.
size_t display_width(std::string_view text);

/// The display width of one code point (ASCII counted as above).
size_t char_display_width(char32_t cp);

}  // namespace velin::source

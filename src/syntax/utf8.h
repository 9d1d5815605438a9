// UTF-8 encoding of code points. This is velin's one encoder: the syntax library depends on
// nothing else in velin, so the encoder lives here and the layers above use it.
#pragma once

#include <cstdint>
#include <string>

namespace velin::syntax {

/// Appends the UTF-8 encoding of `cp` (at most U+10FFFF) to `out`. A surrogate (U+D800 to U+DFFF)
/// gets its three-byte form, so that a Python literal such as "\ud800" keeps a value.
inline void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace velin::syntax

/*
 * Appends a nested member's finished text with four blanks before each line that isn't empty.
 */
#include "rule_base/debug_form.h"

namespace velin::rules {

void DebugOut::write_padded(std::string_view text) {
  bool at_line_start = true;
  for (char c : text) {
    if (at_line_start && c != '\n') text_ += "    ";
    text_ += c;
    at_line_start = c == '\n';
  }
}

}  // namespace velin::rules

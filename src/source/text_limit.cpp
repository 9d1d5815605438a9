#include "source/text_limit.h"

#include <fmt/format.h>

namespace velin::source {

Result<void> check_text_size(size_t size) {
  if (size <= kMaxTextSize) return ok();
  return Error::message(fmt::format("source text is {} bytes; velin reads texts shorter than 4 GiB", size));
}

}  // namespace velin::source

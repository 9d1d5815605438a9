// What kind of file a source text came from; chosen by the caller from the file's extension.
#pragma once

#include <cstdint>

namespace velin::source {

enum class SourceKind : uint8_t {
  kPython = 0,    // .py, .pyw
  kStub = 1,      // .pyi
  kNotebook = 2,  // .ipynb: the concatenated source of the notebook's code cells
};

}  // namespace velin::source

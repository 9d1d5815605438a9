// Builtin names of Python by minor version.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velin::syntax {

/// True when `name` is a name of the `builtins` module of Python 3.`minor` (3.7 to 3.15; older
/// minors count as 3.7, newer as 3.15), or, when `notebook` is set, one of the names IPython adds
/// to a notebook's namespace (`notebook_builtins`). The table was generated from the interpreters
/// (oracle/gen_builtins.py); names of the newest interpreter at hand are taken to stay up to 3.15.
bool is_python_builtin(std::string_view name, uint8_t minor, bool notebook = false);

/// The extra names of notebooks: "__IPYTHON__", "display", "get_ipython".
std::span<const std::string_view> notebook_builtins();

}  // namespace velin::syntax

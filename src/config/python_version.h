// The Python version a project targets: `target-version = "3.12"`. The version and its parser
// ("Invalid minor version `12.1`: invalid digit found in string", ...) are the syntax library's
// `PythonVersion` and `parse_python_version`; the configuration names the same type.
#pragma once

#include "syntax/python_version.h"

namespace velin::config {

using syntax::PythonVersion;

}  // namespace velin::config

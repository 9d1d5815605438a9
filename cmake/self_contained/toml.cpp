// toml++'s compiled part, built into velin instead of linked from the shared library.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>

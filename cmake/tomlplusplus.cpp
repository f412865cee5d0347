// The compiled part of toml++, built into a static library here instead of
// linking the package's shared library (see cmake/deps.cmake).
#define TOML_IMPLEMENTATION 1
#include <toml++/toml.h>

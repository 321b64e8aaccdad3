#pragma once
// A shared library opened while the program runs, for a library that only some commands need:
// linked at build time it would be mapped and relocated at every start.

#include <string>

#include "lib/base/result.h"

namespace os {

// Opens the library by its file name, searched as the dynamic loader searches, with its symbols
// bound at once. It stays loaded until the process ends.
base::Result<void*> open_shared_library(const std::string& name);

// The address of a symbol of an opened library.
base::Result<void*> library_symbol(void* library, const std::string& name);

}  // namespace os

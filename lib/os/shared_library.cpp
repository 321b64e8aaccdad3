/*
 * Wraps dlopen and dlsym so that a failure comes back as a result with the loader's own message.
 */
#include "lib/os/shared_library.h"

#include <dlfcn.h>

namespace os {

namespace {

std::string loader_error() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

}  // namespace

base::Result<void*> open_shared_library(const std::string& name) {
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return base::fail(loader_error());
    return library;
}

// The first dlerror call drops an older message, so the text returned belongs to this lookup.
base::Result<void*> library_symbol(void* library, const std::string& name) {
    ::dlerror();
    void* symbol = ::dlsym(library, name.c_str());
    if (!symbol) return base::fail(loader_error());
    return symbol;
}

}  // namespace os

#pragma once
// Where the plugin registry's index lives.

#include <string>

namespace kiv {

// KIV_REGISTRY_URL when set, valid UTF-8 and not empty, exactly as set; else the index published
// with the program's own releases.
std::string registry_url();

// The built-in address: the release downloads followed by /registry/packages.json.
std::string default_registry_url();

}  // namespace kiv

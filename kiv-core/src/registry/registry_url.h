#pragma once
// Where the plugin registry's index lives.

#include <string>
#include <string_view>

namespace kiv {

// KIV_REGISTRY_URL when set, valid UTF-8 and not empty, exactly as set; else the index published
// with the program's own releases.
std::string registry_url();

// An index is read from an https address or a local path. Over plain http (or any other scheme)
// the index could be changed on the way together with the checksums it carries for the downloads.
bool is_accepted_registry_address(std::string_view address);

// The built-in address: the release downloads followed by /registry/packages.json.
std::string default_registry_url();

}  // namespace kiv

#pragma once
// Where the plugin registry's index lives.

#include <string>
#include <string_view>

namespace kiv {

// KIV_REGISTRY_URL when set, valid UTF-8 and not empty, exactly as set; else the index published
// with the program's own releases.
std::string registry_url();

// An index, and whatever it names, is read from an https address or a local path (`file://` too).
// Over plain http (or any other scheme) the index could be changed on the way together with the
// checksums it carries for the downloads; only an http address on this machine (localhost,
// 127.0.0.0/8, [::1]), where nothing lies on the way, is accepted, for local mirrors.
bool is_accepted_registry_address(std::string_view address);

// The built-in address: the release downloads followed by /registry/packages.json.
std::string default_registry_url();

}  // namespace kiv

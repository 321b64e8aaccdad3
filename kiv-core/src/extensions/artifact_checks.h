#pragma once
// What an extension artifact must show before it is downloaded: a file name made for this
// extension, version and platform, a transport that can't be tampered with on the way, a
// published SHA-256 checksum and a signature.

#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/extensions/extension_index.h"

namespace kiv {

// The part of a location after its last "/" or "\": the whole text without either, empty when
// it ends with one.
std::string_view location_file_name(std::string_view location);

// The file name as messages show it: a query after "?" masked, as in addresses.
std::string masked_file_name(std::string_view file_name);

// True when the text holds "://" anywhere.
bool is_remote_url(std::string_view location);

// Why the artifact may not be downloaded, or none, in this order:
// - at an https location, the file name must begin with "{name}-{version}-{platform}.":
//   "extension artifact `{}` doesn't match {} {} for {}";
// - a location without https is taken only when neither it nor the registry's is remote:
//   "extension artifacts must be downloaded over https";
// - `sha256` must be 64 hexadecimal digits: "extension artifacts require a published SHA-256
//   checksum";
// - a signature must be given: "the extension artifact is not signed; download refused".
std::optional<std::string> refused_extension_artifact(const ExtensionArtifact& artifact,
                                                      std::string_view name, std::string_view version,
                                                      std::string_view platform,
                                                      std::string_view registry_location);

}  // namespace kiv

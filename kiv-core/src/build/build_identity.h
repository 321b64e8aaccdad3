#pragma once
// What the build fixes about this program: its version and the minisign public keys that its
// extensions and its own releases must be signed with. They live in one file of their own,
// compiled with the build's settings, so that a test build of the program can carry another
// version and the test key pair without building the rest again.

#include <string_view>

namespace kiv {

// The program's version, a semantic version such as 0.4.4.
std::string_view program_version();

// The base64 lines of the signing keys, or the empty text for a build that names no key.
std::string_view extension_signing_key_text();
std::string_view release_signing_key_text();

}  // namespace kiv

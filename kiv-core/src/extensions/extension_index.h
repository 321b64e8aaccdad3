#pragma once
// The companion extensions of the registry index, the `extensions` records of packages.json.
// This view reads the document on its own: the plugin records and every other top-level key are
// skipped unread, so a fault there doesn't stop an extension from being found, and the other way
// round.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/semver/version.h"

namespace kiv {

struct ExtensionArtifact {
    std::string url;
    std::string sha256;                  // its form is checked at install time
    std::optional<std::string> minisig;  // the four-line signature text

    bool operator==(const ExtensionArtifact&) const = default;
};

struct Extension {
    struct Version {
        semver::Version version;
        std::map<std::string, ExtensionArtifact> artifacts;  // by platform key

        bool operator==(const Version&) const = default;
    };

    std::string name;
    std::string kind;
    std::string license;
    bool proprietary_license = false;
    std::optional<std::string> command;
    std::vector<Version> versions;

    bool operator==(const Extension&) const = default;
};

// The records of kind "extension" in document order. Any fault of the document, in a record of
// another kind too, gives "invalid extension registry: {fault} at line L column C"; a schema
// other than 2 gives "unsupported extension registry schema".
base::Result<std::vector<Extension>> parse_extension_index(std::string_view text);

// The records of the index at `registry_url`, fetched anew at every call; a failed transfer
// gives its message unchanged.
base::Result<std::vector<Extension>> load_extension_registry();

// The subcommand that an extension provides: its `command`, else its name without a leading
// "kiv-".
std::string provided_command(std::string_view name, const std::optional<std::string>& command);

}  // namespace kiv

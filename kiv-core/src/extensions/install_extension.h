#pragma once
// Installing one version of a companion extension into the per-user folder: the version chosen,
// the user's consent to its licence, the artifact checked before it is downloaded (a valid name,
// https, a checksum, a signature, a signing key built in) and after (the checksum, the minisign
// signature), the executable taken out of it, then extensions/<name>/<version>/ with the
// executable and extension.json, and extensions/<name>/current.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kiv-core/src/extensions/consent_prompt.h"
#include "kiv-core/src/extensions/extension_index.h"
#include "lib/base/result.h"
#include "lib/minisign/public_key.h"

namespace kiv {

struct ExtensionInstallOutcome {
    enum class Kind : std::uint8_t {
        installed,
        declined,       // the user was asked and didn't say yes
        needs_consent,  // consent was needed, but there was no terminal to ask on
    };
    Kind kind = Kind::installed;
    std::filesystem::path executable;  // the installed executable's full path, when installed

    bool operator==(const ExtensionInstallOutcome&) const = default;
};

struct ExtensionInstallSettings {
    // The only key artifacts are verified against; the commands pass `extension_signing_key()`.
    base::Result<minisign::PublicKey> signing_key;
    ConsentTerminal terminal;
};

// The settings of the commands: the built-in key and the process's own terminal.
ExtensionInstallSettings command_install_settings();

// Installs the greatest version of the extension by `semver::compare_versions` (of equal ones the
// last listed), or exactly `requested_version` when one is given, for `platform_key()`, below
// `home_config_dir()`. Without `accept_proprietary` the user is asked first. Writes nothing
// unless every check has passed; a version already installed is downloaded and written again.
base::Result<ExtensionInstallOutcome> install_extension_version(
    const Extension& extension, std::optional<std::string_view> requested_version, bool accept_proprietary,
    const ExtensionInstallSettings& settings);

}  // namespace kiv

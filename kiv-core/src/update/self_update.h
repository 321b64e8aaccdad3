#pragma once
// `kiv system update [VERSION] [--check]`: brings the running copy to the newest release, or to
// VERSION, the way it was installed. A copy from a release archive replaces itself; for a copy
// that a package manager installed the command that updates it is printed; a copy of unknown
// origin is refused before anything is asked of the network.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/update/update_build_settings.h"
#include "lib/base/result.h"
#include "lib/minisign/public_key.h"

namespace kiv {

struct UpdateArgs {
    std::optional<std::string> version;  // as the user typed it
    bool check = false;
};

struct SelfUpdateSettings {
    std::string running_version;
    std::optional<std::filesystem::path> executable;  // none: the running program's own
    ReleaseRepository repository;
    ToolchainInstaller toolchain;
    DownloadClock clock;
    // What a release's SHA256SUMS must be signed with, or why nothing can be installed.
    base::Result<minisign::PublicKey> release_key = base::fail("no release signing key");
};

// This build's: its version, its own executable, the repository, installer and release signing
// key it names, the real clock.
SelfUpdateSettings built_in_self_update_settings();

// Results go to `print` as plain lines, each with its line break; every failure, one message, to
// `error`.
struct SelfUpdateOutput {
    std::function<void(std::string_view)> print;
    std::function<void(std::string_view)> error;
};

// "kiv {version} is already installed" when a version was asked for, else "kiv {version} is the
// latest version".
std::string format_up_to_date(std::string_view version, bool requested);

// The exit code: 0, or 1 for a failure and for a package-manager install that still has to be
// updated by hand.
int self_update(const UpdateArgs& args, const SelfUpdateSettings& settings, const SelfUpdateOutput& output);

}  // namespace kiv

/*
 * Installs one version of a registry extension: it picks the version, asks for consent, vets the
 * artifact's data, downloads and verifies it, then writes the files. The steps run from cheap to
 * lasting, so a refusal or failed check ends the installation before anything reaches the
 * extension's folder. The checksum and the signature are both checked before the archive is
 * opened, and the file naming the current version is written last. Declined or missing consent is
 * a normal outcome without a path, not an error.
 */
#include "kiv-core/src/extensions/install_extension.h"

#include <fmt/format.h>

#include "kiv-core/src/extensions/artifact_checks.h"
#include "kiv-core/src/extensions/extension_archive.h"
#include "kiv-core/src/extensions/extension_folders.h"
#include "kiv-core/src/extensions/extension_record.h"
#include "kiv-core/src/extensions/extension_signature.h"
#include "kiv-core/src/packages/extensions.h"
#include "kiv-core/src/packages/registry_url.h"
#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/plugins/platform_key.h"
#include "kiv-core/src/plugins/signing_key.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "lib/os/atomic_write.h"
#include "lib/os/fresh_file.h"
#include "lib/semver/order.h"
#include "lib/text/ascii.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

using Outcome = ExtensionInstallOutcome;

// The greatest listed version equal to the requested one, or of all without one; of versions
// that are entirely equal, the one listed last.
base::Result<const Extension::Version*> choose_version(const Extension& extension,
                                                       std::optional<std::string_view> requested_text) {
    // The requested text is parsed first, so a malformed version gives the parser's error and not
    // "no matching extension version".
    std::optional<semver::Version> requested;
    if (requested_text) {
        auto parsed = semver::parse_version(*requested_text);
        if (!parsed) return std::unexpected(parsed.error());
        requested = std::move(*parsed);
    }
    // This points into `extension.versions`, so the result is valid only while the caller's
    // extension lives and its list is unchanged.
    const Extension::Version* chosen = nullptr;
    for (const Extension::Version& candidate : extension.versions) {
        if (requested && candidate.version != *requested) continue;
        // Without a request, 1.2.0, 1.10.0, 1.9.0 gives 1.10.0: it replaces 1.2.0, and 1.9.0
        // compares lower. The `>=` lets the later of two equal versions win.
        if (!chosen || semver::compare_versions(candidate.version, chosen->version) >= 0) chosen = &candidate;
    }
    if (!chosen) return base::fail("no matching extension version");
    return chosen;
}

std::string licence_text(const Extension& extension) {
    return extension.proprietary_license ? extension.license + " (proprietary)" : extension.license;
}

// The system's error text alone, as a failed write of the installation reports it.
std::unexpected<base::Error> write_failure(const os::IoError& error) { return base::fail(error.message); }

// Through a temporary file beside it and a rename, as every file of the installation: a reader
// sees the old executable or the whole new one.
std::expected<void, os::IoError> write_executable(const fs::path& path, const os::ScratchFile& executable) {
    // The temporary file lies in the target's own folder because a rename can't replace a file
    // across file systems.
    const fs::path temporary = path.parent_path() / os::atomic_temp_name(path.filename().string());
    // Mode 0755 is given at creation, so the file is already executable when the rename makes it
    // visible.
    if (auto written = os::copy_to_fresh_file(executable, temporary, 0755); !written) return written;
    std::error_code error;
    fs::rename(temporary, path, error);
    if (!error) return {};
    fs::remove(temporary);
    return std::unexpected(os::io_error(error));
}

// Writes the executable, then its record, then `current` one folder up, each only if the one
// before succeeded. For ".../tool/1.2.0/tool" the record goes to ".../tool/1.2.0/extension.json"
// and the version to ".../tool/current". So `current` never names a version whose files failed to
// be written here; a failure midway leaves the earlier files in place.
base::Result<void> write_installation(const Extension& extension, const std::string& version,
                                      const std::string& artifact_sha256, const os::ScratchFile& executable,
                                      const fs::path& executable_path) {
    std::error_code error;
    // Folders that already exist are no error, which lets the same version be installed again.
    fs::create_directories(executable_path.parent_path(), error);
    if (error) return base::fail(error.message());
    if (auto written = write_executable(executable_path, executable); !written)
        return write_failure(written.error());
    const ExtensionRecord record{extension.name,
                                 version,
                                 provided_command(extension.name, extension.command),
                                 extension.license,
                                 extension.proprietary_license,
                                 std::string(platform_key()),
                                 artifact_sha256};
    if (auto written =
            os::write_atomic(executable_path.parent_path() / "extension.json", extension_record_json(record));
        !written)
        return write_failure(written.error());
    // The version installed last is the one that runs, whether or not it is the newest.
    if (auto written = os::write_atomic(executable_path.parent_path().parent_path() / "current", version);
        !written)
        return write_failure(written.error());
    return {};
}

}  // namespace

// The default terminal stands for descriptors 0 and 2, so the question goes to standard error even
// when standard output is redirected.
ExtensionInstallSettings command_install_settings() { return {extension_signing_key(), ConsentTerminal{}}; }

base::Result<ExtensionInstallOutcome> install_extension_version(
    const Extension& extension, std::optional<std::string_view> requested_version, bool accept_proprietary,
    const ExtensionInstallSettings& settings) {
    // The name becomes a folder and a file name, whoever wrote it.
    if (!is_valid_extension_name(extension.name))
        return base::fail(fmt::format("invalid extension name `{}` in the registry", extension.name));
    auto chosen = choose_version(extension, requested_version);
    if (!chosen) return std::unexpected(chosen.error());
    // From here on this text, made from the parsed version, serves the question, the artifact's
    // file name, the folder and the record, so they all agree.
    const std::string version = semver::version_text((*chosen)->version);

    // Without the flag the question is asked for every licence, not just a proprietary one; the
    // flag skips it altogether.
    if (!accept_proprietary) {
        const std::string question =
            fmt::format("Extension `{}` {} is licensed under {}, separately from KIV. Install it?",
                        extension.name, version, licence_text(extension));
        switch (ask_consent(question, settings.terminal)) {
            case Consent::given:
                break;
            case Consent::declined:
                return Outcome{Outcome::Kind::declined, {}};
            case Consent::not_asked:
                // Nobody could be asked, so the caller learns that consent is still needed; this
                // differs from a user who said no.
                return Outcome{Outcome::Kind::needs_consent, {}};
        }
    }

    const std::string_view platform = platform_key();
    // Platform keys must match exactly; there is no fallback to a related platform.
    const auto found = (*chosen)->artifacts.find(std::string(platform));
    if (found == (*chosen)->artifacts.end())
        return base::fail(fmt::format("no extension artifact for {}", platform));
    const ExtensionArtifact& artifact = found->second;
    if (auto refused =
            refused_extension_artifact(artifact, extension.name, version, platform, registry_url()))
        return base::fail(std::move(*refused));
    // An unusable signing key ends the installation here, before a download that could not be
    // verified.
    if (!settings.signing_key) return std::unexpected(settings.signing_key.error());

    auto downloaded = http_download_file(artifact.url);
    if (!downloaded) return std::unexpected(downloaded.error());
    // The hash is copied now because `*downloaded` is moved from below, while the record still
    // needs it.
    const std::string artifact_sha256 = downloaded->sha256;
    // The registry may write its checksum with upper-case digits, which the form check accepts, so
    // letter case must not decide here.
    if (!text::equals_ascii_lower(artifact.sha256, artifact_sha256))
        return base::fail("extension artifact checksum mismatch; download discarded");
    os::ScratchInput artifact_bytes(downloaded->file);
    std::istream artifact_stream(&artifact_bytes);
    // The file name inside the signed comment must equal the one in the URL, which ties the
    // signature to this name, version and platform when the location is https. `minisig` is
    // present, since its absence was refused above.
    if (auto verified = verify_extension_signature(*settings.signing_key, artifact_stream, *artifact.minisig,
                                                   location_file_name(artifact.url));
        !verified)
        return std::unexpected(verified.error());
    const std::string executable_name = extension_executable_name(extension.name);
    // Only now is the content interpreted, after both checks passed. The move hands the scratch
    // file over, so `downloaded` must not be used afterwards.
    auto executable = extension_executable(artifact.url, std::move(*downloaded), executable_name);
    if (!executable) return std::unexpected(executable.error());

    const fs::path executable_path =
        extension_version_dir(home_config_dir(), extension.name, version) / executable_name;
    if (auto written = write_installation(extension, version, artifact_sha256, *executable, executable_path);
        !written)
        return std::unexpected(written.error());
    // The path is made absolute so that it holds even if the per-user folder was given relative to
    // the working folder.
    return Outcome{Outcome::Kind::installed, fs::absolute(executable_path)};
}

}  // namespace kiv

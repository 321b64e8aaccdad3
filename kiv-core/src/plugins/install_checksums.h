#pragma once
// The SHA-256 checksums a plugin download is held to: the registry's, a published checksum file's,
// and the project's kiv.lock pin; and the checksums recorded for what was installed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/plugins/plugin_index.h"
#include "kiv-protocol/src/install/plugin_manifest.h"
#include "lib/base/result.h"

namespace kiv {

// Checksum texts from registries, checksum files and kiv.lock: equal when they have the same
// length and are equal with ASCII letters compared without regard to case. No trimming.
bool checksum_texts_equal(std::string_view a, std::string_view b);

// The file's SHA-256 as 64 lowercase hexadecimal digits, read piece by piece; none when it can't
// be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

// Whether the file has that SHA-256; a file that can't be read never matches.
bool sha256_matches(const std::filesystem::path& file, std::string_view expected);

// Whether the version folder holds the build whose artifact has the `pinned` checksum: its
// executable has that checksum itself (a bare executable was downloaded), or plugin.json records
// that kiv installed it from an artifact with that checksum and the executable still has the
// checksum recorded for it (it was unpacked from an archive). An executable changed since, or
// a record of another artifact, doesn't hold it.
bool holds_pinned_build(const std::filesystem::path& version_folder, const PluginManifest& manifest,
                        std::string_view pinned);

// The artifact's `sha256` when it gives one; else the first run of characters that are not white
// space in the file at `sha256_url` (read as UTF-8, invalid sequences replaced), possibly the empty
// text, which matches nothing; else none. A failed transfer gives its message.
base::Result<std::optional<std::string>> registry_checksum(const Artifact& artifact);

// The checksum that a kiv.lock pin holds the download of this version to, checked against the
// registry's before anything is downloaded. A pin for this platform must agree with the
// registry's checksum when there is one. A pin of one checksum for every platform stands when
// the registry gives none for any platform of the version, and gives way to the registry's
// checksum for this platform when it equals the one of some platform; with no checksum for this
// platform it is refused then: "{label}: kiv.lock's one checksum for every platform is the
// registry's for {platform}, and neither gives one for {this platform}; refusing to install".
// Otherwise: "{label}: the registry's checksum doesn't match kiv.lock; refusing to install".
base::Result<std::optional<std::string>> pin_checksum(const Checksums& pin, const IndexVersion& version,
                                                      const std::optional<std::string>& registry,
                                                      std::string_view label);

// What a pin says the file of this platform must be: its entry for this platform, else its one
// checksum for every platform; none when it has neither.
std::optional<std::string> pinned_checksum(const Checksums& pin);

// The per-platform checksums that the registry gives for the version's artifacts.
Checksums registry_checksums(const IndexVersion& version);

// What kiv.lock records for an installed version: the registry's per-platform checksums, then
// the pin's per-platform ones for other platforms, then this platform's actual checksum. Never a
// checksum for every platform.
Checksums installed_checksums(const IndexVersion& version, const Checksums* pin, std::string_view actual);

}  // namespace kiv

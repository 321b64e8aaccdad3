#pragma once
// The SHA-256 checksums a plugin download is held to: the registry's, a published checksum file's,
// and the project's kiv.lock pin; and the checksums recorded for what was installed.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/plugins/plugin_index.h"
#include "lib/base/result.h"
#include "lib/os/atomic_write.h"

namespace kiv {

// Checksum texts from registries, checksum files and kiv.lock: equal when they have the same
// length and are equal with ASCII letters compared without regard to case. No trimming.
bool checksum_texts_equal(std::string_view a, std::string_view b);

// Whether the file read has that SHA-256; a failed read never matches.
bool sha256_matches(const std::expected<std::string, os::IoError>& file, std::string_view expected);

// The artifact's `sha256` when it gives one; else the first run of characters that are not white
// space in the file at `sha256_url` (read as UTF-8, invalid sequences replaced), possibly the empty
// text, which matches nothing; else none. A failed transfer gives its message.
base::Result<std::optional<std::string>> registry_checksum(const Artifact& artifact);

// The checksum that a kiv.lock pin holds the download of this version to, checked against the
// registry's before anything is downloaded. A pin for this platform must agree with the
// registry's checksum when there is one. A pin of one checksum for every platform stands when
// the registry gives none for any platform of the version, and says nothing when it equals one
// of them. Otherwise: "{label}: the registry's checksum doesn't match kiv.lock; refusing to install".
base::Result<std::optional<std::string>> pin_checksum(const Checksums& pin, const IndexVersion& version,
                                                      const std::optional<std::string>& registry,
                                                      std::string_view label);

// The per-platform checksums that the registry gives for the version's artifacts.
Checksums registry_checksums(const IndexVersion& version);

// What kiv.lock records for an installed version: the registry's per-platform checksums, then
// the pin's per-platform ones for other platforms, then this platform's actual checksum. Never a
// checksum for every platform.
Checksums installed_checksums(const IndexVersion& version, const Checksums* pin, std::string_view actual);

}  // namespace kiv

#pragma once
// `manifest.json` in the target folder: written anew after a project load, removed when a load
// fails.

#include <filesystem>
#include <optional>
#include <string>

#include "kiv-core/src/manifest/report_errors.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;

inline constexpr const char* manifest_file_name = "manifest.json";

// Only a command that keeps run records needs the manifest's checksum, a pass over its whole text.
enum class ManifestChecksum { taken, skipped };

// Writes the whole project's manifest; returns the SHA-256 of the exact text written, which the
// runs of the same command record as their manifest checksum (none when skipped).
base::Result<std::optional<std::string>> write_manifest(const Project& project, const ReportErrors* errors,
                                                        ManifestChecksum checksum = ManifestChecksum::taken);

// Every failure, a missing file included, is ignored.
void remove_manifest(const std::filesystem::path& target_folder);

}  // namespace kiv

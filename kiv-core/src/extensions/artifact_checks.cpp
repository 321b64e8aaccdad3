/*
 * Decides from the registry's data alone, before any transfer, whether an extension artifact may
 * be downloaded, and cuts and masks the file names used for that. The refusal check returns the
 * first reason it meets, so a caller that gets none may rely on a well-formed checksum and a
 * signature being there.
 */
#include "kiv-core/src/extensions/artifact_checks.h"

#include <algorithm>

#include <fmt/format.h>

namespace kiv {

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_checksum_form(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex_digit);
}

}  // namespace

std::string_view location_file_name(std::string_view location) {
    const std::size_t separator = location.find_last_of("/\\");
    // A separator at the very end leaves an empty name, since substr accepts a start equal to the
    // size.
    return separator == std::string_view::npos ? location : location.substr(separator + 1);
}

std::string masked_file_name(std::string_view file_name) {
    const std::size_t query = file_name.find('?');
    if (query == std::string_view::npos) return std::string(file_name);
    // "tool.gz?key=abc" becomes "tool.gz?*****": the question mark stays, to show that something
    // was cut.
    return std::string(file_name.substr(0, query + 1)) + "*****";
}

bool is_remote_url(std::string_view location) { return location.find("://") != std::string_view::npos; }

std::optional<std::string> refused_extension_artifact(const ExtensionArtifact& artifact,
                                                      std::string_view name, std::string_view version,
                                                      std::string_view platform,
                                                      std::string_view registry_location) {
    const bool https = artifact.url.starts_with("https://");
    const std::string_view file_name = location_file_name(artifact.url);
    // For `tool`, 1.2.0 and `linux-x64` the name must begin with "tool-1.2.0-linux-x64."; the
    // final dot keeps a longer platform such as `linux-x64-musl` from matching.
    if (https && !file_name.starts_with(fmt::format("{}-{}-{}.", name, version, platform)))
        return fmt::format("extension artifact `{}` doesn't match {} {} for {}", masked_file_name(file_name),
                           name, version, platform);
    // A local file is trusted only from a registry that is itself on this machine.
    if (!https && (is_remote_url(registry_location) || is_remote_url(artifact.url)))
        return "extension artifacts must be downloaded over https";
    if (!is_checksum_form(artifact.sha256)) return "extension artifacts require a published SHA-256 checksum";
    // Only presence is tested here; the installer dereferences `minisig` later on the strength of
    // this line.
    if (!artifact.minisig) return "the extension artifact is not signed; download refused";
    return std::nullopt;
}

}  // namespace kiv

/*
 * Finds, compares and merges the checksums around an install. registry_checksum gets what the
 * registry publishes for one artifact, and pin_checksum weighs that against the project's pin
 * before the download. holds_pinned_build checks a folder already on disk, and installed_checksums
 * builds the record kept afterwards. Comparisons go through checksum_texts_equal, so the case of
 * the digits never matters.
 */
#include "kiv-core/src/plugins/install_checksums.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/plugins/platform_key.h"
#include "lib/digest/sha256.h"
#include "lib/text/ascii.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

// The first run of characters that are not white space: a checksum file's digest comes before
// the file name.
std::string first_word(std::string_view text) {
    text = text::trim_leading_white_space(text);
    std::size_t end = 0;
    // Steps by whole characters, so white space of several bytes is recognised and the cut never
    // splits a character. A text of 0a1b, two spaces and tool.zip gives 0a1b.
    while (end < text.size() && text::white_space_length_at(text, end) == 0)
        end = text::utf8_character_end(text, end);
    return std::string(text.substr(0, end));
}

std::string refusal(std::string_view label) {
    return fmt::format("{}: the registry's checksum doesn't match kiv.lock; refusing to install", label);
}

}  // namespace

bool checksum_texts_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               return text::ascii_lower(x) == text::ascii_lower(y);
           });
}

std::optional<std::string> file_sha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    digest::Sha256 digest;
    std::string piece(65536, '\0');
    // The last read usually comes up short and sets the stream's fail state, yet its bytes must be
    // hashed: 70000 bytes arrive as 65536 and then 4464. The loop ends when a read brings nothing.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        digest.update(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
    // Tests bad and not fail, because reaching the end of the file sets fail as well.
    if (in.bad()) return std::nullopt;
    return digest::to_hex(digest.finish());
}

bool sha256_matches(const std::filesystem::path& file, std::string_view expected) {
    const std::optional<std::string> actual = file_sha256(file);
    return actual && checksum_texts_equal(*actual, expected);
}

bool holds_pinned_build(const std::filesystem::path& version_folder, const PluginManifest& manifest,
                        std::string_view pinned) {
    const std::optional<std::string> actual = file_sha256(version_folder / manifest.executable);
    if (!actual) return false;
    if (checksum_texts_equal(*actual, pinned)) return true;
    const std::optional<InstallRecord> record = read_install_record(version_folder);
    // Both comparisons are needed: the first ties the folder to the pinned artifact, the second
    // shows that the executable is still the one recorded.
    return record && checksum_texts_equal(record->artifact_sha256, pinned) &&
           checksum_texts_equal(*actual, record->executable_sha256);
}

base::Result<std::optional<std::string>> registry_checksum(const Artifact& artifact) {
    if (!artifact.sha256.empty()) return artifact.sha256;
    if (!artifact.sha256_url) return std::nullopt;
    auto published = http_download(*artifact.sha256_url);
    if (!published) return std::unexpected(published.error());
    return first_word(text::to_utf8_lossy(*published));
}

base::Result<std::optional<std::string>> pin_checksum(const Checksums& pin, const IndexVersion& version,
                                                      const std::optional<std::string>& registry,
                                                      std::string_view label) {
    // An entry for this platform settles the matter; the one for every platform isn't looked at
    // then.
    if (const auto own = pin.find(std::string(platform_key())); own != pin.end()) {
        if (registry && !checksum_texts_equal(*registry, own->second)) return base::fail(refusal(label));
        return own->second;
    }
    const auto everywhere = pin.find("");
    if (everywhere == pin.end()) return std::nullopt;
    const Checksums stated = registry_checksums(version);
    if (stated.empty()) return everywhere->second;
    // Suppose the pin for every platform is X, and the registry gives X for platform A and Y for
    // B. On B, X belongs to another platform's file, so the result is none and Y is left to apply.
    for (const auto& [platform, checksum] : stated) {
        if (!checksum_texts_equal(checksum, everywhere->second)) continue;
        // The pin stands aside for the registry's checksum of this platform, when there is one:
        // without it nothing would hold the download to anything.
        if (!registry)
            return base::fail(fmt::format(
                "{}: kiv.lock's one checksum for every platform is the registry's for {}, and neither gives "
                "one for {}; refusing to install",
                label, platform, platform_key()));
        return std::nullopt;
    }
    // The registry states checksums, but none of them equals the pin.
    return base::fail(refusal(label));
}

std::optional<std::string> pinned_checksum(const Checksums& pin) {
    for (const std::string& key : {std::string(platform_key()), std::string()})
        if (const auto entry = pin.find(key); entry != pin.end()) return entry->second;
    return std::nullopt;
}

// Nothing is fetched here, so an artifact that gives only a sha256_url is left out.
Checksums registry_checksums(const IndexVersion& version) {
    Checksums checksums;
    for (const auto& [platform, artifact] : version.artifacts)
        if (!platform.empty() && !artifact.sha256.empty()) checksums.emplace(platform, artifact.sha256);
    return checksums;
}

Checksums installed_checksums(const IndexVersion& version, const Checksums* pin, std::string_view actual) {
    Checksums checksums = registry_checksums(version);
    // emplace keeps an entry that is already there, so the registry's checksum wins over the pin's
    // for the same platform. The assignment below overwrites, so the actual checksum wins over
    // both.
    if (pin)
        for (const auto& [platform, checksum] : *pin)
            if (!platform.empty()) checksums.emplace(platform, checksum);
    checksums[std::string(platform_key())] = std::string(actual);
    return checksums;
}

}  // namespace kiv

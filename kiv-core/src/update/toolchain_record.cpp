/*
 * Judges from an install record's text whether the toolchain's installer put kiv in place. The
 * JSON is first read into a map from package identifier to executable names, then one entry must
 * fit in both its source and its executables. A text that can't be read counts as no install.
 */
#include "kiv-core/src/update/toolchain_record.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "lib/json/fields.h"

namespace kiv {

namespace {

using Installs = std::map<std::string, std::vector<std::string>>;

json::Read<void> read_bins(json::Reader& reader, std::vector<std::string>& bins) {
    // A repeated package key comes back with the same vector from `installs`, so clearing it makes
    // the last entry replace the earlier one instead of adding to it.
    bins.clear();
    const json::Field fields[] = {{"bins", [&](json::Reader& value) {
                                       return value.list([&](json::Reader& element) -> json::Read<void> {
                                           auto name = element.string();
                                           if (!name) return std::unexpected(name.error());
                                           bins.push_back(std::move(*name));
                                           return {};
                                       });
                                   }}};
    return reader.record("struct Installed", fields);
}

std::optional<Installs> read_installs(std::string_view text) {
    Installs installs;
    const json::Field fields[] = {{"installs", [&](json::Reader& value) {
                                       return value.map([&](std::string key, json::Reader& entry) {
                                           return read_bins(entry, installs[std::move(key)]);
                                       });
                                   }}};
    auto read = json::read_document(
        text, [&](json::Reader& reader) { return reader.record("struct Record", fields); });
    // A failed read may leave the map half filled, so nothing of it is passed on.
    if (!read) return std::nullopt;
    return installs;
}

// The space after the name keeps out packages such as "kiv-cli-extra 1.0.0". The parentheses make
// the source match in full, so a source `abc` isn't found in "(abc-mirror)".
bool from_public_registry(std::string_view package, const ToolchainInstaller& installer) {
    if (!package.starts_with("kiv-cli ")) return false;
    return std::ranges::any_of(installer.registry_sources, [&](const std::string& source) {
        return package.find("(" + source + ")") != std::string_view::npos;
    });
}

// "kiv.exe" and "kiv.exe.exe" both count as "kiv"; "kiv-helper" and "KIV" don't.
bool names_kiv(std::string_view bin) {
    while (bin.ends_with(".exe")) bin.remove_suffix(4);
    return bin == "kiv";
}

}  // namespace

bool detect_toolchain_install(std::string_view record_text, const ToolchainInstaller& installer) {
    const auto installs = read_installs(record_text);
    if (!installs) return false;
    // Both conditions must hold for the same package; a `kiv` executable from another package
    // doesn't count.
    return std::ranges::any_of(*installs, [&](const auto& install) {
        return from_public_registry(install.first, installer) &&
               std::ranges::any_of(install.second, names_kiv);
    });
}

}  // namespace kiv

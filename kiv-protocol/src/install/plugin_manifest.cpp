/*
 * Turns a version folder's manifest JSON into a PluginManifest or an InstallRecord, and writes it
 * back. Reading goes from file to text, from text to a ParsedManifest with its key counts, then
 * through the checks in manifest_of and manifest_from. A file that can't be opened and a single
 * bad plugin id both give an empty optional, so callers can't tell the causes apart. An
 * InstallRecord is read only from text that is also a valid manifest.
 */
#include "kiv-protocol/src/install/plugin_manifest.h"

#include <fstream>
#include <iterator>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/os/atomic_write.h"
#include "lib/os/file_name.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// The executable is started, and copied between plugin folders, as the version folder joined
// with this path: it must be relative and each of its parts a plain name (or `.`), so that it
// can't climb out of the folder.
bool stays_in_version_folder(std::string_view path) {
    // Joining an absolute path to a folder drops the folder, so a leading slash is refused first.
    if (path.empty() || path.front() == '/') return false;
    for (;;) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        // Empty parts and `.` add no step of their own: `./bin//run` splits into `.`, `bin`, an
        // empty part and `run`, and only `bin` and `run` are tested as names.
        if (!part.empty() && part != "." && os::file_name_problem(part)) return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

constexpr const char* artifact_key = "artifact_sha256";
constexpr const char* executable_checksum_key = "executable_sha256";

// The JSON reader keeps the last of repeated keys, so the keys of the top level are counted as
// they are read: a manifest that repeats one is invalid.
struct ParsedManifest {
    Json value;
    std::map<std::string, int, std::less<>> key_counts;

    int keys(std::string_view key) const {
        const auto found = key_counts.find(key);
        return found == key_counts.end() ? 0 : found->second;
    }
};

std::optional<ParsedManifest> parse_manifest_text(std::string_view text) {
    ParsedManifest parsed;
    auto count_keys = [&](int depth, Json::parse_event_t event, Json& key) {
        // Keys of the outermost object arrive at depth 1 and those of nested objects deeper, so a
        // nested `executable` isn't counted. Returning true keeps every value in the result.
        if (event == Json::parse_event_t::key && depth == 1 && key.is_string())
            ++parsed.key_counts[key.get<std::string>()];
        return true;
    };
    parsed.value = Json::parse(text, count_keys, /*allow_exceptions=*/false);
    if (parsed.value.is_discarded()) return std::nullopt;
    return parsed;
}

std::optional<std::string> read_manifest_text(const std::filesystem::path& version_folder) {
    std::ifstream in(version_folder / plugin_manifest_file_name, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::optional<PluginManifest> manifest_from(const Json& executable, const Json& provides) {
    if (!executable.is_string() || !provides.is_array()) return std::nullopt;
    if (!stays_in_version_folder(executable.get_ref<const std::string&>())) return std::nullopt;
    PluginManifest manifest{executable.get<std::string>(), {}};
    for (const auto& entry : provides) {
        // One bad entry refuses the whole manifest rather than shortening the list; an empty array
        // is accepted.
        if (!entry.is_string()) return std::nullopt;
        auto id = parse_plugin_id(entry.get<std::string>());
        if (!id) return std::nullopt;
        manifest.provides.push_back(std::move(*id));
    }
    return manifest;
}

std::optional<PluginManifest> manifest_of(const ParsedManifest& parsed) {
    const Json& value = parsed.value;
    // The short form is a two-element array, `["bin/run", ["format/csv"]]`: the path, then the
    // ids. It has no place for checksums, so parse_install_record refuses it.
    if (value.is_array()) {
        if (value.size() != 2) return std::nullopt;
        return manifest_from(value[0], value[1]);
    }
    // A count of 1 rules out a missing key as well as a repeated one; reading a missing key from a
    // const Json is undefined, so this must come first.
    if (!value.is_object() || parsed.keys("executable") != 1 || parsed.keys("provides") != 1)
        return std::nullopt;
    return manifest_from(value["executable"], value["provides"]);
}

}  // namespace

std::optional<PluginManifest> parse_plugin_manifest(std::string_view text) {
    const std::optional<ParsedManifest> parsed = parse_manifest_text(text);
    if (!parsed) return std::nullopt;
    return manifest_of(*parsed);
}

std::optional<InstallRecord> parse_install_record(std::string_view text) {
    const std::optional<ParsedManifest> parsed = parse_manifest_text(text);
    if (!parsed || !manifest_of(*parsed)) return std::nullopt;
    const Json& value = parsed->value;
    if (!value.is_object() || parsed->keys(artifact_key) != 1 || parsed->keys(executable_checksum_key) != 1)
        return std::nullopt;
    const Json& artifact = value[artifact_key];
    const Json& executable = value[executable_checksum_key];
    if (!artifact.is_string() || !executable.is_string()) return std::nullopt;
    return InstallRecord{artifact.get<std::string>(), executable.get<std::string>()};
}

std::optional<PluginManifest> read_plugin_manifest(const std::filesystem::path& version_folder) {
    const std::optional<std::string> text = read_manifest_text(version_folder);
    if (!text) return std::nullopt;
    return parse_plugin_manifest(*text);
}

std::optional<InstallRecord> read_install_record(const std::filesystem::path& version_folder) {
    const std::optional<std::string> text = read_manifest_text(version_folder);
    if (!text) return std::nullopt;
    return parse_install_record(*text);
}

// ordered_json keeps insertion order, so the keys come out in the order set here. The strings must
// be valid UTF-8, or dump throws. Without a record both checksum keys are left out, and the text
// then reads as a manifest but not as an install record.
std::string plugin_manifest_text(const PluginManifest& manifest, const std::optional<InstallRecord>& record) {
    Json provides = Json::array();
    for (const auto& id : manifest.provides) provides.push_back(plugin_id_text(id));
    Json object = Json::object();
    object["executable"] = manifest.executable;
    object["provides"] = std::move(provides);
    if (record) {
        object[artifact_key] = record->artifact_sha256;
        object[executable_checksum_key] = record->executable_sha256;
    }
    return object.dump(2);
}

// `manifest.executable` must already be a path that stays_in_version_folder accepts: it is written
// as given, and any other can't be read back.
base::Result<void> write_plugin_manifest(const std::filesystem::path& version_folder,
                                         const PluginManifest& manifest,
                                         const std::optional<InstallRecord>& record) {
    auto path = version_folder / plugin_manifest_file_name;
    auto written = os::write_atomic(path, plugin_manifest_text(manifest, record));
    if (!written)
        return base::fail(fmt::format("can't write {}: {}", path.string(), written.error().message));
    return {};
}

}  // namespace kiv

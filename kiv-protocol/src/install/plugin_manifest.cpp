#include "kiv-protocol/src/install/plugin_manifest.h"

#include <fstream>
#include <iterator>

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
    if (path.empty() || path.front() == '/') return false;
    for (;;) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty() && part != "." && os::file_name_problem(part)) return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

std::optional<PluginManifest> manifest_from(const Json& executable, const Json& provides) {
    if (!executable.is_string() || !provides.is_array()) return std::nullopt;
    if (!stays_in_version_folder(executable.get_ref<const std::string&>())) return std::nullopt;
    PluginManifest manifest{executable.get<std::string>(), {}};
    for (const auto& entry : provides) {
        if (!entry.is_string()) return std::nullopt;
        auto id = parse_plugin_id(entry.get<std::string>());
        if (!id) return std::nullopt;
        manifest.provides.push_back(std::move(*id));
    }
    return manifest;
}

}  // namespace

std::optional<PluginManifest> parse_plugin_manifest(std::string_view text) {
    // The JSON reader keeps the last of repeated keys; a manifest that repeats one is invalid.
    int executable_keys = 0;
    int provides_keys = 0;
    auto count_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1) {
            if (parsed == "executable") ++executable_keys;
            if (parsed == "provides") ++provides_keys;
        }
        return true;
    };
    Json value = Json::parse(text, count_keys, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    if (value.is_array()) {
        if (value.size() != 2) return std::nullopt;
        return manifest_from(value[0], value[1]);
    }
    if (!value.is_object() || executable_keys != 1 || provides_keys != 1) return std::nullopt;
    return manifest_from(value["executable"], value["provides"]);
}

std::optional<PluginManifest> read_plugin_manifest(const std::filesystem::path& version_folder) {
    std::ifstream in(version_folder / plugin_manifest_file_name, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return parse_plugin_manifest(text);
}

std::string plugin_manifest_text(const PluginManifest& manifest) {
    Json provides = Json::array();
    for (const auto& id : manifest.provides) provides.push_back(plugin_id_text(id));
    Json object = Json::object();
    object["executable"] = manifest.executable;
    object["provides"] = std::move(provides);
    return object.dump(2);
}

base::Result<void> write_plugin_manifest(const std::filesystem::path& version_folder,
                                         const PluginManifest& manifest) {
    auto path = version_folder / plugin_manifest_file_name;
    auto written = os::write_atomic(path, plugin_manifest_text(manifest));
    if (!written)
        return base::fail(fmt::format("can't write {}: {}", path.string(), written.error().message));
    return {};
}

}  // namespace kiv

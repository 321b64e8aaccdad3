/*
 * Converts plugin identities between three text forms: the id `<kind>/<name>`, the executable name
 * for one kind and name, and the executable name for a package. The parsers split at the first
 * separator and then check each part with parse_plugin_kind and is_plugin_name; they give none or
 * an error when a part doesn't fit. The functions that build names don't check them, so only names
 * that is_plugin_name accepts are sure to parse back.
 */
#include "kiv-protocol/src/wire/identity.h"

#include <array>

#include <nlohmann/json.hpp>

namespace kiv {

namespace {

constexpr std::array<PluginKind, 3> all_kinds{PluginKind::source, PluginKind::format,
                                              PluginKind::destination};

// The text between `prefix` and the executable suffix, or none when the name lacks either.
std::optional<std::string_view> executable_stem(std::string_view file_name, std::string_view prefix) {
    if (!file_name.starts_with(prefix) || !file_name.ends_with(executable_suffix)) return std::nullopt;
    // Prefix and suffix could match overlapping characters in a short name, and removing both
    // would then run past its end. Equal sizes pass and leave an empty stem, which the callers
    // refuse.
    if (file_name.size() < prefix.size() + executable_suffix.size()) return std::nullopt;
    file_name.remove_prefix(prefix.size());
    file_name.remove_suffix(executable_suffix.size());
    return file_name;
}

}  // namespace

std::optional<nlohmann::ordered_json> wire_value(PluginKind kind) {
    return nlohmann::ordered_json(plugin_kind_text(kind));
}

std::optional<nlohmann::ordered_json> wire_value(const PluginId& id) {
    return nlohmann::ordered_json(plugin_id_text(id));
}

std::string_view plugin_kind_text(PluginKind kind) {
    switch (kind) {
        case PluginKind::source:
            return "source";
        case PluginKind::format:
            return "format";
        case PluginKind::destination:
            return "destination";
    }
    // Reached only by a value that is none of the enumerators.
    return "source";
}

std::optional<PluginKind> parse_plugin_kind(std::string_view text) {
    for (PluginKind kind : all_kinds) {
        // Compares with the words plugin_kind_text writes, so both directions agree. A new kind
        // must also be added to all_kinds, or its text won't be recognised.
        if (plugin_kind_text(kind) == text) return kind;
    }
    return std::nullopt;
}

bool is_plugin_name(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        // Neither '-' nor '/' is allowed, which lets the parsers split at the first separator: in
        // `destination/s3/x` the name would be `s3/x` and is refused.
        bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_';
        if (!allowed) return false;
    }
    return true;
}

std::string plugin_id_text(const PluginId& id) {
    std::string text(plugin_kind_text(id.kind));
    text += '/';
    text += id.name;
    return text;
}

base::Result<PluginId> parse_plugin_id(std::string_view text) {
    auto refuse = [text] {
        return base::fail(
            std::string("`").append(text).append("` isn't `<kind>/<name>` (e.g. `destination/s3`)"));
    };
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return refuse();
    std::optional<PluginKind> kind = parse_plugin_kind(text.substr(0, slash));
    std::string_view name = text.substr(slash + 1);
    if (!kind || !is_plugin_name(name)) return refuse();
    return PluginId{*kind, std::string(name)};
}

std::string kind_executable_name(PluginKind kind, std::string_view name) {
    std::string file_name = "kiv-";
    file_name.append(plugin_kind_text(kind)).append("-").append(name).append(executable_suffix);
    return file_name;
}

std::string package_executable_name(std::string_view package_name) {
    std::string file_name = "kiv-plugin-";
    file_name.append(package_name).append(executable_suffix);
    return file_name;
}

std::optional<PluginId> parse_kind_executable_name(std::string_view file_name) {
    std::optional<std::string_view> stem = executable_stem(file_name, "kiv-");
    if (!stem) return std::nullopt;
    // A stem `destination-s3` splits into the kind `destination` and the name `s3`. A package
    // executable such as `kiv-plugin-foo` also has the prefix, but its stem starts with `plugin`,
    // which is no kind, so it gives none.
    std::size_t dash = stem->find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::optional<PluginKind> kind = parse_plugin_kind(stem->substr(0, dash));
    std::string_view name = stem->substr(dash + 1);
    if (!kind || !is_plugin_name(name)) return std::nullopt;
    return PluginId{*kind, std::string(name)};
}

std::optional<std::string> parse_package_executable_name(std::string_view file_name) {
    std::optional<std::string_view> stem = executable_stem(file_name, "kiv-plugin-");
    // An empty stem fails the name check too, so the bare prefix is no package.
    if (!stem || !is_plugin_name(*stem)) return std::nullopt;
    return std::string(*stem);
}

}  // namespace kiv

/*
 * Turns text into plugin identities: ids of the form `kind/name` and the file names of plugin
 * executables. The parsers share one rule for names, and both id parsers take the kind from the
 * same lookup, so a name refused in one form is refused in the others. A text that doesn't fit
 * gives nullopt, without a reason.
 */
#pragma once
// Stand-ins for the executable-name and identity parsers until identity.h has them.

#include <optional>
#include <string>
#include <string_view>

#include "kiv-protocol/src/identity.h"

namespace kiv::pending {

inline constexpr std::string_view executable_suffix = "";

inline bool is_plugin_name(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

inline std::optional<PluginKind> parse_plugin_kind(std::string_view text) {
    // Compares with the exact text `plugin_kind_text` gives, so parsing and printing a kind can't
    // drift apart.
    for (auto kind : {PluginKind::source, PluginKind::format, PluginKind::destination}) {
        if (plugin_kind_text(kind) == text) return kind;
    }
    return std::nullopt;
}

inline std::optional<PluginId> parse_plugin_id(std::string_view text) {
    // Splits at the first slash: `a/b/c` leaves `b/c` as the name, which is refused because a name
    // can't hold a slash.
    auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto kind = parse_plugin_kind(text.substr(0, slash));
    auto name = text.substr(slash + 1);
    if (!kind || !is_plugin_name(name)) return std::nullopt;
    return PluginId{*kind, std::string(name)};
}

inline std::optional<std::string_view> between(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(executable_suffix)) return std::nullopt;
    // Prefix and suffix could overlap in a short name and both tests above still pass; the
    // unsigned subtraction below would then wrap around.
    if (name.size() < prefix.size() + executable_suffix.size()) return std::nullopt;
    return name.substr(prefix.size(), name.size() - prefix.size() - executable_suffix.size());
}

inline std::optional<std::string> parse_package_executable_name(std::string_view file_name) {
    auto name = between(file_name, "kiv-plugin-");
    if (!name || !is_plugin_name(*name)) return std::nullopt;
    return std::string(*name);
}

inline std::optional<PluginId> parse_kind_executable_name(std::string_view file_name) {
    auto middle = between(file_name, "kiv-");
    if (!middle) return std::nullopt;
    // The first dash ends the kind. In `kiv-a-b-c` the kind text is `a` and the name `b-c`, which
    // fails because names take `_` but no dash.
    auto dash = middle->find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto kind = parse_plugin_kind(middle->substr(0, dash));
    auto name = middle->substr(dash + 1);
    if (!kind || !is_plugin_name(name)) return std::nullopt;
    return PluginId{*kind, std::string(name)};
}

}  // namespace kiv::pending

#include "kiv-core/src/target/target_paths.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kiv {

namespace fs = std::filesystem;

namespace {

// A path as its root (`/` here, or nothing) and its names, read from its text: walking an
// `std::filesystem::path` makes a path object of every component, which made the lexical
// comparisons below most of what a Binding's folders cost.
struct Components {
    std::string_view root;
    std::vector<std::string_view> names;

    bool operator==(const Components&) const = default;
};

bool is_separator(char c) { return c == '/' || c == fs::path::preferred_separator; }

// Without empty names (a doubled or trailing separator) and without `.`.
Components components_of(const fs::path& path) {
    const std::string_view text = path.native();
    Components parts;
    std::size_t at = path.root_path().native().size();
    parts.root = text.substr(0, at);
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const std::string_view name = text.substr(at, end - at);
        if (!name.empty() && name != ".") parts.names.push_back(name);
        at = end + 1;
    }
    return parts;
}

// A `..` removes the name before it; one with no name before it stays.
Components normalized(Components parts) {
    std::vector<std::string_view> kept;
    kept.reserve(parts.names.size());
    for (std::string_view name : parts.names) {
        if (name == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        kept.push_back(name);
    }
    parts.names = std::move(kept);
    return parts;
}

fs::path joined(std::string_view root, std::span<const std::string_view> names) {
    std::string text(root);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += fs::path::preferred_separator;
        text += names[i];
    }
    return fs::path(std::move(text));
}

std::optional<fs::path> names_below(const Components& base, const Components& path) {
    if (base.root != path.root || path.names.size() < base.names.size()) return std::nullopt;
    if (!std::equal(base.names.begin(), base.names.end(), path.names.begin())) return std::nullopt;
    return joined({}, std::span(path.names).subspan(base.names.size()));
}

std::optional<fs::path> real_path(const fs::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    fs::path result(resolved);
    std::free(resolved);
    return result;
}

// The real path of `real / names`, `real` being one already: each name is looked at without
// following it, and only a link is resolved. A name that can't be looked at (missing, below a
// file, not searchable) ends the walk with the rest appended as written, as absolute_path does.
fs::path resolved_below(const fs::path& real, const fs::path& names) {
    const Components parts = components_of(names);
    fs::path current = real;
    for (std::size_t i = 0; i < parts.names.size(); ++i) {
        fs::path step = current / parts.names[i];
        std::error_code error;
        const fs::file_status status = fs::symlink_status(step, error);
        std::optional<fs::path> through_link;
        if (!error && fs::is_symlink(status)) through_link = real_path(step);
        if (error || !fs::exists(status) || (fs::is_symlink(status) && !through_link)) {
            const auto rest = std::span(parts.names).subspan(i + 1);
            return rest.empty() ? step : step / joined({}, rest);
        }
        current = through_link ? std::move(*through_link) : std::move(step);
    }
    return current;
}

}  // namespace

fs::path normalize_path(const fs::path& path) {
    const Components parts = normalized(components_of(path));
    return joined(parts.root, parts.names);
}

fs::path absolute_path(const fs::path& path) {
    fs::path absolute = path;
    if (!path.empty()) {
        std::error_code error;
        fs::path made = fs::absolute(path, error);
        if (!error) absolute = made;
    }
    fs::path normalized = normalize_path(absolute);
    std::vector<fs::path> missing;  // the names that don't exist yet, last first
    fs::path existing = normalized;
    while (true) {
        if (auto real = real_path(existing)) {
            fs::path result = *real;
            for (auto name = missing.rbegin(); name != missing.rend(); ++name) result /= *name;
            return result;
        }
        fs::path name = existing.filename();
        if (name.empty() || !existing.has_parent_path() || existing.parent_path() == existing) break;
        missing.push_back(name);
        existing = existing.parent_path();
    }
    return normalized;
}

ResolvedFolder resolve_folder(const fs::path& folder) {
    return ResolvedFolder{folder, absolute_path(folder)};
}

fs::path absolute_path(const ResolvedFolder& base, const fs::path& path) {
    if (base.real.empty()) return absolute_path(path);
    if (path.is_absolute())
        if (auto below = lexical_path_inside(base.real, normalize_path(path)))
            return resolved_below(base.real, *below);
    if (auto below = written_path_inside(base.folder, path)) return resolved_below(base.real, *below);
    return absolute_path(path);
}

std::optional<fs::path> path_inside(const ResolvedFolder& base, const fs::path& path) {
    if (base.real.empty()) return path_inside(base.folder, path);
    return lexical_path_inside(base.real, absolute_path(base, path));
}

bool same_path(const fs::path& a, const fs::path& b) { return components_of(a) == components_of(b); }

std::optional<fs::path> lexical_path_inside(const fs::path& base, const fs::path& path) {
    return names_below(components_of(base), components_of(path));
}

std::optional<fs::path> written_path_inside(const fs::path& base, const fs::path& path) {
    Components base_parts = normalized(components_of(base));
    Components path_parts = normalized(components_of(path));
    auto climbs = [](const Components& parts) { return !parts.names.empty() && parts.names.front() == ".."; };
    // Two paths against the same root compare as they are, unless a relative one climbs above
    // the current folder, which only the folder's own path can place.
    if (base_parts.root == path_parts.root &&
        (!base_parts.root.empty() || (!climbs(base_parts) && !climbs(path_parts))))
        return names_below(base_parts, path_parts);
    const fs::path absolute_base = fs::absolute(base);
    const fs::path absolute = fs::absolute(path);
    return names_below(normalized(components_of(absolute_base)), normalized(components_of(absolute)));
}

std::optional<fs::path> path_inside(const fs::path& base, const fs::path& path) {
    return lexical_path_inside(absolute_path(base), absolute_path(path));
}

std::optional<fs::path> link_out_of(const fs::path& base, const fs::path& path) {
    auto below = written_path_inside(base, path);
    if (!below) {
        if (path_inside(base, path)) return std::nullopt;
        return normalize_path(fs::absolute(path));
    }
    // Only a link can lead a step out of a folder whose real path is inside: a folder that isn't
    // one stays below its parent, and below a name that doesn't exist nothing does. The steps are
    // looked at as written, against the current folder where they are relative.
    std::optional<fs::path> real_base;
    fs::path step = normalize_path(base);
    std::error_code error;
    for (const fs::path& name : *below) {
        step /= name;
        const fs::file_status status = fs::symlink_status(step, error);
        if (error) return std::nullopt;
        if (!fs::is_symlink(status)) continue;
        if (!real_base) real_base = absolute_path(base);
        if (!lexical_path_inside(*real_base, absolute_path(step))) return normalize_path(fs::absolute(step));
    }
    return std::nullopt;
}

}  // namespace kiv

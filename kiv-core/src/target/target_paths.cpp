#include "kiv-core/src/target/target_paths.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace kiv {

namespace fs = std::filesystem;

namespace {

// The path's components without empty names (a trailing separator) and without `.`.
std::vector<fs::path> meaningful_components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    return parts;
}

bool is_name(const fs::path& part) { return part != ".." && part != part.root_name() && part != "/"; }

std::optional<fs::path> real_path(const fs::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    fs::path result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

fs::path normalize_path(const fs::path& path) {
    std::vector<fs::path> built;
    for (const fs::path& part : meaningful_components(path)) {
        if (part == ".." && !built.empty() && is_name(built.back())) {
            built.pop_back();
            continue;
        }
        built.push_back(part);
    }
    fs::path out;
    for (const fs::path& part : built) out /= part;
    return out;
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

bool same_path(const fs::path& a, const fs::path& b) {
    return meaningful_components(a) == meaningful_components(b);
}

std::optional<fs::path> lexical_path_inside(const fs::path& base, const fs::path& path) {
    std::vector<fs::path> base_parts = meaningful_components(base);
    std::vector<fs::path> path_parts = meaningful_components(path);
    if (path_parts.size() < base_parts.size()) return std::nullopt;
    for (std::size_t i = 0; i < base_parts.size(); ++i) {
        if (base_parts[i] != path_parts[i]) return std::nullopt;
    }
    fs::path below;
    for (std::size_t i = base_parts.size(); i < path_parts.size(); ++i) below /= path_parts[i];
    return below;
}

std::optional<fs::path> path_inside(const fs::path& base, const fs::path& path) {
    return lexical_path_inside(absolute_path(base), absolute_path(path));
}

std::optional<fs::path> link_out_of(const fs::path& base, const fs::path& path) {
    std::error_code error;
    fs::path real_base = absolute_path(base);
    fs::path written_base = normalize_path(fs::absolute(base, error));
    fs::path written = normalize_path(fs::absolute(path, error));
    auto below = lexical_path_inside(written_base, written);
    if (!below) {
        if (lexical_path_inside(real_base, absolute_path(written))) return std::nullopt;
        return written;
    }
    fs::path step = written_base;
    for (const fs::path& name : *below) {
        step /= name;
        if (!lexical_path_inside(real_base, absolute_path(step))) return step;
    }
    return std::nullopt;
}

}  // namespace kiv

/*
 * Finds pip's interpreter by deriving an environment root from the folder names alone, then
 * looking on the disk for the interpreter below it.
 */
#include "kiv-core/src/update/pip_python.h"

#include <optional>

namespace kiv {

namespace fs = std::filesystem;

namespace {

// Where an environment keeps its interpreter.
#ifdef _WIN32
constexpr const char* environment_python = "Scripts/python.exe";
#else
constexpr const char* environment_python = "bin/python";
#endif

// False for a root such as / and for an empty path, which is what ends the upward walk in
// environment_root.
bool has_parent(const fs::path& path) { return path.has_relative_path() && path.parent_path() != path; }

std::optional<fs::path> environment_root(const fs::path& executable) {
    for (fs::path at = executable;; at = at.parent_path()) {
        const fs::path name = at.filename();
        if (name == "site-packages" || name == "dist-packages") {
            if (!has_parent(at)) return std::nullopt;
            fs::path above = at.parent_path();
            // For /venv/lib/python3.12/site-packages/kiv, `above` is python3.12, so it moves up to
            // lib and the root is /venv. Without a python* folder, `above` is already lib.
            if (above.filename().string().starts_with("python")) {
                if (!has_parent(above)) return std::nullopt;
                above = above.parent_path();
            }
            if (!has_parent(above)) return std::nullopt;
            return above.parent_path();
        }
        if (!has_parent(at)) return std::nullopt;
    }
}

}  // namespace

fs::path find_pip_python(const fs::path& executable) {
    if (const auto root = environment_root(executable)) {
        const fs::path candidate = *root / environment_python;
        std::error_code error;
        // The error_code form doesn't throw, so a missing or unreadable candidate falls through to
        // the bare command.
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return "python";
}

}  // namespace kiv

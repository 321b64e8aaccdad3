#include "kiv-core/src/update/path_components.h"

#include <algorithm>

#include "kiv-core/src/target/environment.h"
#include "lib/text/ascii.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace fs = std::filesystem;

std::vector<std::string> lowercase_components(const fs::path& path) {
    std::vector<std::string> components;
    // The texts are compared with ASCII words without a `k` (the one ASCII letter that a non-ASCII
    // character, the Kelvin sign, lower-cases to), so ASCII lower-casing finds what Unicode's would.
    for (const fs::path& component : path)
        components.push_back(text::ascii_lower(text::to_utf8_lossy(component.native())));
    return components;
}

bool has_component_pair(const std::vector<std::string>& components, std::string_view first,
                        std::string_view second) {
    for (std::size_t at = 0; at + 1 < components.size(); ++at) {
        if (components[at] == first && components[at + 1] == second) return true;
    }
    return false;
}

bool path_under_env_dir(const fs::path& path, const char* variable) {
    const auto value = env_non_empty(variable);
    if (!value) return false;
    std::error_code error;
    const fs::path folder = fs::canonical(*value, error);
    if (error) return false;
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace kiv

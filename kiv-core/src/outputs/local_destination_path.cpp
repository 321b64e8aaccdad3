#include "kiv-core/src/outputs/local_destination_path.h"

#include <fmt/format.h>

#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_paths.h"

namespace kiv {

namespace fs = std::filesystem;

fs::path local_base(const fs::path& project_folder, const nlohmann::ordered_json& settings) {
    auto root = settings.find("root");
    if (root != settings.end() && root->is_string()) return project_folder / root->get<std::string>();
    return project_folder;
}

std::optional<fs::path> local_target(const fs::path& base, const std::string& path) {
    if (path.empty() || fs::path(path).is_absolute()) return std::nullopt;
    fs::path target = absolute_path(base / path);
    auto inside = path_inside(base, target);
    if (!inside || inside->empty()) return std::nullopt;
    return target;
}

std::string local_path_refused(const std::string& path, const fs::path& base, const std::string& profile) {
    return fmt::format(
        "the local destination path `{}` leads outside {}; use a relative path inside it, or give "
        "destination `{}` a `root`",
        path, slash_path(base), profile);
}

}  // namespace kiv

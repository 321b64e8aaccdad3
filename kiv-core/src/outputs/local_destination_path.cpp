#include "kiv-core/src/outputs/local_destination_path.h"

#include <fmt/format.h>

#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_paths.h"
#include "kiv-protocol/src/delivery/delivery.h"

namespace kiv {

namespace fs = std::filesystem;

fs::path local_base(const fs::path& project_folder, const nlohmann::ordered_json& settings) {
    auto root = settings.find("root");
    if (root != settings.end() && root->is_string()) return project_folder / root->get<std::string>();
    return project_folder;
}

std::optional<fs::path> local_target(const fs::path& base, const std::string& path) {
    if (path.empty() || fs::path(path).is_absolute()) return std::nullopt;
    // Links on the way are followed, and must stay inside the base; one at the file's own name
    // is not, since the delivery replaces it.
    fs::path written = normalize_path(absolute_path(base) / path);
    if (written.filename().empty()) return std::nullopt;
    fs::path target = absolute_path(written.parent_path()) / written.filename();
    auto inside = lexical_path_inside(absolute_path(base), target);
    if (!inside || inside->empty()) return std::nullopt;
    return target;
}

bool local_temp_dir_inside(const fs::path& base, const fs::path& target, const std::string& temp_dir) {
    fs::path folder = delivery_temp_folder(target.string(), temp_dir);
    return path_inside(base, folder).has_value();
}

std::string local_path_refused(const std::string& path, const fs::path& base, const std::string& profile) {
    return fmt::format(
        "the local destination path `{}` leads outside {}; use a relative path inside it, or give "
        "destination `{}` a `root`",
        path, slash_path(base), profile);
}

std::string local_temp_dir_refused(const std::string& temp_dir, const fs::path& base,
                                   const std::string& profile) {
    return fmt::format(
        "the `temp_dir` `{}` of the local destination leads outside {}; use a folder inside it, or "
        "give destination `{}` a `root`",
        temp_dir, slash_path(base), profile);
}

}  // namespace kiv

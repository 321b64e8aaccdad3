/*
 * Decides where a `local` destination may write. local_base gives the folder that paths are
 * relative to, local_target places a path under it, and local_temp_dir_inside holds the temporary
 * folder to the same limit. A refusal is an empty or false result, for which the last two
 * functions word the error.
 */
#include "kiv-core/src/outputs/local_destination_path.h"

#include <fmt/format.h>

#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_paths.h"
#include "kiv-protocol/src/delivery/delivery.h"

namespace kiv {

namespace fs = std::filesystem;

ResolvedFolder local_base(const ResolvedFolder& project_folder, const nlohmann::ordered_json& settings) {
    auto root = settings.find("root");
    if (root == settings.end() || !root->is_string()) return project_folder;
    // An absolute `root` replaces the project folder, a relative one goes beneath it.
    fs::path folder = project_folder.folder / root->get<std::string>();
    fs::path real = absolute_path(project_folder, folder);
    return ResolvedFolder{std::move(folder), std::move(real)};
}

std::optional<fs::path> local_target(const ResolvedFolder& base, const std::string& path) {
    if (path.empty() || fs::path(path).is_absolute()) return std::nullopt;
    const fs::path real_base = base.real.empty() ? absolute_path(base.folder) : base.real;
    // Links on the way are followed, and must stay inside the base; one at the file's own name
    // is not, since the delivery replaces it.
    fs::path written = normalize_path(real_base / path);
    // Without a file name the path means a folder, which can't be a delivery target.
    if (written.filename().empty()) return std::nullopt;
    fs::path target =
        absolute_path(ResolvedFolder{real_base, real_base}, written.parent_path()) / written.filename();
    // With the base `/data/out`, `../x.csv` becomes `/data/x.csv` and is refused, while
    // `a/../x.csv` stays inside.
    auto inside = lexical_path_inside(real_base, target);
    if (!inside || inside->empty()) return std::nullopt;
    return target;
}

bool local_temp_dir_inside(const ResolvedFolder& base, const fs::path& target, const std::string& temp_dir) {
    // The folder is derived from the final target, so local_target has to succeed first.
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

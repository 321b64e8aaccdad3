/*
 * Turns a link that leads out of the target folder into an error that tells the user how to mend
 * it; without such a link the check succeeds.
 */
#include "kiv-core/src/runs/target_links.h"

#include <fmt/format.h>

#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_paths.h"

namespace kiv {

base::Result<void> check_inside_target(const std::filesystem::path& project_folder,
                                       const std::filesystem::path& target,
                                       const std::filesystem::path& folder) {
    auto link = link_out_of(target, folder);
    if (!link) return {};
    // The link and the target are shown relative to the project, but the link's destination as an
    // absolute path, since it may lie outside the project.
    return base::fail(fmt::format(
        "{} is a link out of the target folder {} (it leads to {}); kiv writes nothing through it: "
        "remove the link, or point it inside the target folder",
        relative_slash_path(project_folder, *link), relative_slash_path(project_folder, target),
        slash_path(absolute_path(*link))));
}

}  // namespace kiv

/*
 * Finds a named file in the project folder, then in `templates/`, and reads a workbook's sheet
 * names. Names are refused on their written form first, then on the resolved path of a file that
 * was found.
 */
#include "kiv-core/src/project/template_files.h"

#include <system_error>

#include "kiv-core/src/target/target_paths.h"
#include "lib/sheets/workbook.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

constexpr const char* leaves_project = "it leaves the project folder";

}  // namespace

std::expected<std::optional<fs::path>, std::string> find_template_file(const fs::path& project_folder,
                                                                       std::string_view name) {
    const fs::path written(name);
    if (written.is_absolute()) return std::unexpected(leaves_project);
    const fs::path normal = normalize_path(written);
    if (!normal.empty() && *normal.begin() == "..") return std::unexpected(leaves_project);
    for (const fs::path& candidate : {project_folder / written, project_folder / "templates" / written}) {
        // With an error code the check returns false instead of throwing, so a candidate that
        // can't be examined is passed over.
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        // Resolved through links, so that neither `..` nor a link reads a file outside.
        if (!path_inside(project_folder, candidate)) return std::unexpected(leaves_project);
        return candidate;
    }
    // Finding nothing is a success holding an empty optional, distinct from a refusal.
    return std::optional<fs::path>();
}

std::expected<std::vector<std::string>, std::string> read_template_sheet_names(const fs::path& path) {
    auto workbook = sheets::open_xlsx(path);
    if (!workbook) return std::unexpected(workbook.error().message);
    return (*workbook)->sheet_names();
}

}  // namespace kiv

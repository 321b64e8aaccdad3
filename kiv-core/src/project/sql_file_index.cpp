/*
 * Maps each name that has `.sql` files to the first of them.
 */
#include "kiv-core/src/project/sql_file_index.h"

namespace kiv {

std::shared_ptr<const std::map<std::string, std::string>> build_sql_file_index(
    const std::map<std::string, std::vector<std::string>>& sql_files) {
    auto index = std::make_shared<std::map<std::string, std::string>>();
    for (const auto& [name, files] : sql_files)
        if (!files.empty()) index->emplace(name, files.front());
    return index;
}

std::shared_ptr<const std::map<std::string, std::string>> sql_file_index(const Project& project) {
    // Shares the project's own index when it is set; otherwise each call builds a new one and
    // leaves the project unchanged.
    if (project.sql_file_index) return project.sql_file_index;
    return build_sql_file_index(project.sql_files);
}

}  // namespace kiv

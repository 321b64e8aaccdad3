#pragma once

#include <map>
#include <memory>
#include <string>

#include "kiv-core/src/project/project.h"

namespace kiv {

// The `.sql` file that `ref()` reaches for each name: one file per name; a name with several files
// has been reported by the load.
std::shared_ptr<const std::map<std::string, std::string>> build_sql_file_index(
    const std::map<std::string, std::vector<std::string>>& sql_files);

// The index the load made, or one built now for a project that was put together otherwise.
std::shared_ptr<const std::map<std::string, std::string>> sql_file_index(const Project& project);

}  // namespace kiv

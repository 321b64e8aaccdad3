#include "kiv-core/src/project/sql_file_index.h"

namespace kiv {

std::map<std::string, std::string> sql_file_index(const Project& project) {
    std::map<std::string, std::string> index;
    for (const auto& [name, files] : project.sql_files)
        if (!files.empty()) index.emplace(name, files.front());
    return index;
}

}  // namespace kiv

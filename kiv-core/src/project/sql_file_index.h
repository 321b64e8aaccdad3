#pragma once

#include <map>
#include <string>

#include "kiv-core/src/project/project.h"

namespace kiv {

// The `.sql` file that `ref()` reaches for each name: one file per name; a name with several files
// has been reported by the load.
std::map<std::string, std::string> sql_file_index(const Project& project);

}  // namespace kiv

#pragma once
// The project files a report is read from, over which its checksum is taken.

#include <filesystem>
#include <string>

#include "kiv-core/src/manifest/file_digest.h"

namespace kiv {

struct Project;
struct Report;

// Its definition file, the SQL files of its queries and of its Bindings' queries, and the
// templates its Bindings' outputs name (a workbook `template`, a message output's `file`).
FileSet report_files(const Project& project, const Report& report);

// The name itself when it is a file at the project root, else `templates/<name>` when that is
// a file, else the name itself.
std::string template_files(const std::filesystem::path& project_folder, const std::string& name);

}  // namespace kiv

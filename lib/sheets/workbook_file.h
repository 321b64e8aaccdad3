#pragma once
// Reading a workbook file whole, within the file-size bound.

#include <filesystem>
#include <string>

#include "lib/base/result.h"
#include "lib/sheets/limits.h"

namespace sheets {

base::Result<std::string> read_workbook_file(const std::filesystem::path& path, const Limits& limits);

}  // namespace sheets

#pragma once
// Finding the central directory of a zip archive through its end record (the zip64 one when
// it is there) and reading its entries.

#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/zip/archive.h"

namespace zip {

base::Result<std::vector<Entry>> read_central_directory(std::string_view bytes);

}  // namespace zip

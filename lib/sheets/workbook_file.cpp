/*
 * Reads a workbook into memory under limits.max_file_bytes and keeps a failed read apart from a
 * file over the bound, so each gets its own message.
 */
#include "lib/sheets/workbook_file.h"

#include "lib/base/size_text.h"
#include "lib/os/read_file.h"

namespace sheets {

base::Result<std::string> read_workbook_file(const std::filesystem::path& path, const Limits& limits) {
    auto file = os::read_file_bounded(path, limits.max_file_bytes);
    if (!file) return base::fail("can't read the workbook: " + file.error().message);
    // The read itself succeeded here, but bytes holds only part of the file, so it must not be
    // returned.
    if (!file->whole)
        return base::fail("the workbook is larger than the limit of " +
                          base::size_text(limits.max_file_bytes));
    return std::move(file->bytes);
}

}  // namespace sheets

/*
 * Chooses the reader for a workbook file and finds sheets by name. The file's size is checked
 * first, then its extension, so a file that is absent or too large is reported as that whatever
 * its extension. The contents are left to the chosen reader, which gets the same limits.
 */
#include "lib/sheets/workbook.h"

#include <system_error>
#include "lib/base/size_text.h"

namespace sheets {
namespace {

std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        // Only ASCII letters change, whatever the locale: `.XlSx` becomes `.xlsx`.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

}  // namespace

base::Result<std::unique_ptr<Workbook>> open_workbook(const std::filesystem::path& path,
                                                      const Limits& limits) {
    std::error_code error;
    // With an error code this overload reports a missing file instead of throwing.
    const auto size = std::filesystem::file_size(path, error);
    if (error) return base::fail("can't read the workbook: " + error.message());
    if (size > limits.max_file_bytes)
        return base::fail("the workbook is larger than the limit of " +
                          base::size_text(limits.max_file_bytes));
    const std::string extension = lower_extension(path);
    if (extension == ".xlsx") return open_xlsx(path, limits);
    if (extension == ".xls") return open_xls(path, limits);
    return base::fail("`" + extension + "` is not a workbook format this reader knows (xlsx, xls)");
}

std::optional<std::size_t> find_sheet(const Workbook& workbook, std::string_view name) {
    const auto& names = workbook.sheet_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The first match wins.
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

}  // namespace sheets

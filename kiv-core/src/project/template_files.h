#pragma once
// Files that outputs name: workbook templates and message files, looked for in the project
// folder and then in its templates/ folder, and never outside the project.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The path of the first file of the two places; none when neither holds one. A name that is
// absolute, or that leads out of the project folder through `..` or a link, is refused with a
// reason, since its content would be read into what the project delivers.
std::expected<std::optional<std::filesystem::path>, std::string> find_template_file(
    const std::filesystem::path& project_folder, std::string_view name);

// The sheet names of an xlsx workbook in workbook order, hidden ones included; or the reader's
// text.
std::expected<std::vector<std::string>, std::string> read_template_sheet_names(
    const std::filesystem::path& path);

}  // namespace kiv

/*
 * Builds the paths of installed extensions by joining text, without touching the disk except to
 * test for a regular file.
 */
#include "kiv-core/src/extensions/extension_folders.h"

#include <system_error>

#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

std::filesystem::path extensions_dir(const std::filesystem::path& home) { return home / "extensions"; }

std::filesystem::path extension_version_dir(const std::filesystem::path& home, std::string_view name,
                                            std::string_view version_text) {
    // An absolute part would replace everything before it in such a join, so the installer checks
    // the extension's name first.
    return extensions_dir(home) / std::string(name) / std::string(version_text);
}

std::string extension_executable_name(std::string_view name) {
    return std::string(name) + std::string(executable_suffix);
}

bool regular_file_exists(const std::filesystem::path& path) {
    // With an error code the query returns false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace kiv

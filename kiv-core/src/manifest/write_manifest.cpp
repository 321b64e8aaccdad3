/*
 * Renders a project's manifest as text, sees to it that the target folder and its marker exist,
 * then writes the text there in one atomic step and, when asked, returns its digest. The text is
 * rendered once and serves both the file and the digest, so the two can't differ. A second
 * function deletes the file.
 */
#include "kiv-core/src/manifest/write_manifest.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/build_manifest.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_marker.h"
#include "lib/digest/sha256.h"
#include "lib/os/atomic_write.h"

namespace kiv {

base::Result<std::optional<std::string>> write_manifest(const Project& project, const ReportErrors* errors,
                                                        ManifestChecksum checksum) {
    const std::string text = project_manifest_text(project, errors);
    const std::filesystem::path& folder = project.target_folder.path;
    // This has to come before the write, which puts its file in the folder.
    if (auto made = write_target_marker(folder); !made)
        return base::fail(fmt::format("can't create {}: {}", slash_path(folder), made.error().message));
    const std::filesystem::path path = folder / manifest_file_name;
    // Every load writes it again, so it needn't wait for the disk.
    if (auto written = os::write_atomic(path, text, os::FileMode::regular, os::Durability::recomputable);
        !written)
        return base::fail(fmt::format("can't write {}: {}", slash_path(path), written.error().message));
    if (checksum == ManifestChecksum::skipped) return std::nullopt;
    return digest::sha256_hex(text);
}

void remove_manifest(const std::filesystem::path& target_folder) {
    std::error_code ignored;
    // The `error_code` overload hands failures back through its argument, where the plain one
    // would throw.
    std::filesystem::remove(target_folder / manifest_file_name, ignored);
}

}  // namespace kiv

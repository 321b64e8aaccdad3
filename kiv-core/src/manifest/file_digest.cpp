/*
 * Computes one digest over a set of project files and decides which paths count for the project as
 * a whole. Paths are hashed along with contents, so renaming a file changes the digest too.
 * FileSet's sorted order keeps the result independent of the order in which paths were gathered.
 */
#include "kiv-core/src/manifest/file_digest.h"

#include <array>
#include <cstdint>

#include "kiv-core/src/render/file_texts.h"
#include "kiv-core/src/target/slash_path.h"
#include "lib/digest/sha256.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace {

// Shifting fixes the byte order on every machine: 258 gives 2, 1 and six zeros.
std::array<std::uint8_t, 8> little_endian(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
    return bytes;
}

std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A leading dot starts a name, not an extension: `.yml` has none, while `a.b.yml` gives `yml`.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string_view first_component(std::string_view path) { return path.substr(0, path.find('/')); }

}  // namespace

std::string project_relative_path(const std::filesystem::path& path) { return slash_path(path); }

std::string digest_files(const std::filesystem::path& project_folder, const FileSet& paths,
                         FileTexts* texts) {
    digest::Sha256 hash;
    static constexpr std::uint8_t zero[] = {0};
    static constexpr std::uint8_t one[] = {1};
    const auto add = [&](std::string_view bytes) {
        hash.update(one);
        // The length comes first so that file bytes can't be mistaken for the next path.
        hash.update(little_endian(bytes.size()));
        hash.update(bytes);
    };
    for (const std::string& path : paths) {
        hash.update(path);
        hash.update(zero);
        const std::filesystem::path file = project_folder / path;
        // Kept bytes win over the disk, even if the file has changed or gone since.
        if (auto kept = texts ? texts->kept(file) : nullptr) {
            add(*kept);
            continue;
        }
        std::error_code error;
        // With the error code this test doesn't throw; a folder or a missing file counts as
        // unreadable.
        auto bytes = std::filesystem::is_regular_file(file, error) ? os::read_whole_file(file)
                                                                   : std::unexpected(os::IoError{});
        if (bytes)
            add(*bytes);
        else
            hash.update(zero);
    }
    return digest::to_hex(hash.finish());
}

bool is_project_checksum_file(std::string_view slash_path) {
    // The comparison is by exact case, so `YML` doesn't match.
    const std::string_view extension = extension_of(slash_path);
    if (extension == "yml" || extension == "yaml") return true;
    const std::string_view first = first_component(slash_path);
    if (first == "macros" || first == "lookups") return true;
    return first == "reports" && extension == "sql";
}

}  // namespace kiv

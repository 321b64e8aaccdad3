/*
 * Turns a checked download into an executable with its file name and checksum.
 * `take_plugin_executable` chooses by the artifact's file name: an archive is read entry by entry
 * until one fits the package, and anything else is passed on as it is. Contents go through scratch
 * files piece by piece, so an executable needn't fit in memory.
 */
#include "kiv-core/src/plugins/plugin_executable.h"

#include <fmt/format.h>

#include "lib/digest/sha256.h"
#include "lib/tar/gzip_tar_reader.h"

namespace kiv {

namespace {

// The package form is tried first and settles the matter when it parses. In the other form any
// kind will do, as long as the name is the package's.
bool names_package_executable(std::string_view file_name, std::string_view package) {
    if (auto name = parse_package_executable_name(file_name)) return *name == package;
    if (auto id = parse_kind_executable_name(file_name)) return id->name == package;
    return false;
}

// Reads the unpacked file back to hash it, since the checksum of the download covers the archive
// and not this entry. Returning true asks for the next piece.
base::Result<std::string> sha256_of(const os::ScratchFile& file, std::string_view name) {
    digest::Sha256 digest;
    auto read = file.read([&](std::string_view piece) {
        digest.update(piece);
        return true;
    });
    if (!read) return base::fail(fmt::format("can't unpack `{}`: {}", name, read.error().message));
    return digest::to_hex(digest.finish());
}

base::Result<DownloadedExecutable> from_archive(const RegistryPackage& package,
                                                const os::ScratchFile& archive) {
    auto reader = tar::GzipTarReader::open_file(archive.descriptor());
    if (!reader) return std::unexpected(reader.error());
    for (;;) {
        auto entry = reader->next();
        if (!entry) return std::unexpected(entry.error());
        // An empty optional inside a successful result means the archive has ended.
        if (!*entry) break;
        // A folder or a link under the executable's name would install as an empty or foreign file.
        if (!(*entry)->regular_file) continue;
        // Folders are dropped: `bin/kiv-plugin-csv` is judged as `kiv-plugin-csv`, and that bare
        // name is what the install joins to the version folder.
        const std::string_view name = tar::last_component((*entry)->path);
        if (!names_package_executable(name, package.name)) continue;
        auto bytes = unpack_entry(*reader, name);
        if (!bytes) return std::unexpected(bytes.error());
        auto checksum = sha256_of(*bytes, name);
        if (!checksum) return std::unexpected(checksum.error());
        return DownloadedExecutable{std::string(name), std::move(*bytes), std::move(*checksum)};
    }
    return base::fail(fmt::format("the archive doesn't contain `{}`", package_executable_name(package.name)));
}

// A package providing only the source `csv` gives `kiv-source-csv`. With no plugins listed, or
// with several, the name comes from the package.
std::string bare_executable_name(const RegistryPackage& package) {
    if (package.provides.size() == 1)
        return kind_executable_name(package.provides.front().kind, package.provides.front().name);
    return package_executable_name(package.name);
}

}  // namespace

base::Result<os::ScratchFile> unpack_entry(tar::GzipTarReader& reader, std::string_view name) {
    auto unpacked = os::ScratchFile::create();
    if (!unpacked) return base::fail(fmt::format("can't unpack `{}`: {}", name, unpacked.error().message));
    // The limit keeps a small archive from unpacking into an unbounded file. An error returned for
    // a failed append comes back through `read`.
    auto read = reader.read_content(max_unpacked_bytes, [&](std::string_view piece) -> base::Result<void> {
        if (auto kept = unpacked->append(piece); !kept)
            return base::fail(fmt::format("can't unpack `{}`: {}", name, kept.error().message));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return std::move(*unpacked);
}

bool is_archive_artifact(const Artifact& artifact) {
    const std::string& name = artifact_file_name(artifact);
    return name.ends_with(".tar.gz") || name.ends_with(".tgz");
}

base::Result<DownloadedExecutable> take_plugin_executable(const RegistryPackage& package,
                                                          const Artifact& artifact, DownloadedFile download) {
    // The archive is only borrowed and goes away with `download` on return. A bare download is
    // moved out together with its checksum, which already covers the executable's bytes and needs
    // no second pass.
    if (is_archive_artifact(artifact)) return from_archive(package, download.file);
    return DownloadedExecutable{bare_executable_name(package), std::move(download.file),
                                std::move(download.sha256)};
}

}  // namespace kiv

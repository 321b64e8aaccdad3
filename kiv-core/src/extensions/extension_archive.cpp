/*
 * Gets the executable out of a downloaded artifact, choosing by the ending of its location whether
 * to unpack an archive or to hand the file on as it is. An archive is read entry by entry to its
 * end, even after a match, because only then is it known that the name occurs once.
 */
#include "kiv-core/src/extensions/extension_archive.h"

#include <optional>

#include "kiv-core/src/plugins/plugin_executable.h"
#include "kiv-core/src/plugins/single_archive_file.h"
#include "lib/tar/gzip_tar_reader.h"

namespace kiv {

namespace {

base::Result<os::ScratchFile> executable_in_archive(const os::ScratchFile& archive,
                                                    std::string_view executable_name) {
    auto reader = tar::GzipTarReader::open_file(archive.descriptor());
    if (!reader) return std::unexpected(reader.error());
    SingleArchiveFile wanted{std::string(executable_name)};
    std::optional<os::ScratchFile> executable;
    for (;;) {
        auto entry = reader->next();
        if (!entry) return std::unexpected(entry.error());
        // An empty entry without an error marks the end of the archive.
        if (!*entry) break;
        // Only the last path component is compared, so "bin/tool" and "tool" both match `tool` and
        // together count as duplicates.
        const auto seen = wanted.see(tar::last_component((*entry)->path), (*entry)->regular_file);
        if (seen == SingleArchiveFile::Seen::other) continue;
        if (seen == SingleArchiveFile::Seen::a_second_one)
            return base::fail("extension archive contains duplicate executables");
        // The content has to be taken before the next call of `next`, as the reader moves forward
        // through the stream.
        auto content = unpack_entry(*reader, executable_name);
        if (!content) return std::unexpected(content.error());
        executable = std::move(*content);
    }
    if (!executable) return base::fail("extension archive has no expected executable");
    return std::move(*executable);
}

}  // namespace

base::Result<os::ScratchFile> extension_executable(std::string_view location, DownloadedFile artifact,
                                                   std::string_view executable_name) {
    if (location.ends_with(".tar.gz") || location.ends_with(".tgz"))
        return executable_in_archive(artifact.file, executable_name);
    return std::move(artifact.file);
}

}  // namespace kiv

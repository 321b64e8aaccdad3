#include "kiv-core/src/extensions/extension_archive.h"

#include <optional>

#include "lib/tar/gzip_tar_reader.h"

namespace kiv {

namespace {

base::Result<std::string> executable_in_archive(std::string_view archive, std::string_view executable_name) {
    auto reader = tar::GzipTarReader::open(archive);
    if (!reader) return std::unexpected(reader.error());
    std::optional<std::string> executable;
    for (;;) {
        auto entry = reader->next();
        if (!entry) return std::unexpected(entry.error());
        if (!*entry) break;
        if (!(*entry)->regular_file || tar::last_component((*entry)->path) != executable_name) continue;
        if (executable) return base::fail("extension archive contains duplicate executables");
        auto content = reader->read_content();
        if (!content) return std::unexpected(content.error());
        executable = std::move(*content);
    }
    if (!executable) return base::fail("extension archive has no expected executable");
    return std::move(*executable);
}

}  // namespace

base::Result<std::string> extension_executable(std::string_view location, std::string artifact,
                                               std::string_view executable_name) {
    if (location.ends_with(".tar.gz") || location.ends_with(".tgz"))
        return executable_in_archive(artifact, executable_name);
    return artifact;
}

}  // namespace kiv

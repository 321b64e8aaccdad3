#pragma once
// The executable in a downloaded plugin artifact: a gzip-compressed tar archive's entry, or the
// download itself.

#include <string>

#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/plugins/plugin_index.h"
#include "lib/base/result.h"
#include "lib/os/scratch_file.h"
#include "lib/tar/gzip_tar_reader.h"

namespace kiv {

struct DownloadedExecutable {
    std::string file_name;  // `kiv-plugin-<name>` or `kiv-<kind>-<name>`
    os::ScratchFile bytes;
    std::string sha256;  // of the bytes, as 64 lowercase hexadecimal digits
};

// The content of the entry that the reader gave last, in a scratch file of its own, at most
// `max_unpacked_bytes` of it; "can't unpack `{name}`: {why}" when it can't be kept.
base::Result<os::ScratchFile> unpack_entry(tar::GzipTarReader& reader, std::string_view name);

// Whether the artifact's file name (`artifact_file_name`) ends with ".tar.gz" or ".tgz", letter
// case counting.
bool is_archive_artifact(const Artifact& artifact);

// From an archive: the first regular file, in archive order and in whatever folder, whose name is
// the package's executable name or a single-plugin executable name with the package's name,
// unpacked (`unpack_entry`); nothing else is taken.
// None: "the archive doesn't contain `kiv-plugin-<name>`"; a fault of the archive: the reader's
// own description alone. A bare download is the executable, named for the package's one plugin
// when it provides exactly one, else for the package.
base::Result<DownloadedExecutable> take_plugin_executable(const RegistryPackage& package,
                                                          const Artifact& artifact, DownloadedFile download);

}  // namespace kiv

/*
 * Writes a JSON document to a path, refusing one that leads to something other than a regular
 * file. write_output_document makes the parent folders, runs the path check, then writes
 * atomically; check_output_document_path can also be called by itself to refuse a path early. Both
 * resolve the path against the project folder in the same way.
 */
#include "kiv-core/src/query/output_document.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "kiv-protocol/src/wire/json_text.h"
#include "lib/os/atomic_write.h"

namespace kiv {

namespace {

std::string_view file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "something other than a regular file";
}

}  // namespace

base::Result<void> check_output_document_path(const std::filesystem::path& project_folder,
                                              const std::filesystem::path& output) {
    const std::filesystem::path path = project_folder / output;
    // What a link leads to decides; a link that leads nowhere, or to a regular file, is replaced.
    struct stat status {};
    // stat follows links, so this judges what the link leads to; when it fails, as for a missing
    // file or a dangling link, the path passes.
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return {};
    struct stat own {};
    // lstat looks at the link itself, and its answer changes only the wording of the message.
    const bool linked = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    return base::fail(fmt::format(
        "refusing to write the JSON to {}: it is {}{}, which writing the file would replace; give the path "
        "of a regular file (kiv writes the JSON only to a file, never to standard output)",
        path.string(), linked ? "a link to " : "", file_kind(status.st_mode)));
}

base::Result<void> write_output_document(const std::filesystem::path& project_folder,
                                         const std::filesystem::path& output, const Json& document) {
    const std::filesystem::path path = project_folder / output;
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    // The error stays clear when the path has no parent, so such a path goes straight on.
    if (error) return base::fail(error.message());
    if (auto writable = check_output_document_path(project_folder, output); !writable) return writable;
    if (auto written = os::write_atomic(path, json_text(document)); !written)
        return base::fail(std::move(written.error().message));
    return {};
}

}  // namespace kiv

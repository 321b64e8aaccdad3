#include "lib/tar/gzip_tar_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

namespace tar {

namespace {

// libarchive's own description of the last fault, which callers pass on unchanged.
std::unexpected<base::Error> reader_fault(struct archive* reader) {
    const char* text = archive_error_string(reader);
    return base::fail(text != nullptr && *text != '\0' ? text : "the archive can't be read");
}

}  // namespace

void GzipTarReader::Close::operator()(struct archive* reader) const { archive_read_free(reader); }

base::Result<GzipTarReader> GzipTarReader::open(std::string_view bytes) {
    std::unique_ptr<struct archive, Close> reader(archive_read_new());
    if (!reader) return base::fail("out of memory");
    // Only what a .tar.gz holds: any other compression or format is refused as unreadable.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return reader_fault(reader.get());
    return GzipTarReader(std::move(reader));
}

base::Result<std::optional<Entry>> GzipTarReader::next() {
    struct archive_entry* header = nullptr;
    const int status = archive_read_next_header(reader_.get(), &header);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return reader_fault(reader_.get());
    const char* path = archive_entry_pathname(header);
    if (path == nullptr) return reader_fault(reader_.get());
    // A hard link is stored as a header without content: it counts as a link, not a file.
    const bool regular =
        archive_entry_filetype(header) == AE_IFREG && archive_entry_hardlink(header) == nullptr;
    return Entry{path, regular};
}

base::Result<std::string> GzipTarReader::read_content() {
    std::string content;
    char buffer[32768];
    for (;;) {
        const la_ssize_t count = archive_read_data(reader_.get(), buffer, sizeof buffer);
        if (count < 0) return reader_fault(reader_.get());
        if (count == 0) return content;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace tar

#include "lib/tar/gzip_tar_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/base/size_text.h"

namespace tar {

namespace {

// libarchive's own description of the last fault, which callers pass on unchanged.
std::unexpected<base::Error> reader_fault(struct archive* reader) {
    const char* text = archive_error_string(reader);
    return base::fail(text != nullptr && *text != '\0' ? text : "the archive can't be read");
}

}  // namespace

void GzipTarReader::Close::operator()(struct archive* reader) const { archive_read_free(reader); }

namespace {

constexpr std::size_t block_bytes = 32768;

// A reader of what a .tar.gz holds: any other compression or format is refused as unreadable.
std::unique_ptr<struct archive, GzipTarReader::Close> gzip_tar_reader() {
    std::unique_ptr<struct archive, GzipTarReader::Close> reader(archive_read_new());
    if (!reader) return reader;
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    return reader;
}

}  // namespace

base::Result<GzipTarReader> GzipTarReader::open(std::string_view bytes) {
    auto reader = gzip_tar_reader();
    if (!reader) return base::fail("out of memory");
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return reader_fault(reader.get());
    return GzipTarReader(std::move(reader));
}

base::Result<GzipTarReader> GzipTarReader::open_file(int descriptor) {
    auto reader = gzip_tar_reader();
    if (!reader) return base::fail("out of memory");
    if (::lseek(descriptor, 0, SEEK_SET) != 0) return base::fail(std::strerror(errno));
    if (archive_read_open_fd(reader.get(), descriptor, block_bytes) != ARCHIVE_OK)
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
    path_ = path;
    size_ = archive_entry_size_is_set(header) ? archive_entry_size(header) : 0;
    return Entry{path, regular};
}

base::Result<void> GzipTarReader::read_content(std::uint64_t max_bytes, const Consumer& consume) {
    const auto past_limit = [&] {
        return base::fail("`" + path_ + "` unpacks past the limit of " + base::size_text(max_bytes));
    };
    // The header says how much follows: more than the limit is refused before any of it is read.
    if (size_ > 0 && static_cast<std::uint64_t>(size_) > max_bytes) return past_limit();
    auto buffer = std::make_unique_for_overwrite<char[]>(block_bytes);
    for (std::uint64_t total = 0;;) {
        const la_ssize_t count = archive_read_data(reader_.get(), buffer.get(), block_bytes);
        if (count < 0) return reader_fault(reader_.get());
        if (count == 0) return {};
        const auto piece = static_cast<std::size_t>(count);
        if (piece > max_bytes - total) return past_limit();
        total += piece;
        if (auto consumed = consume(std::string_view(buffer.get(), piece)); !consumed) return consumed;
    }
}

std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace tar

/*
 * Writes gzip-compressed tar archives for tests with libarchive: a list of small entries into a
 * string, or one file of zeros straight to disk. Both functions follow the order libarchive needs:
 * filter and format before opening, a header before its data, and closing before the result is
 * used. A failure to open, write or close is thrown as a `std::runtime_error` with libarchive's
 * description.
 */
#include "lib/tar/tests/tar_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace tar_test {

namespace {

// The archive grows in memory as it is written, whatever the size of its entries.
la_ssize_t append_to_string(struct archive*, void* bytes, const void* data, size_t size) {
    // `bytes` is the pointer given to `archive_write_open`. Returning the full size tells
    // libarchive that everything was taken.
    static_cast<std::string*>(bytes)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// `content` has two meanings: the data of a file, or the target of a link. For a folder it is
// ignored.
void set_type(struct archive_entry* header, const WrittenEntry& entry) {
    switch (entry.type) {
        case EntryType::file:
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_perm(header, 0755);
            // A tar header comes before the data and states its length, so the size must be known
            // here.
            archive_entry_set_size(header, static_cast<la_int64_t>(entry.content.size()));
            return;
        case EntryType::folder:
            archive_entry_set_filetype(header, AE_IFDIR);
            archive_entry_set_perm(header, 0755);
            return;
        case EntryType::symlink:
            archive_entry_set_filetype(header, AE_IFLNK);
            archive_entry_set_symlink(header, entry.content.c_str());
            return;
        case EntryType::hardlink:
            // A hard link has the file type of a regular file; only the link target tells the two
            // apart.
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_hardlink(header, entry.content.c_str());
            return;
    }
}

}  // namespace

std::string write_tar_gz(const std::vector<WrittenEntry>& entries) {
    std::string bytes;
    struct archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // No padding of the compressed stream to a whole block: the archive ends where gzip ends.
    archive_write_set_bytes_in_last_block(writer, 1);
    // libarchive keeps the address of `bytes` and appends through it until the writer is closed.
    if (archive_write_open(writer, &bytes, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (const WrittenEntry& entry : entries) {
        struct archive_entry* header = archive_entry_new();
        archive_entry_set_pathname(header, entry.path.c_str());
        set_type(header, entry);
        if (archive_write_header(writer, header) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer));
        // Links and folders have no data, and an empty file is complete with its header. A short
        // write counts as a failure.
        if (entry.type == EntryType::file && !entry.content.empty() &&
            archive_write_data(writer, entry.content.data(), entry.content.size()) !=
                static_cast<la_ssize_t>(entry.content.size()))
            throw std::runtime_error(archive_error_string(writer));
        archive_entry_free(header);
    }
    // Closing writes the end of the archive and what gzip still holds back; until then `bytes` is
    // incomplete.
    if (archive_write_close(writer) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
    archive_write_free(writer);
    return bytes;
}

// The content is produced piece by piece and goes to a file, so a huge entry needs little memory,
// and zeros compress to a small archive.
void write_tar_gz_of_zeros(const std::filesystem::path& archive, const std::string& path,
                           std::uint64_t size) {
    struct archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    if (archive_write_open_filename(writer, archive.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    struct archive_entry* header = archive_entry_new();
    archive_entry_set_pathname(header, path.c_str());
    archive_entry_set_filetype(header, AE_IFREG);
    archive_entry_set_perm(header, 0755);
    archive_entry_set_size(header, static_cast<la_int64_t>(size));
    if (archive_write_header(writer, header) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    archive_entry_free(header);
    // One buffer of 1 MiB serves every write.
    const std::string zeros(1 << 20, '\0');
    for (std::uint64_t left = size; left > 0;) {
        // The last piece may be shorter: 2.5 MiB goes out as 1, 1 and 0.5 MiB, and a size of 0
        // writes none. The minimum is taken in 64 bits, so `left` is not narrowed before it is
        // compared.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        if (archive_write_data(writer, zeros.data(), piece) != static_cast<la_ssize_t>(piece))
            throw std::runtime_error(archive_error_string(writer));
        left -= piece;
    }
    if (archive_write_close(writer) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
    archive_write_free(writer);
}

}  // namespace tar_test

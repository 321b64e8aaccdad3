#include "lib/tar/tests/tar_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <stdexcept>

namespace tar_test {

namespace {

void set_type(struct archive_entry* header, const WrittenEntry& entry) {
    switch (entry.type) {
        case EntryType::file:
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_perm(header, 0755);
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
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_hardlink(header, entry.content.c_str());
            return;
    }
}

}  // namespace

std::string write_tar_gz(const std::vector<WrittenEntry>& entries) {
    std::string bytes(1 << 20, '\0');
    std::size_t used = 0;
    struct archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    if (archive_write_open_memory(writer, bytes.data(), bytes.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (const WrittenEntry& entry : entries) {
        struct archive_entry* header = archive_entry_new();
        archive_entry_set_pathname(header, entry.path.c_str());
        set_type(header, entry);
        if (archive_write_header(writer, header) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer));
        if (entry.type == EntryType::file && !entry.content.empty())
            archive_write_data(writer, entry.content.data(), entry.content.size());
        archive_entry_free(header);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    bytes.resize(used);
    return bytes;
}

}  // namespace tar_test

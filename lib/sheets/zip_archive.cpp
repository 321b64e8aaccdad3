#include "lib/sheets/zip_archive.h"

#include <zip.h>

#include "lib/base/size_text.h"
#include "lib/sheets/limits.h"

namespace sheets {
namespace {

std::string part_name(std::string_view name) { return "`" + std::string(name) + "`"; }

base::Result<ZipArchive> opened(zip_t* archive, zip_error_t& error) {
    if (archive == nullptr) {
        std::string cause = zip_error_strerror(&error);
        zip_error_fini(&error);
        return base::fail("not an xlsx workbook (a zip archive): " + cause);
    }
    zip_error_fini(&error);
    return base::Result<ZipArchive>(std::in_place, archive);
}

}  // namespace

void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

base::Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return opened(archive, error);
}

base::Result<ZipArchive> ZipArchive::open_bytes(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) return opened(nullptr, error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) zip_source_free(source);
    return opened(archive, error);
}

bool ZipArchive::has(std::string_view name) const {
    return zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_NOCASE) >= 0;
}

base::Result<void> ZipArchive::read(
    std::string_view name, std::uint64_t max_bytes,
    const std::function<base::Result<void>(std::string_view)>& consume) const {
    const zip_int64_t index = zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_NOCASE);
    if (index < 0) return base::fail("the workbook has no part " + part_name(name));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
        zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0), zip_fclose);
    if (!file) return base::fail("can't open part " + part_name(name) + ": " + zip_strerror(archive_.get()));
    std::string chunk(64 << 10, '\0');
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
        if (n < 0)
            return base::fail("can't read part " + part_name(name) + ": " + zip_file_strerror(file.get()));
        if (n == 0) return {};
        total += static_cast<std::uint64_t>(n);
        if (total > max_bytes)
            return base::fail("part " + part_name(name) + " inflates past the limit of " +
                              base::size_text(max_bytes));
        if (auto consumed = consume(std::string_view(chunk.data(), static_cast<std::size_t>(n))); !consumed)
            return consumed;
    }
}

}  // namespace sheets

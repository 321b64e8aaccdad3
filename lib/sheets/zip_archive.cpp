/*
 * Opens a zip archive from a file or from bytes in memory and streams its parts to a consumer.
 * Both ways of opening share one helper and differ in who owns the bytes: a file's content is kept
 * with the archive, while bytes in memory stay the caller's. Parts are looked up by name without
 * regard to case.
 */
#include "lib/sheets/zip_archive.h"

#include "lib/sheets/workbook_file.h"

namespace sheets {
namespace {

base::Result<zip::Archive> open_archive(std::string_view bytes) {
    auto archive = zip::Archive::open(bytes);
    if (!archive)
        return std::unexpected(base::with_context("not an xlsx workbook (a zip archive)", archive.error()));
    return archive;
}

}  // namespace

base::Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path, const Limits& limits) {
    auto bytes = read_workbook_file(path, limits);
    if (!bytes) return std::unexpected(bytes.error());
    // The string sits on the heap so that its bytes keep their address when the ZipArchive is
    // moved; a short string held directly could move its characters and leave `archive_` pointing
    // at the old place.
    auto owned = std::make_unique<const std::string>(std::move(*bytes));
    auto archive = open_archive(*owned);
    if (!archive) return std::unexpected(archive.error());
    return ZipArchive(std::move(owned), std::move(*archive));
}

base::Result<ZipArchive> ZipArchive::open_bytes(std::string_view bytes) {
    auto archive = open_archive(bytes);
    if (!archive) return std::unexpected(archive.error());
    return ZipArchive(nullptr, std::move(*archive));
}

bool ZipArchive::has(std::string_view name) const { return archive_.find_ignoring_case(name) != nullptr; }

base::Result<void> ZipArchive::read(
    std::string_view name, std::uint64_t max_bytes,
    const std::function<base::Result<void>(std::string_view)>& consume) const {
    const zip::Entry* entry = archive_.find_ignoring_case(name);
    if (entry == nullptr) return base::fail("the workbook has no part `" + std::string(name) + "`");
    // The reader's own messages begin with the part's name in backticks; a failure of
    // `consume` is passed on as it is.
    bool consumer_failed = false;
    auto read = archive_.read(*entry, max_bytes, [&](std::string_view chunk) {
        auto consumed = consume(chunk);
        // Notes whose failure ended the read, so that "part " is put only before the zip reader's
        // messages and a consumer's error keeps its own wording.
        consumer_failed = !consumed;
        return consumed;
    });
    if (!read && !consumer_failed) return base::fail("part " + read.error().message);
    return read;
}

}  // namespace sheets

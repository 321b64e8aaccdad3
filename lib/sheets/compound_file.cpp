#include "lib/sheets/compound_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/base/little_endian.h"

namespace sheets {
namespace {

using base::u16_at;
using base::u32_at;

constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t last_regular_sector = 0xFFFFFFFA;
constexpr unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t header_bytes = 512;
constexpr std::size_t directory_entry_bytes = 128;

std::unexpected<base::Error> damaged(std::string_view what) {
    return base::fail("not an xls workbook (a damaged compound file: " + std::string(what) + ")");
}

class CompoundFile {
  public:
    explicit CompoundFile(std::string_view file) : file_(file) {}

    base::Result<void> read_header() {
        if (file_.size() < header_bytes || std::memcmp(file_.data(), signature, sizeof signature) != 0)
            return base::fail("not an xls workbook (no compound file signature)");
        const std::uint16_t shift = u16_at(file_, 0x1E);
        const std::uint16_t mini_shift = u16_at(file_, 0x20);
        if ((shift != 9 && shift != 12) || mini_shift != 6) return damaged("sector sizes");
        sector_bytes_ = std::size_t{1} << shift;
        // Whole sectors only; sector 0 follows the one that holds the header.
        sector_count_ = file_.size() / sector_bytes_ - 1;
        mini_cutoff_ = u32_at(file_, 0x38);
        first_directory_ = u32_at(file_, 0x30);
        first_mini_fat_ = u32_at(file_, 0x3C);
        return read_fat();
    }

    // The sectors of a chain in the table, each checked, without loops.
    base::Result<std::vector<std::uint32_t>> chain(std::uint32_t start,
                                                   const std::vector<std::uint32_t>& table,
                                                   std::size_t limit) const {
        std::vector<std::uint32_t> sectors;
        for (std::uint32_t at = start; at != end_of_chain;) {
            if (at >= table.size() || at >= limit) return damaged("a chain leaves the file");
            if (sectors.size() >= limit) return damaged("a chain loops");
            sectors.push_back(at);
            at = table[at];
        }
        return sectors;
    }

    base::Result<std::string> regular_stream(std::uint32_t start, std::uint64_t size) const {
        auto sectors = chain(start, fat_, sector_count_);
        if (!sectors) return std::unexpected(sectors.error());
        std::string bytes;
        bytes.reserve(sectors->size() * sector_bytes_);
        for (const std::uint32_t sector : *sectors) bytes.append(sector_data(sector));
        if (size != UINT64_MAX) {
            if (size > bytes.size()) return damaged("a stream is longer than its sectors");
            bytes.resize(static_cast<std::size_t>(size));
        }
        return bytes;
    }

    base::Result<std::string> stream(std::u16string_view name) const {
        auto directory = regular_stream(first_directory_, UINT64_MAX);
        if (!directory) return std::unexpected(directory.error());
        if (directory->size() < directory_entry_bytes) return damaged("no root entry");
        for (std::size_t at = 0; at + directory_entry_bytes <= directory->size();
             at += directory_entry_bytes) {
            const std::string_view entry = std::string_view(*directory).substr(at, directory_entry_bytes);
            if (entry[0x42] != 2 || entry_name(entry) != name) continue;
            const std::uint32_t start = u32_at(entry, 0x74);
            const std::uint64_t size = u32_at(entry, 0x78);  // version 3 files keep garbage above 32 bits
            if (size >= mini_cutoff_) return regular_stream(start, size);
            return mini_stream(std::string_view(*directory).substr(0, directory_entry_bytes), start, size);
        }
        return base::fail("not an xls workbook (the compound file holds no workbook stream)");
    }

  private:
    std::string_view sector_data(std::uint32_t sector) const {
        return file_.substr((static_cast<std::size_t>(sector) + 1) * sector_bytes_, sector_bytes_);
    }

    // The table of sectors, from the sector list in the header and the chained list sectors.
    base::Result<void> read_fat() {
        std::vector<std::uint32_t> fat_sectors;
        for (std::size_t i = 0; i < 109; ++i) fat_sectors.push_back(u32_at(file_, 0x4C + 4 * i));
        const std::size_t per_sector = sector_bytes_ / 4;
        std::uint32_t next = u32_at(file_, 0x44);
        for (std::size_t hops = 0; next <= last_regular_sector; ++hops) {
            if (next >= sector_count_ || hops >= sector_count_)
                return damaged("the sector list leaves the file");
            const std::string_view data = sector_data(next);
            for (std::size_t i = 0; i + 1 < per_sector; ++i) fat_sectors.push_back(u32_at(data, 4 * i));
            next = u32_at(data, 4 * (per_sector - 1));
        }
        for (const std::uint32_t sector : fat_sectors) {
            if (sector > last_regular_sector) continue;
            if (sector >= sector_count_) return damaged("the sector table leaves the file");
            const std::string_view data = sector_data(sector);
            for (std::size_t i = 0; i < per_sector; ++i) fat_.push_back(u32_at(data, 4 * i));
            if (fat_.size() > sector_count_ + per_sector) break;
        }
        return {};
    }

    base::Result<std::string> mini_stream(std::string_view root, std::uint32_t start,
                                          std::uint64_t size) const {
        auto container = regular_stream(u32_at(root, 0x74), u32_at(root, 0x78));
        if (!container) return std::unexpected(container.error());
        auto table_bytes = regular_stream(first_mini_fat_, UINT64_MAX);
        if (!table_bytes) return std::unexpected(table_bytes.error());
        std::vector<std::uint32_t> table;
        for (std::size_t at = 0; at + 4 <= table_bytes->size(); at += 4)
            table.push_back(u32_at(*table_bytes, at));
        constexpr std::size_t mini_bytes = 64;
        auto sectors = chain(start, table, container->size() / mini_bytes);
        if (!sectors) return std::unexpected(sectors.error());
        std::string bytes;
        for (const std::uint32_t sector : *sectors)
            bytes.append(container->substr(sector * mini_bytes, mini_bytes));
        if (size > bytes.size()) return damaged("a stream is longer than its sectors");
        bytes.resize(static_cast<std::size_t>(size));
        return bytes;
    }

    static std::u16string entry_name(std::string_view entry) {
        const std::size_t length = std::min<std::size_t>(u16_at(entry, 0x40), 64);
        std::u16string name;
        for (std::size_t at = 0; at + 1 < length; at += 2) {
            const char16_t c = u16_at(entry, at);
            if (c == 0) break;
            name.push_back(c);
        }
        return name;
    }

    std::string_view file_;
    std::size_t sector_bytes_ = 512;
    std::size_t sector_count_ = 0;
    std::uint32_t mini_cutoff_ = 4096;
    std::uint32_t first_directory_ = end_of_chain;
    std::uint32_t first_mini_fat_ = end_of_chain;
    std::vector<std::uint32_t> fat_;
};

}  // namespace

base::Result<std::string> read_compound_stream(std::string_view file, std::u16string_view name) {
    CompoundFile compound(file);
    if (auto header = compound.read_header(); !header) return std::unexpected(header.error());
    return compound.stream(name);
}

}  // namespace sheets

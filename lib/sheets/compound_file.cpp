#include "lib/sheets/compound_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "lib/base/little_endian.h"

namespace sheets {
namespace {

using base::u16_at;
using base::u32_at;

constexpr unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t header_bytes = 512;
constexpr std::size_t header_table_sectors = 109;  // where the header lists the sector table's sectors
constexpr std::size_t entry_bytes = 128;
constexpr std::size_t mini_sector_bytes = 64;
constexpr std::uint32_t last_regular_sector = 0xFFFFFFFA;
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t no_entry = 0xFFFFFFFF;
constexpr std::uint8_t stream_entry = 2;
constexpr std::uint8_t root_entry = 5;

std::unexpected<base::Error> damaged_compound_file(std::string_view what) {
    return base::fail("not an xls workbook (a damaged compound file: " + std::string(what) + ")");
}

char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool same_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = no_entry;
    std::uint32_t right = no_entry;
    std::uint32_t child = no_entry;
    std::uint32_t start = end_of_chain;
    std::uint64_t size = 0;
};

class CompoundFile {
  public:
    explicit CompoundFile(std::string_view file) : file_(file) {}

    base::Result<void> open() {
        if (file_.size() < header_bytes || std::memcmp(file_.data(), signature, sizeof signature) != 0)
            return base::fail("not an xls workbook (no compound file signature)");
        const std::uint16_t shift = u16_at(file_, 0x1E);
        if ((shift != 9 && shift != 12) || u16_at(file_, 0x20) != 6)
            return damaged_compound_file("sector sizes");
        wide_sizes_ = u16_at(file_, 0x1A) >= 4;
        sector_bytes_ = std::size_t{1} << shift;
        // Sector 0 follows the sector that holds the header; some writers cut the last one short.
        if (file_.size() > sector_bytes_) sector_count_ = (file_.size() - 1) / sector_bytes_;
        mini_cutoff_ = u32_at(file_, 0x38);
        first_mini_table_ = u32_at(file_, 0x3C);
        if (auto table = read_sector_table(); !table) return table;
        return read_directory(u32_at(file_, 0x30));
    }

    base::Result<std::optional<std::string>> stream(std::u16string_view name) const {
        auto found = find_in_root(name);
        if (!found) return std::unexpected(found.error());
        if (!*found) return std::nullopt;
        const Entry& entry = **found;
        if (entry.size >= mini_cutoff_) return regular_stream(entry.start, entry.size);
        return mini_stream(entry.start, entry.size);
    }

  private:
    std::string_view sector_data(std::uint32_t sector) const {
        return file_.substr((static_cast<std::size_t>(sector) + 1) * sector_bytes_, sector_bytes_);
    }

    // The sector table is kept in the sectors that the header lists, then in those that the
    // chained list sectors after it list; no more of it is read than the file has sectors to
    // describe.
    base::Result<void> read_sector_table() {
        const std::size_t per_sector = sector_bytes_ / 4;
        const std::size_t needed = (sector_count_ + per_sector - 1) / per_sector;
        std::vector<std::uint32_t> table_sectors;
        const auto list = [&](std::uint32_t sector) {
            if (sector <= last_regular_sector && table_sectors.size() < needed)
                table_sectors.push_back(sector);
        };
        for (std::size_t i = 0; i < header_table_sectors; ++i) list(u32_at(file_, 0x4C + 4 * i));
        std::vector<bool> seen(sector_count_);
        for (std::uint32_t next = u32_at(file_, 0x44);
             next <= last_regular_sector && table_sectors.size() < needed;) {
            if (next >= sector_count_ || sector_data(next).size() < sector_bytes_)
                return damaged_compound_file("the list of sector table sectors leaves the file");
            if (seen[next]) return damaged_compound_file("the list of sector table sectors loops");
            seen[next] = true;
            const std::string_view data = sector_data(next);
            for (std::size_t i = 0; i + 1 < per_sector; ++i) list(u32_at(data, 4 * i));
            next = u32_at(data, 4 * (per_sector - 1));
        }
        for (const std::uint32_t sector : table_sectors) {
            if (sector >= sector_count_) return damaged_compound_file("the sector table leaves the file");
            const std::string_view data = sector_data(sector);
            for (std::size_t at = 0; at + 4 <= data.size(); at += 4) table_.push_back(u32_at(data, at));
        }
        return {};
    }

    // The sectors of the chain that starts at `start` in `table`, each below `count` and none
    // twice; no more than `wanted`.
    static base::Result<std::vector<std::uint32_t>> chain(std::uint32_t start,
                                                          const std::vector<std::uint32_t>& table,
                                                          std::size_t count, std::size_t wanted) {
        std::vector<std::uint32_t> sectors;
        std::vector<bool> seen(count);
        for (std::uint32_t at = start; at != end_of_chain && sectors.size() < wanted; at = table[at]) {
            if (at >= count || at >= table.size())
                return damaged_compound_file("a sector chain leaves the file");
            if (seen[at]) return damaged_compound_file("a sector chain loops");
            seen[at] = true;
            sectors.push_back(at);
        }
        return sectors;
    }

    // A stream of regular sectors; `size` is nothing for the streams whose chain gives their
    // length (the directory, the mini sector table).
    base::Result<std::string> regular_stream(std::uint32_t start, std::optional<std::uint64_t> size) const {
        std::size_t wanted = SIZE_MAX;
        if (size) {
            if (*size > std::uint64_t{sector_count_} * sector_bytes_)
                return damaged_compound_file("a stream is longer than the file");
            wanted = static_cast<std::size_t>((*size + sector_bytes_ - 1) / sector_bytes_);
        }
        auto sectors = chain(start, table_, sector_count_, wanted);
        if (!sectors) return std::unexpected(sectors.error());
        std::string bytes;
        bytes.reserve(sectors->size() * sector_bytes_);
        for (const std::uint32_t sector : *sectors) bytes.append(sector_data(sector));
        if (!size) return bytes;
        if (*size > bytes.size()) return damaged_compound_file("a stream is longer than its sectors");
        bytes.resize(static_cast<std::size_t>(*size));
        return bytes;
    }

    // Streams below the cutoff size live in 64-byte sectors inside the root entry's stream.
    base::Result<std::string> mini_stream(std::uint32_t start, std::uint64_t size) const {
        auto container = regular_stream(root_.start, root_.size);
        if (!container) return std::unexpected(container.error());
        auto table_bytes = regular_stream(first_mini_table_, std::nullopt);
        if (!table_bytes) return std::unexpected(table_bytes.error());
        std::vector<std::uint32_t> table;
        table.reserve(table_bytes->size() / 4);
        for (std::size_t at = 0; at + 4 <= table_bytes->size(); at += 4)
            table.push_back(u32_at(*table_bytes, at));
        const std::size_t count = (container->size() + mini_sector_bytes - 1) / mini_sector_bytes;
        if (size > container->size()) return damaged_compound_file("a stream is longer than the mini stream");
        const auto wanted = static_cast<std::size_t>((size + mini_sector_bytes - 1) / mini_sector_bytes);
        auto sectors = chain(start, table, count, wanted);
        if (!sectors) return std::unexpected(sectors.error());
        std::string bytes;
        bytes.reserve(sectors->size() * mini_sector_bytes);
        for (const std::uint32_t sector : *sectors)
            bytes.append(std::string_view(*container).substr(sector * mini_sector_bytes, mini_sector_bytes));
        if (size > bytes.size()) return damaged_compound_file("a stream is longer than its sectors");
        bytes.resize(static_cast<std::size_t>(size));
        return bytes;
    }

    base::Result<void> read_directory(std::uint32_t start) {
        auto bytes = regular_stream(start, std::nullopt);
        if (!bytes) return std::unexpected(bytes.error());
        directory_ = std::move(*bytes);
        entry_count_ = directory_.size() / entry_bytes;
        if (entry_count_ == 0) return damaged_compound_file("no root entry");
        root_ = entry(0);
        if (root_.type != root_entry) return damaged_compound_file("no root entry");
        return {};
    }

    // Entries are read when they are visited, so that a directory of many costs no more than
    // its bytes.
    Entry entry(std::size_t index) const {
        const std::string_view bytes = std::string_view(directory_).substr(index * entry_bytes, entry_bytes);
        Entry entry;
        const std::size_t name_bytes = std::min<std::size_t>(u16_at(bytes, 0x40), 64);
        for (std::size_t at = 0; at + 1 < name_bytes; at += 2) {
            const char16_t c = u16_at(bytes, at);
            if (c == 0) break;
            entry.name.push_back(c);
        }
        entry.type = static_cast<std::uint8_t>(bytes[0x42]);
        entry.left = u32_at(bytes, 0x44);
        entry.right = u32_at(bytes, 0x48);
        entry.child = u32_at(bytes, 0x4C);
        entry.start = u32_at(bytes, 0x74);
        // Version 3 files may keep garbage in the high half of the size.
        entry.size = wide_sizes_ ? base::u64_at(bytes, 0x78) : u32_at(bytes, 0x78);
        return entry;
    }

    // The root's children form a tree through their left and right links; a stream inside a
    // storage below (an embedded object's workbook) is not the workbook's own.
    base::Result<std::optional<Entry>> find_in_root(std::u16string_view name) const {
        std::vector<bool> seen(entry_count_);
        std::vector<std::uint32_t> pending{root_.child};
        while (!pending.empty()) {
            const std::uint32_t at = pending.back();
            pending.pop_back();
            if (at == no_entry) continue;
            if (at >= entry_count_)
                return damaged_compound_file("a directory entry points outside the directory");
            if (seen[at]) return damaged_compound_file("the directory loops");
            seen[at] = true;
            Entry found = entry(at);
            if (found.type == stream_entry && same_name(found.name, name)) return found;
            pending.push_back(found.left);
            pending.push_back(found.right);
        }
        return std::nullopt;
    }

    std::string_view file_;
    std::size_t sector_bytes_ = 512;
    std::size_t sector_count_ = 0;
    bool wide_sizes_ = false;
    std::uint32_t mini_cutoff_ = 4096;
    std::uint32_t first_mini_table_ = end_of_chain;
    std::vector<std::uint32_t> table_;
    std::string directory_;
    std::size_t entry_count_ = 0;
    Entry root_;
};

}  // namespace

base::Result<std::optional<std::string>> read_compound_stream(
    std::string_view file, std::initializer_list<std::u16string_view> names) {
    CompoundFile compound(file);
    if (auto opened = compound.open(); !opened) return std::unexpected(opened.error());
    for (const std::u16string_view name : names) {
        auto stream = compound.stream(name);
        if (!stream || *stream) return stream;
    }
    return std::nullopt;
}

}  // namespace sheets

#pragma once
// Hand-made xls workbooks for the tests and the fuzz target: BIFF8 records and strings, a
// workbook stream of globals and sheets, and a version 3 compound file around its streams
// (streams under 4096 bytes in the mini stream, as writers put them). The layout is fixed, so
// that tests can break one structure on purpose: the streams' sectors first, in order, then the
// mini stream, its sector table, the directory and last the sector table.

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sheets::testing {

inline std::string u16le(std::uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

inline std::string u32le(std::uint32_t value) { return u16le(value & 0xFFFF) + u16le(value >> 16); }

inline std::string f64le(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return u32le(static_cast<std::uint32_t>(bits)) + u32le(static_cast<std::uint32_t>(bits >> 32));
}

inline std::string record(std::uint16_t type, std::string_view data) {
    return u16le(type) + u16le(static_cast<std::uint32_t>(data.size())) + std::string(data);
}

// The characters of a string, one byte each (Latin-1) or two (UTF-16).
inline std::string characters(std::u16string_view text, bool wide) {
    std::string bytes;
    for (const char16_t c : text) bytes += wide ? u16le(c) : std::string(1, static_cast<char>(c));
    return bytes;
}

// A 16-bit count, the flags and the characters.
inline std::string unicode_string(std::u16string_view text, bool wide = false) {
    return u16le(static_cast<std::uint32_t>(text.size())) + std::string(1, wide ? '\x01' : '\x00') +
           characters(text, wide);
}

// Row, column and cell format, as every cell record starts.
inline std::string cell(std::uint32_t row, std::uint32_t column, std::uint32_t xf = 0) {
    return u16le(row) + u16le(column) + u16le(xf);
}

inline std::string bof(std::uint16_t kind, std::uint16_t version = 0x0600) {
    return record(0x0809, u16le(version) + u16le(kind) + u16le(0) + u16le(0) + u32le(0) + u32le(0));
}

inline std::string eof() { return record(0x000A, ""); }

struct HandMadeSheet {
    std::u16string name;
    std::string records;  // between its BOF and EOF records
};

// The workbook stream: globals (between their BOF and the sheet list) and the sheets, each
// sheet's BOUNDSHEET pointing at its BOF.
inline std::string xls_stream(const std::string& globals, const std::vector<HandMadeSheet>& sheets) {
    const auto boundsheet = [](std::uint32_t offset, std::u16string_view name) {
        return record(0x0085, u32le(offset) + std::string(2, '\0') +
                                  std::string(1, static_cast<char>(name.size())) + std::string(1, '\0') +
                                  characters(name, false));
    };
    std::size_t offset = bof(0x0005).size() + globals.size() + eof().size();
    for (const auto& sheet : sheets) offset += boundsheet(0, sheet.name).size();
    std::string list;
    std::string bodies;
    for (const auto& sheet : sheets) {
        list += boundsheet(static_cast<std::uint32_t>(offset + bodies.size()), sheet.name);
        bodies += bof(0x0010) + sheet.records + eof();
    }
    return bof(0x0005) + globals + list + eof() + bodies;
}

inline constexpr std::size_t sector_bytes = 512;
inline constexpr std::size_t mini_sector_bytes = 64;
inline constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
inline constexpr std::uint32_t free_sector = 0xFFFFFFFF;

// A compound file holding these streams in its root storage.
inline std::string compound_file(const std::vector<std::pair<std::u16string, std::string>>& streams) {
    std::vector<std::string> sectors;
    std::vector<std::uint32_t> table;
    const auto add_chain = [&](std::string_view bytes) -> std::uint32_t {
        if (bytes.empty()) return end_of_chain;
        const auto start = static_cast<std::uint32_t>(sectors.size());
        for (std::size_t at = 0; at < bytes.size(); at += sector_bytes) {
            std::string sector(bytes.substr(at, sector_bytes));
            sector.resize(sector_bytes, '\0');
            sectors.push_back(std::move(sector));
            table.push_back(static_cast<std::uint32_t>(sectors.size()));
        }
        table.back() = end_of_chain;
        return start;
    };
    std::string mini;
    std::string mini_table;
    std::vector<std::uint32_t> starts;
    for (const auto& [name, bytes] : streams) {
        if (bytes.size() >= 4096) {
            starts.push_back(add_chain(bytes));
            continue;
        }
        starts.push_back(bytes.empty() ? end_of_chain
                                       : static_cast<std::uint32_t>(mini.size() / mini_sector_bytes));
        for (std::size_t at = 0; at < bytes.size(); at += mini_sector_bytes) {
            std::string sector = bytes.substr(at, mini_sector_bytes);
            sector.resize(mini_sector_bytes, '\0');
            mini += sector;
            const bool last = at + mini_sector_bytes >= bytes.size();
            mini_table +=
                u32le(last ? end_of_chain : static_cast<std::uint32_t>(mini.size() / mini_sector_bytes));
        }
    }
    const std::uint32_t mini_start = add_chain(mini);
    const std::uint32_t mini_table_start = add_chain(mini_table);

    const auto entry = [](std::u16string_view name, std::uint8_t type, std::uint32_t right,
                          std::uint32_t child, std::uint32_t start, std::uint64_t size) {
        std::string bytes = characters(name, true);
        bytes.resize(64, '\0');
        bytes += u16le(static_cast<std::uint32_t>((name.size() + 1) * 2)) +
                 std::string(1, static_cast<char>(type)) + std::string(1, '\x01') + u32le(free_sector) +
                 u32le(right) + u32le(child);
        bytes.resize(0x74, '\0');
        return bytes + u32le(start) + u32le(static_cast<std::uint32_t>(size)) + u32le(0);
    };
    std::string directory =
        entry(u"Root Entry", 5, free_sector, streams.empty() ? free_sector : 1, mini_start, mini.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto right = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : free_sector;
        directory += entry(streams[i].first, 2, right, free_sector, starts[i], streams[i].second.size());
    }
    const std::uint32_t directory_start = add_chain(directory);

    // The sector table describes its own sectors too.
    std::size_t table_sectors = 1;
    while ((sectors.size() + table_sectors) * 4 > table_sectors * sector_bytes) ++table_sectors;
    const auto first_table_sector = static_cast<std::uint32_t>(sectors.size());
    for (std::size_t i = 0; i < table_sectors; ++i) table.push_back(0xFFFFFFFD);
    std::string table_bytes;
    for (const std::uint32_t next : table) table_bytes += u32le(next);
    table_bytes.resize(table_sectors * sector_bytes, '\xFF');

    std::string header =
        "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + u16le(0x3E) + u16le(3) + u16le(0xFFFE) +
        u16le(9) + u16le(6) + std::string(6, '\0') + u32le(0) +
        u32le(static_cast<std::uint32_t>(table_sectors)) + u32le(directory_start) + u32le(0) + u32le(4096) +
        u32le(mini_table_start) +
        u32le(mini_table.empty() ? 0 : static_cast<std::uint32_t>((mini_table.size() + 511) / 512)) +
        u32le(end_of_chain) + u32le(0);
    for (std::size_t i = 0; i < 109; ++i)
        header += u32le(i < table_sectors ? first_table_sector + static_cast<std::uint32_t>(i) : free_sector);
    std::string file = header;
    for (const auto& sector : sectors) file += sector;
    return file + table_bytes;
}

// Where the sector table keeps the next sector after `sector` (the table's first sector holds
// the first 128 entries).
inline std::size_t table_entry_offset(const std::string& file, std::uint32_t sector) {
    const auto first = static_cast<std::uint32_t>(static_cast<unsigned char>(file[0x4C])) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(file[0x4D])) << 8;
    return (first + 1) * sector_bytes + 4 * sector;
}

// A compound file holding this workbook stream.
inline std::string xls_file(const std::string& stream) { return compound_file({{u"Workbook", stream}}); }

}  // namespace sheets::testing

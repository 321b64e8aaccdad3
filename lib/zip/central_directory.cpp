/*
 * Turns the directory at the end of a zip archive into a list of entries. find_directory searches
 * backwards for the end record and, if a zip64 locator stands right before it, takes the wider
 * values from the zip64 record instead. read_central_directory checks that the stated range and
 * count fit the bytes, then walks the headers one after another, each giving the length that leads
 * to the next. The first failure ends the walk, so a caller gets the full list or an error.
 */
#include "lib/zip/central_directory.h"

#include <cstdint>
#include <optional>
#include <string>

#include "lib/base/little_endian.h"

namespace zip {
namespace {

using base::u16_at;
using base::u32_at;
using base::u64_at;

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t max_comment_size = 0xFFFF;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::size_t zip64_end_size = 56;
constexpr std::uint32_t header_signature = 0x02014b50;
constexpr std::size_t header_size = 46;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint32_t wide_marker = 0xFFFFFFFF;  // the real value is in the zip64 extra field

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    std::uint64_t limit = 0;  // where the end records begin; the directory lies before it
};

base::Error several_disks() {
    return base::Error{"the archive spans several disks, which this reader doesn't read"};
}

// The end record whose comment reaches the end of the bytes; failing that, the last one that
// fits, so that bytes appended after an archive don't hide it.
std::optional<std::size_t> find_end_record(std::string_view bytes) {
    // Keeps the subtraction below from wrapping on input shorter than one record.
    if (bytes.size() < end_size) return std::nullopt;
    const std::size_t last = bytes.size() - end_size;
    const std::size_t first = last > max_comment_size ? last - max_comment_size : 0;
    std::optional<std::size_t> fitting;
    // Runs from `last` down to `first`, both included. Comparing before decrementing lets it stop
    // cleanly when `first` is 0, although the index is unsigned.
    for (std::size_t at = last + 1; at-- > first;) {
        if (u32_at(bytes, at) != end_signature) continue;
        // A record at 100 with an 8-byte comment ends at 130. If the bytes end there it is
        // returned at once, if they go on it is only a candidate, and if they stop earlier it is
        // passed over.
        const std::size_t end = at + end_size + u16_at(bytes, at + 20);
        if (end == bytes.size()) return at;
        // The scan goes backwards, so the first candidate kept is the last one in the bytes.
        if (end < bytes.size() && !fitting) fitting = at;
    }
    return fitting;
}

// `locator` must have its full 20 bytes inside `bytes`; find_directory makes sure of that.
base::Result<Directory> zip64_directory(std::string_view bytes, std::size_t locator) {
    const std::uint32_t disks = u32_at(bytes, locator + 16);
    if (u32_at(bytes, locator + 4) != 0 || disks > 1) return std::unexpected(several_disks());
    const std::uint64_t record = u64_at(bytes, locator + 8);
    // The record has to lie wholly before the locator. Testing `record > locator` first keeps the
    // subtraction from wrapping.
    if (record > locator || locator - record < zip64_end_size || u32_at(bytes, record) != zip64_end_signature)
        return base::fail("the zip64 end of central directory record is missing");
    const std::uint64_t entries = u64_at(bytes, record + 32);
    // On a single disk both disk numbers are 0, and the count for this disk equals the total.
    if (u32_at(bytes, record + 16) != 0 || u32_at(bytes, record + 20) != 0 ||
        u64_at(bytes, record + 24) != entries)
        return std::unexpected(several_disks());
    return Directory{u64_at(bytes, record + 48), u64_at(bytes, record + 40), entries, record};
}

base::Result<Directory> find_directory(std::string_view bytes) {
    const auto end = find_end_record(bytes);
    if (!end) return base::fail("no end of central directory record was found");
    // The size test comes first so that the offset can't wrap. Once a locator is found, the narrow
    // fields of the end record are no longer consulted.
    if (*end >= zip64_locator_size && u32_at(bytes, *end - zip64_locator_size) == zip64_locator_signature)
        return zip64_directory(bytes, *end - zip64_locator_size);
    const std::uint16_t entries = u16_at(bytes, *end + 10);
    if (u16_at(bytes, *end + 4) != 0 || u16_at(bytes, *end + 6) != 0 || u16_at(bytes, *end + 8) != entries)
        return std::unexpected(several_disks());
    return Directory{u32_at(bytes, *end + 16), u32_at(bytes, *end + 12), entries, *end};
}

// Replaces the fields that hold the wide marker by the values of the zip64 extra field, which
// holds them in this order and only those.
bool widen_from_extra(std::string_view extra, Entry& entry) {
    // The extra field is a run of records, each with a 2-byte id, a 2-byte size and its data. A
    // foreign record with 5 bytes of data is skipped as 9.
    while (extra.size() >= 4) {
        const std::uint16_t id = u16_at(extra, 0);
        const std::uint16_t size = u16_at(extra, 2);
        if (size > extra.size() - 4) return false;
        if (id != zip64_extra_id) {
            extra.remove_prefix(4 + size);
            continue;
        }
        std::string_view data = extra.substr(4, size);
        // Only a marked field uses up 8 bytes. If just the size and the header offset are marked,
        // bytes 0 to 7 give the size and bytes 8 to 15 the offset.
        for (std::uint64_t* field : {&entry.size, &entry.compressed_size, &entry.local_header_offset}) {
            if (*field != wide_marker) continue;
            if (data.size() < 8) return false;
            *field = u64_at(data, 0);
            data.remove_prefix(8);
        }
        return true;
    }
    // No zip64 record was found. The caller asks only when some field is marked, so this leaves a
    // value unknown.
    return false;
}

// `at` must not lie past the end of `directory`, or the first subtraction would wrap. `length` is
// meant for use only on success, and `number` counts from 1 for the messages.
base::Result<Entry> read_header(std::string_view directory, std::size_t at, std::uint64_t number,
                                std::size_t& length) {
    const auto damaged = [&] {
        return base::fail("entry " + std::to_string(number) + " of the central directory is damaged");
    };
    if (directory.size() - at < header_size || u32_at(directory, at) != header_signature) return damaged();
    const std::size_t name_size = u16_at(directory, at + 28);
    const std::size_t extra_size = u16_at(directory, at + 30);
    length = header_size + name_size + extra_size + u16_at(directory, at + 32);
    // Checked before the name and extra field are cut out, so both lie fully inside the directory.
    if (length > directory.size() - at) return damaged();
    Entry entry;
    entry.name = std::string(directory.substr(at + header_size, name_size));
    entry.flags = u16_at(directory, at + 8);
    entry.method = u16_at(directory, at + 10);
    entry.crc32 = u32_at(directory, at + 16);
    entry.compressed_size = u32_at(directory, at + 20);
    entry.size = u32_at(directory, at + 24);
    entry.external_attributes = u32_at(directory, at + 38);
    entry.local_header_offset = u32_at(directory, at + 42);
    if (u16_at(directory, at + 34) != 0) return std::unexpected(several_disks());
    const bool wide = entry.size == wide_marker || entry.compressed_size == wide_marker ||
                      entry.local_header_offset == wide_marker;
    if (wide && !widen_from_extra(directory.substr(at + header_size + name_size, extra_size), entry))
        return base::fail("the zip64 sizes of `" + entry.name + "` are missing");
    return entry;
}

}  // namespace

base::Result<std::vector<Entry>> read_central_directory(std::string_view bytes) {
    auto directory = find_directory(bytes);
    if (!directory) return std::unexpected(directory.error());
    // Comparing by subtraction, after the offset is known to fit, avoids a sum of two 64-bit
    // values that could overflow.
    if (directory->offset > directory->limit || directory->size > directory->limit - directory->offset)
        return base::fail("the central directory lies outside the archive");
    // A header takes at least 46 bytes, so a directory of 100 bytes can hold two entries at most.
    // This also bounds the `reserve` below, which would otherwise trust the stated count.
    if (directory->entries > directory->size / header_size)
        return base::fail("the central directory is too short for its " + std::to_string(directory->entries) +
                          " entries");
    const std::string_view records = bytes.substr(directory->offset, directory->size);
    std::vector<Entry> entries;
    entries.reserve(directory->entries);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory->entries; ++i) {
        std::size_t length = 0;
        auto entry = read_header(records, at, i + 1, length);
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
        // read_header has checked that `length` fits the rest, so `at` stays within `records`, as
        // the next call requires.
        at += length;
    }
    return entries;
}

}  // namespace zip

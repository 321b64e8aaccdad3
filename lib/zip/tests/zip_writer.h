#pragma once
// A small zip writer for tests: stored and deflated entries, the zip64 form of the directory on
// request, and headers that state other values than the true ones, for damaged archives.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zip::testing {

struct WrittenEntry {
    std::string name;
    std::string data;
    bool deflate = true;
    // What the headers state in place of the true values.
    std::optional<std::string> payload;  // the bytes after the local header
    std::optional<std::uint32_t> crc32;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> compressed_size;
    std::optional<std::uint64_t> local_header_offset;
    std::optional<std::uint16_t> method;
    std::uint16_t flags = 0x0800;  // names in UTF-8
    // A Unix mode, as Unix tools record it: `0120777` is a symbolic link, whose data is its target.
    std::optional<std::uint32_t> unix_mode;
    std::uint8_t dos_attributes = 0;
};

struct WriteOptions {
    bool zip64 = false;  // zip64 extra fields and end records, with the markers in the classic fields
    std::string comment;
};

inline void put16(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void put32(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Raw deflate (no zlib header), as zip entries hold it.
inline std::string deflated(std::string_view data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

inline std::string write_zip(const std::vector<WrittenEntry>& entries, const WriteOptions& options = {}) {
    constexpr std::uint32_t wide = 0xFFFFFFFF;
    std::string out;
    std::string directory;
    for (const WrittenEntry& entry : entries) {
        const std::uint64_t offset = out.size();
        const std::string payload = entry.payload   ? *entry.payload
                                    : entry.deflate ? deflated(entry.data)
                                                    : entry.data;
        const std::uint16_t method = entry.method.value_or(entry.deflate ? 8 : 0);
        const std::uint32_t crc = entry.crc32.value_or(static_cast<std::uint32_t>(::crc32(
            0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
        const std::uint64_t size = entry.size.value_or(entry.data.size());
        const std::uint64_t compressed = entry.compressed_size.value_or(payload.size());
        const std::uint64_t local = entry.local_header_offset.value_or(offset);
        const auto header = [&](std::string& to, std::uint32_t signature, bool central,
                                std::string_view extra) {
            put32(to, signature);
            // Made on Unix when the entry has a mode, else on MS-DOS.
            if (central) put16(to, (entry.unix_mode ? 3 << 8 : 0) | (options.zip64 ? 45 : 20));
            put16(to, options.zip64 ? 45 : 20);
            put16(to, entry.flags);
            put16(to, method);
            put16(to, 0);     // time
            put16(to, 0x21);  // 1980-01-01
            put32(to, crc);
            put32(to, options.zip64 ? wide : compressed);
            put32(to, options.zip64 ? wide : size);
            put16(to, entry.name.size());
            put16(to, extra.size());
            if (central) {
                put16(to, 0);  // comment
                put16(to, 0);  // disk
                put16(to, 0);  // internal attributes
                put32(to, (entry.unix_mode.value_or(0) << 16) | entry.dos_attributes);
                put32(to, options.zip64 ? wide : local);
            }
            to += entry.name;
            to += extra;
        };
        std::string local_extra, central_extra;
        if (options.zip64) {
            put16(local_extra, 1);
            put16(local_extra, 16);
            put64(local_extra, size);
            put64(local_extra, compressed);
            central_extra = local_extra;
            central_extra[2] = 24;
            put64(central_extra, local);
        }
        header(out, 0x04034b50, false, local_extra);
        out += payload;
        header(directory, 0x02014b50, true, central_extra);
    }
    const std::uint64_t directory_offset = out.size();
    out += directory;
    if (options.zip64) {
        const std::uint64_t record = out.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, directory.size());
        put64(out, directory_offset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, options.zip64 ? 0xFFFF : entries.size());
    put16(out, options.zip64 ? 0xFFFF : entries.size());
    put32(out, options.zip64 ? wide : directory.size());
    put32(out, options.zip64 ? wide : directory_offset);
    put16(out, options.comment.size());
    out += options.comment;
    return out;
}

}  // namespace zip::testing

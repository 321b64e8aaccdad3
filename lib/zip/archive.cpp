/*
 * Opens a zip archive over bytes the caller keeps, finds entries by name and streams one entry's
 * content to a consumer. Archive::read first refuses what it can't handle, then locates the data
 * through the entry's local header and sends it through copy_stored or inflate_deflated. Both push
 * pieces into one CheckedSink, which counts and checksums them before the consumer sees them. The
 * final checks come after the last piece, so a consumer may already hold data from a read that
 * then fails.
 */
#include "lib/zip/archive.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "lib/base/little_endian.h"
#include "lib/base/size_text.h"
#include "lib/zip/central_directory.h"
#include "lib/zip/entry_path.h"

namespace zip {
namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t encrypted_flags = 0x0001 | 0x0040;  // traditional and strong encryption
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr std::size_t chunk_size = 64 << 10;
constexpr std::uint32_t dos_folder_attribute = 0x10;
constexpr std::uint32_t unix_type_mask = 0170000;
constexpr std::uint32_t unix_regular_file = 0100000;

std::string quoted(const Entry& entry) { return "`" + entry.name + "`"; }

base::Error damaged(const Entry& entry, const std::string& cause) {
    return base::Error{quoted(entry) + " is damaged: " + cause};
}

// Folds only A to Z, whatever the locale; other bytes, including those of UTF-8 letters, must
// match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Passes the entry's bytes on while counting them and taking their CRC-32, so that an entry
// can neither grow past its stated size nor end short of it unnoticed.
class CheckedSink {
  public:
    // Keeps references only, so the entry and the consumer must outlive the sink.
    CheckedSink(const Entry& entry, const Archive::Consumer& consume) : entry_(entry), consume_(consume) {}

    base::Result<void> feed(std::string_view piece) {
        // `total_` never exceeds the stated size, so the subtraction can't wrap. With a size of 10
        // and 8 bytes counted, a piece of 3 is refused before any of it is passed on.
        if (piece.size() > entry_.size - total_)
            return std::unexpected(
                damaged(entry_, "it holds more than its stated " + base::size_text(entry_.size)));
        total_ += piece.size();
        crc_ = ::crc32(crc_, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
        return consume_(piece);
    }

    // To be called once, after the last piece: feed() catches too much data, but only the end can
    // show too little or a wrong checksum.
    base::Result<void> finish() const {
        if (total_ != entry_.size)
            return std::unexpected(damaged(entry_, "it holds " + base::size_text(total_) + " of its stated " +
                                                       base::size_text(entry_.size)));
        if (crc_ != entry_.crc32)
            return std::unexpected(damaged(entry_, "its CRC-32 doesn't match its data"));
        return {};
    }

  private:
    const Entry& entry_;
    const Archive::Consumer& consume_;
    std::uint64_t total_ = 0;
    uLong crc_ = ::crc32(0, nullptr, 0);
};

base::Result<void> copy_stored(std::string_view data, CheckedSink& sink) {
    // `substr` shortens the last piece: 150,000 bytes go out as 65,536, 65,536 and 18,928.
    for (std::size_t at = 0; at < data.size(); at += chunk_size) {
        if (auto fed = sink.feed(data.substr(at, chunk_size)); !fed) return fed;
    }
    return {};
}

base::Result<void> inflate_deflated(const Entry& entry, std::string_view data, CheckedSink& sink) {
    z_stream stream{};
    // Negative window bits select raw deflate data, as zip entries hold it, without a zlib header
    // or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return base::fail("can't inflate " + quoted(entry) + ": out of memory");
    // Created only after a successful init; it releases zlib's state on every return below.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    auto output = std::make_unique_for_overwrite<char[]>(chunk_size);
    stream.next_in = reinterpret_cast<const Bytef*>(data.data());
    std::size_t unread = data.size();
    for (;;) {
        // zlib counts input in a `uInt`, so large data is handed over in parts of at most 1 GiB.
        // `next_in` isn't set again because inflate moves it forward itself.
        if (stream.avail_in == 0 && unread > 0) {
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(unread, 1u << 30));
            unread -= stream.avail_in;
        }
        stream.next_out = reinterpret_cast<Bytef*>(output.get());
        stream.avail_out = chunk_size;
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = chunk_size - stream.avail_out;
        // Output is passed on before the status is looked at, since the call that ends the stream
        // can also produce its last bytes.
        if (produced > 0) {
            if (auto fed = sink.feed(std::string_view(output.get(), produced)); !fed) return fed;
        }
        if (status == Z_STREAM_END) return {};
        // Here no progress was possible and no input is left, so the data was cut short. This must
        // come before the general test, which would report it as broken.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && unread == 0)
            return std::unexpected(damaged(entry, "its deflated data ends early"));
        if (status != Z_OK)
            return std::unexpected(
                damaged(entry, std::string("its deflated data is broken") +
                                   (stream.msg ? std::string(" (") + stream.msg + ")" : "")));
    }
}

}  // namespace

bool is_regular_file(const Entry& entry) {
    if (names_folder(entry.name) || (entry.external_attributes & dos_folder_attribute) != 0) return false;
    // For a mode of 0100644 the mask leaves 0100000, a regular file; a symbolic link, 0120777,
    // leaves 0120000 and is turned down.
    const std::uint32_t type = (entry.external_attributes >> 16) & unix_type_mask;
    return type == 0 || type == unix_regular_file;
}

base::Result<Archive> Archive::open(std::string_view bytes) {
    auto entries = read_central_directory(bytes);
    if (!entries) return std::unexpected(entries.error());
    return Archive(bytes, std::move(*entries));
}

// The result points into `entries_`, so it must not be used after the archive is gone.
const Entry* Archive::find_ignoring_case(std::string_view name) const {
    for (const Entry& entry : entries_) {
        if (same_ignoring_case(entry.name, name)) return &entry;
    }
    return nullptr;
}

base::Result<void> Archive::read(const Entry& entry, std::uint64_t max_bytes, const Consumer& consume) const {
    if ((entry.flags & encrypted_flags) != 0)
        return base::fail(quoted(entry) + " is encrypted, which this reader doesn't read");
    if (entry.method != method_stored && entry.method != method_deflated)
        return base::fail(quoted(entry) + " is compressed with method " + std::to_string(entry.method) +
                          ", which this reader doesn't read (only stored and deflated)");
    // Tests the stated size before any data is read. As the sink holds the real output to that
    // size, `max_bytes` bounds it as well.
    if (entry.size > max_bytes)
        return base::fail(quoted(entry) +
                          (entry.method == method_stored ? " is larger than" : " inflates past") +
                          " the limit of " + base::size_text(max_bytes));

    const std::uint64_t header = entry.local_header_offset;
    // The order matters: the first test keeps the subtraction from wrapping, and the second makes
    // the fixed 30 bytes readable.
    if (header > bytes_.size() || bytes_.size() - header < local_header_size ||
        base::u32_at(bytes_, header) != local_signature)
        return std::unexpected(damaged(entry, "its local header is missing"));
    // The name and extra lengths come from the local header, as its extra field may differ in
    // length from the central one. A header at 0 with a 5-byte name and no extra field puts the
    // data at 35.
    const std::uint64_t start =
        header + local_header_size + base::u16_at(bytes_, header + 26) + base::u16_at(bytes_, header + 28);
    if (start > bytes_.size() || entry.compressed_size > bytes_.size() - start)
        return std::unexpected(damaged(entry, "its data runs past the end of the archive"));
    const std::string_view data = bytes_.substr(start, entry.compressed_size);

    CheckedSink sink(entry, consume);
    if (entry.method == method_stored) {
        if (entry.compressed_size != entry.size)
            return std::unexpected(damaged(entry, "it is stored, yet its two sizes differ"));
        if (auto copied = copy_stored(data, sink); !copied) return copied;
    } else if (auto inflated = inflate_deflated(entry, data, sink); !inflated) {
        return inflated;
    }
    return sink.finish();
}

}  // namespace zip

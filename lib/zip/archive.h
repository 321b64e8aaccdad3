#pragma once
// A zip archive held in memory: its central directory, and the bytes of one entry at a time,
// inflated and checked against the entry's CRC-32. Only stored and deflated entries of an
// archive on one disk are read. Every size and offset the archive states is checked against
// the bytes before it is used, and nothing is ever unpacked to the filesystem.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace zip {

struct Entry {
    std::string name;  // as the archive spells it; never a path on this machine
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
    // The MS-DOS attributes in the low byte; Unix tools keep the file's mode in the high half.
    std::uint32_t external_attributes = 0;
};

// Whether the entry stands for a file's own bytes: not a folder (by a name that ends with a
// separator or by the MS-DOS folder attribute), and not a link, a device or a pipe by the file
// type of a Unix mode. An entry without a mode, as MS-DOS tools write it, is a file.
bool is_regular_file(const Entry& entry);

class Archive {
  public:
    // Reads the central directory; the bytes must outlive the archive.
    static base::Result<Archive> open(std::string_view bytes);

    const std::vector<Entry>& entries() const { return entries_; }

    // The first entry of that name, ASCII letters compared without regard to case.
    const Entry* find_ignoring_case(std::string_view name) const;

    using Consumer = std::function<base::Result<void>(std::string_view)>;

    // Hands the entry's bytes to `consume` chunk by chunk. Fails when the entry is encrypted,
    // compressed another way, larger than `max_bytes` or damaged (its data, its stated size or
    // its CRC-32); a failure of `consume` ends the read. Messages begin with the entry's name
    // in backticks, so the caller can say what kind of thing it is.
    base::Result<void> read(const Entry& entry, std::uint64_t max_bytes, const Consumer& consume) const;

  private:
    Archive(std::string_view bytes, std::vector<Entry> entries)
        : bytes_(bytes), entries_(std::move(entries)) {}

    std::string_view bytes_;
    std::vector<Entry> entries_;
};

}  // namespace zip

#pragma once
// A gzip-compressed tar archive, held in memory or read from a file through a buffer of 32 KiB,
// entry by entry: each entry's header, and the content of the entries the caller asks for, piece
// by piece. Nothing is unpacked to the filesystem, so an entry's path is only ever a name to
// compare.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

struct archive;

namespace tar {

struct Entry {
    std::string path;           // as the archive spells it
    bool regular_file = false;  // not a folder, a link or a device
};

class GzipTarReader {
  public:
    // The bytes must outlive the reader.
    static base::Result<GzipTarReader> open(std::string_view bytes);
    // Reads the file from its start; the descriptor stays the caller's and open while the reader is.
    static base::Result<GzipTarReader> open_file(int descriptor);

    // The next entry; none after the last. The content of an entry that was not read is skipped.
    base::Result<std::optional<Entry>> next();

    using Consumer = std::function<base::Result<void>(std::string_view)>;

    // Hands the content of the entry that `next` gave last to `consume`, piece by piece. Fails
    // with "`{path}` unpacks past the limit of {max_bytes}" when its header says it holds more
    // (before anything is handed on) or once it does, with the
    // reader's description of a fault, or with the failure of `consume`, which ends the read.
    base::Result<void> read_content(std::uint64_t max_bytes, const Consumer& consume);

    struct Close {
        void operator()(struct archive* reader) const;
    };

  private:
    explicit GzipTarReader(std::unique_ptr<struct archive, Close> reader) : reader_(std::move(reader)) {}

    std::unique_ptr<struct archive, Close> reader_;
    std::string path_;       // of the entry that `next` gave last
    std::int64_t size_ = 0;  // what its header says it holds
};

// The last component of an entry's path: "bin/kiv-x" gives "kiv-x", "bin/" gives "".
std::string_view last_component(std::string_view path);

}  // namespace tar

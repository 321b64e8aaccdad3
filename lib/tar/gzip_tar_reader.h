#pragma once
// A gzip-compressed tar archive held in memory, read entry by entry: each entry's header, and
// the content of the entries the caller asks for. Nothing is unpacked to the filesystem, so an
// entry's path is only ever a name to compare.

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
    // Reads the first header; the bytes must outlive the reader.
    static base::Result<GzipTarReader> open(std::string_view bytes);

    // The next entry; none after the last. The content of an entry that was not read is skipped.
    base::Result<std::optional<Entry>> next();

    // The whole content of the entry that `next` gave last.
    base::Result<std::string> read_content();

  private:
    struct Close {
        void operator()(struct archive* reader) const;
    };
    explicit GzipTarReader(std::unique_ptr<struct archive, Close> reader) : reader_(std::move(reader)) {}

    std::unique_ptr<struct archive, Close> reader_;
};

// The last component of an entry's path: "bin/kiv-x" gives "kiv-x", "bin/" gives "".
std::string_view last_component(std::string_view path);

}  // namespace tar

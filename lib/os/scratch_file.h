#pragma once
// Bytes too many to hold in memory, such as a download before it has been checked: a file without
// a name in the system's temporary folder (TMPDIR, else /tmp). Having no name, it leaves nothing
// behind: it goes when it is closed, also when the process is killed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <streambuf>
#include <string_view>

#include "lib/os/atomic_write.h"
#include "lib/os/fd.h"

namespace os {

class ScratchFile {
  public:
    static std::expected<ScratchFile, IoError> create();

    // At the end, wherever a reader of the descriptor left its position.
    std::expected<void, IoError> append(std::string_view bytes);
    // Empties it, for content that starts over.
    std::expected<void, IoError> clear();
    std::uint64_t size() const { return size_; }

    // The content from the start, in pieces of at most 64 KiB; `take` returns false to stop.
    std::expected<void, IoError> read(const std::function<bool(std::string_view)>& take) const;

    // For readers that take a descriptor; it stays this object's.
    int descriptor() const { return file_.get(); }

  private:
    explicit ScratchFile(Fd file) : file_(std::move(file)) {}

    Fd file_;
    std::uint64_t size_ = 0;
};

// The content of a scratch file as an input stream, from its start; the file must outlive it.
class ScratchInput : public std::streambuf {
  public:
    explicit ScratchInput(const ScratchFile& file) : file_(file) {}

  protected:
    int_type underflow() override;

  private:
    const ScratchFile& file_;
    std::uint64_t offset_ = 0;
    char buffer_[65536];
};

// The whole content mapped read-only rather than read, for readers that move about in it (a zip
// archive's directory lies at its end): its pages are the file's, not the program's memory.
class MappedScratch {
  public:
    static std::expected<MappedScratch, IoError> map(const ScratchFile& file);

    MappedScratch(MappedScratch&& other) noexcept;
    MappedScratch& operator=(MappedScratch&&) = delete;
    ~MappedScratch();

    std::string_view bytes() const { return {data_, size_}; }

  private:
    MappedScratch(const char* data, std::size_t size) : data_(data), size_(size) {}

    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace os

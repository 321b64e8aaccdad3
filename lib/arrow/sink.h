#pragma once
// Where the IPC writers put their bytes: memory or a file.

#include "lib/base/result.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace arrow {

class OutputSink {
  public:
    virtual ~OutputSink() = default;
    virtual base::Result<void> write(std::span<const std::byte> bytes) = 0;
    // A hint that about `bytes` more bytes follow.
    virtual void expect(size_t /*bytes*/) {}
    int64_t position() const { return position_; }

  protected:
    int64_t position_ = 0;
};

class ByteSink : public OutputSink {
  public:
    base::Result<void> write(std::span<const std::byte> bytes) override;
    void expect(size_t bytes) override;
    std::vector<std::byte>& bytes() { return bytes_; }
    std::vector<std::byte> take() { return std::move(bytes_); }
    // Empties the sink and keeps its memory for the next writes.
    void clear() {
        bytes_.clear();
        position_ = 0;
    }

  private:
    std::vector<std::byte> bytes_;
};

// A file created (or emptied) on open, written through the C library's buffer.
class FileSink : public OutputSink {
  public:
    static base::Result<std::unique_ptr<FileSink>> create(const std::string& path);
    ~FileSink() override;
    base::Result<void> write(std::span<const std::byte> bytes) override;
    base::Result<void> close();
    // Closes the file and removes it.
    void remove();
    const std::string& path() const { return path_; }

  private:
    FileSink(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    std::FILE* file_;
    std::string path_;
};

}  // namespace arrow

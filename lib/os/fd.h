#pragma once
// An owned file descriptor and the blocking read and write loops that every pipe user needs.

#include <cstddef>
#include <span>
#include <string>

#include "lib/base/result.h"

namespace os {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void close();

  private:
    int fd_ = -1;
};

// The text of an errno value, as "No such file or directory".
std::string error_text(int error_number);

// One read call (retried on EINTR); 0 means end of stream.
base::Result<std::size_t> read_some(int fd, std::span<std::byte> into);

// Writes every byte (retried on EINTR and short writes).
base::Result<void> write_all(int fd, std::span<const std::byte> bytes);

// A pipe whose two ends are closed on exec, so no other child inherits them.
struct Pipe {
    Fd read_end;
    Fd write_end;
};
base::Result<Pipe> make_pipe();

// Asks the kernel for a pipe buffer of `bytes` (rounded up to pages; at most the system's limit,
// 1 MiB by default). A stream through a pipe wakes its reader and its writer once per buffer
// full, so a wider pipe means fewer switches between them. Where it can't be had, the pipe keeps
// the size it has: nothing depends on it but speed.
void widen_pipe(int fd, std::size_t bytes);

}  // namespace os

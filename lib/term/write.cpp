/*
 * Writes a text to a descriptor until all of it is out, with one process-wide mutex each for
 * descriptors 1 and 2 and one shared by all others.
 */
#include "lib/term/write.h"

#include <cerrno>
#include <mutex>
#include <string>

#include <unistd.h>

namespace term {
namespace {

std::mutex& lock_of(int fd) {
    static std::mutex out;
    static std::mutex err;
    static std::mutex other;
    if (fd == 1) return out;
    if (fd == 2) return err;
    return other;
}

}  // namespace

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may take only part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void write_line(int fd, std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    write_text(fd, whole);
}

// Takes the lock that write_all itself does not take.
void write_text(int fd, std::string_view text) {
    std::lock_guard guard(lock_of(fd));
    write_all(fd, text);
}

}  // namespace term

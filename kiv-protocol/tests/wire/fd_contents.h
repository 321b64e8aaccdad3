#pragma once

#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace kiv::testing {

// Everything written to the file behind `fd`, read from its start.
inline std::string fd_contents(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace kiv::testing

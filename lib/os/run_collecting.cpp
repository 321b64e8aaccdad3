#include "lib/os/run_collecting.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace os {

namespace {

// Reads from both streams as data arrives, until each has ended.
base::Result<void> drain(Fd& out, Fd& err, Collected& collected) {
    std::array<std::byte, 16384> buffer;
    while (out.valid() || err.valid()) {
        std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return base::fail(error_text(errno));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            Fd& stream = i == 0 ? out : err;
            auto got = read_some(stream.get(), buffer);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) {
                stream.close();
                continue;
            }
            (i == 0 ? collected.out : collected.err)
                .append(reinterpret_cast<const char*>(buffer.data()), *got);
        }
    }
    return {};
}

}  // namespace

base::Result<Collected> run_collecting(SpawnOptions options) {
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    auto spawned = spawn(options);
    if (!spawned) return std::unexpected(spawned.error());
    spawned->stdin_write.close();
    Collected collected;
    auto drained = drain(spawned->stdout_read, spawned->stderr_read, collected);
    auto status = spawned->child.wait();
    if (!drained) return std::unexpected(drained.error());
    if (!status) return std::unexpected(status.error());
    collected.status = *status;
    return collected;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty()) return std::nullopt;
    std::string_view folders(path);
    while (true) {
        const std::size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        // An empty or relative entry would run whatever the current folder holds: passed over.
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        if (candidate.is_absolute() && std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace os

/*
 * Runs a child program to its end while gathering what it prints, and looks programs up in the
 * folders of PATH. The child is spawned with its three standard streams piped, its input is closed
 * at once, and a poll loop empties both outputs until they end or the deadline comes. The same
 * deadline then bounds the wait for its exit; a late child is terminated and waited for before the
 * failure is returned.
 */
#include "lib/os/run_collecting.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace os {

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds are given as such: 2000 ms reads "2 s", while 1500 ms reads "1500 ms".
std::string duration_text(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
    return std::to_string(time.count()) + " ms";
}

// What is left of the time until the deadline, none once it has passed.
std::chrono::milliseconds time_left(Clock::time_point deadline) {
    // Rounded up, so that 0.3 ms left is a wait of 1 ms; rounded down it would be 0 and the
    // deadline would count as passed too early.
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

// The milliseconds poll may wait: -1 without a deadline.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    return static_cast<int>(
        std::min<std::int64_t>(time_left(*deadline).count(), std::numeric_limits<int>::max()));
}

// Reads from both streams as data arrives, until each has ended; false when the deadline came
// first.
base::Result<bool> drain(Fd& out, Fd& err, Collected& collected, std::size_t kept_bytes,
                         const std::optional<Clock::time_point>& deadline) {
    std::array<std::byte, 16384> buffer;
    while (out.valid() || err.valid()) {
        // poll ignores an entry with a negative descriptor, so a stream that has ended can stay in
        // the array.
        std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), poll_timeout(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return base::fail(error_text(errno));
        }
        if (ready == 0) return false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read: a hang-up without data gives the 0 bytes that end the
            // stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            Fd& stream = i == 0 ? out : err;
            auto got = read_some(stream.get(), buffer);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) {
                stream.close();
                continue;
            }
            std::string& kept = i == 0 ? collected.out : collected.err;
            // Can't wrap, as no append goes beyond the room. With a limit of 10 and 8 bytes kept,
            // a piece of 5 adds 2 and later ones add nothing.
            const std::size_t room = kept_bytes - kept.size();
            kept.append(reinterpret_cast<const char*>(buffer.data()), std::min(*got, room));
        }
    }
    return true;
}

}  // namespace

base::Result<Collected> run_collecting(SpawnOptions options, const CollectLimits& limits) {
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    auto spawned = spawn(options);
    if (!spawned) return std::unexpected(spawned.error());
    spawned->stdin_write.close();
    const std::optional<Clock::time_point> deadline =
        limits.time ? std::optional(Clock::now() + *limits.time) : std::nullopt;
    Collected collected;
    auto drained = drain(spawned->stdout_read, spawned->stderr_read, collected, limits.kept_bytes, deadline);
    // A program may close both streams and go on running: the limit counts until it ends.
    const bool late = drained && deadline && !(*drained && spawned->child.await_exit(time_left(*deadline)));
    if (late) {
        (void)spawned->child.terminate();
        (void)spawned->child.wait();
        return base::fail("it didn't end within " + duration_text(*limits.time));
    }
    // Done before the errors are looked at, so that the child is reaped also when reading its
    // output failed.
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
        // Without a further colon the length is npos, which takes the rest: the last folder.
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

#include "kiv-protocol/src/plugin_side/host_channel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::byte> frame(char type, std::span<const std::byte> body) {
    const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 1);
    std::vector<std::byte> bytes = {std::byte(length >> 24), std::byte(length >> 16), std::byte(length >> 8),
                                    std::byte(length), std::byte(type)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<std::byte> json_frame(const char* text) {
    return frame('J', std::as_bytes(std::span(text, std::strlen(text))));
}

// Writes what the pipe takes without waiting, until it has taken nothing for a while; returns
// how many bytes it took.
std::size_t write_while_taken(int fd, std::span<const std::byte> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, 1000) <= 0) break;
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
    }
    return written;
}

bool write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, 10000) <= 0) return false;
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno != EAGAIN) return false;
        if (n > 0) bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Arrow data that the handler has not taken yet stays in the pipe once a few MiB are read
// ahead, so the host's writes wait; a `cancel` behind it is still seen as soon as the host can
// write it, however much data stays queued.
TEST(HostChannel, ReadsAheadABoundedAmountAndSeesCancelAtOnce) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::atomic<int> cancels{0};
    auto channel = std::make_unique<HostChannel>(os::Fd(fds[0]), os::Fd(::open("/dev/null", O_WRONLY)),
                                                 [&](std::optional<std::uint64_t>) { ++cancels; });

    const std::vector<std::byte> body(1 << 20);
    std::vector<std::byte> data;
    for (int i = 0; i < 64; ++i) {
        auto one = frame('A', body);
        data.insert(data.end(), one.begin(), one.end());
    }
    const std::size_t taken = write_while_taken(fds[1], data);
    EXPECT_LT(taken, std::size_t{16} << 20);
    EXPECT_GT(taken, std::size_t{1} << 20);

    // The handler takes one frame: the reader takes the rest of the frame the host is writing,
    // and the host writes the cancel right behind it.
    auto first = channel->next();
    ASSERT_TRUE(first && *first && std::holds_alternative<ArrowBytes>(**first));
    const std::size_t frame_size = body.size() + 5;
    const std::size_t in_flight = frame_size - taken % frame_size;
    ASSERT_TRUE(write_all(fds[1], std::span(data).subspan(taken, in_flight)));
    ASSERT_TRUE(write_all(fds[1], json_frame(R"({"id":1,"type":"cancel"})")));
    for (auto until = Clock::now() + std::chrono::seconds(10); cancels == 0 && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cancels, 1);

    ::close(fds[1]);
    channel.reset();
}

}  // namespace
}  // namespace kiv

// A test program that takes the run lock of a Binding folder as a run does, for tests that need
// real processes: contending runs, a holder that is killed, crashes while locking or pruning.
//
//   run-lock-helper contend BINDING ROUNDS KEEP   after standard input closes, ROUNDS runs: lock,
//                                                 create the run folder, write its record once,
//                                                 switch `current`, prune to KEEP, release
//   run-lock-helper hold BINDING RUN_ID           take the lock, say "held", wait to be killed
//   run-lock-helper lock-loop BINDING             say "ready", then lock and release forever
//   run-lock-helper prune BINDING KEEP            say "ready", then prune once

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kiv-core/src/runs/prune.h"
#include "kiv-core/src/runs/run_folder_create.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_lock.h"

namespace fs = std::filesystem;
using namespace kiv;

namespace {

[[noreturn]] void fail(int code, const std::string& what) {
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
    std::_Exit(code);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Tells when a lock file of the Binding folder is removed, so waiting runs try again only then
// and leave the holder the processor meanwhile.
class LockWatch {
  public:
    explicit LockWatch(const fs::path& binding) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        fs::create_directories(binding);
        if (fd_ < 0 || ::inotify_add_watch(fd_, binding.c_str(), IN_DELETE) < 0)
            fail(4, "error watching the Binding folder");
    }
    ~LockWatch() { ::close(fd_); }
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    // Returns once `lock` went away since the last call, or after a while in any case.
    void wait_for_release() const {
        alignas(inotify_event) char buffer[4096];
        while (true) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) return;
            ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string_view(event->name) == "lock") return;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_;
};

// Until another run's lock goes away.
RunLock take_lock(const fs::path& binding, std::string run_id, RunInstant start) {
    LockWatch watch(binding);
    while (true) {
        // Only a lock that is gone is worth an attempt; the others would all meet the new holder.
        if (fs::exists(binding / "lock")) {
            watch.wait_for_release();
            continue;
        }
        auto outcome = acquire_run_lock(binding, run_id, start);
        if (!outcome) fail(4, "error " + outcome.error().message);
        if (auto* acquired = std::get_if<LockAcquired>(&*outcome)) return std::move(acquired->lock);
        if (std::holds_alternative<LockUnreadable>(*outcome)) fail(3, "unreadable lock");
        watch.wait_for_release();
    }
}

void wait_for_start() {
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {}
}

// Each step fails loudly when another holder is inside at the same time or a record is written twice.
void one_run(const fs::path& binding, std::uint64_t keep) {
    RunInstant start = std::chrono::system_clock::now();
    RunLock lock = take_lock(binding, new_run_id(start), start);
    if (lock.replaced()) fail(7, "took over " + describe_lock_holder(*lock.replaced()));
    int inside = ::open((binding / "holder").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (inside < 0) fail(5, "two holders at once");
    ::close(inside);
    auto folder = create_run_folder(lock, start);
    if (!folder) fail(4, "error " + folder.error().message);
    int record =
        ::open((*folder / "run_results.json").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (record < 0) fail(6, "run folder written twice: " + lock.run_id());
    if (::write(record, lock.run_id().data(), lock.run_id().size()) !=
        static_cast<ssize_t>(lock.run_id().size()))
        fail(4, "error writing the record");
    ::close(record);
    if (!write_current_run(binding, lock.run_id())) fail(4, "error writing current");
    for (const std::string& name : prune_runs(binding, keep)) say("pruned " + name);
    say("run " + lock.run_id());
    ::unlink((binding / "holder").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail(2, "usage: run-lock-helper MODE BINDING ...");
    std::string_view mode = argv[1];
    fs::path binding = argv[2];
    if (mode == "contend" && argc == 5) {
        wait_for_start();
        int rounds = std::atoi(argv[3]);
        auto keep = static_cast<std::uint64_t>(std::atoll(argv[4]));
        for (int round = 0; round < rounds; ++round) one_run(binding, keep);
        return 0;
    }
    if (mode == "hold" && argc == 4) {
        RunLock lock = take_lock(binding, argv[3], std::chrono::system_clock::now());
        say("held");
        while (true) ::pause();
    }
    if (mode == "lock-loop" && argc == 3) {
        say("ready");
        while (true) {
            RunInstant start = std::chrono::system_clock::now();
            RunLock lock = take_lock(binding, new_run_id(start), start);
        }
    }
    if (mode == "prune" && argc == 4) {
        say("ready");
        prune_runs(binding, static_cast<std::uint64_t>(std::atoll(argv[3])));
        return 0;
    }
    fail(2, "usage: run-lock-helper MODE BINDING ...");
}

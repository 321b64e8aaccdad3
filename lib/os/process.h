#pragma once
// Child processes: started with posix_spawn on close-on-exec pipes, optionally in a process
// group of their own, reaped once with the status cached, and killed with their whole group.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/result.h"
#include "lib/os/fd.h"

namespace os {

// How a child ended. A child that this program killed reports 1 (as a forced termination does
// elsewhere); one that died of signal N on its own reports 128 + N.
struct ExitStatus {
    std::uint32_t code = 0;
    std::optional<int> signal;  // the signal that ended it, when one did

    bool operator==(const ExitStatus&) const = default;
};

// A relative program or working folder is taken from this program's current folder, whatever
// the working folder. Arguments reach the child as given: a path among them must be absolute
// when the child runs elsewhere.
struct SpawnOptions {
    std::filesystem::path program;
    std::vector<std::string> args;  // after the program name
    std::optional<std::filesystem::path> working_folder;
    // Set over the inherited environment, in order, so a later pair wins.
    std::vector<std::pair<std::string, std::string>> environment;
    bool pipe_stdin = true;
    bool pipe_stdout = true;
    bool pipe_stderr = true;
    bool own_process_group = true;
};

class Child {
  public:
    Child() = default;
    explicit Child(pid_t pid, bool own_group);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Without waiting: the status once it has exited, none while it runs.
    base::Result<std::optional<ExitStatus>> try_wait();
    base::Result<ExitStatus> wait();
    // Waits up to the limit for the child to end, without reaping it: true once it has. Safe
    // beside another thread's try_wait, wait or terminate, so a waiter need not hold their lock.
    bool await_exit(std::chrono::milliseconds limit) const;
    // SIGKILL to the child's group (or to the child alone when it has none). The group is killed
    // also after the child itself was reaped, so grandchildren holding its pipes go too.
    base::Result<void> terminate();

  private:
    base::Result<std::optional<ExitStatus>> reap(int options);

    pid_t pid_ = -1;
    bool own_group_ = false;
    bool killed_ = false;
    std::optional<ExitStatus> status_;
    // Becomes readable when the child ends (a pidfd); invalid where the kernel has none.
    Fd exit_notice_;
};

struct Spawned {
    Child child;
    Fd stdin_write;  // invalid when not piped
    Fd stdout_read;
    Fd stderr_read;
};

// Starts the program. SIGPIPE and every other signal are back at their defaults in the child.
base::Result<Spawned> spawn(const SpawnOptions& options);

// Whether a process with this id exists (EPERM counts as running); 0 and ids above INT_MAX never do.
bool process_running(std::uint64_t pid);

// This program's own process id.
std::uint64_t current_process_id();

}  // namespace os

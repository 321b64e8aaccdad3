#pragma once
// Child processes for tests: one that has ended (its id is free), and one that runs a check
// without root's rights (so that a folder without write permission refuses writes also when the
// tests run as root) or under a file-size limit (so that a write fails as on a full disk).

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kiv::testing {

// The id of a process that has exited and been reaped.
inline std::uint32_t dead_pid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return static_cast<std::uint32_t>(pid);
}

inline constexpr uid_t nobody = 65534;

struct ChildLimits {
    bool unprivileged = false;              // as the user nobody when the tests run as root
    std::optional<rlim_t> file_size_limit;  // bytes; a write past it fails with EFBIG
};

// The child's answer: what `check` returned, or a text saying the child could not run it.
inline std::string run_in_child(const std::function<std::string()>& check, const ChildLimits& limits) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        if (limits.file_size_limit) {
            // Past the limit a write then fails instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*limits.file_size_limit, *limits.file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        }
        if (limits.unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(3);
        std::string answer = check();
        ssize_t ignored = ::write(pipe_fds[1], answer.data(), answer.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    return answer;
}

inline std::string run_unprivileged(const std::function<std::string()>& check) {
    return run_in_child(check, {.unprivileged = true});
}

}  // namespace kiv::testing

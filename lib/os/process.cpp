/*
 * Starts a program, watches for its end and kills it. spawn makes the pipes, resolves the paths,
 * fills in the spawn attributes and returns a Child with this program's ends of the pipes.
 * try_wait and wait both get the status through reap, which keeps it because the system gives it
 * out once. await_exit only watches for the end, so one of those two must still follow to collect
 * the child. terminate records that the kill came from here, which changes the code that the
 * status reports.
 */
#include "lib/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace os {

namespace {

// A normal exit is tested first, so a child that exited with 3 just before our kill still reports
// 3. Our SIGKILL gives code 1; a SIGKILL (9) from elsewhere gives 137.
ExitStatus status_of(int raw, bool killed_by_us) {
    if (WIFEXITED(raw)) return ExitStatus{static_cast<std::uint32_t>(WEXITSTATUS(raw)), std::nullopt};
    int signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    if (killed_by_us && signal == SIGKILL) return ExitStatus{1, signal};
    return ExitStatus{static_cast<std::uint32_t>(128 + signal), signal};
}

// Keeps each name at its first position with its last value: `A=1`, `B=2` and an option `A=3` give
// `A=3`, `B=2`. Inherited entries without `=` are dropped.
std::vector<std::string> environment_for(const SpawnOptions& options) {
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string name = text.substr(0, equals);
        if (!values.contains(name)) names.push_back(name);
        values[name] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (!values.contains(name)) names.push_back(name);
        values[name] = value;
    }
    std::vector<std::string> result;
    result.reserve(names.size());
    for (const auto& name : names) result.push_back(name + "=" + values[name]);
    return result;
}

// Owns the posix_spawn attribute objects for one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// A descriptor that becomes readable when the process ends, so a wait for the end is one
// poll instead of a loop of sleeps. Kernels before 5.3 (or a filter that refuses the call)
// give none.
Fd open_exit_notice(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return Fd(static_cast<int>(fd));
    }
#endif
    (void)pid;
    return Fd();
}

// Whether the child has ended, leaving it for the owner to reap.
bool has_ended(pid_t pid) {
    // Zeroed because waitid with WNOHANG also succeeds when nothing has ended; si_pid is then 0
    // and matches no child.
    siginfo_t info{};
    // A failure counts as ended: once another thread has reaped the child, waitid finds no such
    // child.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid;
}

}  // namespace

// The notice is opened before anything can reap the child, so the pid can't have passed to another
// process yet.
Child::Child(pid_t pid, bool own_group)
    : pid_(pid), own_group_(own_group), exit_notice_(open_exit_notice(pid)) {}

// The source is left with pid -1, so its terminate fails instead of signalling a child it no
// longer owns.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      killed_(other.killed_),
      status_(std::move(other.status_)),
      exit_notice_(std::move(other.exit_notice_)) {}

Child& Child::operator=(Child&& other) noexcept {
    pid_ = std::exchange(other.pid_, -1);
    own_group_ = other.own_group_;
    killed_ = other.killed_;
    status_ = std::move(other.status_);
    exit_notice_ = std::move(other.exit_notice_);
    return *this;
}

// `options` is 0 to block or WNOHANG to look once. A stored status is returned without a system
// call, since a second waitpid on a reaped child would fail.
base::Result<std::optional<ExitStatus>> Child::reap(int options) {
    if (status_) return status_;
    if (pid_ <= 0) return base::fail("no child process");
    for (;;) {
        int raw = 0;
        pid_t got = ::waitpid(pid_, &raw, options);
        if (got == pid_) {
            status_ = status_of(raw, killed_);
            return status_;
        }
        // Only WNOHANG leads here: the child still runs.
        if (got == 0) return std::optional<ExitStatus>{};
        if (errno == EINTR) continue;
        return base::fail(error_text(errno));
    }
}

base::Result<std::optional<ExitStatus>> Child::try_wait() { return reap(WNOHANG); }

base::Result<ExitStatus> Child::wait() {
    auto status = reap(0);
    if (!status) return std::unexpected(status.error());
    // The inner optional is set, because a blocking reap returns either a status or an error.
    return **status;
}

// Reads only pid_ and exit_notice_, which reap and terminate leave unchanged; that is what lets it
// run beside them. The Child must not be moved meanwhile.
bool Child::await_exit(std::chrono::milliseconds limit) const {
    if (pid_ <= 0) return true;
    auto deadline = std::chrono::steady_clock::now() + limit;
    if (exit_notice_.valid()) {
        for (;;) {
            // Worked out anew in each round, so signals that interrupt the poll don't stretch the
            // limit. Past the deadline it is negative, which poll would take as no limit, so it is
            // raised to 0.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watch{exit_notice_.get(), POLLIN, 0};
            int ready =
                ::poll(&watch, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
            if (ready > 0) return true;
            if (ready == 0) return false;
            if (errno != EINTR) break;  // then the short sleeps below
        }
    }
    // Without a pidfd: look often enough that a plugin's end costs little.
    constexpr auto step = std::chrono::milliseconds(1);
    for (;;) {
        // Looked at before the deadline, so a limit of 0 still notices a child that has ended.
        if (has_ended(pid_)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

base::Result<void> Child::terminate() {
    if (pid_ <= 0) return base::fail("no child process");
    // Set before the signal goes out, so that the reap that follows sees it. After a reap the
    // status is fixed and the flag would change nothing.
    if (!status_) killed_ = true;
    // A negative pid addresses the whole group. Without a group, a reaped child is not signalled,
    // as its pid may belong to another process by now.
    int result = own_group_ ? ::kill(-pid_, SIGKILL) : (status_ ? 0 : ::kill(pid_, SIGKILL));
    // ESRCH means nothing is left to kill, which counts as success.
    if (result != 0 && errno != ESRCH) return base::fail(error_text(errno));
    return {};
}

base::Result<Spawned> spawn(const SpawnOptions& options) {
    // A stream that isn't piped keeps its invalid ends, gets no dup2 below and is inherited from
    // this program.
    Pipe in, out, err;
    if (options.pipe_stdin) {
        auto pipe = make_pipe();
        if (!pipe) return std::unexpected(pipe.error());
        in = std::move(*pipe);
    }
    if (options.pipe_stdout) {
        auto pipe = make_pipe();
        if (!pipe) return std::unexpected(pipe.error());
        out = std::move(*pipe);
    }
    if (options.pipe_stderr) {
        auto pipe = make_pipe();
        if (!pipe) return std::unexpected(pipe.error());
        err = std::move(*pipe);
    }

    // The child moves to its working folder before the program is looked up, so relative paths
    // would be taken from there: both are resolved against this program's folder first.
    // An empty name stays empty, so that it fails as a program that isn't there.
    std::error_code resolve_error;
    std::filesystem::path program_path = options.program;
    if (!program_path.empty()) program_path = std::filesystem::absolute(options.program, resolve_error);
    if (resolve_error) return base::fail(resolve_error.message());
    std::optional<std::filesystem::path> working_folder;
    if (options.working_folder) {
        working_folder = std::filesystem::absolute(*options.working_folder, resolve_error);
        if (resolve_error) return base::fail(resolve_error.message());
    }

    SpawnSetup setup;
    // dup2 clears close-on-exec on the copies, so only fds 0..2 reach the child.
    if (in.read_end.valid()) posix_spawn_file_actions_adddup2(&setup.actions, in.read_end.get(), 0);
    if (out.write_end.valid()) posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), 1);
    if (err.write_end.valid()) posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), 2);
    std::string folder;
    if (working_folder) {
        folder = working_folder->string();
        posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
    }

    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the mask of blocked ones outlive an exec, so both are reset for the
    // child. The sets set below take effect only through these flags.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // 0 makes the child's own pid the group's id, which terminate relies on when it signals
        // `-pid_`.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, flags);

    std::string program = program_path.string();
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // These pointers lead into `args`, which must not grow or change from here until the start.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = environment_for(options);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno. It doesn't search PATH: a
    // bare `tool` was made a path in the current folder above.
    int error =
        ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (error != 0) return base::fail(error_text(error));

    // The child's ends stay behind in the local pipes and close on return. A write end left open
    // here would keep the reader of stdout_read from ever seeing the end.
    Spawned spawned;
    spawned.child = Child(pid, options.own_process_group);
    spawned.stdin_write = std::move(in.write_end);
    spawned.stdout_read = std::move(out.read_end);
    spawned.stderr_read = std::move(err.read_end);
    return spawned;
}

bool process_running(std::uint64_t pid) {
    // kill takes 0 as the caller's own group and negative values as other groups, so ids that are
    // 0 or would not fit a pid_t stop here.
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return false;
    // Signal 0 only checks and sends nothing. A child that has ended but isn't reaped still counts
    // as running.
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace os

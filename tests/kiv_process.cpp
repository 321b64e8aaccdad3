/*
 * Starts a program with posix_spawn, wires its standard streams to pipes or a pseudo-terminal, and
 * gathers what it writes until both streams end. The KivProcess constructor does the whole start;
 * read_once then moves bytes from the descriptors into result_, driven either by wait_until in
 * short slices or by finish without a time limit. A descriptor of -1 marks a stream that has
 * ended, and reaped_ tells the destructor whether the child still has to be killed and waited for.
 */
#include "tests/kiv_process.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kiv_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Unless a test says otherwise, what kiv downloads never leaves this machine: the registry index
// is a file that isn't there and GitHub a closed port; the user's token and proxies stay out.
const std::map<std::string, std::string> network_defaults = {
    {"KIV_REGISTRY_URL", "/nonexistent/kiv-e2e/packages.json"}, {"KIV_GITHUB_API_URL", "http://127.0.0.1:9"}};
const std::vector<std::string> network_removed = {"GITHUB_TOKEN", "http_proxy", "https_proxy",
                                                  "HTTPS_PROXY",  "HTTP_PROXY", "all_proxy",
                                                  "ALL_PROXY",    "no_proxy",   "NO_PROXY"};

// Builds the child's variables in three layers: the inherited ones that nothing drops, then the
// network defaults, then options.env. A name set in options.env displaces its inherited value and
// its default, so no name comes twice from these layers. The removals touch inherited entries
// alone: a GITHUB_TOKEN in options.env still reaches the child, and `unset` doesn't take away a
// network default.
std::vector<std::string> child_environment(const Options& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = options.env.contains(name) || network_defaults.contains(name);
        for (const auto& u : options.unset) dropped = dropped || u == name;
        for (const auto& u : network_removed) dropped = dropped || u == name;
        if (!dropped) env.push_back(entry);
    }
    for (const auto& [name, value] : network_defaults)
        if (!options.env.contains(name)) env.push_back(name + "=" + value);
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    return env;
}

// The result borrows the strings' buffers, so `texts` must outlive the spawn unchanged. The
// closing null is how exec finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Clamped at 0 because poll takes a negative time-out as "wait for ever".
int milliseconds_until(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

bool strace_can_trace() {
    // The existence check comes first because run_kiv throws when the program can't be spawned.
    return std::filesystem::exists(strace_program) &&
           run_kiv({"-qq", "-o", "/dev/null", "/bin/true"}, {.program = strace_program}).code == 0;
}

// For calls "rename", nth 2 and path "/p" this gives `-f -qq -o /dev/null -P /p -e trace=rename -e
// inject=rename:signal=KILL:when=2`, then the program and its arguments. strace itself isn't among
// the words: it belongs in Options::program.
std::vector<std::string> killed_at_call(const std::string& calls, int nth,
                                        const std::optional<std::string>& path, const std::string& program,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> words = {"-f", "-qq", "-o", "/dev/null"};
    if (path) words.insert(words.end(), {"-P", *path});
    words.insert(words.end(), {"-e", "trace=" + calls, "-e",
                               "inject=" + calls + ":signal=KILL:when=" + std::to_string(nth), program});
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

Result run_kiv(const std::vector<std::string>& args, const Options& options) {
    KivProcess process(args, options);
    return process.finish();
}

KivProcess::KivProcess(const std::vector<std::string>& args, const Options& options) {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps these ends out of other children. One that inherited a writing end would
    // hold the stream open, and finish() would wait for it too.
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.terminal) {
        if (openpty(&out_pipe[0], &out_pipe[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        // openpty takes no close-on-exec flag, so both ends get it here.
        fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(out_pipe[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }

    int in_pipe[2] = {-1, -1};
    if (options.input) {
        // Written whole before the start, so the pipe must hold it: the program reads it at its pace.
        if (options.input->size() > 65536 || pipe2(in_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("input pipe failed");
        const ssize_t put = write(in_pipe[1], options.input->data(), options.input->size());
        // With the writing end closed, the program meets end of file after the last byte of the
        // input.
        close(in_pipe[1]);
        if (put != static_cast<ssize_t>(options.input->size()))
            throw std::runtime_error("input write failed");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The first source that is set wins: input, then stdin_fd, then stdin_file, then /dev/null.
    if (options.input)
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    else if (options.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(
            &actions, 0, options.stdin_file.empty() ? "/dev/null" : options.stdin_file.c_str(), O_RDONLY, 0);
    if (options.working_folder)
        posix_spawn_file_actions_addchdir_np(&actions, options.working_folder->c_str());
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, options.stderr_fd >= 0 ? options.stderr_fd : err_pipe[1], 2);

    // posix_spawn doesn't search PATH, and the child changes folder before it executes, so a
    // relative program path is resolved from working_folder when one is given.
    const std::string program = options.program.empty() ? KIV_EXECUTABLE : options.program;
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = child_environment(options);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    // The parent must give up its writing ends, or its reads would never see the streams end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // posix_spawn returns the error number instead of setting errno.
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(spawned));
    }
    pid_ = pid;
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (options.closed_stdout) {
        close(out_fd_);
        out_fd_ = -1;
    }
}

KivProcess::~KivProcess() {
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
    if (reaped_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void KivProcess::signal(int number) const { kill(pid_, number); }

// One poll of both streams; false once both have ended (a closed pipe, or EIO from a terminal).
bool KivProcess::read_once(int timeout_ms) {
    // poll skips negative descriptors, so a stream that has ended needs no special case.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int* owners[2] = {&out_fd_, &err_fd_};
    std::string* sinks[2] = {&result_.out, &result_.err};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    // A time-out or an interrupted poll also returns true: the streams are still open and the
    // caller decides whether to go on.
    if (poll(fds, 2, timeout_ms) <= 0) return true;
    for (int i = 0; i < 2; ++i) {
        // Any event leads to a read, a bare hang-up included, since the read is what reveals the
        // end of the stream.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        close(*owners[i]);
        *owners[i] = -1;
    }
    return out_fd_ >= 0 || err_fd_ >= 0;
}

// `done` is asked before the limit is looked at, so a condition that already holds succeeds even
// with a limit of 0. Once both streams have ended it is asked one last time, as the final read may
// have brought what it looks for.
bool KivProcess::wait_until(const std::function<bool(const Result&)>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done(result_)) {
        if (Clock::now() >= until) return false;
        if (!read_once(std::min(10, milliseconds_until(until)))) return done(result_);
    }
    return true;
}

// Searches all of stderr gathered so far, so text that came before the call, or in two separate
// reads, is found.
bool KivProcess::wait_for_stderr(const std::string& text, std::chrono::milliseconds limit) {
    return wait_until([&](const Result& r) { return r.err.find(text) != std::string::npos; }, limit);
}

// Reads first and reaps afterwards: a child blocked on a full pipe would never exit for waitpid.
// Later calls return the same result.
const Result& KivProcess::finish() {
    if (reaped_) return result_;
    // Never gives up on a silent program: on a loaded machine a sanitized kiv can be quiet for
    // many seconds, and a program that hangs is ended by the test's own time-out.
    while (read_once(-1)) {}
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    // Follows the shell's convention for a death by signal: SIGKILL (9) gives 137, while a plain
    // exit with 3 gives 3.
    result_.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result_;
}

}  // namespace kiv_e2e

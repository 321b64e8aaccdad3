#pragma once
// Runs the built kiv as a child process and collects what it wrote.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv_e2e {

// How kiv's console begins the line of an error.
inline const std::string error_prefix = "     Error  ";

struct Result {
    std::string out;
    std::string err;
    int code = -1;
};

struct Options {
    // Variables set for the child (over the test's own environment) and ones removed from it.
    std::map<std::string, std::string> env = {};
    std::vector<std::string> unset = {};
    // Standard output is a pseudo-terminal instead of a pipe.
    bool terminal = false;
    // Standard output is a pipe whose reading end is closed before the program writes.
    bool closed_stdout = false;
    // What standard input holds before it ends (at most a pipe's buffer, 64 KiB); without it,
    // standard input is /dev/null.
    std::optional<std::string> input = std::nullopt;
    // The folder the program starts in; the test's own without it.
    std::optional<std::string> working_folder = std::nullopt;
    // The program to start in place of the built kiv (a copy of it, another build).
    std::string program = {};
    // Standard input from this file in place of /dev/null.
    std::string stdin_file = {};
    // Descriptors the program gets as its standard input and standard error (a pseudo-terminal's,
    // say); what it writes there is then not collected.
    int stdin_fd = -1;
    int stderr_fd = -1;
};

Result run_kiv(const std::vector<std::string>& args, const Options& options = {});

// strace, with which the tests that kill kiv at a chosen system call do it; they skip themselves
// where it can't trace processes.
inline const std::string strace_program = "/usr/bin/strace";
bool strace_can_trace();

// The words for strace that run `program` with `args`, killed with SIGKILL as it enters the n-th
// of the system calls `calls` (a comma-separated list), counting only those whose first path is
// `path` when one is given.
std::vector<std::string> killed_at_call(const std::string& calls, int nth,
                                        const std::optional<std::string>& path, const std::string& program,
                                        const std::vector<std::string>& args);

// Whether `line` is one whole line of the output.
inline bool has_line(const std::string& out, const std::string& line) {
    return out.starts_with(line + "\n") || out.find("\n" + line + "\n") != std::string::npos;
}

// kiv running in the background, read as it writes so that it never blocks on a full pipe.
class KivProcess {
  public:
    KivProcess(const std::vector<std::string>& args, const Options& options = {});
    // A process still running is killed and reaped.
    ~KivProcess();
    KivProcess(const KivProcess&) = delete;
    KivProcess& operator=(const KivProcess&) = delete;

    int pid() const { return pid_; }
    void signal(int number) const;
    // Reads what comes until `done` holds (true), or the streams end or `limit` passes (false).
    // `done` is asked at least every 10 ms, so it may also look at files. The limit only guards
    // against a hang: a sanitized kiv on a busy machine of two cores can take a minute to spool a
    // large result.
    bool wait_until(const std::function<bool(const Result&)>& done,
                    std::chrono::milliseconds limit = std::chrono::minutes(2));
    bool wait_for_stderr(const std::string& text, std::chrono::milliseconds limit = std::chrono::minutes(2));
    // Reads to the end of both streams and reaps the process; the result carries its exit code.
    const Result& finish();
    const Result& output() const { return result_; }

  private:
    bool read_once(int timeout_ms);

    int pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool reaped_ = false;
    Result result_;
};

}  // namespace kiv_e2e

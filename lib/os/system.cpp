/*
 * Asks the system about the user, the machine, the running program and its terminals, with an
 * empty optional or an error code where there is no answer.
 */
#include "lib/os/system.h"

#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace os {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> home_folder() {
    if (auto home = environment_variable("HOME"); home && !home->empty()) return *home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit; 16 KiB is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry isn't an error: the call returns 0 and leaves found null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    if (!found->pw_dir || !*found->pw_dir) return std::nullopt;
    // The text lies in buffer, so it is copied into the path before the buffer goes.
    return std::filesystem::path(found->pw_dir);
}

std::expected<std::filesystem::path, std::error_code> running_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return std::unexpected(error);
    return path;
}

std::optional<std::string> machine_name() {
    char buffer[256] = {};
    // The last byte stays 0, since a name cut to fit may come without a terminator.
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return std::nullopt;
    return std::string(buffer);
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
bool stdin_is_terminal() { return is_terminal(STDIN_FILENO); }
bool stderr_is_terminal() { return is_terminal(STDERR_FILENO); }
bool stdout_is_terminal() { return is_terminal(STDOUT_FILENO); }

std::optional<int> terminal_width(int fd) {
    struct winsize size {};
    // A width of 0 columns means that no size is known.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

}  // namespace os

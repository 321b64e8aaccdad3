#include "lib/term/read_line.h"

#include <cerrno>
#include <system_error>

#include <termios.h>
#include <unistd.h>

namespace term {

namespace {

std::string system_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

// Echo off for as long as it lives; ECHONL keeps the line break visible, so the next output
// starts on a line of its own. The changes wait for pending output and keep what was typed ahead.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(fd_, TCSADRAIN, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSADRAIN, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

base::Result<std::optional<std::string>> read_line(int fd) {
    std::string line;
    bool any = false;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(system_text(errno));
        if (n == 0) break;
        any = true;
        if (byte == '\n') break;
        line.push_back(byte);
    }
    if (!any) return std::optional<std::string>();
    return std::optional<std::string>(std::move(line));
}

base::Result<std::optional<std::string>> read_line_unechoed(int fd) {
    if (::isatty(fd) != 1) return read_line(fd);
    EchoOff echo_off(fd);
    return read_line(fd);
}

}  // namespace term

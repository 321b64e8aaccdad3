#pragma once
// A real pseudo-terminal for tests: the program side (`terminal`) is a tty as isatty sees it,
// the test types into and reads from the other side. Echo is off, so what is read is only what
// the program wrote; "\r\n" from the line discipline reads as "\n".

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace term::testing {

class PseudoTerminal {
  public:
    explicit PseudoTerminal(unsigned short columns = 80) {
        winsize size{24, columns, 0, 0};
        if (::openpty(&controller_, &terminal_, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        termios settings{};
        ::tcgetattr(terminal_, &settings);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(terminal_, TCSANOW, &settings);
    }
    ~PseudoTerminal() {
        ::close(terminal_);
        ::close(controller_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int terminal() const { return terminal_; }

    void type(std::string_view keys) const {
        if (::write(controller_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("typing into the terminal failed");
    }
    // The end-of-file key at the start of a line.
    void type_end_of_input() const { type("\x04"); }

    // What the program wrote since the last read, once `done` holds for it or `limit` passed.
    std::string read_until(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done(pending_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{controller_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(controller_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n' && !pending_.empty() && pending_.back() == '\r') pending_.pop_back();
                pending_.push_back(buffer[i]);
            }
        }
        return std::exchange(pending_, {});
    }
    std::string read_until_contains(std::string_view text) {
        return read_until([&](const std::string& seen) { return seen.find(text) != std::string::npos; });
    }
    // Whatever arrives within the pause.
    std::string read_for(std::chrono::milliseconds pause) {
        return read_until([](const std::string&) { return false; }, pause);
    }

  private:
    int controller_ = -1;
    int terminal_ = -1;
    std::string pending_;
};

}  // namespace term::testing

#pragma once
// A progress bar on a terminal: a spinner, a bar 28 characters wide, "pos/len" and a message
// that fills the rest of the line. A thread of its own turns the spinner; redraws are limited
// so that a burst of updates costs at most one draw per interval.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace term {

inline constexpr int progress_bar_width = 28;

// What one draw shows.
struct ProgressFrame {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    std::string_view message;
    std::size_t spinner_step = 0;
    bool color = false;
    int columns = 80;  // of the terminal; the message is cut to what is left of them
};

// The line of one draw, without the sequences that return to its start.
std::string progress_line(const ProgressFrame& frame);

struct ProgressBarOptions {
    int fd = 2;
    std::uint64_t length = 0;
    bool color = false;
    std::chrono::milliseconds tick{100};
    std::chrono::milliseconds min_redraw{50};
};

class ProgressBar {
  public:
    // Draws the bar and starts the spinner.
    explicit ProgressBar(ProgressBarOptions options);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void set_message(std::string message);
    void increment(std::uint64_t by = 1);
    // Clears the bar and holds its lock for the whole of `write`, so nothing draws over it.
    void suspend(const std::function<void()>& write);
    // Clears the bar for good and stops the spinner.
    void finish_and_clear();

  private:
    using Clock = std::chrono::steady_clock;

    void draw();
    void clear();
    void turn_spinner(std::stop_token stop);

    ProgressBarOptions options_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::uint64_t position_ = 0;
    std::string message_;
    std::size_t spinner_step_ = 0;
    bool finished_ = false;
    bool shown_ = false;
    Clock::time_point last_draw_{};
    std::jthread spinner_;
};

}  // namespace term

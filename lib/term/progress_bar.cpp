/*
 * Keeps one terminal line up to date by erasing and rewriting it. Updates from callers and turns
 * of the spinner thread change the same state under one lock, then call `draw`, which skips a draw
 * that comes too soon after the last. A skipped change stays in the state and shows at a later
 * draw, at the latest by way of the spinner. Finishing sets a flag under that lock, after which
 * `draw` does nothing.
 */
#include "lib/term/progress_bar.h"

#include <algorithm>
#include <array>
#include <string>

#include "lib/os/system.h"
#include "lib/term/style.h"
#include "lib/term/write.h"

namespace term {
namespace {

constexpr std::array<std::string_view, 10> spinner_frames = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                             "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::string_view filled = "█";
constexpr std::string_view head = "▉";
constexpr std::string_view empty = "░";
// Back to the line's start and erase it.
constexpr std::string_view clear_line = "\r\033[2K";

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out.append(piece);
    return out;
}

// The longest start of the text's first line with at most `columns` characters (code points):
// a line break would tear the bar.
std::string_view first_characters(std::string_view text, int columns) {
    text = text.substr(0, text.find_first_of("\r\n"));
    std::size_t at = 0;
    for (int n = 0; n < columns && at < text.size(); ++n) {
        // Continuation bytes (10xxxxxx) go with their lead byte, so a character isn't cut in half:
        // three columns of "αβγδε" keep 6 bytes.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

std::string bar(std::uint64_t position, std::uint64_t length, bool color) {
    int done = progress_bar_width;
    // A length of 0, or a position at the end, leaves the bar full and avoids dividing by zero.
    // Otherwise the share is rounded down: 1 of 4 gives 7 filled cells, one head and 20 empty
    // ones.
    if (length > 0 && position < length)
        done = static_cast<int>(static_cast<double>(position) / static_cast<double>(length) *
                                progress_bar_width);
    const int heads = done > 0 && done < progress_bar_width ? 1 : 0;
    const std::string done_part = repeat(filled, done) + repeat(head, heads);
    const std::string rest = repeat(empty, progress_bar_width - done - heads);
    if (!color) return done_part + rest;
    // An empty part is left unstyled, so no colour sequences are written around nothing.
    return (done_part.empty() ? "" : styled(done_part, {green})) + (rest.empty() ? "" : styled(rest, {dim}));
}

}  // namespace

std::string progress_line(const ProgressFrame& frame) {
    const std::string_view spinner = spinner_frames[frame.spinner_step % spinner_frames.size()];
    const std::string counts = std::to_string(frame.position) + "/" + std::to_string(frame.length);
    // spinner, " [", bar, "] ", counts, " "
    const int used = 1 + 2 + progress_bar_width + 2 + static_cast<int>(counts.size()) + 1;
    std::string line = frame.color ? styled(spinner, {green}) : std::string(spinner);
    line += " [" + bar(frame.position, frame.length, frame.color) + "] " + counts + " ";
    // With counts of "1/2" the part before the message takes 37 columns, so 40 columns leave 3
    // characters and 20 leave none.
    line.append(first_characters(frame.message, std::max(0, frame.columns - used)));
    return line;
}

ProgressBar::ProgressBar(ProgressBarOptions options) : options_(options) {
    {
        std::lock_guard guard(lock_);
        draw();
    }
    // Started in the body, once the members are built and the first draw is done, because the
    // thread uses the lock and the drawing state.
    spinner_ = std::jthread([this](std::stop_token stop) { turn_spinner(stop); });
}

ProgressBar::~ProgressBar() {
    // The thread is the last member, so it is destroyed, and thereby joined, first, while the lock
    // and condition variable it uses still exist.
    spinner_.request_stop();
    wake_.notify_all();
}

void ProgressBar::set_message(std::string message) {
    std::lock_guard guard(lock_);
    message_ = std::move(message);
    draw();
}

void ProgressBar::increment(std::uint64_t by) {
    std::lock_guard guard(lock_);
    position_ = std::min(options_.length, position_ + by);
    draw();
}

// `write` runs with the lock held and so must not call this bar's methods: the mutex isn't
// recursive.
void ProgressBar::suspend(const std::function<void()>& write) {
    std::lock_guard guard(lock_);
    clear();
    write();
    draw();
}

void ProgressBar::finish_and_clear() {
    {
        std::lock_guard guard(lock_);
        clear();
        finished_ = true;
    }
    // Outside the lock on purpose: the spinner has to take it again to leave its wait, so joining
    // while holding it would deadlock. A second call finds nothing to join.
    spinner_.request_stop();
    wake_.notify_all();
    if (spinner_.joinable() && spinner_.get_id() != std::this_thread::get_id()) spinner_.join();
}

// Called with the lock held. Within the redraw interval nothing is drawn; the spinner's next turn
// draws what changed (or what a suspend cleared).
void ProgressBar::draw() {
    if (finished_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_draw_ < options_.min_redraw) return;
    ProgressFrame frame{position_,     options_.length, message_,
                        spinner_step_, options_.color,  os::terminal_width(options_.fd).value_or(80)};
    write_text(options_.fd, std::string(clear_line) + progress_line(frame));
    shown_ = true;
    last_draw_ = now;
}

void ProgressBar::clear() {
    if (!shown_) return;
    write_text(options_.fd, clear_line);
    shown_ = false;
}

void ProgressBar::turn_spinner(std::stop_token stop) {
    std::unique_lock guard(lock_);
    while (!stop.stop_requested()) {
        // The wait releases the lock. Its condition is never true, so it ends only after a full
        // tick or on a stop request.
        wake_.wait_for(guard, stop, options_.tick, [] { return false; });
        if (stop.stop_requested()) return;
        ++spinner_step_;
        draw();
    }
}

}  // namespace term

/*
 * Records stop signals in two atomics, which the handler writes and ordinary code reads, and turns
 * signal numbers into names and exit codes. Nothing is recorded until the handlers are installed,
 * which also has SIGPIPE ignored.
 */
#include "lib/os/signals.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace os {

namespace {

std::atomic<int> latest_signal{0};
std::atomic<unsigned> signal_count{0};
// A handler that took a lock could deadlock with the code it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

void on_stop_signal(int number) {
    latest_signal.exchange(number);
    signal_count.fetch_add(1);
}

}  // namespace

std::string signal_name(int number) {
    const char* abbreviation = ::sigabbrev_np(number);
    if (!abbreviation) return "signal " + std::to_string(number);
    return std::string("SIG") + abbreviation;
}

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void install_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls such as read resume by themselves; poll isn't restarted and returns EINTR
    // all the same.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    ignore_sigpipe();
}

StopSignal latest_stop_signal() {
    switch (latest_signal.load()) {
        case 0:
            return StopSignal::none;
        case SIGINT:
            return StopSignal::interrupt;
        default:
            return StopSignal::terminate;
    }
}

unsigned stop_signal_count() { return signal_count.load(); }

// By the shell's convention, 128 plus the signal's number: 2 for SIGINT, 15 for SIGTERM. A SIGHUP
// gives 143 as well, as it is reported as termination.
int stop_signal_exit_code(StopSignal signal) {
    switch (signal) {
        case StopSignal::interrupt:
            return 130;
        case StopSignal::terminate:
            return 143;
        case StopSignal::none:
            break;
    }
    return 0;
}

}  // namespace os

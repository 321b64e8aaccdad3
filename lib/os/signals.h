#pragma once
// Signals: SIGPIPE never ends the program (a write to a dead child fails with EPIPE instead), and
// the stop signals are counted by a handler that touches only lock-free atomics.

#include <string>

namespace os {

enum class StopSignal { none, interrupt, terminate };

void ignore_sigpipe();

// SIGINT counts as an interrupt (Ctrl-C); SIGTERM and SIGHUP as termination.
void install_stop_signals();

// How many stop signals have arrived in all, and the kind of the latest. The handler writes the
// kind before it counts, so a reader that reads the count first and sees it grow also sees the
// kind of that signal or of a later one.
unsigned stop_signal_count();
StopSignal latest_stop_signal();

// "SIGKILL" for 9; "signal N" for a number that has no name.
std::string signal_name(int number);

// The exit code that the stop signal stands for: 130 for an interrupt, 143 for termination.
int stop_signal_exit_code(StopSignal signal);

}  // namespace os

#pragma once
// Signals: SIGPIPE never ends the program (a write to a dead child fails with EPIPE instead), and
// the stop signals are counted by a handler that touches only lock-free atomics.

namespace os {

enum class StopSignal { none, interrupt, terminate };

void ignore_sigpipe();

// SIGINT counts as an interrupt (Ctrl-C); SIGTERM and SIGHUP as termination.
void install_stop_signals();

// The first stop signal received since start, and how many have arrived in all.
StopSignal first_stop_signal();
unsigned stop_signal_count();

// The exit code that the stop signal stands for: 130 for an interrupt, 143 for termination.
int stop_signal_exit_code(StopSignal signal);

}  // namespace os

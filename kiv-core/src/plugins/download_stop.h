#pragma once
// Downloads stopped for the rest of the process: a run that is stopped (Ctrl-C, termination, its
// time-out) while it installs plugins ends the download in flight and starts no other, where the
// download would go on until its own time limits, or for ever while it trickles in.

#include <chrono>

namespace kiv {

// From any thread.
void stop_downloads();
bool downloads_stopped();

// Waits `wait`, or until downloads are stopped; false when they are.
bool wait_unless_downloads_stopped(std::chrono::milliseconds wait);

}  // namespace kiv

#pragma once
// Every waiting time of the plugin host, in one place. The defaults are the protocol's own
// values; tests shorten them so that misbehaving plugins cost milliseconds, not seconds.

#include <chrono>

namespace kiv {

using Milliseconds = std::chrono::milliseconds;

struct HostTimings {
    Milliseconds handshake_timeout{30000};  // when KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS gives none
    Milliseconds write_failure_wait{2000};  // for an `error` reply after a failed write
    Milliseconds exit_wait{1000};           // for the exit status after the output ended
    Milliseconds exit_pause{50};            // before the last log lines are copied
    Milliseconds drop_wait{250};            // for a discarded plugin's own exit before it is killed
    Milliseconds log_join_limit{2000};      // for the log pump at the end of life
    Milliseconds close_reply_wait{5000};    // for any reply to `close`
    Milliseconds close_exit_wait{5000};     // for the exit after stdin was closed
    // A cancel never waits longer than this for a stdin that a blocked write holds.
    Milliseconds cancel_lock_wait{50};
    // How often a wait for a reply looks whether the plugin itself has already exited.
    Milliseconds exit_check_interval{100};
};

const HostTimings& host_timings();
// For tests; call before any plugin is started.
void set_host_timings(const HostTimings& timings);

}  // namespace kiv

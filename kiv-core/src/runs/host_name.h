#pragma once
// The host name that run locks record and compare, so a lock is taken over only on the host
// whose process list can tell that its holder is gone.

#include <string>

namespace kiv {

// KIV_HOST_NAME trimmed when something is left; else COMPUTERNAME as it stands (even empty);
// else the machine's own name, so that two machines sharing a target folder never look like
// one; "unknown" only when the system gives no name either.
std::string run_host_name();

}  // namespace kiv

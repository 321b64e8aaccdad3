#pragma once
// The HTTP time-out of downloads: KIV_HTTP_TIMEOUT, else the first project's `flags.http_timeout`.

#include <atomic>
#include <cstdint>
#include <optional>

namespace kiv {

// A value that is set at most once; the first value set wins. Safe from any thread.
class HttpTimeoutSlot {
  public:
    // False when a value was set before (the new one is then ignored).
    bool set_once(std::uint64_t seconds);
    std::optional<std::uint64_t> value() const;

  private:
    std::atomic<std::uint64_t> seconds_{0};  // 0: not set (a set value is at least 1)
};

// The slot that `flags.http_timeout` of kiv_project.yml fills.
HttpTimeoutSlot& project_http_timeout();

inline constexpr std::uint64_t default_http_timeout_secs = 60;

// KIV_HTTP_TIMEOUT when it is a whole number (0 gives 60); else the project's value; else 60.
std::uint64_t http_timeout_secs();

}  // namespace kiv

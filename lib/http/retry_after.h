#pragma once
// The wait that a `Retry-After` header asks for: a number of seconds, or an HTTP date.

#include <chrono>
#include <optional>
#include <string_view>

namespace http {

// The value must be printable ASCII (space to `~`, or tab). Trimmed of blanks, it is either a
// decimal number of seconds (one leading `+` allowed, no overflow) or an HTTP date in the
// preferred form ("Sun, 06 Nov 1994 08:49:37 GMT"), which gives the seconds from `now` until
// then (0 for a date gone by, rounded up otherwise). None for any other value.
std::optional<std::chrono::seconds> retry_after_delay(std::string_view value,
                                                      std::chrono::system_clock::time_point now);

}  // namespace http

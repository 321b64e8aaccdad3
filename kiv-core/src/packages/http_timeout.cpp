/*
 * Works out the download time-out in seconds, with the project's value held in one process-wide
 * slot.
 */
#include "kiv-core/src/packages/http_timeout.h"

#include <string>

#include "kiv-core/src/target/environment.h"
#include "lib/text/digits.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

std::optional<std::uint64_t> whole_number(const std::string& written) {
    std::string_view digits = text::trim_white_space(written);
    // A single plus sign is accepted, so ` +30 ` is read as 30.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    return text::decimal_digits(digits);
}

}  // namespace

bool HttpTimeoutSlot::set_once(std::uint64_t seconds) {
    if (seconds == 0) return false;
    std::uint64_t unset = 0;
    // Swaps only while the slot still holds 0, so when two threads race one of them gets false.
    return seconds_.compare_exchange_strong(unset, seconds);
}

std::optional<std::uint64_t> HttpTimeoutSlot::value() const {
    std::uint64_t seconds = seconds_.load();
    if (seconds == 0) return std::nullopt;
    return seconds;
}

HttpTimeoutSlot& project_http_timeout() {
    static HttpTimeoutSlot slot;
    return slot;
}

std::uint64_t http_timeout_secs() {
    if (auto variable = env_non_empty("KIV_HTTP_TIMEOUT")) {
        // Text that isn't a number falls through to the project's value; 0 doesn't, and gives the
        // default at once.
        if (auto seconds = whole_number(*variable))
            return *seconds == 0 ? default_http_timeout_secs : *seconds;
    }
    return project_http_timeout().value().value_or(default_http_timeout_secs);
}

}  // namespace kiv

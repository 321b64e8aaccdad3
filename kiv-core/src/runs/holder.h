#pragma once
// The record in a run lock: which run holds it, on which host and in which process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct Holder {
    std::string run_id;
    std::string host;
    std::uint32_t pid = 0;
    std::string started_at;  // RFC 3339 in UTC, whole seconds, "Z"

    bool operator==(const Holder&) const = default;
};

// Pretty JSON, the keys in field order, two spaces per level and a final newline.
std::string holder_text(const Holder& holder);

// An object with the four keys in any order (other keys ignored; a key given twice refused), or
// an array of the four values in field order; `pid` an integer from 0 to 4294967295, the rest
// strings. Anything else is none.
std::optional<Holder> parse_holder(std::string_view text);

// "run {run_id}, started {started_at} on {host} (process {pid})"
std::string describe_lock_holder(const Holder& holder);

}  // namespace kiv

#pragma once
// Putting one file onto a destination: the operations a destination offers, and the loop that
// applies the delivery options (temporary name, `if_exists`, retries with growing waits).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv-protocol/src/delivery/delivery_options.h"

namespace kiv {

// One byte per flag.
struct DeliveryCapabilities {
    static constexpr std::uint32_t exclusive_write = 1;
    static constexpr std::uint32_t exclusive_rename = 256;
    static constexpr std::uint32_t atomic_write = 65536;

    std::uint32_t bits = 0;

    bool has(std::uint32_t flag) const { return (bits & flag) != 0; }
};

struct DeliveryError {
    enum class Kind : std::uint8_t { already_exists, transient, failed };

    Kind kind = Kind::failed;
    std::string message;
    // Only for transient errors: how long to wait before the next attempt.
    std::optional<std::chrono::nanoseconds> retry_after;

    static DeliveryError already_exists() { return {Kind::already_exists, {}, std::nullopt}; }
    static DeliveryError transient(std::string message,
                                   std::optional<std::chrono::nanoseconds> retry_after = {}) {
        return {Kind::transient, std::move(message), retry_after};
    }
    static DeliveryError failed(std::string message) {
        return {Kind::failed, std::move(message), std::nullopt};
    }

    // "a file is already there", else the message.
    std::string text() const;
};

using DeliveryStep = std::expected<void, DeliveryError>;

// One destination. Names are the destination's own paths, with "/" or "\" between folders.
class DeliveryTarget {
  public:
    virtual ~DeliveryTarget() = default;

    // Asked afresh at the start of every attempt.
    virtual DeliveryCapabilities capabilities() = 0;
    // With `exclusive`, fails with the already-exists kind when the name exists.
    virtual DeliveryStep write(const std::filesystem::path& local_file, std::string_view name,
                               bool exclusive) = 0;
    // Without `overwrite`, fails with the already-exists kind when the new name exists.
    virtual DeliveryStep rename(std::string_view from, std::string_view to, bool overwrite) = 0;
    virtual std::expected<bool, DeliveryError> exists(std::string_view name) = 0;
    // Removing a name that does not exist succeeds.
    virtual DeliveryStep remove(std::string_view name) = 0;
    // Called before every wait between two attempts.
    virtual void reset() = 0;
};

struct DeliveryDone {
    std::string name;
    std::uint32_t attempts = 0;

    bool operator==(const DeliveryDone&) const = default;
};

struct DeliveryFailure {
    std::string message;
    std::uint32_t attempts = 0;
    bool already_exists = false;

    bool operator==(const DeliveryFailure&) const = default;
};

using DeliveryOutcome = std::variant<DeliveryDone, DeliveryFailure>;

using Sleeper = std::function<void(std::chrono::nanoseconds)>;

// The last part of the temporary files' names: ".{file}.{pid}.{code}.kiv-part".
inline constexpr std::string_view delivery_temp_suffix = "kiv-part";

// The folder an upload of `requested` puts its temporary file in, ending in a separator (empty
// for the current folder): the requested name's own folder, an absolute `temp_dir`, or a
// relative `temp_dir` taken from the requested name's folder.
std::string delivery_temp_folder(std::string_view requested, const std::optional<std::string>& temp_dir);

// out/sales.xls, 2 -> out/sales_2.xls; the first number is the name itself.
std::string numbered_file_name(std::string_view name, std::uint32_t number);

// Blocks until the file is delivered or the attempts are used up.
DeliveryOutcome deliver_with_retries(DeliveryTarget& target, const std::filesystem::path& local_file,
                                     std::string_view requested_name, const DeliveryOptions& options,
                                     const Sleeper& sleeper);

// The wait before attempt `attempt + 1`: 4^(attempt-1) x (0.75 + jitter/2000) s, jitter 0 to 999;
// saturates at the largest duration.
std::chrono::nanoseconds retry_wait(std::uint32_t attempt, std::uint32_t jitter);

}  // namespace kiv

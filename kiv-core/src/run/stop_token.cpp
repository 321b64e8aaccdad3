/*
 * Copies of a token share one atomic, so a stop through any copy shows in all of them.
 */
#include "kiv-core/src/run/stop_token.h"

namespace kiv {

StopToken::StopToken() : state_(std::make_shared<std::atomic<std::uint8_t>>(0)) {}

void StopToken::stop(StopReason reason) const {
    std::uint8_t running = 0;
    // Swaps only from 0, so later reasons change nothing; timed_out, enum value 2, is stored as 3.
    state_->compare_exchange_strong(running,
                                    static_cast<std::uint8_t>(1 + static_cast<std::uint8_t>(reason)));
}

std::optional<StopReason> StopToken::reason() const {
    switch (state_->load()) {
        case 1:
            return StopReason::interrupted;
        case 2:
            return StopReason::terminated;
        case 3:
            return StopReason::timed_out;
        default:
            return std::nullopt;
    }
}

}  // namespace kiv

#pragma once
// The failure of a step of a Binding run: one message and the code it is recorded with.

#include <expected>
#include <string>

#include "kiv-core/src/config/codes.h"

namespace kiv {

struct RunError {
    std::string message;
    ErrorCode code = DiagnosticCode::run_failed;

    bool operator==(const RunError&) const = default;
};

template <typename T = void>
using RunResult = std::expected<T, RunError>;

inline std::unexpected<RunError> run_failure(DiagnosticCode code, std::string message) {
    return std::unexpected(RunError{std::move(message), code});
}

class StopToken;

// "the run timed out" or "the run was cancelled", as the stop's reason says.
RunError stop_error(const StopToken& stop);

}  // namespace kiv

/*
 * Maps a RunStatus to its text and to a failed or not failed verdict, and joins report and Set
 * into one label, such as "sales [north]", all without shared state.
 */
#include "kiv-core/src/run/binding_result.h"

#include <fmt/format.h>

namespace kiv {

std::string_view run_status_text(RunStatus status) {
    switch (status) {
        case RunStatus::success:
            return "success";
        case RunStatus::error:
            return "error";
        case RunStatus::dry_run:
            return "dry_run";
        case RunStatus::checked:
            return "checked";
        case RunStatus::cancelled:
            return "cancelled";
        case RunStatus::timed_out:
            return "timed_out";
    }
    // Reached only by a value outside the enumerators; with no default case above, compilers can
    // warn when a new status lacks its text.
    return "error";
}

bool is_failed_status(RunStatus status) {
    return status == RunStatus::error || status == RunStatus::cancelled || status == RunStatus::timed_out;
}

std::string binding_label(std::string_view report, const std::optional<std::string>& set) {
    if (!set) return std::string(report);
    return fmt::format("{} [{}]", report, *set);
}

}  // namespace kiv

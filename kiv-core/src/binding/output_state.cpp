/*
 * Turns an output status into its lowercase word; a value outside the enumerators falls past the
 * switch and reads as failed.
 */
#include "kiv-core/src/binding/output_state.h"

namespace kiv {

std::string_view output_status_text(OutputStatus status) {
    switch (status) {
        case OutputStatus::delivered:
            return "delivered";
        case OutputStatus::kept:
            return "kept";
        case OutputStatus::skipped:
            return "skipped";
        case OutputStatus::failed:
            return "failed";
    }
    return "failed";
}

}  // namespace kiv

#pragma once
// What happened to one output of a Binding run, filled by the output steps and read when the
// run is recorded.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv-core/src/binding/resolved_destination.h"
#include "kiv-core/src/run/run_results.h"

namespace kiv {

enum class OutputStatus { delivered, kept, skipped, failed };

// "delivered", "kept", "skipped", "failed".
std::string_view output_status_text(OutputStatus status);

struct WrittenOutputFile {
    std::filesystem::path path;
    std::optional<std::string> delivered_to;
};

struct OutputState {
    std::vector<ResolvedDestination> destinations;
    std::vector<WrittenOutputFile> files;
    std::vector<Delivery> deliveries;
    std::optional<std::string> delivery_note;
    std::optional<std::string> error;
    std::optional<MessageRecord> message;
    std::optional<bool> when;
    std::optional<OutputStatus> status;
};

}  // namespace kiv

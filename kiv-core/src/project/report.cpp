/*
 * Looks up a report's Sets by name and words the labels for outputs and Bindings.
 */
#include "kiv-core/src/project/report.h"

#include <fmt/format.h>

namespace kiv {

// The result points into `report.sets`, so it lasts only while that vector is left unchanged.
const Set* find_report_set(const Report& report, std::string_view name) {
    for (const Set& set : report.sets) {
        if (set.name && *set.name == name) return &set;
    }
    return nullptr;
}

std::string output_label(const Output& output, std::size_t index) {
    if (output.name) return fmt::format("output `{}`", *output.name);
    return fmt::format("output {}", index + 1);
}

std::string report_set_label(const std::string& report, const std::optional<std::string>& set) {
    if (!set) return fmt::format("report `{}`", report);
    return fmt::format("report `{}`, Set `{}`", report, *set);
}

}  // namespace kiv

#include "kiv-core/src/selectors/report_index.h"

#include "kiv-core/src/project/project.h"

namespace kiv {

ReportIndex::ReportIndex(const Project& project) {
    by_name_.reserve(project.reports.size());
    for (std::size_t position = 0; position < project.reports.size(); ++position) {
        const Report& report = project.reports[position];
        by_name_.emplace(report.name, &report);
        for (const std::string& tag : report.tags) {
            std::vector<std::size_t>& positions = by_tag_[tag];
            if (positions.empty() || positions.back() != position) positions.push_back(position);
        }
    }
}

const Report* ReportIndex::named(std::string_view name) const {
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
}

std::span<const std::size_t> ReportIndex::tagged(std::string_view tag) const {
    const auto found = by_tag_.find(tag);
    if (found == by_tag_.end()) return {};
    return found->second;
}

}  // namespace kiv

#pragma once
// The project's reports by name and by tag, for the load, which resolves a selector or a report
// name for every schedule: a scan of all reports per schedule grows with the square of the project.

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

struct Project;
struct Report;

class ReportIndex {
  public:
    // The index holds positions in the project's report list, which must not change after.
    explicit ReportIndex(const Project& project);

    // The first report of that name, else none.
    const Report* named(std::string_view name) const;
    // The positions of the reports that carry the tag, ascending, each once.
    std::span<const std::size_t> tagged(std::string_view tag) const;

  private:
    std::unordered_map<std::string_view, const Report*> by_name_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_tag_;
};

}  // namespace kiv

#pragma once
// The schedules of the project's schedules documents, checked against the compiled reports and
// the named timings.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/project/schedule.h"

namespace kiv {

struct Project;
struct YamlDocument;
class ReportIndex;

// The accepted schedules, in walk order and list order. Every item is checked fully, so one pass
// reports all its problems. Warns about each named timing no schedule uses. Reads the project's
// reports (through `reports`, their index), Sets and `timings`.
std::vector<Schedule> read_schedules(const std::vector<std::shared_ptr<const YamlDocument>>& documents,
                                     const Project& project, const ReportIndex& reports,
                                     const std::set<std::string>& rejected_timings, Diagnostics& diagnostics);

}  // namespace kiv

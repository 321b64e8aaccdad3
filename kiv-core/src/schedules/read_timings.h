#pragma once
// The named timings of the project's timings documents.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/project/schedule.h"

namespace kiv {

struct YamlDocument;

struct ReadTimings {
    std::map<std::string, NamedTiming> timings;  // the accepted ones
    std::set<std::string> rejected;              // declared, but failed their checks
};

// The documents in walk order; the first declaration of a name stays.
ReadTimings read_timings(const std::vector<std::shared_ptr<const YamlDocument>>& documents,
                         Diagnostics& diagnostics);

}  // namespace kiv

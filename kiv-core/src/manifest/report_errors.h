#pragma once
// The error texts that mark a report invalid in the manifest.

#include <map>
#include <string>
#include <vector>

namespace kiv {

class Diagnostics;
struct Project;

// Report name to its error texts, for the reports that have some.
using ReportErrors = std::map<std::string, std::vector<std::string>>;

// For each report: the load's errors about one of its files, in display order, then the
// findings the load kept under the report's name.
ReportErrors diagnostics_for_selection(const Project& project, const Diagnostics& diagnostics);

}  // namespace kiv

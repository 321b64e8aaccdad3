#pragma once
// The manifest records of one report: the report itself, its queries, its Bindings with their
// outputs and destinations, as JSON values in their declared member order.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct Project;
struct Report;
struct Set;

// The report with the listed Bindings; `errors` empty for a valid report.
nlohmann::ordered_json manifest_report(const Project& project, const Report& report,
                                       const std::vector<const Set*>& bindings,
                                       const std::vector<std::string>& errors);

// The distinct `<source>.<table>` names the queries of all the report's resolved Bindings read,
// in order of first appearance.
std::vector<std::string> report_dependencies(const Report& report);

}  // namespace kiv

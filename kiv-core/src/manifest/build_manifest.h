#pragma once
// The compiled picture of a project, `manifest.json`, as one canonical (key-sorted) JSON value:
// for the whole project, or for what a command selected.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/manifest/file_digest.h"
#include "kiv-core/src/manifest/report_errors.h"

namespace kiv {

struct Project;
struct Report;
struct Set;

inline constexpr const char* manifest_schema = "kiv/manifest/v3";

struct ListedReport {
    const Report* report = nullptr;
    std::vector<const Set*> bindings;  // in the order they are listed
};

// Exactly the given reports, Bindings and schedule names; a name the project has no schedule for
// is written as null.
nlohmann::ordered_json build_manifest(const Project& project, const std::vector<ListedReport>& reports,
                                      const std::vector<std::string>& schedule_names,
                                      const ReportErrors* errors);

// The manifest's text, as pretty_json_text writes the manifest build_manifest gives, made one
// report at a time: the whole tree of a large project took more memory than the project.
std::string manifest_text(const Project& project, const std::vector<ListedReport>& reports,
                          const std::vector<std::string>& schedule_names, const ReportErrors* errors);

// Every report with all its Bindings, and every schedule.
nlohmann::ordered_json project_manifest(const Project& project, const ReportErrors* errors);
// The same as text.
std::string project_manifest_text(const Project& project, const ReportErrors* errors);

// The files of the project folder that no report's checksum takes and that count for the
// project as a whole; a bare `.sql` report's own file counts for both.
FileSet project_checksum_files(const Project& project);

}  // namespace kiv

#pragma once
// What `kiv ls` lists of the reports: the selected reports, each with the Bindings to show,
// chosen by a selector and a Set or by a schedule, and the rows of its text table.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/listing/text_table.h"
#include "kiv-core/src/manifest/build_manifest.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;

struct ReportListing {
    std::vector<ListedReport> reports;
    std::vector<std::string> schedules;  // empty, or the one schedule listed
};

// The reports the selector words pick (every report when there are none), joined with blanks
// into one selector; of each, every declared Binding, or with `set` only that Set's (`all`:
// every one), dropping the reports left without one.
base::Result<ReportListing> list_selected_reports(const Project& project,
                                                  const std::vector<std::string>& words,
                                                  const std::optional<std::string>& set);

// Every report with a Binding that the schedule runs, with only those Bindings.
base::Result<ReportListing> list_schedule_reports(const Project& project, std::string_view schedule);

// The header row, then one row per listed Binding: report, Set, connections, formats,
// destinations.
std::vector<TextRow> report_listing_rows(const ReportListing& listing);

}  // namespace kiv

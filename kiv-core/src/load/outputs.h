#pragma once
// One output entry, after inheritance, read into an `Output` with its destinations and workbook
// template. Entries arrive as JSON, so findings name a file but never a line.

#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/load/used_formats.h"
#include "kiv-core/src/project/report.h"

namespace kiv {

struct ProfileRefs;

// Where reading outputs records what it finds.
struct OutputSinks {
    Diagnostics& diagnostics;
    ProfileRefs& profile_refs;
    UsedFormats& used_formats;
    const nlohmann::ordered_json& format_options;  // the project's, by format name
};

// Reads one entry; never fails. `queries` are the Binding's queries that this output uses.
Output read_outputs(OutputSinks& sinks, const nlohmann::ordered_json& entry, std::string_view label,
                    const std::filesystem::path& file, const std::vector<const Query*>& queries);

}  // namespace kiv

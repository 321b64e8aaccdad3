#pragma once
// One Binding's `Set` record: its queries with a Set's tab names, and its outputs read and
// checked as a whole list (repeated names, colliding files, message options, the templates an
// output evaluates, `attach:` entries, queries that feed nothing).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/load/outputs.h"
#include "kiv-core/src/project/report.h"

namespace kiv {

class TemplateScans;

struct BindingSinks {
    OutputSinks outputs;
    const TemplateScans& scans;
    const std::filesystem::path& project_folder;
};

// Why a list can't be a query's `tab_name`.
std::string tab_name_list_text(std::string_view query);

Set build_set_record(BindingSinks& sinks, const std::string& report,
                     const std::optional<std::string>& set_name, const BindingDefaults& defaults,
                     const nlohmann::ordered_json* tab_names, std::vector<Query> queries,
                     const std::filesystem::path& file);

std::vector<Output> read_binding_queries(BindingSinks& sinks,
                                         const std::vector<nlohmann::ordered_json>& declarations,
                                         const std::string& label, const std::filesystem::path& file,
                                         const std::vector<Query>& queries);

}  // namespace kiv

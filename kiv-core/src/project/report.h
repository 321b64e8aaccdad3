#pragma once
// The compiled records of a report: the `Report`, one `Set` per Binding, its queries and its
// outputs with their destinations and workbook templates. Built by the load, read afterwards.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/var_schema.h"
#include "kiv-core/src/project/meta_layer.h"
#include "kiv-protocol/src/options/column_options.h"
#include "kiv-protocol/src/options/style_options.h"

namespace kiv {

// One accepted entry of a report's `queries:` list.
struct Query {
    std::string name;
    std::string sql_file;  // project-relative, "/" separators
    std::optional<std::string> profile;
    bool tab = true;
    std::optional<std::string> tab_name;
    std::optional<std::string> anchor;
    std::optional<bool> header;
    std::optional<bool> autofit;
    ColumnOptionsMap columns;
    std::optional<TableStyle> style;
};

struct TemplateBinding {
    std::string sheet;
    std::optional<std::string> query;
    std::optional<std::uint64_t> result_index;
    std::optional<std::string> anchor;
    std::optional<bool> header;
    std::optional<std::vector<std::string>> columns;
    std::optional<std::string> cell;
    std::optional<std::string> value;
    std::optional<std::string> column;
};

struct OutputTemplate {
    std::string file;  // as written
    std::vector<TemplateBinding> bindings;
};

struct Destination {
    std::string profile;  // may hold template text
    std::optional<std::string> path;
    std::vector<std::string> attach;
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
};

struct Output {
    std::optional<std::string> name;
    std::string format = "csv";
    std::optional<std::vector<std::string>> queries;  // none: every query of the Binding
    std::optional<std::string> when;
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    // None: the run's default; empty: no extension; else without a leading dot.
    std::optional<std::string> extension;
    std::optional<OutputTemplate> template_;
    std::vector<Destination> destinations;
};

// Where a Binding's profile was chosen.
struct ProfileOrigin {
    std::optional<std::uint64_t> line;
    std::filesystem::path file;
    std::string label;  // "`profile`", "`+profile`", "`default_profile`", "`profile` of Set `x`"

    bool operator==(const ProfileOrigin&) const = default;
};

// The connections a Binding's queries run on, decided once at load.
struct ResolvedConnections;
using ConnectionPlan = ResolvedConnections;

// One Binding of a report.
struct Set {
    std::optional<std::string> name;
    std::optional<std::string> profile;
    std::optional<ProfileOrigin> profile_origin;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::optional<std::string> locale;
    std::vector<Query> queries;
    std::vector<Output> outputs;
    std::vector<std::string> schedules;  // filled by the schedule step
    std::shared_ptr<const ConnectionPlan> connections;
};

// What compilation hands to each Binding.
struct BindingDefaults {
    std::optional<ProfileOrigin> profile_origin;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::vector<nlohmann::ordered_json> output_layers;  // one output map per output
    std::optional<std::string> profile;
    std::optional<std::string> locale;
};

struct Report {
    std::string name;
    std::optional<std::string> description;
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    std::vector<MetaLayer> meta_layers;
    VarSchema var_schema;
    bool managed = true;
    std::filesystem::path file;
    std::vector<std::string> folder;
    std::vector<std::string> tags;
    std::optional<std::string> timezone;
    std::optional<std::string> default_set;
    std::vector<Query> queries;
    std::vector<Set> sets;
    Set base_binding;
    bool declares_sets = false;
};

// The Set of that name; the Binding of a report without Sets has no name and never matches.
const Set* find_report_set(const Report& report, std::string_view name);

// "output `daily`", or "output 3" for the unnamed third output.
std::string output_label(const Output& output, std::size_t index);

// "report `r`", or "report `r`, Set `s`": a Binding as the load's findings name it.
std::string report_set_label(const std::string& report, const std::optional<std::string>& set);

}  // namespace kiv

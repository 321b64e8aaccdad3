/*
 * Builds one report's record from the inside out: manifest_report calls manifest_query for the
 * report's own queries and manifest_binding for each listed Binding, which in turn writes queries,
 * outputs and destinations. What the load resolved comes from binding_plan; a Binding without a
 * plan is still written, with its declared profile. An ordered_json object keeps its members in
 * the order they are first assigned, so the order of the statements is the order in the document.
 * An absent optional is either left out (put_if) or written as null (optional_text), and swapping
 * the two changes the record's shape.
 */
#include "kiv-core/src/manifest/manifest_report.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/variable_type.h"
#include "kiv-core/src/manifest/binding_resolution.h"
#include "kiv-core/src/manifest/file_digest.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/manifest/report_files.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/query_lists.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-protocol/src/options/column_options.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The double braces make an object of one key and its value, so an empty list gives {"sources":
// []} and not null.
Json depends_on_json(const std::vector<std::string>& sources) { return Json{{"sources", sources}}; }

// `type` and `required` are written for every variable. The other members appear only when
// declared, so a missing `default` says that there is none.
Json definition_json(const Definition& definition) {
    Json object = Json::object();
    object["type"] = std::string(variable_type_text(definition.type));
    if (definition.default_value) object["default"] = *definition.default_value;
    if (definition.allowed) object["allowed"] = *definition.allowed;
    put_if(object, "description", definition.description);
    object["required"] = definition.required;
    put_if(object, "pattern", definition.pattern);
    if (definition.max_length) object["max_length"] = *definition.max_length;
    return object;
}

Json meta_layers_json(const std::vector<MetaLayer>& layers) {
    Json array = Json::array();
    for (const MetaLayer& layer : layers)
        array.push_back(
            {{"file", project_relative_path(layer.file)}, {"key", layer.key}, {"meta", layer.meta}});
    return array;
}

// With `resolved` null the query stands as declared, without `connection` and `depends_on`. With a
// resolution both are written, so a null `connection` means that the resolution names none.
Json manifest_query(const Query& query, const ResolvedQuery* resolved) {
    Json object = Json::object();
    object["query"] = query.name;
    object["file"] = project_relative_path(query.sql_file);
    put_if(object, "profile", query.profile);
    if (resolved) {
        object["connection"] = optional_text(resolved->connection);
        object["depends_on"] = depends_on_json(resolved->depends_on);
    }
    object["tab"] = query.tab;
    put_if(object, "tab_name", query.tab_name);
    put_if(object, "anchor", query.anchor);
    if (query.header) object["header"] = *query.header;
    if (!query.columns.empty()) object["columns"] = column_options_map_json(query.columns);
    return object;
}

Json manifest_destination(const Destination& destination, const std::string& profile) {
    Json object = Json::object();
    object["profile"] = profile;
    put_if(object, "path", destination.path);
    if (!destination.attach.empty()) object["attach"] = destination.attach;
    return object;
}

// Destinations are numbered across the Binding's outputs, first output first.
Json manifest_outputs(const Set& binding, const ConnectionPlan* plan) {
    Json outputs = Json::array();
    // Kept outside the loop, since a destination's profile is looked up by this running number:
    // two destinations on the first output and one on the second get 0, 1 and 2. Starting again at
    // 0 for each output would look up the first output's destinations for the second.
    std::size_t number = 0;
    for (const Output& output : binding.outputs) {
        Json object = Json::object();
        put_if(object, "name", output.name);
        object["format"] = output.format;
        if (output.queries) object["queries"] = *output.queries;
        put_if(object, "when", output.when);
        // Options that aren't an object, null for one, are written as {}, so a reader can count on
        // an object.
        object["options"] = output.options.is_object() ? output.options : Json::object();
        put_if(object, "extension", output.extension);
        if (output.template_) object["template"] = output.template_->file;
        // An output without destinations gets no such member, and manifest_binding passes over it
        // when it gathers them.
        if (!output.destinations.empty()) {
            Json destinations = Json::array();
            for (const Destination& destination : output.destinations)
                destinations.push_back(
                    manifest_destination(destination, destination_profile(plan, number++, destination)));
            object["destinations"] = std::move(destinations);
        }
        outputs.push_back(std::move(object));
    }
    return outputs;
}

// The outputs are written in three forms: `outputs` in full, `output` as the first one without its
// destinations, and `destinations` as one flat list. The last two are copied from the finished
// outputs, so they agree with them. An output with destinations A and B before one with C gives
// the list A, B, C.
Json manifest_binding(const Set& binding) {
    const ConnectionPlan* plan = binding_plan(binding);
    Json object = Json::object();
    object["set"] = optional_text(binding.name);
    // The declared profile is used only when there is no plan.
    object["profile"] = optional_text(plan ? plan->profile : binding.profile);
    object["vars"] = binding.vars.is_object() ? binding.vars : Json::object();
    Json queries = Json::array();
    for (const Query& query : binding.queries)
        queries.push_back(manifest_query(query, resolved_query(plan, query.name)));
    object["queries"] = std::move(queries);
    Json outputs = manifest_outputs(binding, plan);
    // Stands in when the Binding has no output, so that `output` has a format and options in every
    // case.
    Json first = Json{{"format", ""}, {"options", Json::object()}};
    Json destinations = Json::array();
    for (const Json& output : outputs) {
        auto listed = output.find("destinations");
        if (listed == output.end()) continue;
        for (const Json& destination : *listed) destinations.push_back(destination);
    }
    if (!outputs.empty()) {
        // A copy, because `outputs` must keep its own destinations. It has to be made before
        // `outputs` is moved into the record below. The erase does nothing when the output has
        // none.
        first = outputs.front();
        first.erase("destinations");
    }
    object["output"] = std::move(first);
    object["destinations"] = std::move(destinations);
    object["outputs"] = std::move(outputs);
    object["schedules"] = binding.schedules;
    return object;
}

}  // namespace

// Bindings without a plan are passed over, since the names come from the plan's queries. The
// search drops names that an earlier Binding gave: a.x and a.y from one, then a.y and a.z from the
// next, give a.x, a.y, a.z. A sorted set would lose that order.
std::vector<std::string> report_dependencies(const Report& report) {
    std::vector<std::string> names;
    for (const Set& binding : report.sets) {
        const ConnectionPlan* plan = binding_plan(binding);
        if (!plan) continue;
        for (const std::string& name : distinct_query_dependencies(plan->queries)) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

// The listed Bindings needn't be all of the report's: `depends_on` and `checksum` are taken over
// the whole report either way. The pointers are read without a check, so none may be null.
Json manifest_report(const Project& project, const Report& report, const std::vector<const Set*>& bindings,
                     const std::vector<std::string>& errors) {
    Json object = Json::object();
    object["name"] = report.name;
    put_if(object, "description", report.description);
    // Empty metadata, metadata layers and variable schema leave no member, while `queries` is
    // written even when empty.
    if (report.meta.is_object() && !report.meta.empty()) object["meta"] = report.meta;
    if (!report.meta_layers.empty()) object["meta_layers"] = meta_layers_json(report.meta_layers);
    if (!report.var_schema.empty()) {
        Json schema = Json::object();
        for (const auto& [name, definition] : report.var_schema) schema[name] = definition_json(definition);
        object["var_schema"] = std::move(schema);
    }
    object["managed"] = report.managed;
    object["file"] = project_relative_path(report.file);
    object["folder"] = report.folder;
    object["tags"] = report.tags;
    put_if(object, "timezone", report.timezone);
    put_if(object, "default_set", report.default_set);
    Json queries = Json::array();
    for (const Query& query : report.queries) queries.push_back(manifest_query(query, nullptr));
    object["queries"] = std::move(queries);
    object["depends_on"] = depends_on_json(report_dependencies(report));
    // diagnostics_for_selection uses the same file list to decide which errors belong to a report,
    // so a change to report_files alters both the checksum and the errors.
    object["checksum"] =
        digest_files(project.project_folder, report_files(project, report), project.file_texts.get());
    // This follows from the caller's list alone; nothing is checked here.
    object["valid"] = errors.empty();
    if (!errors.empty()) object["errors"] = errors;
    Json listed = Json::array();
    for (const Set* binding : bindings) listed.push_back(manifest_binding(*binding));
    object["bindings"] = std::move(listed);
    return object;
}

}  // namespace kiv

/*
 * Renders the templates in the names of sources and tables and joins each table with the reports
 * that read it. manifest_sources makes one Limited environment and one reader map for all sources,
 * source_json writes a source from them, and manifest_table_entries writes its tables. A template
 * that fails doesn't stop the work: source_json passes one error list to every rendering, the
 * tables' included, and adds it to the record last.
 */
#include "kiv-core/src/manifest/manifest_sources.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/binding_resolution.h"
#include "kiv-core/src/manifest/file_digest.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/query_lists.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/render/run_context_builder.h"
#include "kiv-core/src/render/templated_value.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// A value that fails to render stands as written; the failure goes to the source's errors.
std::string render_source_value(const jinja::Environment& env, const char* label, const std::string& text,
                                std::vector<std::string>& errors) {
    auto rendered = render_if_templated(env, fmt::format("`{}`", label), text);
    if (rendered) return std::move(*rendered);
    errors.push_back(rendered.error().message);
    return text;
}

// Each flag is settled alone: the table's setting, else the source's, else false. Under a source
// with `database` and `schema` true, a table that sets only `schema` to false gets false for it
// and still takes true for `database`.
Json quoting_json(const SourceQuoting& table, const SourceQuoting& source) {
    return Json{{"database", table.database.value_or(source.database.value_or(false))},
                {"schema", table.schema.value_or(source.schema.value_or(false))},
                {"identifier", table.identifier.value_or(source.identifier.value_or(false))}};
}

Json columns_json(const std::vector<SourceColumn>& columns) {
    Json array = Json::array();
    for (const SourceColumn& column : columns) array.push_back(source_column_json(column));
    return array;
}

// The project as a whole, with the run values the load was given: no report, Set or schedule;
// a zone that isn't one gives UTC, and the scheduled instant is the epoch when none was given.
RunContext project_context(const Project& project) {
    // A copy, so dropping the schedule and changing the zone leave the project's own request as it
    // was.
    RenderRequest request = project.load_run_context;
    request.schedule.reset();
    const BindingOrigin origin{.report = "", .report_timezone = project.timezone};
    // Taken once, so that a second attempt stands at the same instant as the first.
    const dates::Instant now = request.now.value_or(current_instant());
    auto context = build_run_context(project, origin, request, now);
    if (!context) {
        request.timezone = "UTC";
        context = build_run_context(project, origin, request, now);
    }
    if (!context->scheduled_at) context->scheduled_at = dates::Instant{};
    return std::move(*context);
}

Json source_json(const jinja::Environment& env, const Source& source, const TableReaders& readers) {
    std::vector<std::string> errors;
    Json object = Json::object();
    object["name"] = source.name;
    object["file"] = project_relative_path(source.file);
    if (source.profile) object["profile"] = render_source_value(env, "profile", *source.profile, errors);
    if (source.database) object["database"] = render_source_value(env, "database", *source.database, errors);
    // `schema` is written even when none is declared: the source's name takes its place and is
    // rendered like a declared one. An absent `profile` or `database` is left out.
    object["schema"] = render_source_value(env, "schema", source.schema.value_or(source.name), errors);
    if (source.description) object["description"] = *source.description;
    object["tags"] = source.tags;
    object["meta"] = source.meta.is_object() ? source.meta : Json::object();
    Json tables = Json::object();
    for (Json& table : manifest_table_entries(env, source, readers, errors)) {
        // A copy, so the key doesn't depend on the entry that is moved away next. The entry keeps
        // its `name` member too.
        const std::string name = table["name"].get<std::string>();
        tables[name] = std::move(table);
    }
    object["tables"] = std::move(tables);
    if (!errors.empty()) object["errors"] = errors;
    return object;
}

}  // namespace

// Bindings without a plan add no reader. The inner set holds a report once for a table however
// many of its Bindings read it, and in name order: two Bindings of one report that both read
// crm.orders give that table one reader.
TableReaders table_readers(const Project& project) {
    TableReaders readers;
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            const ConnectionPlan* plan = binding_plan(binding);
            if (!plan) continue;
            for (const std::string& table : distinct_query_dependencies(plan->queries))
                readers[table].insert(report.name);
        }
    }
    return readers;
}

std::vector<Json> manifest_table_entries(const jinja::Environment& env, const Source& source,
                                         const TableReaders& readers, std::vector<std::string>& errors) {
    std::vector<Json> entries;
    entries.reserve(source.tables.size());
    for (const SourceTable& table : source.tables) {
        Json object = Json::object();
        object["name"] = table.name;
        // The table's name stands in for a missing identifier and goes through the same rendering.
        object["identifier"] =
            render_source_value(env, "identifier", table.identifier.value_or(table.name), errors);
        object["quoting"] = quoting_json(table.quoting, source.quoting);
        if (table.description) object["description"] = *table.description;
        object["tags"] = table.tags;
        object["meta"] = table.meta.is_object() ? table.meta : Json::object();
        object["columns"] = columns_json(table.columns);
        Json used_by = Json::array();
        // The key is made of the declared names and not the rendered identifier, because the
        // readers are keyed by the names queries depend on: source crm with table orders looks up
        // crm.orders. A table without readers gets an empty `used_by`.
        if (auto found = readers.find(source.name + "." + table.name); found != readers.end()) {
            for (const std::string& report : found->second) used_by.push_back(report);
        }
        object["used_by"] = std::move(used_by);
        entries.push_back(std::move(object));
    }
    return entries;
}

Json manifest_sources(const Project& project) {
    Json object = Json::object();
    // Without sources there is nothing to render, so the run context, the environment and the
    // reader map aren't built.
    if (project.sources.empty()) return object;
    const Limited limited(project_context(project), project.vars,
                          request_overrides(project.load_run_context.vars));
    // Gathered before the loop, since it walks the Bindings of every report; inside, that walk
    // would be repeated for each source.
    const TableReaders readers = table_readers(project);
    for (const auto& [name, source] : project.sources)
        object[name] = source_json(limited.environment(), source, readers);
    return object;
}

}  // namespace kiv

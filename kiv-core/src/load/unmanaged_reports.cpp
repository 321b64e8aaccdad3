/*
 * Turns a SQL file name that no report lists into a report with one query and one Set, configured
 * from the project and its folders alone. `add_unmanaged_reports` first indexes the managed
 * reports by name, then builds and appends the new ones, and sorts last, because the index holds
 * positions that a sort would break. Building a report also records its warning and checks its
 * statements. Findings go to `context.diagnostics` and don't stop the load, so a report with
 * errors is still added; a name clash, though, keeps one out.
 */
#include "kiv-core/src/load/unmanaged_reports.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/src/load/project_documents.h"
#include "kiv-core/src/lookups/lookup_declarations.h"
#include "kiv-core/src/sqlsplit/statements.h"
#include "kiv-protocol/src/options/text_helpers.h"

namespace kiv {
namespace {

// Looks at the very first characters, so a caller has to strip leading comments beforehand.
bool opens_template(std::string_view text) {
    return text.starts_with("{{") || text.starts_with("{%") || text.starts_with("{#");
}

// A file that opens with a template tag is passed over whole, since its first statement is known
// only after rendering. A null text yields no finding here.
void check_statements(LoadContext& context, const std::string& name, const std::string& file) {
    const std::string* text = context.texts.read_project_text(file);
    if (!text) return;
    if (opens_template(strip_leading_comments(*text))) return;
    for (const Statement& statement : split_statements(*text)) {
        if (classify_statement(statement.sql) != StatementKind::Other) continue;
        const std::string_view rest = strip_leading_comments(statement.sql);
        const std::string_view removed =
            std::string_view(statement.sql).substr(0, statement.sql.size() - rest.size());
        const auto line =
            statement.line + static_cast<std::size_t>(std::count(removed.begin(), removed.end(), '\n'));
        push_error(context.diagnostics, DiagnosticCode::unmanaged_side_effect, file, line,
                   fmt::format(
                       "unmanaged report `{}` may only run SELECT/WITH or CREATE [OR REPLACE] TEMP|TEMPORARY "
                       "TABLE|VIEW, but found `{}`; rewrite the statement, or give the report a YAML to "
                       "declare it",
                       name, truncate_line(rest, 60)));
    }
}

Report unmanaged_report(LoadContext& context, BindingSinks& sinks,
                        const std::optional<OutputMap>& default_output, const std::string& name,
                        const std::string& file) {
    const Project& project = context.project;
    Report report;
    report.name = name;
    report.file = file;
    report.folder = report_folder_of(file);
    report.managed = false;
    const auto folders = find_folder_configs(context.folder_configs, report.folder);
    report.meta_layers = meta_layers(project, folders);
    // Drops repeated tags but keeps first-seen order: folders with `a, b` and `b, c` give `a, b,
    // c`.
    std::set<std::string> seen;
    for (const FolderConfig* folder : folders) {
        for (const std::string& tag : folder->tags) {
            if (seen.insert(tag).second) report.tags.push_back(tag);
        }
    }
    BindingDefaults defaults;
    report.timezone = project.timezone;
    defaults.locale = project.locale;
    defaults.profile = project.default_profile;
    // Anything but an object is replaced by an empty one, because the assignment by key below
    // would throw on, say, a list.
    defaults.vars = project.vars.is_object() ? project.vars : nlohmann::ordered_json::object();
    // A later folder wins over an earlier one and over the project. Variables merge key by key:
    // project `x=1, y=2` and folder `y=3` leave `x=1, y=3`.
    for (const FolderConfig* folder : folders) {
        if (folder->timezone) report.timezone = folder->timezone;
        if (folder->locale) defaults.locale = folder->locale;
        if (folder->profile) defaults.profile = folder->profile;
        if (folder->vars && folder->vars->is_object()) {
            for (const auto& [key, value] : folder->vars->items()) defaults.vars[key] = value;
        }
    }
    if (defaults.profile) defaults.profile_origin = default_profile_origin(folders, project);
    std::vector<std::string> messages;
    // `inherited_output` is handed `messages` to fill, so they can be reported only after this
    // call.
    defaults.output_layers = {inherited_output(default_output, folders, messages)};
    for (const std::string& message : messages) {
        push_error(context.diagnostics, DiagnosticCode::invalid_field, file, std::nullopt,
                   fmt::format("folder config: {}", message));
    }
    push_warning(
        context.diagnostics, DiagnosticCode::unmanaged_report, file, std::nullopt,
        fmt::format("`{}` is an unmanaged report (no YAML lists it in `queries:`); unmanaged reports are for "
                    "quick tests — add a YAML to make it a managed report",
                    name));
    check_statements(context, name, file);
    if (defaults.profile)
        note_connection_profile(context.profile_refs, *defaults.profile, std::nullopt, std::nullopt);
    Query query;
    query.name = name;
    query.sql_file = file;
    report.queries = {query};
    // The queries must be set before this call, which receives them; the base binding is then
    // taken from the finished record.
    report.sets.push_back(
        build_set_record(sinks, name, std::nullopt, defaults, nullptr, report.queries, file));
    report.base_binding = report.sets.front();
    return report;
}

}  // namespace

void add_unmanaged_reports(LoadContext& context, BindingSinks& sinks,
                           const std::optional<OutputMap>& default_output) {
    std::vector<Report>& reports = context.project.reports;
    // Positions, not names: the list grows below. The first managed report of a name clashes.
    std::unordered_map<std::string, std::size_t> managed;
    for (std::size_t position = 0; position < reports.size(); ++position)
        managed.emplace(reports[position].name, position);
    for (const auto& [name, files] : context.project.sql_files) {
        // A name with several files makes no report, since nothing here tells which file is meant.
        if (context.listed_queries.contains(name) || files.size() != 1) continue;
        if (auto clash = managed.find(name); clash != managed.end()) {
            push_error(
                context.diagnostics, DiagnosticCode::duplicate_report_name, files.front(), std::nullopt,
                fmt::format("unmanaged report `{}` has the same name as the report declared in {}; report "
                            "names must be unique project-wide",
                            name, reports[clash->second].file.generic_string()));
            // The managed report keeps the name; the SQL file gets the error and no report.
            continue;
        }
        reports.push_back(unmanaged_report(context, sinks, default_output, name, files.front()));
    }
    // Managed reports come in name order, and a sort moves every report even when none is out of place.
    if (!std::ranges::is_sorted(reports, {}, &Report::name))
        std::ranges::stable_sort(reports, {}, &Report::name);
}

}  // namespace kiv

/*
 * Assembles the manifest either as a JSON value (build_manifest) or as text with one report's tree
 * in memory at a time (manifest_text). Both take everything but the reports from manifest_head and
 * each report from manifest_report, and both must put the reports at the same sorted place for the
 * two to agree. The project-wide forms pass every report and schedule to these two. The head also
 * carries the project's checksum, taken over the files that project_checksum_files picks.
 */
#include "kiv-core/src/manifest/build_manifest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "kiv-core/src/build/build_identity.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/manifest/manifest_report.h"
#include "kiv-core/src/manifest/manifest_schedule.h"
#include "kiv-core/src/manifest/manifest_sources.h"
#include "kiv-core/src/manifest/report_files.h"
#include "kiv-core/src/packages/extensions.h"
#include "kiv-core/src/project/project.h"
#include "lib/http/url.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

Json project_json(const Project& project) {
    Json object = Json::object();
    object["name"] = project.name;
    object["target"] = project.target.name;
    // An optional setting that isn't set leaves its key out; it isn't written as null.
    if (project.default_profile) object["default_profile"] = *project.default_profile;
    if (project.timezone) object["timezone"] = *project.timezone;
    // The texts the load kept are passed along, so the checksum covers the bytes the load worked
    // from where it has them.
    object["checksum"] =
        digest_files(project.project_folder, project_checksum_files(project), project.file_texts.get());
    return object;
}

Json extensions_json(const Project& project) {
    auto extensions = read_declared_extensions(project.project_folder);
    Json array = Json::array();
    // A failed read gives the same empty array as no extensions, and manifest_head then leaves the
    // key out.
    if (!extensions) return array;
    for (const ExtensionEntry& entry : *extensions)
        array.push_back({{"name", entry.name}, {"version", entry.version}});
    return array;
}

Json plugin_source_json(const PluginSource& source) {
    switch (source.kind) {
        case PluginSourceKind::default_registry:
            // The default registry has no location to show; the other kinds carry one.
            return Json{{"type", "registry"}};
        case PluginSourceKind::registry:
            // A token in the address's user information or query is shown masked, as everywhere
            // the address is shown.
            return Json{{"type", "registry"}, {"location", http::masked_url(source.value)}};
        case PluginSourceKind::github:
            return Json{{"type", "github"}, {"location", source.value}};
        case PluginSourceKind::local:
            return Json{{"type", "local"}, {"location", source.value}};
    }
    // Reached only by a kind that none of the cases names.
    return Json::object();
}

Json plugins_json(const Project& project) {
    Json array = Json::array();
    for (const PluginDependency& plugin : project.plugin_dependencies) {
        array.push_back({{"package", plugin.name},
                         {"version", plugin.requirement},
                         {"source", plugin_source_json(plugin.source)}});
    }
    return array;
}

}  // namespace

// Works by subtraction: first the paths that belong to reports are gathered, then the project's
// files are kept if they aren't among them and is_project_checksum_file accepts them. A macro file
// that a report's checksum takes is thus left out here.
FileSet project_checksum_files(const Project& project) {
    FileSet report_owned;
    for (const Report& report : project.reports) {
        FileSet files = report_files(project, report);
        // Taking the file out of the owned set is what lets it count for the project too; the loop
        // below would skip it otherwise.
        if (!report.managed) files.erase(project_relative_path(report.file));
        report_owned.merge(files);
    }
    FileSet shared;
    for (const std::string& file : project.project_files) {
        std::string path = project_relative_path(file);
        if (report_owned.contains(path) || !is_project_checksum_file(path)) continue;
        shared.insert(std::move(path));
    }
    return shared;
}

namespace {

// All of the manifest but its reports.
Json manifest_head(const Project& project, const std::vector<std::string>& schedule_names) {
    Json manifest = Json::object();
    manifest["schema_version"] = manifest_schema;
    manifest["version"] = program_version();
    manifest["project"] = project_json(project);
    manifest["schedules"] = manifest_schedules(project, schedule_names);
    manifest["sources"] = manifest_sources(project);
    manifest["plugins"] = plugins_json(project);
    Json extensions = extensions_json(project);
    if (!extensions.empty()) manifest["extensions"] = std::move(extensions);
    // The sorted keys matter beyond looks: manifest_text finds the place for the reports by
    // comparing keys in this order.
    return canonical_json(std::move(manifest));
}

const std::vector<std::string>& errors_of(const ReportErrors* errors, const std::string& report) {
    // Static because a reference to it is returned and has to outlive the call.
    static const std::vector<std::string> no_errors;
    if (!errors) return no_errors;
    auto found = errors->find(report);
    return found == errors->end() ? no_errors : found->second;
}

// The reports object's text at its place in the manifest, one report's tree at a time.
std::string reports_text(const Project& project, const std::vector<ListedReport>& reports,
                         const ReportErrors* errors) {
    // Pointers are sorted, so the caller's list keeps its order and no list of Bindings is copied.
    std::vector<const ListedReport*> sorted;
    sorted.reserve(reports.size());
    for (const ListedReport& listed : reports) sorted.push_back(&listed);
    // Writing goes straight to text, so the order by name that canonical_json gives in
    // build_manifest has to be made here.
    std::ranges::stable_sort(
        sorted, {}, [](const ListedReport* listed) -> const std::string& { return listed->report->name; });
    PrettyObjectText text(1);
    for (const ListedReport* listed : sorted) {
        const std::string& name = listed->report->name;
        text.member(name, canonical_json(manifest_report(project, *listed->report, listed->bindings,
                                                         errors_of(errors, name))));
    }
    return std::move(text).finish();
}

// The list only points into the project, which must outlive it and keep its reports and Bindings
// in place.
std::vector<ListedReport> every_report(const Project& project) {
    std::vector<ListedReport> reports;
    reports.reserve(project.reports.size());
    for (const Report& report : project.reports) {
        ListedReport listed{&report, {}};
        for (const Set& binding : report.sets) listed.bindings.push_back(&binding);
        reports.push_back(std::move(listed));
    }
    return reports;
}

std::vector<std::string> every_schedule(const Project& project) {
    std::vector<std::string> schedules;
    for (const Schedule& schedule : project.schedules) schedules.push_back(schedule.name);
    return schedules;
}

}  // namespace

Json build_manifest(const Project& project, const std::vector<ListedReport>& reports,
                    const std::vector<std::string>& schedule_names, const ReportErrors* errors) {
    Json manifest = manifest_head(project, schedule_names);
    Json listed = Json::object();
    reserve_members(listed, reports.size());
    // Report names are unique in a project.
    for (const ListedReport& report : reports)
        append_unique_member(listed, report.report->name,
                             manifest_report(project, *report.report, report.bindings,
                                             errors_of(errors, report.report->name)));
    manifest["reports"] = std::move(listed);
    // Needed although the head is already sorted: `reports` was added at the end, and its members
    // stand in the caller's order.
    return canonical_json(std::move(manifest));
}

std::string manifest_text(const Project& project, const std::vector<ListedReport>& reports,
                          const std::vector<std::string>& schedule_names, const ReportErrors* errors) {
    static const std::string reports_key = "reports";
    Json head = manifest_head(project, schedule_names);
    PrettyObjectText text;
    bool reports_done = false;
    for (auto& [key, value] : head.get_ref<Json::object_t&>()) {
        // The reports go in before the first key that sorts after them. `project` sorts before
        // `reports` and `schedules` after it, so they land between the two.
        if (!reports_done && reports_key < key) {
            text.member_text(reports_key, reports_text(project, reports, errors));
            reports_done = true;
        }
        // Moving the value out means the head doesn't keep a second copy of it while the text
        // grows.
        text.member(key, std::move(value));
    }
    // Serves a head in which no key sorts after `reports`; with `schedules` present the loop has
    // already placed them.
    if (!reports_done) text.member_text(reports_key, reports_text(project, reports, errors));
    return std::move(text).finish() + "\n";
}

Json project_manifest(const Project& project, const ReportErrors* errors) {
    return build_manifest(project, every_report(project), every_schedule(project), errors);
}

std::string project_manifest_text(const Project& project, const ReportErrors* errors) {
    return manifest_text(project, every_report(project), every_schedule(project), errors);
}

}  // namespace kiv

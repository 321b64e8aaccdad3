#include "kiv-core/src/manifest/build_manifest.h"

#include <nlohmann/json.hpp>

#include "kiv-core/src/build/build_identity.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/manifest/manifest_report.h"
#include "kiv-core/src/manifest/manifest_schedule.h"
#include "kiv-core/src/manifest/manifest_sources.h"
#include "kiv-core/src/manifest/report_files.h"
#include "kiv-core/src/packages/extensions.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

Json project_json(const Project& project) {
    Json object = Json::object();
    object["name"] = project.name;
    object["target"] = project.target.name;
    if (project.default_profile) object["default_profile"] = *project.default_profile;
    if (project.timezone) object["timezone"] = *project.timezone;
    object["checksum"] = digest_files(project.project_folder, project_checksum_files(project));
    return object;
}

Json extensions_json(const Project& project) {
    auto extensions = read_declared_extensions(project.project_folder);
    Json array = Json::array();
    if (!extensions) return array;
    for (const ExtensionEntry& entry : *extensions)
        array.push_back({{"name", entry.name}, {"version", entry.version}});
    return array;
}

Json reports_json(const Project& project, const std::vector<ListedReport>& reports,
                  const ReportErrors* errors) {
    static const std::vector<std::string> no_errors;
    Json object = Json::object();
    reserve_members(object, reports.size());
    for (const ListedReport& listed : reports) {
        const std::vector<std::string>* texts = &no_errors;
        if (errors) {
            auto found = errors->find(listed.report->name);
            if (found != errors->end()) texts = &found->second;
        }
        // Report names are unique in a project.
        append_unique_member(object, listed.report->name,
                             manifest_report(project, *listed.report, listed.bindings, *texts));
    }
    return object;
}

Json plugin_source_json(const PluginSource& source) {
    switch (source.kind) {
        case PluginSourceKind::default_registry:
            return Json{{"type", "registry"}};
        case PluginSourceKind::registry:
            return Json{{"type", "registry"}, {"location", source.value}};
        case PluginSourceKind::github:
            return Json{{"type", "github"}, {"location", source.value}};
        case PluginSourceKind::local:
            return Json{{"type", "local"}, {"location", source.value}};
    }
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

FileSet project_checksum_files(const Project& project) {
    FileSet report_owned;
    for (const Report& report : project.reports) {
        FileSet files = report_files(project, report);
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

Json build_manifest(const Project& project, const std::vector<ListedReport>& reports,
                    const std::vector<std::string>& schedule_names, const ReportErrors* errors) {
    Json manifest = Json::object();
    manifest["schema_version"] = manifest_schema;
    manifest["version"] = program_version();
    manifest["project"] = project_json(project);
    manifest["reports"] = reports_json(project, reports, errors);
    manifest["schedules"] = manifest_schedules(project, schedule_names);
    manifest["sources"] = manifest_sources(project);
    manifest["plugins"] = plugins_json(project);
    Json extensions = extensions_json(project);
    if (!extensions.empty()) manifest["extensions"] = std::move(extensions);
    return canonical_json(std::move(manifest));
}

Json project_manifest(const Project& project, const ReportErrors* errors) {
    std::vector<ListedReport> reports;
    reports.reserve(project.reports.size());
    for (const Report& report : project.reports) {
        ListedReport listed{&report, {}};
        for (const Set& binding : report.sets) listed.bindings.push_back(&binding);
        reports.push_back(std::move(listed));
    }
    std::vector<std::string> schedules;
    for (const Schedule& schedule : project.schedules) schedules.push_back(schedule.name);
    return build_manifest(project, reports, schedules, errors);
}

Json selection_manifest(const Project& project, const std::vector<ListedReport>& reports,
                        const std::vector<std::string>& schedule_names, const ReportErrors* errors) {
    return build_manifest(project, reports, schedule_names, errors);
}

}  // namespace kiv

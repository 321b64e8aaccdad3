/*
 * Builds the JSON document for a Validation. validate_document sets the members one after another
 * and uses helpers for parts that come from the project; without a project those parts are null,
 * while the findings and their counts are still there.
 */
#include <nlohmann/json.hpp>

#include "kiv-cli/src/commands/validation.h"
#include "kiv-cli/src/output/json_records.h"
#include "kiv-core/src/manifest/build_manifest.h"
#include "kiv-core/src/target/slash_path.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

Json profiles_member(const Project& project) {
    return Json{{"path", slash_path(project.profiles.folder)},
                {"exists", project.profiles.found.has_value()},
                {"found_by", project.profiles.origin}};
}

// `profiles` lists what the compile pass reported and stays an empty array when there was no such
// pass; name and source come from the project.
Json target_member(const Project& project, const std::optional<RunTargets>& targets) {
    Json used = Json::array();
    if (targets)
        for (const UsedProfile& profile : targets->profiles) used.push_back(to_json(profile));
    return Json{{"name", project.target.name},
                {"from", run_target_source_text(project.target.source)},
                {"profiles", std::move(used)}};
}

Json settings_member(const Project& project) {
    Json settings = Json::array();
    for (const Setting& setting : project.settings) settings.push_back(serialize_setting(setting));
    return settings;
}

}  // namespace

Json validate_document(const Validation& validation) {
    const Project* project = validation.project ? &*validation.project : nullptr;
    Json diagnostics = Json::array();
    for (const Diagnostic* diagnostic : sorted_diagnostics(validation.diagnostics))
        diagnostics.push_back(diagnostic_json(*diagnostic));
    Json plans = Json::array();
    for (const BindingPlan& plan : validation.plans) plans.push_back(to_json(plan));

    // ordered_json keeps its keys in the order of insertion, so the sequence of these assignments
    // is the order in the output.
    Json document = Json::object();
    document["ok"] = validation.passed;
    // A project part becomes an explicit null instead of being left out, so a reader can count on
    // the key.
    document["profiles"] = project ? profiles_member(*project) : Json(nullptr);
    document["target"] = project ? target_member(*project, validation.targets) : Json(nullptr);
    document["settings"] = project ? settings_member(*project) : Json(nullptr);
    document["errors"] = error_count(validation.diagnostics);
    document["warnings"] = warning_count(validation.diagnostics);
    document["diagnostics"] = std::move(diagnostics);
    document["compiled"] = std::move(plans);
    document["project"] = project ? project_manifest(*project, &validation.report_errors) : Json(nullptr);
    return document;
}

}  // namespace kiv

/*
 * Keeps two halves of a project in step: the in-memory Project that the runner receives, and a
 * temporary folder whose `plugins` directory holds the executable links. A scripted plugin finds
 * its script in a `.json` file beside its link, and its `.log` there is what requests() and
 * statements() read back after a query.
 */
#include "kiv-core/tests/query/query_project.h"

#include <fstream>

namespace kiv::testing {

namespace fs = std::filesystem;

QueryProject::QueryProject() {
    project_.project_folder = folder_.path();
    project_.name = "query_test";
    project_.target = RunTarget{"dev", RunTargetSource::default_target};
    // The profiles hold their own copy of the target; `dev` is also the key add_connection() files
    // settings under.
    project_.profiles.target = project_.target;
    project_.profiles.file = (folder_.path() / "profiles.yml").string();
}

void QueryProject::add_connection(const std::string& name, const std::string& type, Json settings) {
    project_.profiles.connections[name].targets["dev"] = ProfileTarget{type, std::move(settings)};
}

fs::path QueryProject::add_plugin(const std::string& type, const fs::path& executable) {
    const fs::path link = folder_.path() / "plugins" / ("kiv-source-" + type);
    fs::create_directories(link.parent_path());
    // Throws if the link exists, so each type can be added once per project.
    fs::create_symlink(executable, link);
    project_.plugin_dependencies.push_back(PluginDependency{
        PluginSource{PluginSourceKind::local, "plugins/kiv-source-" + type}, type + "-plugin", "*", {}});
    return link;
}

void QueryProject::add_scripted_plugin(const std::string& type, const Json& script) {
    const fs::path link = add_plugin(type, TEST_SCRIPTED_SOURCE);
    write_file(link.string() + ".json", script.dump());
}

std::vector<Json> QueryProject::requests(const std::string& type) const {
    std::vector<Json> entries;
    // Without a log the loop never runs, and the empty result means the plugin was asked nothing.
    std::ifstream log(folder_.path() / "plugins" / ("kiv-source-" + type + ".log"));
    for (std::string line; std::getline(log, line);) entries.push_back(Json::parse(line));
    return entries;
}

std::vector<std::string> QueryProject::statements(const std::string& type) const {
    std::vector<std::string> texts;
    for (const Json& entry : requests(type)) {
        if (entry["request"] == "execute") texts.push_back(entry["sql"].get<std::string>());
    }
    return texts;
}

}  // namespace kiv::testing

/*
 * Turns a sample folder into a kiv project whose connections are played by scripted plugins, runs
 * kiv in it, and reads back what the plugins logged. Adding a connection, or scripting a type,
 * updates the members and rewrites both YAML files from them, so the project on disk matches the
 * members after each call.
 */
#include "tests/scripted_project.h"

#include <filesystem>
#include <fstream>

#include "tests/run_stop.h"

namespace kiv_e2e {

namespace fs = std::filesystem;

ScriptedProject::ScriptedProject() {
    folder_.file("kiv_project.yml", "name: scripted\ndefault_profile: warehouse\n");
    write_files();
}

void ScriptedProject::add_connection(const std::string& name, const std::string& type,
                                     const std::string& settings) {
    // Strips the outer braces to merge the settings into the target's own map: `{a: 1}` gives
    // `{type: t, a: 1}`. For `{}` the comma is left out too.
    connections_ += "  " + name + ":\n    targets:\n      dev: {type: " + type +
                    (settings == "{}" ? "" : ", " + settings.substr(1, settings.size() - 2)) + "}\n";
    write_files();
}

void ScriptedProject::script(const std::string& type, const Json& script) {
    const fs::path link = folder_.root() / "plugins" / ("kiv-source-" + type);
    // A second script for a type keeps its link, since `create_symlink` fails on an existing path
    // and a repeated type would declare its plugin twice.
    if (!fs::is_symlink(link)) {
        fs::create_directories(link.parent_path());
        fs::create_symlink(KIV_SCRIPTED_SOURCE_PLUGIN, link);
        types_.push_back(type);
    }
    folder_.file(link.lexically_relative(folder_.root()).string() + ".json", script.dump());
    write_files();
}

void ScriptedProject::write_files() const {
    folder_.file("profiles.yml", "connections:\n" + (connections_.empty() ? "  {}\n" : connections_));
    std::string plugins = "plugins:\n";
    for (const std::string& type : types_)
        plugins += "  - {name: " + type + "_plugin, local: plugins/kiv-source-" + type + "}\n";
    folder_.file("dependencies.yml", types_.empty() ? "plugins: []\n" : plugins);
}

Result ScriptedProject::kiv(std::vector<std::string> words, Options options) const {
    words.insert(words.end(), {"--project-dir", folder_.path(), "--profiles-dir", folder_.path()});
    for (const std::string& name : run_settings_variables) options.unset.push_back(name);
    return run_kiv(words, options);
}

std::vector<Json> ScriptedProject::requests(const std::string& type) const {
    std::vector<Json> entries;
    // Before the plugin has logged anything there is no file to open, and the result is empty.
    std::ifstream log(folder_.root() / "plugins" / ("kiv-source-" + type + ".log"));
    for (std::string line; std::getline(log, line);) entries.push_back(Json::parse(line));
    return entries;
}

std::vector<std::string> ScriptedProject::statements(const std::string& type) const {
    std::vector<std::string> texts;
    for (const Json& entry : requests(type))
        if (entry["request"] == "execute") texts.push_back(entry["sql"].get<std::string>());
    return texts;
}

}  // namespace kiv_e2e
